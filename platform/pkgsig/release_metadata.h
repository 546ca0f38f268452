// What an installer package says about itself: the identifier and version in
// its PackageInfo (a component package) or Distribution (a product archive).
#pragma once

#include <string_view>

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

}  // namespace pkgsig
