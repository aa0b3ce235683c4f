// Filter definitions (parsed programs, reusable by number) and pending
// filters (one definition to run over one block of the window), applied in
// order of arrival when the window is flushed.
#pragma once
#include <cstdint>

#include "unpack/bit_reader.h"
#include "unpack/filter_vm.h"
#include "unpack/lz_window.h"
#include "unpack/pod_array.h"

// A parsed program, reusable by number.
struct FilterDefinition {
  // How often the definition was referenced again after it was created.
  uint32_t runCount = 0;
  VmProgram program;
};

// One definition to run over one block. Only what the record says is kept
// (about 64 bytes); the program's globals are built when it runs, so that
// thousands of waiting records cost little memory.
struct PendingFilter {
  uint32_t blockStart;    // window position of the block
  uint32_t blockLength;
  uint32_t runCount;      // the definition's count when the filter was added
  uint32_t definitionIndex;
  uint32_t initRegs[7];
  uint8_t* userGlobals;   // the record's user global data (malloc'd), or null
  uint32_t userGlobalsSize;
  bool used;              // false: an empty slot
  // The block starts beyond flushPos in the window ring, so it belongs to the
  // window's next pass: the next flush leaves it alone once.
  bool deferred;
};

class FilterStack {
 public:
  static constexpr uint32_t kMaxDefinitionIndex = 1024;
  static constexpr uint32_t kMaxRecordLength = 65535;
  static constexpr uint32_t kMaxCodeSize = 65535;
  // The definitions alive at one time hold at most this much filter code:
  // a parsed program takes several times its code in commands, and 1,025
  // programs of the largest size would take gigabytes. Four programs of the
  // largest size that a record can carry fit, or 1,025 of over 255 bytes
  // (the standard programs are 29 to 216 bytes).
  static constexpr uint32_t kMaxTotalCode = 256 * 1024;
  // The commands those definitions parse into, together. Code of a few bits
  // a command takes about ten times its size as commands, so the code limit
  // alone still let the live programs hold over 20 MiB; this keeps them near
  // 3 MiB in the 32-bit module (4.5 MiB in a 64-bit build, growth slack
  // included). A standard program is two commands (its routine and the
  // return), so only programs of the archive's own ever meet this limit.
  static constexpr uint32_t kMaxTotalCommands = 1u << 16;
  // Step credit of the filter machine. Every run earns kStepsPerRun plus
  // kStepsPerByte for each byte of its block, and may spend what has been
  // earned and not yet spent (never more than the machine's own budget per
  // run), so the work of all filters stays in proportion to the bytes they
  // filter. The allowance per byte is several times what our heaviest
  // program needs when interpreted; the starting credit covers programs
  // that set up tables on their first, small block.
  static constexpr uint64_t kStepsPerByte = 128;
  static constexpr uint64_t kStepsPerRun = 4096;
  static constexpr uint64_t kInitialSteps = 1u << 20;
  // Filters waiting at one time. A filter waits from its record until the
  // next flush that finds its block complete, and flushes come when the
  // window is nearly full or an entry ends, so this many waiting filters
  // cover blocks averaging 512 bytes over a whole window pass; nothing an
  // encoder gains from filtering needs more. A record beyond it fails like
  // one over any other limit.
  static constexpr uint32_t kMaxPending = 8192;
  // User global data held by the waiting filters together: a record may
  // carry 8,128 bytes, and every waiting filter keeps its own until it runs.
  static constexpr uint32_t kMaxPendingGlobals = 1u << 20;

  FilterStack() = default;
  ~FilterStack();
  FilterStack(const FilterStack&) = delete;
  FilterStack& operator=(const FilterStack&) = delete;

  // Parses one filter record and queues its pending filter. False when the
  // record is malformed or exceeds a limit; nothing is queued then.
  bool addFilter(uint32_t flags, const uint8_t* record, uint32_t length, const LzWindow& window);
  void clearFilters();
  // Writes the window from flushPos up to writePos, running every pending
  // filter whose block is complete; stops in front of an incomplete block.
  void flushWindow(LzWindow& window);

  uint32_t definitionCount() const { return definitions_.size(); }
  uint32_t pendingCount() const { return pendingUsed_; }
  uint32_t pendingGlobalBytes() const { return pendingGlobals_; }
  // Times a flush walked the pending list (tests count the work with it).
  uint64_t flushWalks() const { return flushWalks_; }
  // Filter code held by the live definitions, and the step credit left.
  uint32_t codeBytes() const { return codeBytes_; }
  uint32_t liveCommands() const { return liveCommands_; }
  uint64_t stepCredit() const { return stepCredit_; }
  // The credit of a new stack, for a decoder that starts on an unrelated
  // stream, with the starting credit and every later earning divided by
  // `divisor` (1 or more): fuzz targets take a smaller allowance, so that
  // an endless loop costs them little.
  void resetStepCredit(uint32_t divisor = 1);

  FilterVm vm;

 private:
  // Runs one pending filter over the block the machine holds at address 0;
  // the result is then in run_.outputData/outputSize.
  void runEntry(const PendingFilter& entry, const LzWindow& window);
  uint32_t placePending();
  void releasePending(uint32_t slot);

  PodArray<FilterDefinition*> definitions_;  // index i is filter number i + 1
  PodArray<PendingFilter> pending_;          // in order of arrival; run entries leave empty slots
  uint32_t pendingUsed_ = 0;
  uint32_t pendingGlobals_ = 0;
  // A flush that ends in front of an incomplete block with no deferred
  // entry left, or that wrote everything, changes nothing when it is called
  // again before writePos moves or the list changes: while stuck_ holds and
  // writePos equals stuckAt_, a flush returns at once. Symbols that write
  // nothing (block headers, repeats of an empty match) and solid entries
  // without data then cost no walk of the list.
  bool stuck_ = false;
  uint32_t stuckAt_ = 0;
  uint64_t flushWalks_ = 0;
  VmProgram run_;  // the program of the filter being run
  // Every waiting entry lies below pendingEnd_; below firstHole_ there is no
  // empty slot. Placing an entry then moves only what lies past the first
  // hole instead of rescanning the whole list.
  uint32_t pendingEnd_ = 0;
  uint32_t firstHole_ = 0;
  uint32_t codeBytes_ = 0;
  uint32_t liveCommands_ = 0;
  // Not renewed by clearFilters: a record that clears the filters must not
  // buy a fresh credit.
  uint64_t stepCredit_ = kInitialSteps;
  uint32_t stepDivisor_ = 1;
  PodArray<uint32_t> lastLengths_;      // block length last used with each definition
  uint32_t lastDefinition_ = 0;         // used by a record that names no filter
  BitReader recordReader_;
  PodArray<uint8_t> code_;
};
