#include "updater/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>

#include "platform/platform.h"

namespace updater {
namespace {

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A crash or a full disk part-way through must leave the previous file
// whole: the new text goes to a file beside it, which one rename then puts
// in its place. The process id keeps two hosts from sharing the temporary.
void ReplaceFile(const std::string& path, const std::string& text) {
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  const int fd =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
  }
}

}  // namespace

void ReadSettingsLines(std::istream& in, SettingsMap& into) {
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    into[line.substr(0, equals)] = line.substr(equals + 1);
  }
}

std::string SettingsText(const SettingsMap& settings) {
  std::string text;
  for (const auto& [key, value] : settings) {
    text += key;
    text += '=';
    text += value;
    text += '\n';
  }
  return text;
}

std::string SettingsPath() {
  const std::string dir = platform::SettingsDir();
  return dir.empty() ? std::string() : dir + "/settings.txt";
}

void LoadSettingsFile(SettingsMap& into) {
  const std::string path = SettingsPath();
  if (path.empty()) return;
  std::ifstream in(path);
  if (in) ReadSettingsLines(in, into);
}

void SaveSettingsFile(const SettingsMap& settings) {
  const std::string path = SettingsPath();
  if (path.empty()) return;
  ReplaceFile(path, SettingsText(settings));
}

}  // namespace updater
