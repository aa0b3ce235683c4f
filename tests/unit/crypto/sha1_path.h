// Runs a test once per SHA-1 transform this processor has.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "crypto/cpu_features.h"
#include "crypto/sha1_internal.h"

enum class Sha1Path { Portable, ShaExtensions };

inline void PrintTo(Sha1Path path, std::ostream* os) {
  *os << (path == Sha1Path::Portable ? "portable transform" : "SHA-instruction transform");
}

class Sha1PathTest : public ::testing::TestWithParam<Sha1Path> {
 protected:
  void SetUp() override {
    if (GetParam() == Sha1Path::ShaExtensions) {
      if (!cpuFeatures().shaExtensions) GTEST_SKIP() << "no SHA instructions on this processor";
      crypto_detail::sha1UseBlocks(crypto_detail::sha1BlocksShaExt);
    } else {
      crypto_detail::sha1UseBlocks(crypto_detail::sha1BlocksPortable);
    }
  }
  void TearDown() override { crypto_detail::sha1UseBlocks(nullptr); }
};

inline std::string sha1PathName(const ::testing::TestParamInfo<Sha1Path>& info) {
  return info.param == Sha1Path::Portable ? "Portable" : "ShaExtensions";
}

#define INSTANTIATE_SHA1_PATHS(fixture)                                                     \
  INSTANTIATE_TEST_SUITE_P(Paths, fixture,                                                  \
                           ::testing::Values(Sha1Path::Portable, Sha1Path::ShaExtensions), \
                           sha1PathName)
