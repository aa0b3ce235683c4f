// Runs a test once per SHA-1 transform this processor has.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "crypto/cpu_features.h"
#include "crypto/sha1_internal.h"

enum class Sha1Path { Portable, ByteShuffles, ShaExtensions };

inline const char* sha1PathLabel(Sha1Path path) {
  switch (path) {
    case Sha1Path::Portable: return "Portable";
    case Sha1Path::ByteShuffles: return "ByteShuffles";
    default: return "ShaExtensions";
  }
}

// Must stay in the namespace of Sha1Path, because the test framework finds it by
// argument-dependent lookup when it prints a parameter.
inline void PrintTo(Sha1Path path, std::ostream* os) { *os << sha1PathLabel(path) << " transform"; }

class Sha1PathTest : public ::testing::TestWithParam<Sha1Path> {
 protected:
  void SetUp() override {
    if (GetParam() == Sha1Path::ShaExtensions) {
      // The skip returns from SetUp before the transform is selected, and the test body does not
      // run, so missing instructions are never executed.
      if (!cpuFeatures().shaExtensions) GTEST_SKIP() << "no SHA instructions on this processor";
      crypto_detail::sha1UseBlocks(crypto_detail::sha1BlocksShaExt);
    } else if (GetParam() == Sha1Path::ByteShuffles) {
      if (!cpuFeatures().byteShuffles) GTEST_SKIP() << "no byte shuffles on this processor";
      crypto_detail::sha1UseBlocks(crypto_detail::sha1BlocksSsse3);
    } else {
      crypto_detail::sha1UseBlocks(crypto_detail::sha1BlocksPortable);
    }
  }
  // Runs after a skip too, and keeps one test's forced transform from carrying over into the next.
  void TearDown() override { crypto_detail::sha1UseBlocks(nullptr); }
};

// Test names allow no spaces, so this uses the bare label and not the PrintTo text.
inline std::string sha1PathName(const ::testing::TestParamInfo<Sha1Path>& info) { return sha1PathLabel(info.param); }

// The fixture must derive from Sha1PathTest, whose SetUp applies the parameter.
#define INSTANTIATE_SHA1_PATHS(fixture)                                                                     \
  INSTANTIATE_TEST_SUITE_P(Paths, fixture,                                                                  \
                           ::testing::Values(Sha1Path::Portable, Sha1Path::ByteShuffles, Sha1Path::ShaExtensions), \
                           sha1PathName)
