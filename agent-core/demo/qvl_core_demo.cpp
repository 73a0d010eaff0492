// A small driver over the agent core, for trying it by hand and from end-to-end scripts.
#include <openssl/crypto.h>
#include <re2/re2.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace {

int print_versions() {
  UVersionInfo icu;
  u_getVersion(icu);
  char icu_text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(icu, icu_text);
  fmt::print("quorvel agent core\n");
  fmt::print("  nlohmann-json {}.{}.{}\n", NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR,
             NLOHMANN_JSON_VERSION_PATCH);
  fmt::print("  {}\n", OpenSSL_version(OPENSSL_VERSION));
  fmt::print("  ICU {}\n", icu_text);
  fmt::print("  fmt {}.{}.{}\n", FMT_VERSION / 10000, FMT_VERSION / 100 % 100, FMT_VERSION % 100);
  fmt::print("  RE2 (linked: {})\n", RE2::FullMatch("quorvel", "q.*l") ? "ok" : "broken");
  return 0;
}

int usage() {
  std::fputs("usage: qvl-core-demo versions\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  if (command == "versions") return print_versions();
  return usage();
}
