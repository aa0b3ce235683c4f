// Builds an archive from files and folders: walks the inputs (folders
// recursively), reads each file with its times and attributes, packs it
// with the stream encoder (or stores it) and writes the entries through the
// block writer, with a comment, encryption and volumes as asked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/entry_times.h"
#include "pack/stream_encoder.h"

// One path named by the user, in engine form ("\" separators): the ANSI
// name and its UTF-16 twin (may be empty). A trailing separator stores the
// folder's contents at the archive root; without one the folder itself is
// stored under its name.
struct BuildInput {
  std::string name;
  std::u16string wideName;
};

// What the walk does with symbolic links met inside the folders it packs
// (a name the user gives is always taken for what it names).
enum class LinkMode {
  // A link is stored as the file or folder it names when that lies inside
  // one of the folders being packed; a link that leads out of them is
  // skipped with a warning, so nothing from elsewhere enters the archive
  // unasked.
  Inside,
  // Every link is stored as what it names, wherever that is.
  Follow,
  // Links are left out, quietly.
  Skip,
};

// Told how far the build has come: the bytes of the files to pack once the
// walk has found them, then each file and every block of bytes read from
// it. The build's own thread calls it; it must not fail the build.
class BuildProgress {
 public:
  virtual ~BuildProgress() = default;
  virtual void started(uint64_t totalBytes) = 0;
  virtual void file(const std::string& shownName) = 0;  // engine form ("\" separated)
  virtual void read(uint64_t bytes) = 0;
};

struct ArchiveBuildOptions {
  int level = 3;                       // 0 stores; 1..5 compress
  bool solid = false;
  std::string password;                // ANSI; empty: no encryption
  bool encryptHeaders = false;         // needs a password
  uint64_t volumeSize = 0;             // 0: one file
  bool oldVolumeNames = false;         // setup.jox, setup.j00, ... instead of setup.part1.jox, ...
  bool hasComment = false;
  std::vector<uint8_t> comment;        // the comment file's bytes (UTF-8 is stored as UTF-16)
  FilterMode filters = FilterMode::Auto;
  PpmdOptions ppmd;
  std::vector<uint8_t> prefix;         // bytes before the archive in the first volume (installer module)
  bool replaceExisting = false;        // an existing output is replaced (never an input)
  LinkMode links = LinkMode::Inside;
  EntryTimePolicy times;               // reproducible archives: pack/entry_times.h
  // The first file or folder that cannot be packed ends the build instead
  // of being skipped with a warning.
  bool strict = false;
  BuildProgress* progress = nullptr;   // borrowed; null: nobody is told
};

struct BuildResult {
  std::string error;                   // one line, when the build failed
  std::vector<std::string> volumes;    // names of the files written
  int64_t files = 0;
  int64_t folders = 0;
  uint64_t bytesIn = 0;
  // One line each for what was skipped or packed otherwise than it was
  // found (the build still succeeds: the caller ends with a warning).
  std::vector<std::string> warnings;
};

// The first volume's name for the options: with volumes in the new scheme
// ".part1" goes before the extension (setup.exe becomes setup.part1.exe,
// MyApp-2.0-setup.exe becomes MyApp-2.0-setup.part1.exe), or after the name
// when it has no extension or one with digits; a name that already ends in
// ".part1" stays as it is.
std::string firstVolumeName(const std::string& outName, const ArchiveBuildOptions& options);
// The reader's next-volume rule, applied to the first volume's name, gives
// the same name with the counter at 2.
bool volumeNamesFollow(const std::string& firstName);

bool buildArchive(const std::vector<BuildInput>& inputs, const ArchiveBuildOptions& options,
                  const char* outName, BuildResult& result);
