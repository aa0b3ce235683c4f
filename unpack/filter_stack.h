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

  FilterVm vm;

 private:
  void runEntry(FilterEntry& entry, const LzWindow& window);
  uint32_t placePending(FilterEntry* entry);

  PodArray<FilterEntry*> definitions_;  // index i is filter number i + 1
  PodArray<FilterEntry*> pending_;      // in order of arrival; run entries leave empty slots
  PodArray<uint32_t> lastLengths_;      // block length last used with each definition
  uint32_t lastDefinition_ = 0;         // used by a record that names no filter
  BitReader recordReader_;
  PodArray<uint8_t> code_;
};
