// Where the targets keep the files of an input (the archive, its volumes,
// the destination, a workspace): a memory file system when there is one, so
// that the files every input writes, extracts and removes cost memory
// copies rather than a disk file system's journal. TMPDIR, when set, is
// taken as it is.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

inline std::filesystem::path fuzzScratchDir() {
  if (std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}
