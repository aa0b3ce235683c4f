// The archive targets' common run: the input's bytes as an archive file,
// opened, its comment read and its headers walked (a bounded number), with
// the header password "fuzz" preset so that no question is asked.
#pragma once
#include <cstddef>
#include <cstdint>

// Sets up the input file's name and its removal at exit; from
// LLVMFuzzerInitialize.
void archiveRunInitialize(const char* targetName);
void runArchiveInput(const uint8_t* data, size_t size);
