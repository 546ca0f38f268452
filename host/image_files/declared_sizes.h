// What an image file's own header declares, read from its bytes before an
// image library believes it: the bytes its uncompressed pixels need, the
// pages it chains, the sizes of its attributes. A damaged or hostile header
// can claim anything; these let the reader refuse it, or notice what the
// library leaves out, without allocating what the header asks for.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The bytes a file of `format` (OpenImageIO's name: "dpx", "cineon",
// "targa", "bmp") must hold for the uncompressed pixels of its first image:
// where its data starts plus the data as that format packs it (DPX and
// Cineon in 32-bit words, three 10-bit samples to a word when filled; BMP
// rows padded to 32 bits). A lower bound, exact but for padding at the ends
// of rows; 0 when the file is compressed, the header cannot be read or the
// format is another.
uint64_t UncompressedBytesNeeded(const std::string& path,
                                 const std::string& format);

// The pages a TIFF file chains (classic or BigTIFF), counting one whose
// directory lies outside the file: the pages a reader must find. -1 when
// `path` is not a TIFF file or cannot be read.
int TiffPageCount(const std::string& path);

// What is wrong with an OpenEXR file's headers ("" when nothing, or when
// `path` is not OpenEXR): an attribute that declares more bytes than the
// file holds, or headers that run past its end. OpenEXR would allocate
// what the attribute declares before finding out.
std::string ExrHeaderProblem(const std::string& path);

}  // namespace host
