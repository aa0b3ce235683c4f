// Runs a test once per AES path this processor has.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "crypto/aes_internal.h"
#include "crypto/cpu_features.h"

// A new path needs a case in each switch below and a place in the list of INSTANTIATE_AES_PATHS.
enum class AesPath { Portable, ByteShuffles, AesInstructions };

inline const char* aesPathLabel(AesPath path) {
  switch (path) {
    case AesPath::Portable: return "T-table path";
    case AesPath::ByteShuffles: return "byte-shuffle path";
    case AesPath::AesInstructions: return "AES-instruction path";
  }
  return "?";
}

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of AesPath.
inline void PrintTo(AesPath path, std::ostream* os) { *os << aesPathLabel(path); }

// Whether the processor can run the path.
inline bool aesPathAvailable(AesPath path) {
  switch (path) {
    case AesPath::Portable: return true;
    case AesPath::ByteShuffles: return cpuFeatures().byteShuffles;
    case AesPath::AesInstructions: return cpuFeatures().aesInstructions;
  }
  return false;
}

// Does not ask whether the processor can run the path; callers have to check that first, as SetUp
// does.
inline const crypto_detail::AesCbcPath& aesPathFunctions(AesPath path) {
  switch (path) {
    case AesPath::ByteShuffles: return crypto_detail::kAesCbcSsse3;
    case AesPath::AesInstructions: return crypto_detail::kAesCbcAesNi;
    case AesPath::Portable: break;
  }
  return crypto_detail::kAesCbcPortable;
}

class AesPathTest : public ::testing::TestWithParam<AesPath> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so an unavailable path is never selected, and GoogleTest
    // leaves out the test body.
    if (!aesPathAvailable(GetParam()))
      GTEST_SKIP() << "this processor cannot run the " << aesPathLabel(GetParam());
    crypto_detail::aesUseCbcPath(&aesPathFunctions(GetParam()));
  }
  // The selection lives outside the fixture and would otherwise carry over into later tests.
  void TearDown() override { crypto_detail::aesUseCbcPath(nullptr); }
};

// GoogleTest allows only letters, digits and underscores in these names, so the labels with
// hyphens and blanks cannot serve.
inline std::string aesPathName(const ::testing::TestParamInfo<AesPath>& info) {
  switch (info.param) {
    case AesPath::Portable: return "Portable";
    case AesPath::ByteShuffles: return "ByteShuffles";
    case AesPath::AesInstructions: return "AesInstructions";
  }
  return "Unknown";
}

#define INSTANTIATE_AES_PATHS(fixture)                                                      \
  INSTANTIATE_TEST_SUITE_P(Paths, fixture,                                                  \
                           ::testing::Values(AesPath::Portable, AesPath::ByteShuffles,      \
                                             AesPath::AesInstructions),                     \
                           aesPathName)
