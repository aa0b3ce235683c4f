// The extraction driver. One ExtractSession carries out one run of
// ExtractOptions: every archive named there is opened and walked block by
// block; each file entry is extracted, decoded without output (to keep a
// solid stream going) or skipped; its data goes through the session itself
// (a PackedStream) into the decoder; the CRC decides whether the file is
// kept and finished with its times and attributes.
#pragma once
#include <cstdint>
#include <memory>

#include "archive/packed_stream.h"

struct ExtractOptions;
class ArchiveReader;
class FileHandle;
class LzDecoder;

inline constexpr int kSessionNameCapacity = 1024;
// Volumes of a set looked at when an output name might be one of them.
inline constexpr int kMaxVolumesCompared = 10000;
inline constexpr int kSessionPasswordCapacity = 128;

class ExtractSession : public PackedStream {
 public:
  // Creates the decoder on this stream and allocates its window (running
  // out of memory ends the program).
  ExtractSession();
  // Destroys the decoder and wipes the password.
  ~ExtractSession() override;

  void run(ExtractOptions& options);
  // One archive, whose name is already in archiveName / archiveNameWide.
  void extractArchive(ExtractOptions& options);
  // Handles the block readHeader has just read (n: its result); false ends
  // the archive.
  bool processBlock(ArchiveReader& reader, int32_t n);

  std::unique_ptr<LzDecoder> decoder;
  // The archive being read; made and destroyed by extractArchive.
  std::unique_ptr<ArchiveReader> archiveReader;
  // Files and folders written (or, when testing, checked).
  int32_t extractedCount = 0;
  // Of those, the files whose data failed (CRC, a size that does not
  // match, a cut at a missing volume) or could not take their name.
  int32_t failedCount = 0;
  // The last archive's headers ran out at a block boundary before its end
  // block: a file cut short there looks whole to the walk. Only told; what
  // to make of it is the caller's (archives without an end block exist).
  bool endBlockMissing = false;
  // The last archive named was no archive (no marker, or a main header
  // that cannot be used); the walk passes over it without a message.
  bool notAnArchive = false;
  char archiveName[kSessionNameCapacity];
  char16_t archiveNameWide[kSessionNameCapacity];
  // For encrypted entry data; kept from archive to archive.
  char password[kSessionPasswordCapacity];
  // The last file header produced a file or folder: the service headers
  // behind it apply to destName.
  bool lastEntryDone = false;
  char destName[kSessionNameCapacity];
  char16_t destNameWide[kSessionNameCapacity];
  bool passwordRefused = false;
  // A stop block or an "AV" service header was met: the archive ends at the
  // next file header.
  bool stopAtNextFile = false;

 private:
  void walkArchive(ExtractOptions& options, ArchiveReader& reader);
  bool fileEntry(ArchiveReader& reader);
  bool folderEntry(ArchiveReader& reader, FileHandle& output, bool write);
  // Whether name is the open archive or one of the volumes of its set.
  bool namesArchive(ArchiveReader& reader, const char* name, const char16_t* wide);
  bool switchFromDriver(ArchiveReader& reader);
  bool testing() const { return commandLetter == 'T'; }

  ExtractOptions* options_ = nullptr;
};
