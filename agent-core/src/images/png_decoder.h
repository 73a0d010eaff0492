#pragma once

#include <string_view>

#include "images/image_limits.h"

namespace qvl::core {

// Decodes the PNG in `bytes` completely (every row of every interlace pass, and the
// chunks up to IEND with their checksums) under `limits`, keeping one row at a time.
// The side limit is checked in the header and the memory limit before the first row is
// taken; every allocation of the decoder is charged to the same limit. Warnings about
// ancillary chunks do not fail it; missing image data or a broken critical chunk does.
DecodeResult decode_png(std::string_view bytes, const ImageLimits& limits);

}  // namespace qvl::core
