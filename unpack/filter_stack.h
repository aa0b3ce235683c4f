// Filter definitions (parsed programs, reusable by number) and pending
// filters (one definition to run over one block of the window), applied in
// order of arrival when the window is flushed.
#pragma once
#include <cstdint>

#include "unpack/bit_reader.h"
#include "unpack/filter_vm.h"
#include "unpack/lz_window.h"
#include "unpack/pod_array.h"

struct FilterEntry {
  uint32_t blockStart = 0;   // window position of the block (pending filters)
  uint32_t blockLength = 0;
  // Definitions: how often the definition was referenced again after it was
  // created. Pending filters: that count when the filter was added.
  uint32_t runCount = 0;
  // The block starts beyond flushPos in the window ring, so it belongs to the
  // window's next pass: the next flush leaves it alone once.
  bool deferred = false;
  uint32_t definitionIndex = 0;
  VmProgram program;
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
  uint32_t pendingCount() const;
  // Filter code held by the live definitions, and the step credit left.
  uint32_t codeBytes() const { return codeBytes_; }
  uint64_t stepCredit() const { return stepCredit_; }

  FilterVm vm;

 private:
  void runEntry(FilterEntry& entry, const LzWindow& window);
  uint32_t placePending(FilterEntry* entry);

  PodArray<FilterEntry*> definitions_;  // index i is filter number i + 1
  PodArray<FilterEntry*> pending_;      // in order of arrival; run entries leave empty slots
  // Every waiting entry lies below pendingEnd_; below firstHole_ there is no
  // empty slot. Placing an entry then moves only what lies past the first
  // hole instead of rescanning the whole list.
  uint32_t pendingEnd_ = 0;
  uint32_t firstHole_ = 0;
  uint32_t codeBytes_ = 0;
  // Not renewed by clearFilters: a record that clears the filters must not
  // buy a fresh credit.
  uint64_t stepCredit_ = kInitialSteps;
  PodArray<uint32_t> lastLengths_;      // block length last used with each definition
  uint32_t lastDefinition_ = 0;         // used by a record that names no filter
  BitReader recordReader_;
  PodArray<uint8_t> code_;
};
