#pragma once

// Images made on the spot by the formats' own encoders, so that no test depends on a
// binary file whose making nobody can repeat.

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace qvl::testing::images {

// A pixel of a simple pattern, so that encoders do not see a flat image.
inline std::uint8_t pattern(std::uint32_t x, std::uint32_t y, int channel) {
  return static_cast<std::uint8_t>((x * 7 + y * 13 + static_cast<std::uint32_t>(channel) * 50) & 0xFF);
}

struct PngOptions {
  int color_type = PNG_COLOR_TYPE_RGB;
  bool interlaced = false;
  bool zeros = false;          // all pixels zero: compresses a thousandfold
  int compression_level = 6;
};

// A PNG of `width` by `height`, written row by row, so that large sizes cost no memory.
inline std::string png(std::uint32_t width, std::uint32_t height, PngOptions options = {}) {
  struct Sink {
    static void write(png_structp png, png_bytep data, std::size_t size) {
      static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
    }
    static void flush(png_structp) {}
  };
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  int channels = options.color_type == PNG_COLOR_TYPE_RGB ? 3
                 : options.color_type == PNG_COLOR_TYPE_RGBA ? 4
                 : options.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                   : 1;
  std::vector<png_byte> row(static_cast<std::size_t>(width) * channels);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png encoder failed");
  }
  png_set_write_fn(png, &out, Sink::write, Sink::flush);
  png_set_compression_level(png, options.compression_level);
  png_set_IHDR(png, info, width, height, 8, options.color_type,
               options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Filtering cannot help a flat image, and trying every filter on each row is slow.
  if (options.zeros) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < height; ++y) {
      if (!options.zeros) {
        for (std::uint32_t x = 0; x < width; ++x) {
          for (int c = 0; c < channels; ++c) row[x * channels + c] = pattern(x, y, c);
        }
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct JpegOptions {
  int components = 3;
  bool progressive = false;
};

inline std::string jpeg(std::uint32_t width, std::uint32_t height, JpegOptions options = {}) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = options.components;
  cinfo.in_color_space = options.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * options.components);
  while (cinfo.next_scanline < height) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < options.components; ++c) row[x * options.components + c] = pattern(x, cinfo.next_scanline, c);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

struct GifFrame {
  std::uint32_t width;
  std::uint32_t height;
  // The frame's raw LZW data blocks instead of its encoded pixels: each block is its
  // length byte and its bytes. Empty: encode the pattern.
  std::vector<std::string> raw_blocks = {};
};

// A GIF of a `width` by `height` screen with a 256-colour palette and `frames`, each at
// the screen's top left corner.
inline std::string gif(std::uint32_t width, std::uint32_t height, const std::vector<GifFrame>& frames) {
  struct Sink {
    static int write(GifFileType* gif, const GifByteType* data, int size) {
      static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size);
      return size;
    }
  };
  std::string out;
  int error = 0;
  GifFileType* file = EGifOpen(&out, Sink::write, &error);
  if (!file) throw std::runtime_error("gif encoder failed");
  EGifSetGifVersion(file, true);
  ColorMapObject* palette = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 256; ++i) {
    palette->Colors[i] = GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                                      static_cast<GifByteType>(i / 2)};
  }
  bool ok = EGifPutScreenDesc(file, static_cast<int>(width), static_cast<int>(height), 8, 0, palette) == GIF_OK;
  for (const GifFrame& frame : frames) {
    // A graphics control block (100 ms delay) makes the file an animation for viewers.
    const GifByteType control[] = {0x00, 10, 0, 0};
    ok = ok && EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, sizeof control, control) == GIF_OK;
    ok = ok && EGifPutImageDesc(file, 0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height),
                                false, nullptr) == GIF_OK;
    if (frame.raw_blocks.empty()) {
      std::vector<GifPixelType> line(frame.width);
      for (std::uint32_t y = 0; ok && y < frame.height; ++y) {
        for (std::uint32_t x = 0; x < frame.width; ++x) line[x] = pattern(x, y, 0);
        ok = EGifPutLine(file, line.data(), static_cast<int>(frame.width)) == GIF_OK;
      }
    } else {
      for (const std::string& block : frame.raw_blocks) {
        ok = ok && EGifPutCodeNext(file, reinterpret_cast<const GifByteType*>(block.data())) == GIF_OK;
      }
      ok = ok && EGifPutCodeNext(file, nullptr) == GIF_OK;
    }
  }
  GifFreeMapObject(palette);
  ok = EGifCloseFile(file, &error) == GIF_OK && ok;
  if (!ok) throw std::runtime_error("gif encoder failed");
  return out;
}

inline std::vector<std::uint8_t> rgba_pattern(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) pixels[(static_cast<std::size_t>(y) * width + x) * 4 + c] = pattern(x, y, c);
    }
  }
  return pixels;
}

// A still WebP, lossy or lossless.
inline std::string webp(std::uint32_t width, std::uint32_t height, bool lossless) {
  auto pixels = rgba_pattern(width, height);
  std::uint8_t* output = nullptr;
  int w = static_cast<int>(width);
  int h = static_cast<int>(height);
  std::size_t size = lossless ? WebPEncodeLosslessRGBA(pixels.data(), w, h, w * 4, &output)
                              : WebPEncodeRGBA(pixels.data(), w, h, w * 4, 80, &output);
  if (size == 0) throw std::runtime_error("webp encoder failed");
  std::string out(reinterpret_cast<const char*>(output), size);
  WebPFree(output);
  return out;
}

inline void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::string riff_chunk(std::string_view name, std::string_view payload) {
  std::string out(name);
  put_le(out, static_cast<std::uint32_t>(payload.size()), 4);
  out.append(payload);
  if (payload.size() % 2) out.push_back('\0');
  return out;
}

// The chunks of a simple WebP file (what follows "RIFF", its size and "WEBP").
inline std::string webp_chunks(const std::string& file) { return file.substr(12); }

// An animated WebP on a `width` by `height` canvas whose frames are the given chunk
// sequences (as webp_chunks gives them), each placed at the top left corner.
inline std::string animated_webp(std::uint32_t width, std::uint32_t height,
                                 const std::vector<std::pair<std::uint32_t, std::string>>& frames) {
  std::string vp8x;
  vp8x.push_back(0x02 | 0x10);  // animation, alpha
  vp8x.append(3, '\0');
  put_le(vp8x, width - 1, 3);
  put_le(vp8x, height - 1, 3);
  std::string anim;
  put_le(anim, 0, 4);  // background colour
  put_le(anim, 0, 2);  // loop forever
  std::string body = "WEBP" + riff_chunk("VP8X", vp8x) + riff_chunk("ANIM", anim);
  for (const auto& [side, chunks] : frames) {
    std::string anmf;
    put_le(anmf, 0, 3);         // x / 2
    put_le(anmf, 0, 3);         // y / 2
    put_le(anmf, side - 1, 3);  // width - 1
    put_le(anmf, side - 1, 3);  // height - 1
    put_le(anmf, 100, 3);       // duration in ms
    anmf.push_back('\0');
    anmf += chunks;
    body += riff_chunk("ANMF", anmf);
  }
  std::string out = "RIFF";
  put_le(out, static_cast<std::uint32_t>(body.size()), 4);
  return out + body;
}

// A BMP, 24 bits a pixel, or 32 with `alpha`.
inline std::string bmp(std::uint32_t width, std::uint32_t height, bool alpha = false) {
  int channels = alpha ? 4 : 3;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] = pattern(x, y, c);
    }
  }
  std::string out;
  auto sink = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  };
  if (!stbi_write_bmp_to_func(sink, &out, static_cast<int>(width), static_cast<int>(height), channels, pixels.data())) {
    throw std::runtime_error("bmp encoder failed");
  }
  return out;
}

}  // namespace qvl::testing::images
