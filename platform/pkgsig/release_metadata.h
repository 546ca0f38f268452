// What an installer package says about itself: the identifier and version in
// its PackageInfo (a component package) or Distribution (a product archive).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/pkgsig/xar_reader.h"

namespace pkgsig {

// A metadata file is small; anything larger is refused, not read.
inline constexpr size_t kMaxMetadataBytes = 1u << 20;

// False when a PackageInfo (at the top or in a component folder one level
// down) or the top-level Distribution names another identifier or version,
// or cannot be decoded or parsed. True when they all agree, or when the
// archive has no such file.
bool MetadataNamesRelease(ByteSource& source, const Archive& archive,
                          std::string_view identifier,
                          std::string_view version);

// One identifier and version the metadata names: a PackageInfo's, or one
// pkg-ref of the Distribution. An absent attribute is empty.
struct ReleaseClaim {
  std::string file;  // "Doreza.pkg/PackageInfo", "Distribution"
  std::string identifier;
  std::string version;
};

// Every claim of the metadata files MetadataNamesRelease reads, for telling
// a maker what the package says; a file that cannot be read or parsed is
// left out.
std::vector<ReleaseClaim> MetadataClaims(ByteSource& source,
                                         const Archive& archive);

}  // namespace pkgsig
