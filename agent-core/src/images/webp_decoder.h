#pragma once

#include <string_view>

#include "images/image_limits.h"

namespace qvl::core {

// Decodes the WebP in `bytes` completely under `limits`: the container is read with the
// demuxer, which refuses a file that ends early, and then every frame is decoded, so an
// animation is accepted only when all of its frames decode. The canvas and each frame are
// held to the side limit; the memory limit is charged, before each frame is decoded,
// with the canvas of an animation, the frame's pixels and, for a lossless frame, the
// decoder's own whole-frame buffer.
DecodeResult decode_webp(std::string_view bytes, const ImageLimits& limits);

}  // namespace qvl::core
