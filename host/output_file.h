// Writing an output file as a careful tool does: beside its final name and
// renamed into place when complete, through symlinks to their target, with
// the permission bits of the file it replaces, and never leaving a partial
// file behind, not even after a crash (the next run into the folder removes
// it).
#pragma once

#include <functional>
#include <string>

namespace host {

// The file a write to `path` lands in: symlinks followed to their final
// target, which need not exist yet.
std::string ResolveOutput(const std::string& path);

// True when `a` and `b` both exist and are the same file (through links of
// either kind).
bool SameFile(const std::string& a, const std::string& b);

// Why `path` cannot be written as a shell redirection would see it ("" when
// it can): an existing file without write permission, or a folder we may not
// create files in.
std::string WhyNotWritable(const std::string& path);

// Removes partial files of our own naming in `folder` whose writing process
// is gone.
void RemoveStalePartials(const std::string& folder);

// Catches the signals that end a run (interrupt, termination, file size
// limit) so that the partial file in progress is removed; a file size limit
// then shows as a write error.
void InstallPartialFileCleanup();

// Calls `write` with a partial file name beside `target` (hidden, ours,
// with the target's extension), then gives it the permission bits of the
// file it replaces and renames it onto `target`. On failure the partial
// file is removed and `error` says why, with the partial name replaced by
// `target`; so it is when `write` throws, and the exception goes on.
using WriteFunction =
    std::function<bool(const std::string& partial, std::string& error)>;
bool WriteReplacing(const std::string& target, const WriteFunction& write,
                    std::string& error);

}  // namespace host
