/*
 * Compares the identifiers and versions written in a package's metadata files with the expected
 * ones, or gathers them for display. Both entry points walk the archive's file list, keep the
 * paths KindOf recognises, then extract each file and parse it as XML; a PackageInfo is judged by
 * its root element, a Distribution by a recursive search for pkg-ref. They part on failure: the
 * check stops with false at a file it cannot decode, while the gathering skips it. Nothing here
 * compares checksums, so the text is tied to the table of contents only if ChecksumsMatch has
 * passed on the same archive.
 */
#include "platform/pkgsig/release_metadata.h"

#include <algorithm>

#include "platform/pkgsig/xar_xml.h"

namespace pkgsig {
namespace {

enum class Kind { None, PackageInfo, Distribution };

// Depth matters: {"Distribution"} matches, but {"a", "Distribution"} and {"a", "b", "PackageInfo"}
// do not. The size tests run first, so back() is never reached with an empty path.
Kind KindOf(const std::vector<std::string>& path) {
  if (path.size() == 1 && path[0] == "Distribution") return Kind::Distribution;
  if ((path.size() == 1 || path.size() == 2) && path.back() == "PackageInfo") {
    return Kind::PackageInfo;
  }
  return Kind::None;
}

// An attribute that is present must hold the expected value; an absent one
// says nothing.
bool AttributeAgrees(const xmlNode* node, const char* name,
                     std::string_view expected) {
  std::string value;
  return !xml::Attribute(node, name, value) || value == expected;
}

bool PackageInfoAgrees(const xmlNode* root, std::string_view identifier,
                       std::string_view version) {
  // A different root element fails, yet a pkg-info with neither attribute passes.
  return xml::Is(root, "pkg-info") &&
         AttributeAgrees(root, "identifier", identifier) &&
         AttributeAgrees(root, "version", version);
}

// Every pkg-ref anywhere in the document, whatever element holds it.
bool PackageRefsAgree(const xmlNode* node, std::string_view identifier,
                      std::string_view version) {
  // One disagreeing reference fails the whole tree; a tree without any pkg-ref agrees.
  if (xml::Is(node, "pkg-ref") &&
      (!AttributeAgrees(node, "id", identifier) ||
       !AttributeAgrees(node, "version", version))) {
    return false;
  }
  for (const xmlNode* child = node->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE &&
        !PackageRefsAgree(child, identifier, version)) {
      return false;
    }
  }
  return true;
}

std::string AttributeOrEmpty(const xmlNode* node, const char* name) {
  std::string value;
  xml::Attribute(node, name, value);
  return value;
}

std::string JoinPath(const std::vector<std::string>& path) {
  std::string joined;
  for (const std::string& part : path) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

void CollectPackageRefs(const xmlNode* node, const std::string& file,
                        std::vector<ReleaseClaim>& out) {
  // A pkg-ref with neither attribute names nothing and gives no claim, but its children are still
  // searched.
  if (xml::Is(node, "pkg-ref") && (xmlHasProp(node, BAD_CAST "version") ||
                                   xmlHasProp(node, BAD_CAST "id"))) {
    ReleaseClaim claim{file, AttributeOrEmpty(node, "id"),
                       AttributeOrEmpty(node, "version")};
    // A Distribution repeats each reference; one line each is enough.
    const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& c) {
      // An absent version compares as empty, so references a/1.0, a/1.0 and a without a version
      // leave two claims, in document order.
      return c.file == claim.file && c.identifier == claim.identifier &&
             c.version == claim.version;
    });
    if (!seen) out.push_back(std::move(claim));
  }
  for (const xmlNode* child = node->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) CollectPackageRefs(child, file, out);
  }
}

}  // namespace

std::vector<ReleaseClaim> MetadataClaims(ByteSource& source,
                                         const Archive& archive) {
  std::vector<ReleaseClaim> claims;
  for (const ArchiveFile& file : archive.files) {
    const Kind kind = KindOf(file.path);
    if (kind == Kind::None) continue;
    const auto text = ExtractFile(source, file, kMaxMetadataBytes);
    if (!text) continue;
    const xml::Doc doc = xml::Parse(*text);
    if (!doc) continue;
    // The root belongs to doc, so the claims must hold copies of its strings: doc is freed at the
    // end of each pass.
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    const std::string name = JoinPath(file.path);
    if (kind == Kind::PackageInfo) {
      if (xml::Is(root, "pkg-info")) {
        claims.push_back({name, AttributeOrEmpty(root, "identifier"),
                          AttributeOrEmpty(root, "version")});
      }
    } else {
      CollectPackageRefs(root, name, claims);
    }
  }
  return claims;
}

bool MetadataNamesRelease(ByteSource& source, const Archive& archive,
                          std::string_view identifier,
                          std::string_view version) {
  for (const ArchiveFile& file : archive.files) {
    const Kind kind = KindOf(file.path);
    if (kind == Kind::None) continue;
    const auto text = ExtractFile(source, file, kMaxMetadataBytes);
    if (!text) return false;
    const xml::Doc doc = xml::Parse(*text);
    if (!doc) return false;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    const bool agrees =
        kind == Kind::PackageInfo
            ? PackageInfoAgrees(root, identifier, version)
            : PackageRefsAgree(root, identifier, version);
    // With a Distribution and two component PackageInfo files, one stray version among the three
    // is enough for false.
    if (!agrees) return false;
  }
  return true;
}

}  // namespace pkgsig
