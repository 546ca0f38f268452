// The notice at the right of the header, rebuilt from the updater's state
// for every event.
#pragma once

#include <string>

namespace doreza::header {

struct Label {
  std::string text;  // UTF-8; empty when there is nothing to show
  std::string link;  // what a click on the notice opens; may be empty
};

Label RightLabel();

}  // namespace doreza::header
