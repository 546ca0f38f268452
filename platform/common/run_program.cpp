#include "platform/common/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#if DOREZA_HAVE_MEMFD
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace platform::common {
namespace {

using Clock = std::chrono::steady_clock;

// How often the child's exit is looked for while it runs.
constexpr std::chrono::milliseconds kTick{20};
// After SIGKILL, how long to wait for the system to end it.
constexpr std::chrono::milliseconds kKillGrace{2000};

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

// A host's fork on another thread must never inherit our ends: they are
// close-on-exec from the moment they exist.
bool CloseOnExecPipe(int ends[2]) {
#if DOREZA_HAVE_PIPE2
  return pipe2(ends, O_CLOEXEC) == 0;
#else
  // No pipe2 (macOS): the flag follows at once. A fork in that gap keeps
  // the write end open in a stranger; the runner then still ends on the
  // child's exit (see RunProgram), and only a host that also hides that
  // exit from us turns it into a time-out, which refuses.
  if (pipe(ends) != 0) return false;
  if (fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(ends[1], F_SETFD, FD_CLOEXEC) != 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  return true;
#endif
}

bool WriteAll(int fd, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The input as a file rather than a pipe: the child reads it at its own
// pace, and a child that stops reading can neither block us nor raise
// SIGPIPE in the host.
int InputFile(const std::string& input) {
#if DOREZA_HAVE_MEMFD
  const int fd = memfd_create("doreza-input", MFD_CLOEXEC);
#else
  const char* dir = getenv("TMPDIR");
  std::string name =
      std::string(dir != nullptr && dir[0] == '/' ? dir : "/tmp") +
      "/doreza-input-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
#endif
  if (fd < 0) return -1;
  if (!WriteAll(fd, input) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A host that closed its standard descriptors hands their numbers out
// again; a descriptor to be dup2'ed onto 0, 1 or 2 must not be one of them.
int AboveStandard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// What is known of the child's end so far.
enum class ChildState { kRunning, kExited, kUnseen };

ChildState LookForExit(pid_t pid, int& status) {
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return ChildState::kExited;
    if (got == 0) return ChildState::kRunning;
    if (errno == EINTR) continue;
    // ECHILD: it ended and its status was taken or discarded. Its number
    // may belong to another process by now: it is never signalled again.
    return ChildState::kUnseen;
  }
}

// Kills a child last seen running and collects it; `state` ends up saying
// what became of it (it may have ended by itself just before).
void Kill(pid_t pid, ChildState& state, int& status) {
  state = LookForExit(pid, status);
  if (state != ChildState::kRunning) return;
  kill(pid, SIGKILL);
  const auto giveUp = Clock::now() + kKillGrace;
  while ((state = LookForExit(pid, status)) == ChildState::kRunning &&
         Clock::now() < giveUp) {
    poll(nullptr, 0, 5);
  }
}

// Milliseconds to wait in one poll: a tick, never past the deadline.
int PollMillis(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return static_cast<int>(
      std::clamp(left, std::chrono::milliseconds(0), kTick).count());
}

class OutputReader {
 public:
  OutputReader(int fd, size_t limit, std::string& output)
      : fd_(fd), limit_(limit), output_(output) {}
  bool AtEnd() const { return atEnd_; }
  bool TooLong() const { return tooLong_; }

  // Waits up to `millis` for output and takes what came.
  void Read(int millis) {
    pollfd wait{fd_, POLLIN, 0};
    const int ready = poll(&wait, 1, millis);
    if (ready > 0) TakeAvailable();
  }

  // Takes everything already written, without waiting for more.
  void Drain() {
    for (;;) {
      pollfd wait{fd_, POLLIN, 0};
      if (atEnd_ || tooLong_ || poll(&wait, 1, 0) <= 0) return;
      TakeAvailable();
    }
  }

 private:
  void TakeAvailable() {
    char buffer[4096];
    ssize_t n;
    do {
      n = read(fd_, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      atEnd_ = true;  // end of file, or a read error that ends it as well
      return;
    }
    if (static_cast<size_t>(n) > limit_ - output_.size()) {
      tooLong_ = true;
      return;
    }
    output_.append(buffer, static_cast<size_t>(n));
  }

  int fd_;
  size_t limit_;
  std::string& output_;
  bool atEnd_ = false;
  bool tooLong_ = false;
};

void RecordExit(int status, ProgramRun& run) {
  if (WIFEXITED(status)) {
    run.end = ProgramEnd::kExited;
    run.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.end = ProgramEnd::kSignalled;
    run.signal = WTERMSIG(status);
  }
}

}  // namespace

ProgramRun RunProgram(const ProgramRequest& request) {
  ProgramRun run;
  if (request.argv.empty()) return run;
  std::vector<char*> args;
  for (const std::string& arg : request.argv) {
    if (arg.find('\0') != std::string::npos) return run;
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (request.environment) {
    for (const std::string& entry : *request.environment) {
      if (entry.find('\0') != std::string::npos) return run;
      envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
  }

  SpawnSetup setup;
  Descriptor inputFile;
  if (request.input) {
    inputFile.Reset(AboveStandard(InputFile(*request.input)));
    if (inputFile.Get() < 0 || posix_spawn_file_actions_adddup2(
                                   &setup.actions, inputFile.Get(), 0) != 0)
      return run;
  } else if (posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null",
                                              O_RDONLY, 0) != 0) {
    return run;
  }
  Descriptor outputRead, outputWrite;
  if (request.captureOutput) {
    int ends[2];
    if (!CloseOnExecPipe(ends)) return run;
    outputRead.Reset(ends[0]);
    outputWrite.Reset(AboveStandard(ends[1]));
    if (outputWrite.Get() < 0 || posix_spawn_file_actions_adddup2(
                                     &setup.actions, outputWrite.Get(), 1) != 0)
      return run;
  } else if (posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null",
                                              O_WRONLY, 0) != 0) {
    return run;
  }
  if (posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY,
                                       0) != 0)
    return run;

  // Only the three descriptors above reach the child, whatever the host
  // left without close-on-exec; it starts with no signal blocked or
  // ignored, whatever this thread blocks or the host ignores.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#elif DOREZA_HAVE_ADDCLOSEFROM
  if (posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) != 0)
    return run;
#endif
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  if (posix_spawnattr_setsigmask(&setup.attributes, &none) != 0 ||
      posix_spawnattr_setsigdefault(&setup.attributes, &all) != 0 ||
      posix_spawnattr_setflags(&setup.attributes, flags) != 0)
    return run;

  pid_t pid = -1;
  char* const* environment = request.environment ? envp.data() : environ;
  const int spawned =
      request.searchPath
          ? posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes,
                         args.data(), environment)
          : posix_spawn(&pid, args[0], &setup.actions, &setup.attributes,
                        args.data(), environment);
  outputWrite.Reset();
  inputFile.Reset();
  if (spawned != 0) return run;

  // The exit is looked for on every tick, not only at the end of the
  // output: a stranger that inherited the write end cannot hold us, and an
  // exit the host takes from us is noticed by the ECHILD it leaves.
  const auto deadline = Clock::now() + request.timeLimit;
  OutputReader reader(outputRead.Get(), request.outputLimit, run.output);
  int status = 0;
  ChildState state = ChildState::kRunning;
  for (;;) {
    const bool reading =
        request.captureOutput && !reader.AtEnd() && !reader.TooLong();
    if (reading) {
      reader.Read(PollMillis(deadline));
    } else {
      poll(nullptr, 0, PollMillis(deadline));
    }
    if (reader.TooLong()) {
      if (state == ChildState::kRunning) Kill(pid, state, status);
      run.end = ProgramEnd::kOutputTooLong;
      return run;
    }
    if (state == ChildState::kRunning) state = LookForExit(pid, status);
    if (state == ChildState::kExited) {
      if (request.captureOutput) {
        reader.Drain();
        if (reader.TooLong()) {
          run.end = ProgramEnd::kOutputTooLong;
          return run;
        }
        run.outputComplete = true;
      }
      RecordExit(status, run);
      return run;
    }
    // Unseen: only the end of its output can still tell us it said all.
    if (state == ChildState::kUnseen &&
        (!request.captureOutput || reader.AtEnd())) {
      run.outputComplete = request.captureOutput;
      run.end = ProgramEnd::kEndedUnseen;
      return run;
    }
    if (Clock::now() >= deadline) {
      if (state == ChildState::kRunning) Kill(pid, state, status);
      run.end = ProgramEnd::kTimedOut;
      return run;
    }
  }
}

}  // namespace platform::common
