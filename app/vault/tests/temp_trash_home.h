#pragma once

// A home of the test program's own, so that deletes which go to the desktop's trash land
// in a temporary folder and never in the machine's. Registered for the whole program:
// GLib reads XDG_DATA_HOME once and keeps it for the life of the process, so it must be
// set before the first test runs.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "temp_dir.h"

namespace qvl::testing {

class TempTrashHome : public ::testing::Environment {
 public:
  void SetUp() override {
    std::filesystem::create_directories(home_ / "data");
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
  }

  // Where the trash keeps what it took, and the records of where each came from.
  static std::filesystem::path files() { return std::filesystem::path(::getenv("XDG_DATA_HOME")) / "Trash/files"; }
  static std::filesystem::path info() { return std::filesystem::path(::getenv("XDG_DATA_HOME")) / "Trash/info"; }

 private:
  TempDir home_;
};

inline ::testing::Environment* const kTempTrashHome = ::testing::AddGlobalTestEnvironment(new TempTrashHome);

}  // namespace qvl::testing
