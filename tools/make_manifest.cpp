// make-manifest PACKAGE --version X.Y.Z --url URL [--out FILE]
// Writes the update manifest that announces PACKAGE: its version, address
// and SHA-256. Refuses what the plug-in's updater would not accept (a package
// not signed by the maker under the trusted roots, or whose own metadata
// names another release), so a release cannot announce a package that no
// copy in the field will install.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "build_config.h"
#include "platform/pkgsig/release_metadata.h"
#include "platform/pkgsig/xar_digest.h"
#include "platform/pkgsig/xar_reader.h"
#include "platform/platform.h"

namespace {

constexpr char kUsage[] =
    "usage: make-manifest PACKAGE --version X.Y.Z --url URL [--out FILE]\n";

struct Options {
  std::string package;
  std::string version;
  std::string url;
  std::string out;  // empty: standard output
};

std::optional<Options> ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string* value = nullptr;
    if (arg == "--version") {
      value = &options.version;
    } else if (arg == "--url") {
      value = &options.url;
    } else if (arg == "--out") {
      value = &options.out;
    } else if (!arg.empty() && arg[0] != '-' && options.package.empty()) {
      options.package = arg;
      continue;
    } else {
      return std::nullopt;
    }
    if (i + 1 >= argc || !value->empty()) return std::nullopt;
    *value = argv[++i];
    if (value->empty()) return std::nullopt;
  }
  if (options.package.empty() || options.version.empty() ||
      options.url.empty()) {
    return std::nullopt;
  }
  return options;
}

// The updater reads the manifest with a scanner that decodes no escapes, so
// a value must be written as is: no quote, backslash or control character.
bool PlainJsonText(const std::string& text) {
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// As the updater reads versions: three signed integers, "%d.%d.%d".
bool IsVersionTriple(const std::string& text) {
  int major = 0;
  int minor = 0;
  int patch = 0;
  return std::sscanf(text.c_str(), "%d.%d.%d", &major, &minor, &patch) == 3;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Sha256Hex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  auto digester = pkgsig::Digester::Make(pkgsig::DigestKind::Sha256);
  std::vector<char> chunk(65536);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    digester->Update(chunk.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return "";
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : digester->Finish()) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string Manifest(const Options& options, const std::string& sha256) {
  return "{\n"
         "  \"mac_version\": \"" + options.version + "\",\n"
         "  \"mac_url\": \"" + options.url + "\",\n"
         "  \"mac_sha256\": \"" + sha256 + "\",\n"
         "  \"version\": \"" + options.version + "\"\n"
         "}\n";
}

// Through a temporary file, so a failed run leaves no half manifest.
bool WriteFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "make-manifest: %s\n", message.c_str());
  return 1;
}

// What the package's metadata says where it is not what was asked, so the
// maker sees which build was picked up.
void PrintOtherClaims(const std::string& path, const std::string& version) {
  pkgsig::FileSource source(path);
  if (!source.IsOpen()) return;
  const auto archive = pkgsig::ReadArchive(source);
  if (!archive) return;
  for (const pkgsig::ReleaseClaim& claim :
       pkgsig::MetadataClaims(source, *archive)) {
    const bool otherId =
        !claim.identifier.empty() && claim.identifier != kPkgIdentifier;
    const bool otherVersion = !claim.version.empty() && claim.version != version;
    if (!otherId && !otherVersion) continue;
    std::fprintf(stderr,
                 "make-manifest: %s names identifier %s, version %s\n",
                 claim.file.c_str(),
                 claim.identifier.empty() ? "(none)" : claim.identifier.c_str(),
                 claim.version.empty() ? "(none)" : claim.version.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = ParseArguments(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string siteRoot = std::string("https://") + kSiteHost + "/";
  if (options->url.compare(0, siteRoot.size(), siteRoot) != 0 ||
      !EndsWith(options->url, ".pkg")) {
    return Fail("the URL must begin with " + siteRoot + " and end in .pkg");
  }
  if (!IsVersionTriple(options->version)) {
    return Fail("the version must be three numbers, X.Y.Z");
  }
  if (!PlainJsonText(options->url) || !PlainJsonText(options->version)) {
    return Fail("the URL and version may not hold quotes, backslashes or "
                "control characters");
  }
  const std::string sha256 = Sha256Hex(options->package);
  if (sha256.empty()) return Fail("cannot read " + options->package);
  // The plug-in refuses a package whose own metadata names another release.
  if (!platform::PackageIsRelease(options->package, options->version)) {
    Fail(options->package + " is not a readable package of " +
         kPkgIdentifier + " version " + options->version);
    PrintOtherClaims(options->package, options->version);
    return 1;
  }
  // And one that is not signed by the maker under the roots it trusts.
  if (!platform::SignedByOrvo(options->package)) {
    return Fail(options->package + " is not signed by " + kInstallerSigner +
                " under the trusted roots");
  }

  const std::string manifest = Manifest(*options, sha256);
  if (options->out.empty()) {
    std::fputs(manifest.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!WriteFile(options->out, manifest)) {
    return Fail("cannot write " + options->out);
  }
  return 0;
}
