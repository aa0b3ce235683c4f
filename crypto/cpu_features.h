// Instruction-set extensions the hot loops can use, asked once from the
// processor itself (no operating-system call is involved).
#pragma once

struct CpuFeatures {
  bool carrylessMultiply = false;  // PCLMULQDQ with SSE2
  bool shaExtensions = false;      // SHA1RNDS4 and friends, with SSSE3 and SSE4.1
  bool aesInstructions = false;    // AESDEC, AESENC and friends, with SSE2
  bool byteShuffles = false;       // PSHUFB (SSSE3), with SSE2
};

const CpuFeatures& cpuFeatures();
