/*
 * Runs one helper program to its end and reports its exit status and, on request, its output.
 * RunTool first queues the child's descriptor and signal set-up in a SpawnSetup, then spawns,
 * drains the output pipe and reaps the child, in that order. A step that fails before the spawn
 * returns the default ToolRun, whose `exited` is false. Descriptor and SpawnSetup release what
 * they hold on each of those early returns.
 */
#include "platform/linux/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform::os {
namespace {

// Dialog tools print a line; anything past this is drained, not kept.
constexpr size_t kLargestOutput = 65536;

// Sole owner of one descriptor, -1 meaning none. Copying is off because two owners would close the
// same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

bool WriteAll(int fd, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The input as an in-memory file: the child can read it at its own pace and
// we never block on, or get SIGPIPE from, a child that stops reading.
int InputFile(const std::string& input) {
  const int fd = memfd_create("doreza-input", MFD_CLOEXEC);
  if (fd < 0) return -1;
  // The child's duplicate shares this file offset, so without the rewind it would start reading at
  // the end and see empty input.
  if (!WriteAll(fd, input) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& argv, const std::string* input,
                bool captureOutput) {
  ToolRun run;
  if (argv.empty()) return run;
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    if (arg.find('\0') != std::string::npos) return run;
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  SpawnSetup setup;
  Descriptor inputFile;
  if (input != nullptr) {
    inputFile.Reset(InputFile(*input));
    if (inputFile.Get() < 0 ||
        posix_spawn_file_actions_adddup2(&setup.actions, inputFile.Get(), 0) !=
            0)
      return run;
  } else if (posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null",
                                              O_RDONLY, 0) != 0) {
    return run;
  }
  Descriptor outputRead, outputWrite;
  if (captureOutput) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return run;
    outputRead.Reset(fds[0]);
    outputWrite.Reset(fds[1]);
    if (posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 1) != 0)
      return run;
  }
  // File actions run in the order they were added: this must follow the dup2 actions, whose source
  // descriptors it closes in the child.
  if (posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) != 0)
    return run;

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The dispositions of SIGKILL and SIGSTOP cannot be changed, so they stay out of the set to
  // reset.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  if (posix_spawnattr_setsigmask(&setup.attributes, &none) != 0 ||
      posix_spawnattr_setsigdefault(&setup.attributes, &all) != 0 ||
      posix_spawnattr_setflags(&setup.attributes,
                               POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) !=
          0)
    return run;

  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes,
                   args.data(), environ) != 0)
    return run;
  // Our copy of the write end must go before the loop below, or read() would never report end of
  // file.
  outputWrite.Reset();
  inputFile.Reset();

  if (captureOutput) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(outputRead.Get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Room falls to 0 once 65536 bytes are kept; reading goes on regardless, so the child never
      // blocks on a full pipe.
      const size_t room = kLargestOutput - run.output.size();
      run.output.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
  }
  int status = 0;
  pid_t ended;
  do {
    ended = waitpid(pid, &status, 0);
  } while (ended < 0 && errno == EINTR);
  // When waitpid fails, for example because the host ignores SIGCHLD, `exited` stays false even if
  // the program did its work.
  if (ended == pid && WIFEXITED(status)) {
    run.exited = true;
    run.status = WEXITSTATUS(status);
  }
  return run;
}

}  // namespace platform::os
