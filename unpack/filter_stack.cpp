#include "unpack/filter_stack.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/errors.h"
#include "unpack/stream_format.h"
#include "unpack/vm_memory.h"

using lz::kWindowMask;
using lz::kWindowSize;
using vm::store32;

namespace {

FilterDefinition* newDefinition() {
  // A refused new ends the program with the out-of-memory report.
  return new FilterDefinition;
}

}  // namespace

FilterStack::~FilterStack() { clearFilters(); }

void FilterStack::clearFilters() {
  for (uint32_t i = 0; i < definitions_.size(); i++) delete definitions_[i];
  for (uint32_t i = 0; i < pendingEnd_; i++)
    if (pending_[i].used) std::free(pending_[i].userGlobals);
  definitions_.clear();
  pending_.clear();
  pendingEnd_ = firstHole_ = 0;
  pendingUsed_ = pendingGlobals_ = 0;
  stuck_ = false;
  codeBytes_ = 0;
  liveCommands_ = 0;
  lastLengths_.clear();
  lastDefinition_ = 0;
}

void FilterStack::resetStepCredit(uint32_t divisor) {
  stepDivisor_ = divisor > 0 ? divisor : 1;
  stepCredit_ = kInitialSteps / stepDivisor_;
}

// Moves the waiting entries down over the empty slots, keeping their order,
// and gives the new one the slot right after them; the list grows only when
// full.
uint32_t FilterStack::placePending() {
  uint32_t used = firstHole_;
  for (uint32_t i = firstHole_; i < pendingEnd_; i++)
    if (pending_[i].used) pending_[used++] = pending_[i];
  for (uint32_t i = used; i < pendingEnd_; i++) pending_[i].used = false;
  if (used == pending_.size()) pending_.push(PendingFilter{});
  pending_[used] = PendingFilter{};
  pending_[used].used = true;
  pendingEnd_ = firstHole_ = used + 1;
  pendingUsed_++;
  stuck_ = false;
  return used;
}

void FilterStack::releasePending(uint32_t slot) {
  PendingFilter& e = pending_[slot];
  std::free(e.userGlobals);
  pendingGlobals_ -= e.userGlobalsSize;
  e.userGlobals = nullptr;
  e.userGlobalsSize = 0;
  e.used = false;
  pendingUsed_--;
}

bool FilterStack::addFilter(uint32_t flags, const uint8_t* record, uint32_t length, const LzWindow& window) {
  vm.ensureMemory();
  BitReader& r = recordReader_;
  r.loadBytes(record, int(length > uint32_t(BitReader::kBufferSize) ? BitReader::kBufferSize : length));

  uint32_t index = lastDefinition_;
  if (flags & stream::kFilterNumbered) {
    uint32_t n = r.readNumber();
    if (n == 0) {
      clearFilters();
      index = 0;
    } else {
      index = n - 1;
    }
  }
  if (index > definitions_.size() || index > lastLengths_.size()) return false;
  if (pendingUsed_ >= kMaxPending) return false;
  lastDefinition_ = index;
  bool isNew = index == definitions_.size();
  if (isNew) {
    if (index > kMaxDefinitionIndex) return false;
    definitions_.push(newDefinition());
    lastLengths_.push(0);
  } else {
    definitions_[index]->runCount++;
  }
  FilterDefinition* def = definitions_[index];

  uint32_t slot = placePending();
  PendingFilter& entry = pending_[slot];
  entry.definitionIndex = index;
  entry.runCount = def->runCount;
  auto fail = [&] {
    releasePending(slot);
    pendingEnd_ = firstHole_ = slot;  // it was the last one placed
    return false;
  };

  uint32_t s = r.readNumber();
  if (flags & stream::kFilterFarStart) s += stream::kFarStartBonus;
  entry.blockStart = (s + window.writePos) & kWindowMask;
  entry.blockLength = (flags & stream::kFilterNewLength) ? r.readNumber() : lastLengths_[index];
  lastLengths_[index] = entry.blockLength;
  entry.deferred = window.flushPos != window.writePos && s >= window.freeSpace();

  uint32_t* regs = entry.initRegs;
  regs[3] = vm::kGlobalAddress;
  regs[4] = entry.blockLength;
  regs[5] = entry.runCount;
  if (flags & stream::kFilterRegisters) {
    uint32_t mask = r.readBits(7);
    for (uint32_t i = 0; i < 7; i++)
      if (mask & (1u << i)) regs[i] = r.readNumber();
  }

  if (isNew) {
    uint32_t codeSize = r.readNumber();
    if (codeSize == 0 || codeSize > kMaxCodeSize || codeSize > kMaxTotalCode - codeBytes_) return fail();
    code_.resize(codeSize);
    for (uint32_t i = 0; i < codeSize; i++) {
      if (!r.holdsNextRead()) return fail();
      code_[i] = uint8_t(r.readBits(8));
    }
    if (!vm.prepare(code_.data(), codeSize, def->program, kMaxTotalCommands - liveCommands_)) return fail();
    codeBytes_ += codeSize;
    liveCommands_ += def->program.commandCount;
  }

  if (flags & stream::kFilterGlobals) {
    if (!r.holdsNextRead()) return fail();
    uint32_t size = r.readNumber();
    if (size > vm::kMaxUserGlobals || size > kMaxPendingGlobals - pendingGlobals_) return fail();
    if (size > 0) {
      entry.userGlobals = static_cast<uint8_t*>(std::malloc(size));
      if (!entry.userGlobals) reportOutOfMemory();
      entry.userGlobalsSize = size;
      pendingGlobals_ += size;
    }
    for (uint32_t i = 0; i < size; i++) {
      if (!r.holdsNextRead()) return fail();
      entry.userGlobals[i] = uint8_t(r.readBits(8));
    }
  }
  return true;
}

void FilterStack::runEntry(const PendingFilter& entry, const LzWindow& window) {
  VmProgram& kept = definitions_[entry.definitionIndex]->program;
  VmProgram& p = run_;
  p.sharedCommands = &kept.commands;
  p.commandCount = kept.commandCount;
  uint32_t staticSize = kept.staticData.size();
  p.sharedStatic = staticSize > 0 && staticSize < 8192 ? &kept.staticData : nullptr;
  std::memcpy(p.initRegs, entry.initRegs, sizeof(p.initRegs));

  // The global area as the record gave it: registers 0..6, the block length
  // and the run count in the fixed bytes, then the record's user data.
  p.globals.clear();
  p.globals.resize(vm::kFixedGlobals + entry.userGlobalsSize);
  uint8_t* g = p.globals.data();
  for (uint32_t i = 0; i < 7; i++) store32(g + 4 * i, entry.initRegs[i]);
  store32(g + vm::kGlobalBlockLength, entry.blockLength);
  store32(g + vm::kGlobalRunCount, entry.runCount);
  if (entry.userGlobalsSize) std::memcpy(g + vm::kFixedGlobals, entry.userGlobals, entry.userGlobalsSize);

  // Data an earlier run of the definition kept replaces the record's.
  if (kept.globals.size() > vm::kFixedGlobals) {
    uint32_t n = kept.globals.size();
    p.globals.resize(n);
    std::memcpy(p.globals.data() + vm::kFixedGlobals, kept.globals.data() + vm::kFixedGlobals,
                n - vm::kFixedGlobals);
  }
  p.initRegs[6] = uint32_t(window.producedSize);
  store32(p.globals.data() + vm::kGlobalProducedLow, uint32_t(window.producedSize));
  store32(p.globals.data() + vm::kGlobalProducedHigh, uint32_t(window.producedSize >> 32));

  // Chained entries earn by the result they are given, which is their
  // block length too.
  uint32_t block = entry.blockLength < vm::kMemorySize ? entry.blockLength : vm::kMemorySize;
  stepCredit_ += (kStepsPerRun + kStepsPerByte * block) / stepDivisor_;
  vm.stepBudget = stepCredit_ < uint64_t(FilterVm::kStepBudget) ? int32_t(stepCredit_) : FilterVm::kStepBudget;
  vm.execute(p);
  stepCredit_ -= vm.lastSteps < stepCredit_ ? vm.lastSteps : stepCredit_;

  uint32_t n = p.globals.size();
  if (n > vm::kFixedGlobals) {
    if (kept.globals.size() < n) kept.globals.resize(n);
    std::memcpy(kept.globals.data() + vm::kFixedGlobals, p.globals.data() + vm::kFixedGlobals,
                n - vm::kFixedGlobals);
  } else {
    kept.globals.clear();
  }
}

void FilterStack::flushWindow(LzWindow& w) {
  // Past the declared size nothing more is written, so no filter need run.
  if (w.overflowed()) return;
  if (stuck_ && w.writePos == stuckAt_) return;
  stuck_ = false;
  flushWalks_++;
  bool skippedDeferred = false;
  uint32_t border = w.flushPos;
  uint32_t avail = (w.writePos - border) & kWindowMask;
  for (uint32_t i = 0; i < pendingEnd_; i++) {
    PendingFilter& e = pending_[i];
    if (!e.used) continue;
    if (e.deferred) {
      e.deferred = false;
      skippedDeferred = true;
      continue;
    }
    uint32_t start = e.blockStart;
    uint32_t length = e.blockLength;
    if (((start - border) & kWindowMask) >= avail) continue;
    if (border != start) {
      w.writeRange(border, start);
      border = start;
      avail = (w.writePos - border) & kWindowMask;
    }
    if (length > avail) {
      for (uint32_t j = i; j < pendingEnd_; j++) pending_[j].deferred = false;
      w.flushPos = border;
      // Every entry before this one is now either gone or waiting for a
      // block that has not started, so a second flush at the same writePos
      // would find the same.
      stuck_ = !skippedDeferred;
      stuckAt_ = w.writePos;
      return;
    }

    uint32_t end = (start + length) & kWindowMask;
    if (start < end || end == 0) {
      vm.setMemory(0, w.data + start, length);
    } else {
      uint32_t first = kWindowSize - start;
      vm.setMemory(0, w.data + start, first);
      vm.setMemory(first, w.data, end);
    }
    runEntry(e, w);
    const uint8_t* out = run_.outputData;
    uint32_t outSize = run_.outputSize;
    releasePending(i);
    if (i < firstHole_) firstHole_ = i;

    while (i + 1 < pendingEnd_) {
      PendingFilter& next = pending_[i + 1];
      if (!next.used || next.blockStart != start || next.blockLength != outSize || next.deferred) break;
      vm.setMemory(0, out, outSize);
      runEntry(next, w);
      out = run_.outputData;
      outSize = run_.outputSize;
      releasePending(++i);
    }

    w.emitFiltered(out, outSize);
    border = end;
    if (w.overflowed()) {
      w.flushPos = border;
      return;
    }
    avail = (w.writePos - border) & kWindowMask;
  }
  w.writeRange(border, w.writePos);
  w.flushPos = w.writePos;
  // Everything is written and no entry is deferred any more: at the same
  // writePos no block has started, so a second flush would do nothing (an
  // entry of a solid stream that writes nothing ends with one).
  stuck_ = true;
  stuckAt_ = w.writePos;
}
