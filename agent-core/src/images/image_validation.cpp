/*
 * Recognises an image by its leading bytes and, for the formats the vault takes, decodes it fully
 * to prove it is sound. Detection walks a fixed signature table, and acceptance and the extension
 * narrow the result to five formats. decode_image dispatches to that format's decoder.
 * validate_image chains the size check, detection, acceptance and decoding into one verdict.
 */
#include "images/image_validation.h"

#include <array>

#include "images/bmp_decoder.h"
#include "images/gif_decoder.h"
#include "images/jpeg_decoder.h"
#include "images/png_decoder.h"
#include "images/webp_decoder.h"

namespace qvl::core {
namespace {

// A signature: bytes at the start, where -1 stands for any byte.
struct Signature {
  ImageFormat format;
  // Twelve slots fit the longest signatures; slots past `length` are zero and are never compared.
  std::array<int, 12> bytes;
  std::size_t length;
};

constexpr int kAny = -1;

// Tried from the top; the first match wins. Only the lengths given count.
constexpr Signature kSignatures[] = {
    {ImageFormat::Png, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 8},
    {ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF}, 3},
    {ImageFormat::Gif, {'G', 'I', 'F', '8', '9', 'a'}, 6},
    {ImageFormat::Gif, {'G', 'I', 'F', '8', '7', 'a'}, 6},
    {ImageFormat::Webp, {'R', 'I', 'F', 'F', kAny, kAny, kAny, kAny, 'W', 'E', 'B', 'P'}, 12},
    {ImageFormat::Tiff, {0x4D, 0x4D, 0x00, 0x2A}, 4},
    {ImageFormat::Tiff, {0x49, 0x49, 0x2A, 0x00}, 4},
    {ImageFormat::Dds, {'D', 'D', 'S', ' '}, 4},
    {ImageFormat::Bmp, {'B', 'M'}, 2},
    {ImageFormat::Ico, {0x00, 0x00, 0x01, 0x00}, 4},
    {ImageFormat::RadianceHdr, {'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E'}, 10},
    {ImageFormat::Avif, {0x00, 0x00, kAny, kAny, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'}, 12},
    {ImageFormat::OpenExr, {0x76, 0x2F, 0x31, 0x01}, 4},
    {ImageFormat::Qoi, {'q', 'o', 'i', 'f'}, 4},
    {ImageFormat::Pnm, {'P', '1'}, 2},
    {ImageFormat::Pnm, {'P', '2'}, 2},
    {ImageFormat::Pnm, {'P', '3'}, 2},
    {ImageFormat::Pnm, {'P', '4'}, 2},
    {ImageFormat::Pnm, {'P', '5'}, 2},
    {ImageFormat::Pnm, {'P', '6'}, 2},
    {ImageFormat::Pnm, {'P', '7'}, 2},
    {ImageFormat::Farbfeld, {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'}, 8},
};

// Input shorter than the signature never matches, so a lone "B" is not BMP; each position holding
// kAny is skipped.
bool matches(const Signature& signature, std::string_view bytes) {
  if (bytes.size() < signature.length) return false;
  for (std::size_t i = 0; i < signature.length; ++i) {
    int want = signature.bytes[i];
    if (want != kAny && static_cast<unsigned char>(bytes[i]) != want) return false;
  }
  return true;
}

}  // namespace

// The first match wins, so table order decides between overlapping signatures; bytes that match no
// entry give no format rather than a guess.
std::optional<ImageFormat> detect_image_format(std::string_view bytes) {
  for (const Signature& signature : kSignatures) {
    if (matches(signature, bytes)) return signature.format;
  }
  return std::nullopt;
}

bool is_accepted_image_format(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
    case ImageFormat::Jpeg:
    case ImageFormat::Gif:
    case ImageFormat::Webp:
    case ImageFormat::Bmp:
      return true;
    default:
      return false;
  }
}

std::string_view image_extension(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "png";
    case ImageFormat::Jpeg:
      return "jpg";
    case ImageFormat::Gif:
      return "gif";
    case ImageFormat::Webp:
      return "webp";
    case ImageFormat::Bmp:
      return "bmp";
    // Formats that are recognised but not accepted have no extension; validate_image refuses them
    // before asking for one.
    default:
      return "";
  }
}

DecodeResult decode_image(ImageFormat format, std::string_view bytes, const ImageLimits& limits) {
  switch (format) {
    case ImageFormat::Png:
      return decode_png(bytes, limits);
    case ImageFormat::Jpeg:
      return decode_jpeg(bytes, limits);
    case ImageFormat::Gif:
      return decode_gif(bytes, limits);
    case ImageFormat::Webp:
      return decode_webp(bytes, limits);
    case ImageFormat::Bmp:
      return decode_bmp(bytes, limits);
    // Reached only for formats that is_accepted_image_format refuses, which validate_image never
    // passes here.
    default:
      return std::unexpected(std::string("no decoder for this format"));
  }
}

Result<std::string> validate_image(std::string_view bytes) {
  // Checked first, so an oversized input costs nothing more: 20971520 bytes goes on to detection,
  // 20971521 does not.
  if (bytes.size() > kMaxImageBytes) return fail(kInvalidImage, "图片超过 20 MiB");
  auto format = detect_image_format(bytes);
  if (!format) return fail(kInvalidImage, "不是可识别的图片");
  if (!is_accepted_image_format(*format)) return fail(kInvalidImage, "仅支持 PNG/JPEG/WebP/GIF/BMP");
  // The decoder's own reason is dropped here; every decode failure gives the user this same
  // message.
  if (!decode_image(*format, bytes, ImageLimits{})) return fail(kInvalidImage, "图片损坏或像素尺寸超限");
  return std::string(image_extension(*format));
}

}  // namespace qvl::core
