// Between image files and host worlds, as a host converts footage: each
// side's alpha convention and sample range, with pixels passed untouched
// when both sides already agree.
#pragma once

#include "host/image_io.h"
#include "host/world.h"

namespace host {

// Fills `world` (same size as `image`) from `image`: the file's alpha
// convention becomes the world's (premultiplied in After Effects, straight
// in Premiere Pro) and its samples the world's range.
void ImageToWorld(const Image& image, World& world);

// Reads `world` back into an image of `samples` and `alpha` (Straight or
// Premultiplied), the output file's own.
Image WorldToImage(const World& world, Samples samples, Alpha alpha);

}  // namespace host
