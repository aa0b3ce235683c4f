// Where a walk through an archive's blocks stands between one block and
// the next. Its owner is whoever drives the walk (the extraction session,
// the listing); the packed stream of an entry shares it, since following
// the entry's data into the next volume moves the walk with it.
#pragma once

struct WalkState {
  // The run's command letter ('X' or 'T'): how a volume change is announced.
  char command = 0;
  // The entry last met continues in the next volume.
  bool nextVolumePending = false;
  // A volume change that an entry's data needed failed: the walk ends.
  bool abort = false;
  // A stop block or an "AV" service header was met: the archive ends at the
  // next file header.
  bool stopAtNextFile = false;
};
