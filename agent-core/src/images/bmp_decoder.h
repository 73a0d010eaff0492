#pragma once

#include <string_view>

#include "images/image_limits.h"

namespace qvl::core {

// Decodes the BMP in `bytes` completely under `limits`. The header is read first: the
// side limit is checked there, and an uncompressed file whose pixel data ends before its
// last row is refused (the decoder would read the missing rows as black). Every
// allocation of the decoder, the decoded image among them, is charged to the memory
// limit before it is made. Run-length and embedded JPEG/PNG forms are not decoded.
DecodeResult decode_bmp(std::string_view bytes, const ImageLimits& limits);

}  // namespace qvl::core
