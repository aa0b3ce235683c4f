// The seven standard filter programs, recognised by code length and CRC-32
// and run natively over the filter machine's memory instead of being
// interpreted instruction by instruction.
#pragma once
#include <cstdint>

enum class StdFilterKind : uint32_t {
  None = 0,
  X86Call = 1,
  X86CallJump = 2,
  ItaniumBranch = 3,
  RgbPredict = 4,
  AudioPredict = 5,
  DeltaChannels = 6,
  CaseRestore = 7,
};

StdFilterKind recognizeStandardFilter(const uint8_t* code, uint32_t length);

// memory: the machine's 0x40000 bytes plus 4 spare; regs: R0..R7. The block
// lies at address 0 with its length in R4; results go to the global area.
// Kinds 0 and above 7 do nothing.
void runStandardFilter(uint32_t kind, uint8_t* memory, const uint32_t* regs);
