// Writes the seeds of the image_validation target: small images made by the formats' own
// encoders with the image tests' fixtures, each behind the byte that chooses its decoder
// (0 PNG, 1 JPEG, 2 GIF, 3 WebP, 4 BMP), plus cut-off and mislabelled copies.
//   qvl-fuzz-image-seeds fuzz/corpus/image_validation

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image_fixtures.h"

namespace images = qvl::testing::images;

// Exits with 2 on bad usage and with 1 at the first file that cannot be written. Files already
// written stay.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  // format becomes the first byte of the file and chooses the decoder.
  struct Seed {
    const char* name;
    char format;
    std::string bytes;
  };
  std::vector<Seed> seeds{
      {"png-rgb", 0, images::png(8, 6)},
      {"png-grey-interlaced", 0, images::png(9, 5, {.color_type = PNG_COLOR_TYPE_GRAY, .interlaced = true})},
      {"png-rgba", 0, images::png(4, 4, {.color_type = PNG_COLOR_TYPE_RGBA})},
      {"jpeg-baseline", 1, images::jpeg(16, 8)},
      {"jpeg-progressive-grey", 1, images::jpeg(8, 16, {.components = 1, .progressive = true})},
      {"gif-one-frame", 2, images::gif(6, 4, {{6, 4}})},
      {"gif-animation", 2, images::gif(6, 4, {{6, 4}, {3, 2}, {6, 4}})},
      {"gif-bad-frame", 2, images::gif(6, 4, {{6, 4}, {6, 4, {std::string("\x01\x00", 2)}}})},
      {"webp-lossy", 3, images::webp(8, 8, false)},
      {"webp-lossless", 3, images::webp(8, 8, true)},
      {"webp-animation", 3,
       images::animated_webp(8, 8, {{8, images::webp_chunks(images::webp(8, 8, true))},
                                    {4, images::webp_chunks(images::webp(4, 4, true))}})},
      {"bmp-24", 4, images::bmp(5, 3)},
      {"bmp-32", 4, images::bmp(4, 4, true)},
  };
  // Two entries are made per seed, the cut copy and then the relabelled one. So extra[i] comes
  // from seeds[i / 2], and an odd i is the relabelled copy.
  std::vector<Seed> extra;
  for (const Seed& seed : seeds) {
    // Keeps two thirds of the bytes, rounded down. For example, 30 bytes become 20.
    extra.push_back({"", seed.format, seed.bytes.substr(0, seed.bytes.size() * 2 / 3)});  // cut off
    // Shifts to the next decoder and wraps, so BMP (4) is sent to PNG (0).
    extra.push_back({"", static_cast<char>((seed.format + 1) % 5), seed.bytes});            // another decoder
  }
  int written = 0;
  // Prefixes the format byte and reports open, write and close failures through perror.
  auto write = [&](const std::string& name, char format, const std::string& bytes) {
    std::string data = std::string(1, format) + bytes;
    std::FILE* out = std::fopen((folder / name).c_str(), "wb");
    if (!out || std::fwrite(data.data(), 1, data.size(), out) != data.size() || std::fclose(out) != 0) {
      std::perror(name.c_str());
      return false;
    }
    ++written;
    return true;
  };
  for (const Seed& seed : seeds) {
    if (!write(seed.name, seed.format, seed.bytes)) return 1;
  }
  for (std::size_t i = 0; i < extra.size(); ++i) {
    // For example, i = 3 gives seeds[1] and "png-grey-interlaced-other-decoder".
    std::string name = std::string(seeds[i / 2].name) + (i % 2 ? "-other-decoder" : "-cut");
    if (!write(name, extra[i].format, extra[i].bytes)) return 1;
  }
  std::printf("%d seeds in %s\n", written, folder.c_str());
  return 0;
}
