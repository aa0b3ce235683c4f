// The extraction driver. One ExtractSession carries out one run of
// ExtractOptions: every archive named there is opened and walked block by
// block (BlockWalker); each file entry is extracted, decoded without output
// (to keep a solid stream going) or skipped; its data goes through the
// session's PackedStream into the decoder; the CRC decides whether the file
// is kept and finished with its times and attributes.
#pragma once
#include <cstdint>
#include <memory>

#include "archive/packed_stream.h"
#include "archive/walk_state.h"

struct ExtractOptions;
struct EntryHeader;
class ArchiveReader;
class FileHandle;
class LzDecoder;

inline constexpr int kSessionNameCapacity = 1024;
// Volumes of a set looked at when an output name might be one of them.
inline constexpr int kMaxVolumesCompared = 10000;
inline constexpr int kSessionPasswordCapacity = 128;

class ExtractSession {
 public:
  // Creates the decoder on the session's stream and allocates its window
  // (running out of memory ends the program).
  ExtractSession();
  // Destroys the decoder and wipes the password.
  ~ExtractSession();
  ExtractSession(const ExtractSession&) = delete;
  ExtractSession& operator=(const ExtractSession&) = delete;

  void run(ExtractOptions& options);
  // The session's decoder, for a caller that runs one session many times
  // and resets the decoder's state between runs.
  LzDecoder& decoder() { return *decoder_; }
  // Forgets the password typed for earlier archives, as a new session has
  // none: the next encrypted entry asks again.
  void forgetPassword();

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
  // A password question was refused: the run ends without the "nothing
  // extracted" message.
  bool passwordRefused = false;

 private:
  // One file entry on its way, from its names to its verdict.
  struct EntryJob;

  // One archive, whose name is already in archiveName_ / archiveNameWide_.
  void extractArchive(ExtractOptions& options);
  void walkArchive(ExtractOptions& options, ArchiveReader& reader);

  // The steps of a file entry; fileEntry runs them in order. False from a
  // step (or from fileEntry) ends the archive.
  bool fileEntry(ArchiveReader& reader);
  void nameEntry(EntryHeader& entry, EntryJob& job);
  void selectEntry(const EntryHeader& entry, EntryJob& job);
  bool askEntryPassword(const EntryHeader& entry, const EntryJob& job);
  void chooseDestination(ArchiveReader& reader, EntryJob& job);
  void openOutput(const EntryHeader& entry, EntryJob& job, FileHandle& out);
  void decodeEntry(ArchiveReader& reader, EntryJob& job, FileHandle& out);
  bool verdict(ArchiveReader& reader, const EntryJob& job);
  void finishFile(const EntryHeader& last, FileHandle& out);
  // After the entry: false when the archive cannot go on.
  bool afterEntry(ArchiveReader& reader, bool dataRead);

  bool folderEntry(ArchiveReader& reader, bool write);
  // Whether name, which exists, is the open archive or one of the volumes
  // of its set.
  bool namesArchive(ArchiveReader& reader, const char* name, const char16_t* wide);
  // Whether the first length bytes of path (and wideLength units of wide)
  // name the known folder or one of the folders on its way; an empty wide
  // form matches only an empty one.
  bool knowsFolder(const char* path, int length, const char16_t* wide, int wideLength) const;
  void rememberFolder(const char* path, int length, const char16_t* wide, int wideLength);
  bool testing() const { return walk_.command == 'T'; }

  ExtractOptions* options_ = nullptr;
  WalkState walk_;
  PackedStream stream_;
  std::unique_ptr<LzDecoder> decoder_;
  // The archive being read; made and destroyed by extractArchive, held here
  // rather than on the stack so that a fatal exit in the middle of an
  // archive leaves nothing unowned.
  std::unique_ptr<ArchiveReader> archiveReader_;
  char archiveName_[kSessionNameCapacity];
  char16_t archiveNameWide_[kSessionNameCapacity];
  // For encrypted entry data; kept from archive to archive.
  char password_[kSessionPasswordCapacity];
  // The last file header produced a file or folder: the service headers
  // behind it apply to destName_.
  bool lastEntryDone_ = false;
  char destName_[kSessionNameCapacity];
  char16_t destNameWide_[kSessionNameCapacity];
  // A folder of the destination that this archive's extraction has made or
  // written into, after the check that no folder on its way below the
  // destination is a link: every folder on that way is a real one (the
  // extraction makes no links), so the entries of one folder need neither
  // the check nor an attempt to make the folder again. Empty: none yet.
  char knownFolder_[kSessionNameCapacity];
  char16_t knownFolderWide_[kSessionNameCapacity];
};
