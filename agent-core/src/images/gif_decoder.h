#pragma once

#include <string_view>

#include "images/image_limits.h"

namespace qvl::core {

// Decodes every frame of the GIF in `bytes` under `limits`, one line at a time, through
// the trailer. The logical screen and each frame are held to the side limit; the memory
// limit is charged with the RGBA canvas an animation is shown on and with what the
// decoder keeps per frame, before each is read. A file without any frame, a frame whose
// data is broken or ends early, or a missing trailer fails it.
DecodeResult decode_gif(std::string_view bytes, const ImageLimits& limits);

}  // namespace qvl::core
