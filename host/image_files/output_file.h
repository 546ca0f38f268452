// Writing an image file through a library that opens files by name, as
// every file the tool writes is written (platform/files): into a temporary
// file beside its final name, renamed into place when complete and flushed,
// through symlinks to their target, with the permission bits of the file it
// replaces, and never leaving a partial file behind.
#pragma once

#include <functional>
#include <string>

namespace host {

// Calls `write` with the name of a new temporary file beside the final
// target of `target`, then puts it in place. On failure the temporary file
// is removed and `error` says why, always with the system's reason where
// there is one and with the temporary name replaced by `target`; so it is
// when `write` throws, and the exception goes on.
using WriteFunction =
    std::function<bool(const std::string& partial, std::string& error)>;
bool WriteReplacing(const std::string& target, const WriteFunction& write,
                    std::string& error);

}  // namespace host
