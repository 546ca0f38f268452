// make-manifest PACKAGE --release X.Y.Z --url URL [--out FILE]
// Writes the update manifest that announces PACKAGE: its version, address
// and SHA-256. Refuses what the plug-in's updater would not accept (a
// version it cannot read, an address off the site, a package not signed by
// the maker under the trusted roots, or whose own metadata names another
// release), so a release cannot announce a package that no copy in the field
// will install. The version and address rules are the updater's own code.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "doreza_version.h"
#include "config/build_config.h"
#ifdef DOREZA_COMPILED_ROOTS
#include "platform/pkgsig/certificate_chain.h"
#endif
#include "platform/pkgsig/release_metadata.h"
#include "platform/pkgsig/xar_digest.h"
#include "platform/pkgsig/xar_reader.h"
#include "platform/files/printable_name.h"
#include "platform/files/replace_file.h"
#include "platform/platform.h"
#include "tools/make_manifest_options.h"
#include "updater/manifest.h"
#include "updater/version.h"

namespace {

using make_manifest::Options;

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
// Packages run to hundreds of megabytes; they are hashed a piece at a time.
constexpr size_t kReadChunkBytes = 64 * 1024;

// One line whatever the names in it hold.
void Say(const std::string& message) {
  std::fprintf(stderr, "make-manifest: %s\n",
               platform::files::Printable(message).c_str());
}

int Usage(const std::string& message) {
  Say(message + " (see make-manifest --help)");
  return kExitUsage;
}

int Refuse(const std::string& message) {
  Say(message);
  return kExitRefused;
}

// The updater reads the manifest with a scanner that decodes no escapes, so
// a value must be written as is: no quote, backslash or control character.
bool PlainJsonText(const std::string& text) {
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// What is wrong with the values of a well-formed command line, if anything.
std::optional<std::string> ValueProblem(const Options& options) {
  if (!updater::ParseVersion(options.version)) {
    return "--release " + options.version +
           " is not a version the updater reads (three numbers X.Y.Z, each "
           "within 32 bits)";
  }
  if (!updater::IsPackageUrl(options.url)) {
    return "--url " + options.url + " must begin with https://" +
           std::string(config::Build().siteHost) + "/ and end in .pkg";
  }
  if (!PlainJsonText(options.url) || !PlainJsonText(options.version)) {
    return "--url and --release may not hold quotes, backslashes or control "
           "characters";
  }
  return std::nullopt;
}

struct Digest {
  std::string hex;    // empty when the file could not be read
  std::string error;  // why not
};

Digest Sha256Hex(const platform::PackageFile& package) {
  auto digester = pkgsig::Digester::Make(pkgsig::DigestKind::Sha256);
  std::vector<char> chunk(kReadChunkBytes);
  for (off_t offset = 0;;) {
    const ssize_t n =
        pread(package.Descriptor(), chunk.data(), chunk.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {"", std::strerror(errno)};
    if (n == 0) break;
    digester->Update(chunk.data(), static_cast<size_t>(n));
    offset += n;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : digester->Finish()) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return {hex, ""};
}

// What the package's metadata says where it is not what was asked, one
// line a file, so the maker sees which build was picked up.
std::vector<std::string> OtherClaims(const Options& options,
                                     const platform::PackageFile& package) {
  std::vector<std::string> lines;
  pkgsig::FileSource source(package.Descriptor());
  if (!source.IsOpen()) return lines;
  const auto archive = pkgsig::ReadSoundArchive(source);
  if (!archive) return lines;
  for (const pkgsig::ReleaseClaim& claim :
       pkgsig::MetadataClaims(source, *archive)) {
    const bool otherId =
        !claim.identifier.empty() &&
        claim.identifier != config::Build().pkgIdentifier;
    const bool otherVersion =
        !claim.version.empty() && claim.version != options.version;
    if (!otherId && !otherVersion) continue;
    lines.push_back(
        options.package + ": " + claim.file + " names version " +
        (claim.version.empty() ? "(none)" : claim.version) + " (identifier " +
        (claim.identifier.empty() ? "(none)" : claim.identifier) + "), not " +
        options.version + " (identifier " + config::Build().pkgIdentifier +
        ")");
  }
  return lines;
}

bool IsInstallerPackage(const platform::PackageFile& package) {
  pkgsig::FileSource source(package.Descriptor());
  return source.IsOpen() && pkgsig::ReadSoundArchive(source).has_value();
}

std::string ManifestText(const Options& options, const std::string& sha256) {
  const auto member = [](const char* key, const std::string& value) {
    return std::string("  \"") + key + "\": \"" + value + "\"";
  };
  return "{\n" + member(updater::kManifestMacVersion, options.version) +
         ",\n" + member(updater::kManifestMacUrl, options.url) + ",\n" +
         member(updater::kManifestMacSha256, sha256) + ",\n" +
         member(updater::kManifestVersion, options.version) + "\n}\n";
}

// Why the manifest cannot go to `out` ("" when it can), known before the
// package is read: the package itself, a folder, a file or folder we may
// not write.
std::string WhyNotOutput(const std::string& out, const std::string& package) {
  if (platform::files::SameFile(out, package)) {
    return "it is the package; give another --out";
  }
  return platform::files::WhyNotReplaceable(out);
}

// Through a temporary file of our own, so a failed run leaves neither a
// half manifest nor a stray file; `error` is the reason.
bool WriteFile(const std::string& path, const std::string& text,
               std::string& error) {
  platform::files::FileReplacement file;
  return file.Begin(path, error) &&
         file.Write(text.data(), text.size(), error) && file.Commit(error);
}

}  // namespace

int main(int argc, char** argv) {
  const make_manifest::ParseResult parsed = make_manifest::ParseArguments(
      std::vector<std::string>(argv + 1, argv + argc));
  if (std::holds_alternative<make_manifest::HelpRequested>(parsed)) {
    std::fputs(make_manifest::HelpText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitRefused;
  }
  if (std::holds_alternative<make_manifest::VersionRequested>(parsed)) {
    std::printf("make-manifest %s\n", kVersionText);
    return std::fflush(stdout) == 0 ? 0 : kExitRefused;
  }
  if (const auto* error = std::get_if<make_manifest::UsageError>(&parsed)) {
    return Usage(error->message);
  }
  const Options& options = std::get<Options>(parsed);
  if (const auto problem = ValueProblem(options)) return Usage(*problem);

  if (!options.out.empty()) {
    const std::string why = WhyNotOutput(options.out, options.package);
    if (!why.empty()) return Refuse("cannot write " + options.out + ": " + why);
  }

  // Opened once, without blocking, and only a file (a FIFO or a device
  // would be read for ever): every check below reads the same file.
  int descriptor;
  do {
    descriptor =
        open(options.package.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    return Refuse("cannot read " + options.package + ": " +
                  std::strerror(errno));
  }
  const platform::PackageFile package(descriptor, options.package);
  struct stat st {};
  if (fstat(descriptor, &st) != 0) {
    return Refuse("cannot read " + options.package + ": " +
                  std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    return Refuse("cannot read " + options.package + ": " +
                  platform::files::WhyNotRegularFile(options.package));
  }
  const Digest digest = Sha256Hex(package);
  if (digest.hex.empty()) {
    return Refuse("cannot read " + options.package + ": " + digest.error);
  }
  if (!IsInstallerPackage(package)) {
    return Refuse(options.package + " is not an installer package");
  }
  // The plug-in refuses a package whose own metadata names another release.
  if (!platform::PackageIsRelease(package, options.version)) {
    const std::vector<std::string> claims = OtherClaims(options, package);
    if (claims.empty()) {
      return Refuse(options.package + " has metadata that cannot be read");
    }
    for (const std::string& line : claims) Say(line);
    return kExitRefused;
  }
  // And one that is not signed by the maker under the roots it trusts.
#ifdef DOREZA_COMPILED_ROOTS
  if (!pkgsig::ReadTrustBundle(config::Build().trustedRootsPem)) {
    return Refuse(
        "this build trusts no roots for package signatures, so it cannot "
        "check " + options.package +
        "; configure it with "
        "-DDOREZA_PKG_CA_FILE=platform/certs/apple-root-ca.pem");
  }
#endif
  if (!platform::SignedByOrvo(package)) {
    return Refuse(options.package + " is not signed by " +
                  config::Build().installerSigner + " under the trusted roots");
  }

  const std::string manifest = ManifestText(options, digest.hex);
  if (options.out.empty()) {
    std::fputs(manifest.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitRefused;
  }
  platform::files::RemoveTemporaryOnSignals();
  std::string error;
  if (!WriteFile(options.out, manifest, error)) {
    return Refuse("cannot write " + options.out + ": " + error);
  }
  return 0;
}
