/*
 * Checks validate_image end to end against generated PNG, JPEG, GIF, WebP and BMP fixtures. It
 * must name the extension of each accepted format and apply the byte-size limit before looking at
 * the signature. It must tell unsupported formats from unrecognised bytes, and refuse anything
 * that does not decode fully or has a side over 16384 pixels. The format decoders are also called
 * directly with custom ImageLimits, to show that a memory charge refuses large canvases and which
 * allocations count against max_decoder_bytes. Every refusal is compared as a whole, fault code
 * and message, through expect_refused.
 */
#include "images/image_validation.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

#include "images/gif_decoder.h"
#include "image_fixtures.h"
#include "images/jpeg_decoder.h"
#include "images/png_decoder.h"

namespace qvl::core {
namespace {

namespace images = qvl::testing::images;

// Keeps the first share of the bytes and rounds the length down: for a 1000-byte file a share of
// 0.6 keeps 600 bytes. The tests below use it to truncate fixtures mid-stream.
std::string cut(const std::string& bytes, double share) {
  return bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * share));
}

// Requires a refusal with the INVALID_IMAGE fault and exactly the given message; `what` labels the
// failing case in the output.
void expect_refused(const std::string& bytes, std::string_view message, const std::string& what) {
  auto result = validate_image(bytes);
  // ASSERT stops the test before error() is read on a result that holds a value, and the message
  // prints the extension that was wrongly returned.
  ASSERT_FALSE(result) << what << " was accepted as " << *result;
  EXPECT_EQ(result.error(), new_fault("INVALID_IMAGE", message)) << what;
}

// Each case is a label, the bytes and the expected extension; JPEG is named "jpg". Interlaced,
// grey, alpha, progressive, lossless and animated variants send each decoder down its different
// paths.
TEST(ValidateImage, AcceptsEveryFormatAndNamesItsExtension) {
  std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"png rgb", images::png(40, 30), "png"},
      {"png grey interlaced", images::png(33, 17, {.color_type = PNG_COLOR_TYPE_GRAY, .interlaced = true}), "png"},
      {"png rgba", images::png(16, 16, {.color_type = PNG_COLOR_TYPE_RGBA}), "png"},
      {"jpeg baseline", images::jpeg(64, 48), "jpg"},
      {"jpeg progressive grey", images::jpeg(50, 70, {.components = 1, .progressive = true}), "jpg"},
      {"gif one frame", images::gif(20, 10, {{20, 10}}), "gif"},
      {"gif animation", images::gif(20, 10, {{20, 10}, {8, 4}, {20, 10}}), "gif"},
      {"webp lossy with alpha", images::webp(32, 24, false), "webp"},
      {"webp lossless", images::webp(32, 24, true), "webp"},
      {"webp animation", images::animated_webp(16, 16, {{16, images::webp_chunks(images::webp(16, 16, true))},
                                                        {8, images::webp_chunks(images::webp(8, 8, true))}}),
       "webp"},
      {"bmp 24 bits", images::bmp(31, 9), "bmp"},
      {"bmp 32 bits", images::bmp(12, 12, true), "bmp"},
  };
  // The acceptance check is an ASSERT, so *result is only read after a success.
  for (const auto& [what, bytes, extension] : cases) {
    auto result = validate_image(bytes);
    ASSERT_TRUE(result) << what << ": " << result.error().message;
    EXPECT_EQ(*result, extension) << what;
  }
}

// A file of exactly kMaxImageBytes passes and one more byte fails with the size message, even when
// the bytes are no image at all.
TEST(ValidateImage, SizeLimitIsInclusiveAndComesBeforeTheSignature) {
  std::string image = images::png(8, 8);
  // Bytes after IEND are never read: the file is a valid PNG of exactly the limit.
  std::string at_limit = image + std::string(kMaxImageBytes - image.size(), '\0');
  // 20971520 is 20 × 1024 × 1024, which pins kMaxImageBytes to 20 MiB.
  ASSERT_EQ(at_limit.size(), 20971520u);
  auto accepted = validate_image(at_limit);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(*accepted, "png");

  expect_refused(at_limit + '\0', "图片超过 20 MiB", "one byte over");
  // Plain text over the limit would be refused as unrecognised if the signature were checked
  // first; getting the size message instead proves the size check comes first.
  expect_refused(std::string(kMaxImageBytes + 1, 'x'), "图片超过 20 MiB", "text over the limit");
}

// Two messages separate formats whose signature is recognised but not supported from bytes that
// match no signature; a third case shows that a matched signature goes straight to decoding.
TEST(ValidateImage, SignatureTableDecidesTheFormat) {
  std::vector<std::pair<std::string, std::string>> unsupported = {
      {"tiff big-endian", std::string("MM\0*", 4) + std::string(100, '\0')},
      {"tiff little-endian", std::string("II*\0", 4) + std::string(100, '\0')},
      {"dds", "DDS " + std::string(124, '\0')},
      {"ico", std::string("\0\0\1\0\1\0", 6) + std::string(40, '\0')},
      {"radiance", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"},
      {"avif", std::string("\0\0\0\x1c", 4) + "ftypavif" + std::string(20, '\0')},
      {"openexr", std::string("\x76\x2f\x31\x01", 4) + std::string(20, '\0')},
      {"qoi", "qoif" + std::string(20, '\0')},
      {"pnm", "P6\n2 2\n255\n" + std::string(12, '\0')},
      {"pam", "P7\nWIDTH 1\n"},
      {"farbfeld", "farbfeld" + std::string(16, '\0')},
  };
  for (const auto& [what, bytes] : unsupported) expect_refused(bytes, "仅支持 PNG/JPEG/WebP/GIF/BMP", what);

  std::vector<std::pair<std::string, std::string>> unknown = {
      {"empty", ""},
      {"text", "# a note, not an image\n"},
      {"riff that is no webp", "RIFF\x10\0\0\0WAVEfmt "},
      {"png signature cut short", std::string("\x89PNG\r\n\x1a", 7)},
      {"gif of an unknown version", "GIF88a" + std::string(20, '\0')},
      {"pnm of no kind", "P8\n"},
  };
  // Empty input and a PNG signature missing its last byte both count as unrecognised, so a
  // signature must be present in full to match.
  for (const auto& [what, bytes] : unknown) expect_refused(bytes, "不是可识别的图片", what);

  // "BM" wins over anything that might follow, and the first match ends the search.
  expect_refused("BMP is not an image", "图片损坏或像素尺寸超限", "text starting with BM");
  // Four bytes with nothing after them are still classed as Jpeg, so detection looks only at the
  // signature and does not decode.
  EXPECT_EQ(detect_image_format(std::string("\xFF\xD8\xFF\xE0", 4)), ImageFormat::Jpeg);
}

// Each case breaks a valid fixture in a way that only a full decode would notice; all are refused
// with the same corrupt-or-oversized message.
TEST(ValidateImage, RefusesWhatDoesNotDecodeCompletely) {
  std::string jpeg = images::jpeg(64, 64);
  std::string corrupt_jpeg = jpeg;
  // Overwrite a stretch of entropy-coded data with marker-like bytes.
  for (std::size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 16; ++i) corrupt_jpeg[i] = '\xFF';
  std::string good_lossless = images::webp_chunks(images::webp(16, 16, true));
  // Skipping 8 bytes drops the RIFF chunk's id and size fields and leaves the VP8L payload.
  std::string vp8l_payload = good_lossless.substr(8);
  // The payload is rewrapped after its first 12 bytes in a new, well-formed chunk, so the header
  // parses but the image data stops short.
  std::string broken_lossless = images::riff_chunk("VP8L", vp8l_payload.substr(0, 12));
  std::string bmp = images::bmp(20, 20);

  std::vector<std::pair<std::string, std::string>> cases = {
      {"truncated png", cut(images::png(64, 64), 0.6)},
      {"png without its IEND", images::png(8, 8).substr(0, images::png(8, 8).size() - 12)},
      {"truncated jpeg", cut(jpeg, 0.6)},
      {"truncated progressive jpeg", cut(images::jpeg(64, 64, {.progressive = true}), 0.7)},
      {"jpeg with corrupt data", corrupt_jpeg},
      {"truncated gif", cut(images::gif(200, 100, {{200, 100}}), 0.7)},
      {"gif with no frame", images::gif(20, 10, {})},
      {"truncated webp", cut(images::webp(32, 32, false), 0.8)},
      {"truncated bmp", cut(bmp, 0.9)},
      // The second frame's data ends after one byte: a decoder that looks only at the
      // first frame would pass it.
      {"gif with a bad later frame",
       images::gif(20, 10, {{20, 10}, {20, 10, {std::string("\x01\x00", 2)}}})},
      {"webp animation with a bad later frame",
       images::animated_webp(16, 16, {{16, good_lossless}, {16, broken_lossless}})},
  };
  for (const auto& [what, bytes] : cases) expect_refused(bytes, "图片损坏或像素尺寸超限", what);
}

// Each fixture is one pixel on its other side, which keeps it small, so only the side rule is
// tested and not the memory charge. At 16384 every decoder accepts.
TEST(ValidateImage, HoldsEachSideTo16384Pixels) {
  std::vector<std::pair<std::string, std::string>> at_limit = {
      {"png", images::png(16384, 1, {.color_type = PNG_COLOR_TYPE_GRAY})},
      {"jpeg", images::jpeg(1, 16384, {.components = 1})},
      {"gif", images::gif(16384, 1, {{16384, 1}})},
      {"bmp", images::bmp(1, 16384)},
  };
  for (const auto& [what, bytes] : at_limit) {
    auto result = validate_image(bytes);
    EXPECT_TRUE(result) << what << ": " << result.error().message;
  }
  std::vector<std::pair<std::string, std::string>> over = {
      {"png 16385 wide", images::png(16385, 1, {.color_type = PNG_COLOR_TYPE_GRAY})},
      {"png 20000 wide", images::png(20000, 1, {.color_type = PNG_COLOR_TYPE_GRAY})},
      {"jpeg 16385 wide", images::jpeg(16385, 1, {.components = 1})},
      {"gif screen 16385 wide", images::gif(16385, 1, {{1, 1}})},
      {"gif frame 16385 high", images::gif(1, 1, {{1, 16385}})},
      {"bmp 16385 wide", images::bmp(16385, 1)},
  };
  for (const auto& [what, bytes] : over) expect_refused(bytes, "图片损坏或像素尺寸超限", what);
}

// ru_maxrss is the process's peak resident size, in KiB on Linux. It never falls, so a difference
// measures only new peak growth.
long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// At 10000 × 10000 both sides are within the limit, so only the memory charge can refuse this
// image; as RGB it would need 10000 × 10000 × 3 = 300,000,000 bytes.
TEST(ValidateImage, RefusesADecompressionBombBeforeItAllocates) {
  // 300 MB of pixels in a file of a few hundred kilobytes; every side within the limit.
  std::string bomb = images::png(10000, 10000, {.zeros = true, .compression_level = 9});
  ASSERT_LT(bomb.size(), 1'000'000u);

  long before = peak_resident_kib();
  expect_refused(bomb, "图片损坏或像素尺寸超限", "png bomb");
  // Calling decode_png directly exposes the decoder's own reason, which validate_image folds into
  // one message.
  auto reason = decode_png(bomb, ImageLimits{});
  ASSERT_FALSE(reason);
  EXPECT_NE(reason.error().find("memory limit"), std::string::npos) << reason.error();
  // The decoder never held the image: the peak grew by far less than its 300 MB.
  EXPECT_LT(peak_resident_kib() - before, 64 * 1024);

  // A tiny frame on a screen whose canvas would take 1 GiB.
  auto gif = decode_gif(images::gif(16384, 16384, {{1, 1}}), ImageLimits{});
  ASSERT_FALSE(gif);
  EXPECT_NE(gif.error().find("memory limit"), std::string::npos) << gif.error();
}

// The 150 KiB budget sits between the baseline's 64 KiB of pixels and the progressive file's 64 +
// 128 = 192 KiB (256 × 256 coefficients at 2 bytes each).
TEST(ValidateImage, ChargesWhatEachDecoderHolds) {
  // 256 x 256 grey: 64 KiB of pixels; a progressive file also keeps 128 KiB of coefficients.
  std::string baseline = images::jpeg(256, 256, {.components = 1});
  std::string progressive = images::jpeg(256, 256, {.components = 1, .progressive = true});
  ImageLimits tight{.max_side = 16384, .max_decoder_bytes = 150 * 1024};
  EXPECT_TRUE(decode_jpeg(baseline, tight));
  auto refused = decode_jpeg(progressive, tight);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("memory limit"), std::string::npos) << refused.error();
  // The default limits accept the same progressive file, so the refusal above came from the tight
  // budget alone.
  EXPECT_TRUE(decode_jpeg(progressive, ImageLimits{}));

  // 100 x 100 RGB is 30000 bytes of pixels, and the decoder's own state comes on top.
  std::string png = images::png(100, 100);
  // 30000 bytes is exactly 100 × 100 × 3 bytes of pixels, yet it is refused because the decoder's
  // state is charged as well; 1 MiB is enough.
  EXPECT_FALSE(decode_png(png, {.max_side = 16384, .max_decoder_bytes = 30000}));
  EXPECT_TRUE(decode_png(png, {.max_side = 16384, .max_decoder_bytes = 1 << 20}));
  // A max_side of 99 refuses a 100-pixel side, so decoders take the side limit from ImageLimits
  // rather than a fixed 16384.
  EXPECT_FALSE(decode_png(png, {.max_side = 99, .max_decoder_bytes = 1 << 20}));
}

}  // namespace
}  // namespace qvl::core
