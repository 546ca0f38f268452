// OpenEXR files that store luminance and subsampled chroma (Y, RY, BY)
// rather than RGB, which OpenImageIO cannot read: OpenEXR's own RGBA
// interface turns them back into RGBA.
#pragma once

#include <string>

#include "host/image_files/image_io.h"

namespace host {

// Whether `path` is an OpenEXR file whose first part holds luminance and
// chroma channels.
bool IsLuminanceChroma(const std::string& path);

// Reads such a file as half RGBA, premultiplied as OpenEXR stores it, with
// the file's windows in `image.file`; its other header fields are not
// carried. On failure returns false with `error` saying why.
bool ReadLuminanceChroma(const std::string& path, const ReadLimits& limits,
                         Image& image, std::string& error);

}  // namespace host
