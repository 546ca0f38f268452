#include "host/image_files/output_file.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/files/replace_file.h"

namespace host {
namespace {

void Replace(std::string& text, const std::string& from,
             const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool ShortWriteError(int error) {
  return error == EFBIG || error == ENOSPC || error == EDQUOT || error == EIO;
}

bool AtSizeLimit(const std::string& file) {
  struct rlimit limit {};
  struct stat st {};
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
         limit.rlim_cur != RLIM_INFINITY && stat(file.c_str(), &st) == 0 &&
         static_cast<rlim_t>(st.st_size) >= limit.rlim_cur;
}

}  // namespace

bool WriteReplacing(const std::string& target, const WriteFunction& write,
                    std::string& error) {
  platform::files::FileReplacement file;
  if (!file.Begin(target, error)) return false;
  const std::string partial = file.temporary();
  errno = 0;
  // Thrown by a render that failed part way through a file of several
  // parts; `file` removes the temporary on the way out.
  bool ok = write(partial, error);
  int writeErrno = errno;
  // Some writers (PNG's) drop the result of their writes and report
  // success on a short file; the system's error, or a file that stops at
  // the size limit, gives them away.
  if (ok && (ShortWriteError(writeErrno) || AtSizeLimit(partial))) {
    ok = false;
    if (!ShortWriteError(writeErrno)) writeErrno = EFBIG;
    error = std::strerror(writeErrno);
  }
  if (ok) {
    ok = file.Commit(error);
    if (!ok) writeErrno = 0;  // Commit says why itself
  } else {
    file.Abandon();
  }
  if (!ok) {
    Replace(error, partial, target);
    // Libraries often say only that a write failed; the system says why.
    if (writeErrno != 0) {
      const std::string reason = std::strerror(writeErrno);
      if (error.find(reason) == std::string::npos) {
        error += error.empty() ? reason : " (" + reason + ")";
      }
    }
  }
  return ok;
}

}  // namespace host
