// Writing a file the way both the doreza tool and make-manifest do: into a
// temporary file beside its final name that no one else can hold, complete
// and flushed to disk before it is renamed over the old one, so that a full
// disk, a signal or a crash never leaves a half file where a whole one was.
// Also the checks that come before any work: whether a name can be
// replaced, and whether an input is a file at all (a device or a FIFO would
// be read for ever). POSIX only; the tools run on Linux and macOS.
#pragma once

#include <cstddef>
#include <string>

namespace platform::files {

// The file a write to `path` lands in: symlinks followed to their final
// target, which need not exist yet.
std::string ResolveLinks(const std::string& path);

// True when `a` and `b` both exist and are one file (same device and
// inode, through links of either kind).
bool SameFile(const std::string& a, const std::string& b);

// Why `path` cannot be read as an input file ("" when it can): the
// system's reason when it cannot be looked at ("No such file or
// directory"), "Is a directory" for a folder, and a line naming a device,
// FIFO or socket. Symlinks are followed; nothing is opened.
std::string WhyNotRegularFile(const std::string& path);

// Why `target` cannot be replaced ("" when it can), as a shell redirection
// would see it, checked before any work: a folder or something other than
// a file under the name, an existing file without write permission, a
// folder that does not exist or where we may not create files. Always
// holds the system's reason where there is one.
std::string WhyNotReplaceable(const std::string& target);

// One replacement of one file. Begin creates the temporary file, the
// caller writes it (through Write, or by name with a library that opens
// files itself), Commit puts it in place. Destroyed without a Commit, or
// when any step fails, the temporary file is removed, and only when it is
// still ours: a file someone else put under its name is left alone.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates ".NAME.doreza-PID-XXXXXX.EXT" beside the final target of
  // `target` (symlinks followed), exclusively and readable by us alone
  // until committed. The random part makes its name unguessable; the
  // process id lets a later run remove it when this one was killed.
  bool Begin(const std::string& target, std::string& error);

  const std::string& temporary() const { return temporary_; }
  const std::string& target() const { return target_; }

  // Appends bytes to the temporary file; false with the reason.
  bool Write(const void* data, size_t size, std::string& error);

  // Flushes the temporary file to disk, gives it the permission bits of the
  // file it replaces (those a new file gets under the umask when there is
  // none) and its owner and group as far as we may (as `cp -p` does),
  // renames it over the target and flushes the folder. Refuses when the
  // temporary name no longer holds the file Begin created.
  bool Commit(std::string& error);

  // Removes the temporary file if it is still ours.
  void Abandon();

 private:
  bool StillOurs() const;

  std::string target_, temporary_;
  int fd_ = -1;
};

// Catches the signals that end a run (interrupt, termination, hang-up) so
// that the temporary file in progress is removed first, and ignores the
// file size limit's, so that a write past `ulimit -f` fails with EFBIG.
void RemoveTemporaryOnSignals();

// Removes temporary files of our naming in `folder` ("" for the current
// one) whose writing process is gone.
void RemoveStaleTemporaries(const std::string& folder);

// The process that wrote a temporary file of this name, or 0 when the name
// is not one of ours.
long TemporaryOwner(const std::string& name);

}  // namespace platform::files
