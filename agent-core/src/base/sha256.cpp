#include "base/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace qvl::core {

namespace {

// Fetched once: OpenSSL 3 looks the algorithm up again, under its locks, on every digest
// made with EVP_sha256(), which cost more than hashing the short texts of socket and
// lock names. The fetched method may be used by many threads at once.
const EVP_MD* sha256_method() {
  static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, sha256_method(), nullptr) != 1) {
    std::abort();  // only an allocation failure inside OpenSSL gets here
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

}  // namespace qvl::core
