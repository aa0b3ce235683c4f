// The walk through the blocks of an archive and its volumes, shared by the
// extraction and the listing: it reads header after header, moves to the
// next volume where a volume's end block says so or where its headers run
// out while an entry continues, notes stop blocks and passes over blocks
// that carry no entry. File and service headers go to the caller.
#pragma once
#include <cstdint>

#include "archive/walk_state.h"

class ArchiveReader;

class BlockWalker {
 public:
  BlockWalker(ArchiveReader& reader, WalkState& state) : reader_(reader), state_(state) {}

  // The type of the next block for the caller, FileBlock or ServiceBlock,
  // its header read into the reader's records; 0 when the walk ends (the
  // last end block, the end of the headers, a volume that cannot be had or
  // a closed archive). After a file or service block the caller leaves the
  // reader at the next block (an entry's data read or passed over).
  int32_t next();

  // The walk ended on bytes at a block start that form no header and drew
  // no report (a cut inside the salt of an encrypted header): a damaged end
  // rather than the end of the archive.
  bool endedCut() const { return endedCut_; }
  // The headers ran out at the end of the file, at a block boundary and
  // without a report, before an end block: a file cut there looks whole.
  bool endBlockMissing() const { return endBlockMissing_; }
  // The walk ended at the last volume's end block, nothing missing.
  bool reachedEnd() const { return reachedEnd_; }
  // Volumes opened so far, the first included.
  int volumesRead() const { return volumesRead_; }

 private:
  bool switchToNext();

  ArchiveReader& reader_;
  WalkState& state_;
  bool endedCut_ = false;
  bool endBlockMissing_ = false;
  bool reachedEnd_ = false;
  int volumesRead_ = 1;
};

// The selection of an entry by the masks of a run. An entry of an old
// version (Versioned) is named by its full name only: a mask with
// wildcards that matches it does not select it. Masks are tried in order;
// the first that matches decides.
class EntrySelection {
 public:
  EntrySelection(const char* name, bool versioned) : name_(name), versioned_(versioned) {}
  // Offers one mask; true once a mask has decided (no further ones needed).
  bool offer(const char* mask);
  bool selected() const { return selected_; }

 private:
  const char* name_;
  bool versioned_;
  bool decided_ = false;
  bool selected_ = false;
};
