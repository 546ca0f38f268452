// What of an input's header a written file does not hold, found by reading
// the file back: each writer keeps what its type has a place for, and
// drops the rest without a word.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>

namespace host {

// Adds to `dropped` ("the frame rate, the EXIF data") each field of `in`
// that subimage `subimage` of the file `path` lacks: its windows, frame
// rate, timecode, chromaticities, views, camera data and ICC profile.
// Fields already named in `dropped` are not named again.
void NameLostFields(const OIIO::ImageSpec& in, const std::string& path,
                    int subimage, std::string& dropped);

// Appends `item` to the list `list` unless it is there already.
void AppendOnce(std::string& list, const std::string& item);

}  // namespace host
