/*
 * Steps through block headers until one concerns the caller, changing volumes on the way, and
 * decides by name masks whether an entry is selected. The walk keeps its volume and stop flags in
 * a WalkState held by reference, so others holding that state see changes at once. Why a walk
 * ended is left in flags, to be read once next() has returned 0.
 */
#include "archive/block_walker.h"

#include "archive/reader.h"
#include "archive/records.h"
#include "archive/volume.h"
#include "platform/errors.h"
#include "platform/path.h"
#include "platform/encoding.h"
#include "platform/strings.h"

int32_t BlockWalker::next() {
  endedCut_ = false;
  endBlockMissing_ = false;
  for (;;) {
    if (!reader_.isOpen()) return 0;
    // Comparing the error count after the read tells a silent failure from a reported one; only a
    // silent one can set endedCut_ or endBlockMissing_.
    const int32_t recorded = errorReporter().errorCount;
    const int32_t n = reader_.readHeader();
    if (n <= 0) {
      if (!state_.nextVolumePending) {
        const bool quiet = reader_.isOpen() && errorReporter().errorCount == recorded;
        endedCut_ = quiet && reader_.curBlockPos < reader_.length();
        endBlockMissing_ = quiet && reader_.curBlockPos >= reader_.length();
        return 0;
      }
      // The headers of this volume ran out while an entry continues; the
      // switch reads the next volume's first header, handled below.
      if (!switchToNext()) return 0;
    }
    switch (reader_.currentType) {
      case FileBlock:
        return FileBlock;
      case ServiceBlock:
        if (compareText(reader_.serviceHeader.name, "AV") == 0) state_.stopAtNextFile = true;
        return ServiceBlock;
      case StopBlockA:
      case StopBlockB:
        state_.stopAtNextFile = true;
        reader_.seekToNext();
        break;
      case EndBlock:
        if ((reader_.endHeader.flags & NextVolume) == 0) {
          reachedEnd_ = true;
          return 0;
        }
        if (!switchToNext()) return 0;
        // The header the switch has read is read again.
        reader_.seek(reader_.curBlockPos, SeekSet);
        break;
      default:
        reader_.seekToNext();
        break;
    }
  }
}

bool BlockWalker::switchToNext() {
  if (!switchVolume(reader_, nullptr, state_.command)) {
    errorReporter().setCode(Warned);
    return false;
  }
  ++volumesRead_;
  state_.stopAtNextFile = false;
  return true;
}

bool EntrySelection::offer(const char* mask) {
  if (decided_ || !matchPath(mask, name_)) return decided_;
  decided_ = true;
  // A versioned entry "a.txt" offered "*.txt" is decided but not selected, and a later mask
  // "a.txt" can no longer change that.
  selected_ = !versioned_ || compareNoCase(mask, name_) == 0;
  return true;
}
