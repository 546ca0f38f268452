// updater_one_shot HOST check|download DELAY_MS SHA256
// A host that quits at once: the first draw (check) or an accepted update
// (download) starts the updater's detached thread against the site at HOST
// (trusting TLS_CA_FILE, and packages signed by INSTALLER_SIGNER under the
// root PKG_TEST_ROOT), and after DELAY_MS the program returns from main,
// running the exit handlers while that thread is still at work. It must end
// with status 0. The settings and download folders are those of
// XDG_CONFIG_HOME and XDG_RUNTIME_DIR, which the caller points at a fresh
// folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/test_config.h"
#include "updater/updater.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: updater_one_shot HOST check|download DELAY_MS "
                 "SHA256\n");
    return 2;
  }
  const std::string host = argv[1];
  const std::string mode = argv[2];
  testconfig::Values values;
  values.siteHost = host;
  values.installerSigner = INSTALLER_SIGNER;
  values.tlsCaFile = TLS_CA_FILE;
  values.trustedRootsPem = testconfig::FileText(PKG_TEST_ROOT);
  testconfig::Use(values);
  if (mode == "download") {
    // A newer version already known and no check due: the update starts
    // straight away.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config == nullptr) return 2;
    const std::filesystem::path folder =
        std::filesystem::path(config) / "Orvo/Doreza";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "settings.txt")
        << "auto=0\nseen=1.2.0\nlatest=1.3.0\nlatest_url=https://" << host
        << "/files/Doreza-1.3.0.pkg\nlatest_sha256=" << argv[4] << "\n";
  }
  updater::OnHeaderShown();
  if (mode == "download") updater::StartUpdate();
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
  return 0;
}
