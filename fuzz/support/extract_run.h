// The extraction targets' common run (the input's layout is described in
// extract_fuzz.cpp): a control byte, the volumes' lengths, the volumes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct ExtractLayout {
  uint8_t control = 0;
  std::vector<std::pair<size_t, size_t>> volumes;  // offset and length in the input
};

// False for an input too short to hold a layout.
bool sliceExtractInput(const uint8_t* data, size_t size, ExtractLayout& layout);
// Repairs the header checksums of every volume of the input.
void fixExtractInputCrcs(uint8_t* data, size_t size);

// Sets up the workspace and its removal at exit; from LLVMFuzzerInitialize.
void extractRunInitialize();
void runExtractInput(const uint8_t* data, size_t size);
