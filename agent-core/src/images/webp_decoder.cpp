/*
 * Decodes a WebP in full to prove it is sound, and keeps no pixels. The demuxer parses the
 * container, and the canvas size and frame count are checked against the limits. Each frame is
 * then decoded in turn into a fresh RGBA buffer, which is dropped once that frame is done. A
 * DecoderBudget tracks the memory charged: an animation's canvas stays charged for the whole run,
 * while each frame's charge is reserved before its decode and given back after it.
 */
#include "images/webp_decoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>
#include <vector>

#include "images/decoder_budget.h"

namespace qvl::core {
namespace {

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

struct IteratorRelease {
  void operator()(WebPIterator* iterator) const { WebPDemuxReleaseIterator(iterator); }
};

// The frame's pixels are decoded into `pixels`, which the caller sized and charged.
DecodeResult decode_frame(const WebPData& fragment, std::vector<std::uint8_t>& pixels, int width,
                          int height) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return decode_failure("cannot start the WebP decoder");
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.width = width;
  config.output.height = height;
  config.output.u.RGBA.rgba = pixels.data();
  // The decoder writes straight into `pixels`, four bytes per pixel with rows packed and no
  // padding, so it needs no output buffer of its own.
  config.output.u.RGBA.stride = width * 4;
  config.output.u.RGBA.size = pixels.size();
  VP8StatusCode status = WebPDecode(fragment.bytes, fragment.size, &config);
  // With external memory this frees only what the decoder allocated itself; the pixels stay owned
  // by the caller's vector.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return decode_failure("a frame does not decode");
  return {};
}

}  // namespace

DecodeResult decode_webp(std::string_view bytes, const ImageLimits& limits) {
  WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux) return decode_failure("the WebP container is broken or ends early");

  std::uint32_t canvas_width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  std::uint32_t canvas_height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  std::uint32_t frame_count = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
  if (canvas_width > limits.max_side || canvas_height > limits.max_side) {
    return decode_failure("the canvas is larger than the side limit");
  }
  if (frame_count == 0) return decode_failure("the WebP holds no image");

  DecoderBudget budget(limits.max_decoder_bytes);
  // A file with a single frame still counts as animated when the animation flag is set, so its
  // canvas is charged as well.
  bool animated = frame_count > 1 || (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG);
  if (animated) {
    auto canvas = checked_product(canvas_width, canvas_height, 4);
    if (!canvas || !budget.reserve(*canvas)) return decode_failure("the canvas exceeds the decoder memory limit");
  }

  WebPIterator frame;
  // Demuxer frame numbers start at 1; the loop below then walks the frames in order with the same
  // iterator.
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return decode_failure("the WebP holds no image");
  // Releases the iterator on every way out of the loop, early returns included.
  std::unique_ptr<WebPIterator, IteratorRelease> release(&frame);
  do {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) != VP8_STATUS_OK) {
      return decode_failure("a frame has no readable header");
    }
    if (features.width <= 0 || features.height <= 0 ||
        static_cast<std::uint32_t>(features.width) > limits.max_side ||
        static_cast<std::uint32_t>(features.height) > limits.max_side) {
      return decode_failure("a frame is larger than the side limit");
    }
    auto pixels_size = checked_product(static_cast<std::size_t>(features.width),
                                       static_cast<std::size_t>(features.height), 4);
    if (!pixels_size) return decode_failure("a frame exceeds the decoder memory limit");
    std::size_t charge = *pixels_size;
    // Example: a 100 by 50 frame needs 20000 bytes of pixels and is charged 40000 when lossless;
    // the bound keeps the doubling from wrapping.
    if (features.format == 2 && charge <= SIZE_MAX / 2) charge *= 2;  // lossless
    if (!budget.reserve(charge)) return decode_failure("a frame exceeds the decoder memory limit");
    std::vector<std::uint8_t> pixels(*pixels_size);
    if (auto decoded = decode_frame(frame.fragment, pixels, features.width, features.height); !decoded) {
      return decoded;
    }
    // The charge is given back after each frame, so frame charges are never summed, while the
    // canvas charge stays until the end.
    budget.release(charge);
  } while (WebPDemuxNextFrame(&frame));
  return {};
}

}  // namespace qvl::core
