/*
 * Validates a PNG by decoding it through libpng from memory. PngRun carries the input cursor, the
 * budget and the failure text across libpng's callbacks. Every allocation libpng makes is charged
 * to the DecoderBudget. decode reserves the whole expanded image, then reads it row by row and
 * pass by pass. decode_png owns creation and teardown, so cleanup runs whether decode returned or
 * jumped out.
 */
#include "images/png_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "images/decoder_budget.h"

namespace qvl::core {
namespace {

// Everything the decoder's callbacks reach. It lives outside the setjmp frame, so that
// nothing a longjmp skips needs a destructor.
struct PngRun {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  DecoderBudget* budget = nullptr;
  const char* reason = nullptr;
  char message[160] = {};
  png_bytep row = nullptr;
};

void on_error(png_structp png, png_const_charp message) {
  auto* run = static_cast<PngRun*>(png_get_error_ptr(png));
  // At most 159 bytes are copied into a zeroed buffer, so the text stays terminated even when
  // libpng's message is longer.
  std::strncpy(run->message, message ? message : "", sizeof run->message - 1);
  run->reason = run->message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, std::size_t count) {
  auto* run = static_cast<PngRun*>(png_get_io_ptr(png));
  // A short input raises an error rather than copying part of a request, so a truncated file
  // unwinds through on_error with this text.
  if (count > run->size - run->at) png_error(png, "unexpected end of data");
  std::memcpy(out, run->data + run->at, count);
  run->at += count;
}

png_voidp allocate(png_structp png, png_alloc_size_t size) {
  return static_cast<DecoderBudget*>(png_get_mem_ptr(png))->allocate(size);
}

void release(png_structp png, png_voidp block) {
  static_cast<DecoderBudget*>(png_get_mem_ptr(png))->free(block);
}

// The whole decode inside one setjmp frame; its locals are plain values only.
bool decode(png_structp png, png_infop info, PngRun* run, const ImageLimits* limits) {
  if (setjmp(png_jmpbuf(png))) return false;

  png_set_read_fn(png, run, read_bytes);
  png_set_user_limits(png, limits->max_side, limits->max_side);
  png_read_info(png, info);

  png_set_expand(png);
  // An interlaced image gives seven passes, and each pass reads every row again into the same
  // single-row buffer.
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  png_uint_32 height = png_get_image_height(png, info);
  std::size_t row_bytes = png_get_rowbytes(png, info);
  // 16384 rows of 65536 bytes (RGBA at 16384 pixels wide) come to 1073741824 bytes, which the
  // default limit refuses.
  auto image_bytes = checked_product(row_bytes, height);
  if (!image_bytes || !run->budget->reserve(*image_bytes)) {
    run->reason = "the decoded image exceeds the decoder memory limit";
    return false;
  }
  run->row = static_cast<png_bytep>(png_malloc(png, row_bytes));
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, run->row, nullptr);
  }
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

DecodeResult decode_png(std::string_view bytes, const ImageLimits& limits) {
  DecoderBudget budget(limits.max_decoder_bytes);
  PngRun run;
  run.data = reinterpret_cast<const unsigned char*>(bytes.data());
  run.size = bytes.size();
  run.budget = &budget;

  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &run, on_error, on_warning,
                                             &budget, allocate, release);
  if (!png) return std::unexpected(std::string("cannot start the PNG decoder"));
  png_infop info = png_create_info_struct(png);
  bool ok = info && decode(png, info, &run, &limits);
  // Freed here rather than in decode, because a longjmp out of decode skips its end. It must come
  // before png_destroy_read_struct, since png_free needs the png handle.
  if (run.row) png_free(png, run.row);
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (ok) return {};
  return std::unexpected(std::string(run.reason ? run.reason : "cannot decode the PNG"));
}

}  // namespace qvl::core
