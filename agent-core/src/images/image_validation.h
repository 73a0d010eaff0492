#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "images/image_limits.h"

namespace qvl::core {

// The formats recognised by their signature, accepted or not.
enum class ImageFormat { Png, Jpeg, Gif, Webp, Tiff, Dds, Bmp, Ico, RadianceHdr, Avif, OpenExr, Qoi, Pnm, Farbfeld };

// The format whose signature `bytes` begins with, the signatures tried in a fixed order
// (PNG, JPEG, GIF, WebP, TIFF, DDS, BMP, ICO, Radiance HDR, AVIF, OpenEXR, QOI, PNM,
// Farbfeld) and the first match winning; none when no signature matches.
std::optional<ImageFormat> detect_image_format(std::string_view bytes);

// Whether the vault takes images of `format`: PNG, JPEG, GIF, WebP and BMP.
bool is_accepted_image_format(ImageFormat format);

// The file extension named for an accepted format: "png", "jpg", "gif", "webp", "bmp".
std::string_view image_extension(ImageFormat format);

// Decodes `bytes` completely as `format` under `limits`, with that format's decoder.
DecodeResult decode_image(ImageFormat format, std::string_view bytes, const ImageLimits& limits);

// Decides whether `bytes` are an image the vault accepts and answers the extension of its
// format. Refused with INVALID_IMAGE, checked in this order:
// - "图片超过 20 MiB" above kMaxImageBytes (before the signature is looked at);
// - "不是可识别的图片" when no signature matches;
// - "仅支持 PNG/JPEG/WebP/GIF/BMP" for a recognised format the vault does not take;
// - "图片损坏或像素尺寸超限" when the image does not decode completely within the
//   default ImageLimits (16384 pixels a side, 256 MiB of decoder memory): broken or
//   truncated data, a bad later frame of an animation, or a limit passed.
// The decoded pixels are discarded.
Result<std::string> validate_image(std::string_view bytes);

}  // namespace qvl::core
