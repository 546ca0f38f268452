// The updater's folders on disk, by the same rules wherever a system's own
// lookup (environment variables, the framework's search paths) found their
// base.
#pragma once

#include <string>

namespace platform::common {

// `base` without trailing slashes, then "/" and `relative`.
std::string JoinPath(const std::string& base, const std::string& relative);

// Creates the absolute `path` and whatever of its parents is missing, each
// private to the user (0700). Folders that exist already, or links to
// folders, are left as they are. True when `path` is a folder at the end.
bool MakeFolders(const std::string& path);

// The absolute `path` as a folder only we can write to: created private
// when missing, and refused when it is a link, not a folder, someone
// else's, or writable by group or others. A fixed name in a shared folder
// could be planted by another user to swap a package between its download
// and its launch.
bool IsPrivateFolder(const std::string& path);

// Removes what stands at `path` when it is a file or an empty folder; a
// tree is never removed. Failure (nothing there) is ignored.
void RemoveFile(const std::string& path);

}  // namespace platform::common
