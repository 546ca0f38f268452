/*
 * Turns one snapshot of the updater's state into the notice's text and click target. Steps that
 * give the user something to open carry the state's link, download and restart messages leave it
 * empty, and the default leaves both strings empty.
 */
#include "header/label.h"

#include "updater/updater.h"

namespace doreza::header {

Label RightLabel() {
  const updater::State state = updater::Current();
  switch (state.step) {
    case updater::Step::UpdateAvailable:
      return {"Update to " + state.version + "  \u203A", state.link};
    case updater::Step::Updated:
      return {"Updated to " + state.version + "  \u00B7  What's new  \u203A",
              state.link};
    case updater::Step::Downloading:
      return {"Downloading " + state.version + "\u2026", {}};
    case updater::Step::RestartToLoad:
      return {"Restart to load " + state.version, {}};
    case updater::Step::Failed:
      return {"Update failed  \u00B7  Download page  \u203A", state.link};
    default:
      // None, and any value a newer updater might add.
      return {};
  }
}

}  // namespace doreza::header
