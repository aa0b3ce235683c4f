// Runs filter code in the decoder's filter machine the way the filter stack
// does for one pending filter: block at address 0, fixed globals filled in,
// R6 = the block's offset in the entry. The machine interprets the code
// instruction by instruction, as a decoder without our native routines
// does; the native routines are checked against the interpreter on their own.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/filter_vm.h"
#include "unpack/vm_memory.h"

struct VmRunResult {
  std::vector<uint8_t> output;
  uint32_t commandCount = 0;
};

inline VmRunResult runFilterCode(FilterVm& vm, const std::vector<uint8_t>& code, const std::vector<uint8_t>& block,
                                 const uint32_t (&regs)[7] = {}, uint32_t fileOffset = 0) {
  vm.ensureMemory();
  VmProgram def;
  vm.prepare(code.data(), uint32_t(code.size()), def);
  if (!def.commands.empty()) def.commands[0].ownKind = 0;
  VmProgram p;
  p.sharedCommands = &def.commands;
  p.commandCount = def.commandCount;
  std::memcpy(p.initRegs, regs, sizeof(p.initRegs));
  p.initRegs[3] = regs[3] ? regs[3] : 0x3C000;
  p.initRegs[4] = uint32_t(block.size());
  p.initRegs[6] = fileOffset;
  p.globals.resize(vm::kFixedGlobals);
  for (int i = 0; i < 7; i++) vm::store32(p.globals.data() + 4 * i, p.initRegs[i]);
  vm::store32(p.globals.data() + vm::kGlobalBlockLength, uint32_t(block.size()));
  vm::store32(p.globals.data() + vm::kGlobalProducedLow, fileOffset);
  vm.setMemory(0, block.data(), uint32_t(block.size()));
  vm.execute(p);
  VmRunResult r;
  r.commandCount = def.commandCount;
  r.output.assign(p.outputData, p.outputData + p.outputSize);
  return r;
}
