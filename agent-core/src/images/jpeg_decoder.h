#pragma once

#include <string_view>

#include "images/image_limits.h"

namespace qvl::core {

// Decodes the JPEG in `bytes` completely, one scanline at a time, under `limits`. The
// header is read first: the side limit and the memory the decode needs (the decoded
// image, and the coefficient buffer of a progressive or multi-scan image) are checked
// before anything is decoded. Every warning of the decoder is a failure, a premature end
// of data and corrupt data among them, since the decoder would otherwise fill in grey.
DecodeResult decode_jpeg(std::string_view bytes, const ImageLimits& limits);

}  // namespace qvl::core
