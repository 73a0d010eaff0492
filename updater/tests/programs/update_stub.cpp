// A stand-in for a program of the install (desktop program, launcher or tool server),
// copied under the program's name. Run without arguments it holds the lock on its own
// file, as the real programs do, and runs until its standard input ends. Asked
// "--update-protocol" or "--launcher-version" it answers with the content of the file
// beside it named after itself plus ".update-protocol" or ".launcher-version":
//   "hang"          never ends
//   "flood"         writes 1 MiB and ends with status 0
//   "exit N\n..."   writes the rest and ends with status N
//   anything else   writes it and ends with status 0
// No such file: nothing written, status 2.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "executable_use_lock.h"
#include "self_executable.h"

namespace {

int answer(const std::string& question) {
  auto self = qvl::sys::self_executable_path();
  if (!self) return 3;
  std::ifstream in(self->string() + "." + question, std::ios::binary);
  if (!in) return 2;
  std::ostringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  if (text == "hang") {
    for (;;) ::pause();
  }
  if (text == "flood") {
    std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 16; ++i) std::fwrite(chunk.data(), 1, chunk.size(), stdout);
    return 0;
  }
  int status = 0;
  if (text.starts_with("exit ")) {
    auto end = text.find('\n');
    status = std::stoi(text.substr(5, end - 5));
    text = end == std::string::npos ? std::string() : text.substr(end + 1);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::string option = argv[1];
    if (option.starts_with("--")) return answer(option.substr(2));
    return 2;
  }
  auto in_use = qvl::sys::hold_executable_use_lock();
  if (!in_use) return 3;
  char buffer[256];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
