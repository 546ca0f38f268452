// Where the updater inside the module keeps its files while `doreza header`
// previews: a temporary folder in place of the user's settings and download
// folders, holding a copy of the user's settings, removed when the preview
// ends. Nothing in the user's home changes, no automatic update check
// starts, and requests a click would start go to a closed port on this
// machine, so nothing leaves it.
#pragma once

#include <string>

namespace host {

class HeaderPreview {
 public:
  // Must run before the module is loaded and before any thread starts:
  // it changes the process environment. Throws std::runtime_error when the
  // temporary folder cannot be made.
  HeaderPreview();
  ~HeaderPreview();
  HeaderPreview(const HeaderPreview&) = delete;
  HeaderPreview& operator=(const HeaderPreview&) = delete;

  // The user's settings file as the updater would find it ("" when there is
  // no home to look in); it need not exist.
  static std::string UserSettingsFile();

 private:
  std::string folder_;
};

}  // namespace host
