// Native forms of the four filter programs our own compressor emits (x86
// call/jump translation, byte-channel delta, RGB edge prediction, audio
// prediction). They are not standard programs: any decoder interprets them
// in the filter machine. We recognise their exact code by length and CRC-32
// and produce, in place of the interpreter, the very memory image the
// machine would leave, scratch words included.
//
// A routine only takes machine states whose outcome it reproduces exactly:
// registers and block lengths an archive may set at will can make a program
// wrap its addresses, write over its own working words or use up the step
// budget. For those the routine declines and the machine interprets the
// program as usual.
#pragma once
#include <cstdint>

enum class OwnFilterKind : uint8_t {
  None = 0,
  X86 = 1,
  Delta = 2,
  Rgb = 3,
  Audio = 4,
};

// CRC-32 over all `length` bytes, then the table of our programs.
OwnFilterKind recognizeOwnFilter(const uint8_t* code, uint32_t length);

// memory: the machine's 0x40000 bytes plus 4 spare, set up for the run (block
// at 0, global area filled in); regs: R0..R7 as the run starts. True when the
// program's whole effect on memory has been applied; false (memory
// untouched) when the machine has to interpret it.
bool runOwnFilter(OwnFilterKind kind, uint8_t* memory, const uint32_t* regs);
