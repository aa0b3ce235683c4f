// Runs a test once per AES path this processor has.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "crypto/aes_internal.h"
#include "crypto/cpu_features.h"

enum class AesPath { Portable, AesInstructions };

inline void PrintTo(AesPath path, std::ostream* os) {
  *os << (path == AesPath::Portable ? "T-table path" : "AES-instruction path");
}

class AesPathTest : public ::testing::TestWithParam<AesPath> {
 protected:
  void SetUp() override {
    if (GetParam() == AesPath::AesInstructions) {
      if (!cpuFeatures().aesInstructions) GTEST_SKIP() << "no AES instructions on this processor";
      crypto_detail::aesUseCbcPath(&crypto_detail::kAesCbcAesNi);
    } else {
      crypto_detail::aesUseCbcPath(&crypto_detail::kAesCbcPortable);
    }
  }
  void TearDown() override { crypto_detail::aesUseCbcPath(nullptr); }
};

inline std::string aesPathName(const ::testing::TestParamInfo<AesPath>& info) {
  return info.param == AesPath::Portable ? "Portable" : "AesInstructions";
}

#define INSTANTIATE_AES_PATHS(fixture)                                                       \
  INSTANTIATE_TEST_SUITE_P(Paths, fixture,                                                   \
                           ::testing::Values(AesPath::Portable, AesPath::AesInstructions), \
                           aesPathName)
