// Image validation on file bytes. The first byte chooses the format the rest is decoded
// as (as a file's extension would), so every decoder sees every input whatever its
// signature; the rest also goes through validate_image as a tool would hand it over.

#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "images/image_validation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvl::core;
  if (size == 0) return 0;
  constexpr std::array kChoices{ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Gif, ImageFormat::Webp,
                                ImageFormat::Bmp};
  ImageFormat chosen = kChoices[data[0] % kChoices.size()];
  std::string_view bytes = qvl::fuzz::as_text(data + 1, size - 1);

  // Small limits keep each run quick; a decode they allow, the vault's limits allow too.
  ImageLimits small{.max_side = 2048, .max_decoder_bytes = std::size_t{32} << 20};
  auto decoded = decode_image(chosen, bytes, small);
  if (!decoded) QVL_FUZZ_CHECK(!decoded.error().empty());

  auto format = detect_image_format(bytes);
  auto validated = validate_image(bytes);
  if (validated) {
    QVL_FUZZ_CHECK(format.has_value() && is_accepted_image_format(*format));
    QVL_FUZZ_CHECK(*validated == image_extension(*format));
  } else {
    QVL_FUZZ_CHECK(validated.error().code == "INVALID_IMAGE");
  }
  if (decoded && format == chosen) QVL_FUZZ_CHECK(validated.has_value());
  return 0;
}
