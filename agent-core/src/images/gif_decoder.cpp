/*
 * Validates a GIF by reading it through giflib from memory. A GifSource cursor feeds the library,
 * and the logical screen sets a canvas charge on a DecoderBudget. The record loop then drops
 * extensions, charges what is kept for each frame and a reusable line buffer, and reads every line
 * of each frame. Frames with a zero side have their data passed over. Any giflib error becomes a
 * failure carrying the library's message; reaching the terminate record after at least one frame
 * is success.
 */
#include "images/gif_decoder.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "images/decoder_budget.h"

namespace qvl::core {
namespace {

struct GifSource {
  const GifByteType* data;
  std::size_t size;
  std::size_t at;
};

// Copies at most what remains after `at`, so a read past the end returns a short count instead of
// touching memory beyond the input; a non-positive count reads nothing.
int read_bytes(GifFileType* gif, GifByteType* out, int count) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
  std::size_t n = wanted < source->size - source->at ? wanted : source->size - source->at;
  std::memcpy(out, source->data + source->at, n);
  source->at += n;
  return static_cast<int>(n);
}

// Used as the unique_ptr deleter, so the handle is closed on every return path; the close's own
// error code is not needed once decoding is over.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

DecodeResult gif_failure(const GifFileType* gif) {
  const char* text = GifErrorString(gif->Error);
  return decode_failure(text ? text : "cannot decode the GIF");
}

// Passes over the compressed data of a frame without pixels.
bool skip_frame_data(GifFileType* gif) {
  int code_size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return false;
  while (block) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

}  // namespace

DecodeResult decode_gif(std::string_view bytes, const ImageLimits& limits) {
  GifSource source{reinterpret_cast<const GifByteType*>(bytes.data()), bytes.size(), 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, read_bytes, &error));
  if (!gif) {
    const char* text = GifErrorString(error);
    return decode_failure(text ? text : "cannot read the GIF header");
  }

  auto screen_width = static_cast<std::size_t>(gif->SWidth);
  auto screen_height = static_cast<std::size_t>(gif->SHeight);
  if (gif->SWidth < 0 || gif->SHeight < 0 || screen_width > limits.max_side ||
      screen_height > limits.max_side) {
    return decode_failure("the logical screen is larger than the side limit");
  }
  DecoderBudget budget(limits.max_decoder_bytes);
  // The canvas is charged at 4 bytes a pixel before any frame is read. 8192 by 8192 needs
  // 268435456 bytes, exactly the default limit, and is accepted; 8193 by 8192 needs 268468224 and
  // is refused.
  auto canvas = checked_product(screen_width, screen_height, 4);
  if (!canvas || !budget.reserve(*canvas)) {
    return decode_failure("the canvas exceeds the decoder memory limit");
  }

  std::vector<GifPixelType> line;
  std::size_t frames = 0;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return gif_failure(gif.get());
    if (type == TERMINATE_RECORD_TYPE) break;

    // Extensions carry no pixels; each of their sub-blocks is read and dropped so the stream stays
    // in step for the next record.
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return gif_failure(gif.get());
      while (block) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return gif_failure(gif.get());
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) return decode_failure("unknown record in the GIF");

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gif_failure(gif.get());
    ++frames;
    const GifImageDesc& frame = gif->Image;
    // The decoder keeps a description (and a copy of the local palette) of every frame.
    std::size_t kept = sizeof(SavedImage);
    if (frame.ColorMap) kept += sizeof(ColorMapObject) + sizeof(GifColorType) * 256;
    if (!budget.reserve(kept)) return decode_failure("the frames exceed the decoder memory limit");
    if (frame.Width < 0 || frame.Height < 0 || static_cast<std::size_t>(frame.Width) > limits.max_side ||
        static_cast<std::size_t>(frame.Height) > limits.max_side) {
      return decode_failure("a frame is larger than the side limit");
    }
    if (frame.Width == 0 || frame.Height == 0) {
      if (!skip_frame_data(gif.get())) return gif_failure(gif.get());
      continue;
    }
    auto width = static_cast<std::size_t>(frame.Width);
    // The line buffer only grows, charged one unit per pixel of width. The budget therefore holds
    // the widest frame seen so far, and a narrower frame reuses the buffer without a new charge.
    if (width > line.size()) {
      if (!budget.reserve(width - line.size())) return decode_failure("a frame exceeds the decoder memory limit");
      line.resize(width);
    }
    for (int y = 0; y < frame.Height; ++y) {
      if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) return gif_failure(gif.get());
    }
  }
  // A stream of only extensions ends cleanly at the trailer but holds nothing to show, so it is
  // refused.
  if (frames == 0) return decode_failure("the GIF holds no image");
  return {};
}

}  // namespace qvl::core
