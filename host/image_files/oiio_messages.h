// What OpenImageIO and the libraries under it say when something fails,
// cut to the line a user reads, and the names of a file's parts and pages.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>

namespace host {

// The libraries stack several lines per failure, the most telling first.
std::string FirstLine(std::string text, const std::string& fallback);

// OpenImageIO's pending global error, or `fallback` when it has none.
std::string OiioError(const std::string& fallback);

// "part 2 'depth'" for OpenEXR parts, "page 2" for TIFF pages.
std::string FurtherName(const std::string& format, int subimage,
                        const OIIO::ImageSpec& spec);

// Keeps OpenImageIO's debug messages ("OIIO DEBUG: ...") off stderr, where
// some builds of the library print them: what matters the tool says itself.
// Called before every file is opened; does its work once.
void QuietLibrary();

}  // namespace host
