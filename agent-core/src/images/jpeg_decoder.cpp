#include "images/jpeg_decoder.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <csetjmp>

#include "images/decoder_budget.h"

namespace qvl::core {
namespace {

// The error manager the decoder reaches through cinfo->err. It lives outside the setjmp
// frame, so that nothing a longjmp skips needs a destructor.
struct JpegRun {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  const char* reason = nullptr;
};

[[noreturn]] void fail_with_message(j_common_ptr cinfo) {
  auto* run = reinterpret_cast<JpegRun*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, run->message);
  run->reason = run->message;
  std::longjmp(run->jump, 1);
}

void on_error_exit(j_common_ptr cinfo) { fail_with_message(cinfo); }

// Level -1 is a warning: corrupt data or a premature end that the decoder would paper
// over. Higher levels are trace messages.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0) fail_with_message(cinfo);
}

void on_output(j_common_ptr) {}

// What the decode holds at its largest: the decoded image, plus the whole coefficient
// buffer when the image arrives in several scans. Rounded up per component the way the
// decoder pads its blocks.
std::optional<std::size_t> memory_needed(const jpeg_decompress_struct& cinfo) {
  auto total = checked_product(cinfo.output_width, cinfo.output_height, cinfo.output_components);
  if (!total) return std::nullopt;
  if (jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&cinfo))) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      const jpeg_component_info& component = cinfo.comp_info[c];
      auto blocks = checked_product(std::size_t{component.width_in_blocks} + component.h_samp_factor,
                                    std::size_t{component.height_in_blocks} + component.v_samp_factor,
                                    sizeof(JBLOCK));
      if (!blocks || *blocks > SIZE_MAX - *total) return std::nullopt;
      *total += *blocks;
    }
  }
  return total;
}

// The whole decode inside one setjmp frame; its locals are plain values only.
bool decode(jpeg_decompress_struct* cinfo, JpegRun* run, const unsigned char* data,
            std::size_t size, const ImageLimits* limits, DecoderBudget* budget) {
  if (setjmp(run->jump)) return false;

  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  if (cinfo->image_width > limits->max_side || cinfo->image_height > limits->max_side) {
    run->reason = "the image is larger than the side limit";
    return false;
  }
  jpeg_calc_output_dimensions(cinfo);
  auto needed = memory_needed(*cinfo);
  if (!needed || !budget->reserve(*needed)) {
    run->reason = "the decoded image exceeds the decoder memory limit";
    return false;
  }
  // The decoder's own large buffers stay within what is left.
  cinfo->mem->max_memory_to_use = static_cast<long>(budget->limit() - budget->used());

  jpeg_start_decompress(cinfo);
  JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
      static_cast<JDIMENSION>(cinfo->output_width * cinfo->output_components), 1);
  while (cinfo->output_scanline < cinfo->output_height) jpeg_read_scanlines(cinfo, row, 1);
  jpeg_finish_decompress(cinfo);
  return true;
}

}  // namespace

DecodeResult decode_jpeg(std::string_view bytes, const ImageLimits& limits) {
  if (bytes.empty()) return std::unexpected(std::string("no data"));
  DecoderBudget budget(limits.max_decoder_bytes);
  JpegRun run;
  jpeg_decompress_struct cinfo{};
  cinfo.err = jpeg_std_error(&run.manager);
  run.manager.error_exit = on_error_exit;
  run.manager.emit_message = on_message;
  run.manager.output_message = on_output;

  bool ok = decode(&cinfo, &run, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                   &limits, &budget);
  jpeg_destroy_decompress(&cinfo);
  if (ok) return {};
  return std::unexpected(std::string(run.reason ? run.reason : "cannot decode the JPEG"));
}

}  // namespace qvl::core
