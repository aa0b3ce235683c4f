#include "extract/session.h"

#include "archive/block_walker.h"
#include "archive/reader.h"
#include "archive/records.h"
#include "archive/volume.h"
#include "crypto/wipe.h"
#include "extract/metadata.h"
#include "extract/options.h"
#include "extract/output_file.h"
#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/message_ids.h"
#include "platform/path.h"
#include "platform/services.h"
#include "platform/strings.h"
#include "unpack/lz_decoder.h"
#include "unpack/stream_format.h"

namespace {


const char16_t* presentWide(const char16_t* wide) { return wide && wide[0] ? wide : nullptr; }

// Smaller outputs are written in a few calls, where reserving their size
// first only costs calls of its own.
constexpr uint64_t kPreallocateFrom = 1u << 20;

// Length of the folder part of a path (without its separator); 0 for a bare name.
template <typename Char>
int folderLength(const Char* path) {
  const int n = int(pointToName(path) - path);
  return n > 0 ? n - 1 : 0;
}

// Whether path[0, length) is folder itself or a folder on its way.
template <typename Char>
bool onWayTo(const Char* path, int length, const Char* folder) {
  for (int i = 0; i < length; ++i)
    if (folder[i] != path[i] || folder[i] == 0) return false;
  return folder[length] == 0 || folder[length] == Char('\\');
}

// Message with the entry or folder name; the archive's name goes first, as
// every report of the driver does.
void report(const char* archive, int id, const char* argument) {
  EngineServices& s = services();
  s.reportError(archive, s.stringById(id), argument);
}

}  // namespace

struct ExtractSession::EntryJob {
  // The name as it goes to the destination (ANSI, made safe) and its
  // UTF-16 twin (empty without one).
  char name[kSessionNameCapacity];
  char16_t wide[kSessionNameCapacity];
  // The ANSI name held all of the stored one.
  bool nameFits = true;
  // No place to go: nothing left, or the destination or its parent.
  bool unsafe = false;
  // How messages name the entry: as stored when refused.
  const char* label = nullptr;
  bool selected = false;
  // Decoded only, to keep the solid stream going; nothing is kept.
  bool decodeOnly = false;
  // The entry's data goes through the decoder (to a file, or nowhere).
  bool write = false;
  // Where the entry's part of destName_ and of destNameWide_ begins.
  int destPrefix = 0;
  int widePrefix = 0;
  // Nothing stood at the destination name when it was looked at.
  bool nameFree = false;
  // The decoded size broke the declared one.
  bool overran = false;
  bool cutShort = false;
};

bool ExtractSession::namesArchive(ArchiveReader& reader, const char* name, const char16_t* wide) {
  if (sameFile(name, wide, reader.fileName, presentWide(reader.wideName))) return true;
  if ((reader.mainHeader.flags & Volume) == 0) return false;
  // The volumes on either side of the open one, from the name the run was
  // given as far as they exist.
  char volume[kSessionNameCapacity];
  copyTerminated(volume, archiveName_, kSessionNameCapacity);
  const bool oldScheme = (reader.mainHeader.flags & NewNumbering) == 0;
  for (int n = 0; n < kMaxVolumesCompared && fileExists(volume); ++n) {
    if (sameFile(name, wide, volume, nullptr)) return true;
    char before[kSessionNameCapacity];
    copyTerminated(before, volume, kSessionNameCapacity);
    nextVolumeName(volume, oldScheme);
    if (compareText(before, volume) == 0) break;
  }
  return false;
}

bool ExtractSession::knowsFolder(const char* path, int length, const char16_t* wide, int wideLength) const {
  if (length <= 0 || knownFolder_[0] == 0 || !onWayTo(path, length, knownFolder_)) return false;
  if (wideLength <= 0) return knownFolderWide_[0] == 0;
  return onWayTo(wide, wideLength, knownFolderWide_);
}

void ExtractSession::rememberFolder(const char* path, int length, const char16_t* wide, int wideLength) {
  copyTerminated(knownFolder_, path, length + 1);
  copyTerminated(knownFolderWide_, wideLength > 0 ? wide : u"", wideLength > 0 ? wideLength + 1 : 1);
}

ExtractSession::ExtractSession() {
  knownFolder_[0] = 0;
  knownFolderWide_[0] = 0;
  secureWipe(archiveName_, sizeof archiveName_);
  secureWipe(archiveNameWide_, sizeof archiveNameWide_);
  secureWipe(password_, sizeof password_);
  secureWipe(destName_, sizeof destName_);
  secureWipe(destNameWide_, sizeof destNameWide_);
  stream_.shareWalk(walk_);
  decoder_.reset(new LzDecoder(stream_));
  decoder_->initWindow();
}

ExtractSession::~ExtractSession() {
  decoder_.reset();
  secureWipe(password_, sizeof password_);
}

void ExtractSession::forgetPassword() { secureWipe(password_, sizeof password_); }

void ExtractSession::run(ExtractOptions& options) {
  options_ = &options;
  passwordRefused = false;
  walk_.command = options.command[0];
  char savedPassword[kSessionPasswordCapacity];
  options.archiveNames.rewind();
  while (options.archiveNames.getNextCopy(archiveName_, archiveNameWide_, kSessionNameCapacity)) {
    // A header password typed for one archive is not reused for the next.
    copyBytes(savedPassword, options.password, sizeof savedPassword);
    extractArchive(options);
    copyBytes(options.password, savedPassword, sizeof savedPassword);
  }
  secureWipe(savedPassword, sizeof savedPassword);
  if (extractedCount == 0) {
    if (!passwordRefused) report(archiveName_, kMsgNothingExtracted, nullptr);
    errorReporter().setCode(Warned);
  }
  options_ = nullptr;
}

void ExtractSession::extractArchive(ExtractOptions& options) {
  knownFolder_[0] = 0;
  knownFolderWide_[0] = 0;
  archiveReader_.reset(new ArchiveReader(options.password));
  walkArchive(options, *archiveReader_);
  // The reader (and with it the archive file) goes away with this call.
  stream_.source = nullptr;
  stream_.output = nullptr;
  archiveReader_.reset();
}

void ExtractSession::walkArchive(ExtractOptions& options, ArchiveReader& reader) {
  if (!reader.openReported(archiveName_, presentWide(archiveNameWide_))) {
    errorReporter().setCode(ArchiveUnopened);
    return;
  }
  notAnArchive = false;
  if (!reader.checkArchive(true)) {
    notAnArchive = true;
    if (hasExtension(archiveName_, "jox")) errorReporter().setCode(Warned);
    return;
  }
  // A failed check of encrypted headers closes the archive.
  if (!reader.isOpen()) return;

  stream_.archiveSize = reader.length();
  if (options.password[0]) copyTerminated(password_, options.password, kSessionPasswordCapacity);
  walk_.nextVolumePending = false;
  walk_.stopAtNextFile = false;
  lastEntryDone_ = false;
  endBlockMissing = false;
  BlockWalker walker(reader, walk_);
  for (;;) {
    const int32_t type = walker.next();
    if (type == FileBlock) {
      if (!fileEntry(reader)) return;
    } else if (type == ServiceBlock) {
      if (lastEntryDone_) applyServiceData(options, reader, destName_, presentWide(destNameWide_));
      reader.seekToNext();
    } else {
      break;
    }
  }
  if (walker.endedCut()) {
    report(archiveName_, kMsgUnexpectedEnd, nullptr);
    errorReporter().setCode(Warned);
  }
  endBlockMissing = walker.endBlockMissing();
}

// ---- one file entry ----------------------------------------------------------

bool ExtractSession::fileEntry(ArchiveReader& reader) {
  EntryHeader& entry = reader.fileHeader;
  lastEntryDone_ = false;
  if (walk_.stopAtNextFile) return false;

  EntryJob job;
  nameEntry(entry, job);
  // A label has no data; a damaged header that claims some must not make
  // the walk read that data as headers.
  if (reader.isVolumeLabel()) {
    reader.seekToNext();
    return true;
  }
  selectEntry(entry, job);
  reader.normaliseAttributes();

  walk_.nextVolumePending = entry.has(SplitAfter);
  walk_.abort = false;
  reader.seek(int64_t(reader.nextBlockPos - int64_t(entry.packSize)), SeekSet);
  if (!job.selected) {
    if (!reader.isSolid) return afterEntry(reader, false);
    job.decodeOnly = true;
  }

  if (!services().announceEntry(job.label, job.decodeOnly)) return false;
  if (!askEntryPassword(entry, job)) return false;
  chooseDestination(reader, job);
  if (reader.isDirectory()) return folderEntry(reader, job.write);

  FileHandle out;
  openOutput(entry, job, out);
  if (!job.write) return afterEntry(reader, false);
  decodeEntry(reader, job, out);
  // After a volume change inside the data the reader holds the last
  // part's header, whose CRC is that of the whole entry.
  if (!job.decodeOnly && verdict(reader, job) && !testing()) finishFile(reader.fileHeader, out);
  // A failed file stays open under its temporary name: destroying `out`
  // deletes it, and whatever stood at destName_ is left as it was.
  return afterEntry(reader, true);
}

// Select: the names the entry goes by, whether the masks select it, and
// whether its name has any place to go.
void ExtractSession::nameEntry(EntryHeader& entry, EntryJob& job) {
  // The ANSI form can be longer than the OEM one when the two code pages
  // differ; cut to fit, it could be another entry's name, as could a name
  // the record holds cut.
  char ansiName[4 * kNameCapacity];
  oemToAnsi(entry.name, ansiName, int(sizeof ansiName));
  job.nameFits = textLength(ansiName) < kNameCapacity && !entry.nameCut;
  copyTerminated(entry.name, ansiName, kNameCapacity);
  copyTerminated(job.name, entry.name, kSessionNameCapacity);
  job.wide[0] = 0;

  // The masks see the stored name, before it is made safe.
  EntrySelection selection(job.name, entry.has(Versioned));
  options_->fileMasks.rewind();
  const char* mask = nullptr;
  while (options_->fileMasks.getNext(&mask, nullptr))
    if (selection.offer(mask)) break;
  job.selected = selection.selected();

  if (entry.has(UnicodeName)) {
    makeSafePath(entry.wideName, job.wide);
    char converted[kSessionNameCapacity];
    if (wideToAnsi(job.wide, converted, kSessionNameCapacity) && isValidName(converted)) {
      copyTerminated(job.name, converted, kSessionNameCapacity);
      job.nameFits = !entry.nameCut;
    }
  }
  makeSafePath(job.name, job.name);
  // What makeSafePath leaves can be nothing, or still name the destination
  // or its parent: such an entry has no place to go.
  job.unsafe = job.name[0] == 0 || isUnsafeName(job.name) || (job.wide[0] && isUnsafeName(job.wide));
  // Messages about a refused entry name it as it is stored.
  job.label = job.unsafe ? entry.name : job.name;
}

void ExtractSession::selectEntry(const EntryHeader& entry, EntryJob& job) {
  if (job.selected && job.unsafe) {
    report(archiveName_, kMsgUnsafeName, entry.name);
    errorReporter().setCode(Warned);
    // A test still judges the entry's data, so that damage in it is not
    // hidden behind the refusal.
    if (!testing()) job.selected = false;
  }
}

// An entry decoded only needs the key as much as one that is kept: its
// data is part of the stream the next entries continue.
bool ExtractSession::askEntryPassword(const EntryHeader& entry, const EntryJob& job) {
  if (!entry.has(Encrypted) || password_[0] != 0) return true;
  if (services().askPassword(1, job.label, password_, kSessionPasswordCapacity)) return true;
  password_[0] = 0;
  services().logError(nullptr);
  services().logError(services().stringById(kMsgBadPassword), job.label);
  passwordRefused = true;
  return false;
}

// Destination: destName_ (and its UTF-16 twin) below the destination
// folder, and whether the entry may be written there at all.
void ExtractSession::chooseDestination(ArchiveReader& reader, EntryJob& job) {
  const ExtractOptions& options = *options_;
  const EntryHeader& entry = reader.fileHeader;
  copyTerminated(destName_, options.destPath, kSessionNameCapacity);
  job.destPrefix = textLength(destName_);
  // destPath and the name together fit in destName_ (and the wide ones).
  bool fits = job.nameFits && textLength(destName_) + textLength(job.name) < kSessionNameCapacity;
  appendTerminated(destName_, job.name, kSessionNameCapacity);
  destNameWide_[0] = 0;
  if (entry.has(UnicodeName) && job.wide[0]) {
    bool havePrefix = true;
    if (options.destPathWide[0])
      copyTerminated(destNameWide_, options.destPathWide, kSessionNameCapacity);
    else
      havePrefix = ansiToWide(options.destPath, destNameWide_, kSessionNameCapacity);
    // Without the destination in front, the UTF-16 name would be taken
    // relative to the current folder; the ANSI name alone is used instead.
    if (havePrefix) {
      job.widePrefix = textLength(destNameWide_);
      fits = fits && textLength(destNameWide_) + textLength(job.wide) < kSessionNameCapacity;
      appendTerminated(destNameWide_, job.wide, kSessionNameCapacity);
    } else
      destNameWide_[0] = 0;
  }

  job.write = !job.decodeOnly && !entry.has(SplitBefore);
  // Cut to fit beside a long destination, the name would be another one:
  // another entry's, whose file it would replace, or after a cut behind a
  // "..", the destination's parent.
  if (job.write && !testing() && !fits) {
    reportCreateError(job.name);
    errorReporter().setCode(CreateFailed);
    job.write = false;
  }
  // A folder on the way that is a link (one that was there before, or one
  // that an earlier entry could not have made) would take the output
  // elsewhere; and the archive itself or one of its volumes is no place
  // for an entry.
  if (job.write && !testing()) {
    const char16_t* wide = presentWide(destNameWide_);
    bool blocked = !knowsFolder(destName_, folderLength(destName_), destNameWide_,
                                wide ? folderLength(destNameWide_) : 0) &&
                   linkOnPath(destName_, wide, job.destPrefix, job.widePrefix);
    // Only a name that exists can be an archive file; most outputs are new.
    if (!blocked) {
      job.nameFree = !fileExists(destName_, wide);
      blocked = !job.nameFree && namesArchive(reader, destName_, wide);
    }
    if (blocked) {
      reportCreateError(destName_);
      errorReporter().setCode(CreateFailed);
      job.write = false;
    }
  }
  if (!stream::decodableVersion(entry.unpVersion) && !isStoredMethod(entry.method)) {
    report(archiveName_, kMsgUnknownMethod, job.label);
    job.write = false;
    errorReporter().setCode(Warned);
  }
}

// Open output: the file under its temporary name (not when testing). In a
// solid archive an entry that gets no output is still decoded.
void ExtractSession::openOutput(const EntryHeader& entry, EntryJob& job, FileHandle& out) {
  const ExtractOptions& options = *options_;
  if (job.write && !testing()) {
    bool skipped = false;
    const bool hadWide = destNameWide_[0] != 0;
    if (createOutput(options, &out, destName_, destNameWide_, entry.dosTime, int64_t(entry.unpSize),
                     options.overwriteMode, &skipped, job.nameFree)) {
      // Unless a rename answer gave it another name, the output now stands
      // in the folder chooseDestination checked.
      if (compareText(destName_ + job.destPrefix, job.name) == 0 && hadWide == (destNameWide_[0] != 0))
        rememberFolder(destName_, folderLength(destName_), destNameWide_,
                       hadWide ? folderLength(destNameWide_) : 0);
    } else {
      job.write = false;
      if (!skipped) {
        reportCreateError(destName_);
        errorReporter().setCode(CreateFailed);
        if (!isValidName(destName_)) {
          report(archiveName_, kMsgBadName, destName_);
          replaceBadChars(destName_);
          createPath(destName_, nullptr, true);
          destNameWide_[0] = 0;
          if (createOutput(options, &out, destName_, nullptr, entry.dosTime, int64_t(entry.unpSize),
                           options.overwriteMode, nullptr))
            job.write = true;
          else
            reportCreateError(destName_);
        }
      }
    }
  }
  if (!job.write && archiveReader_->isSolid) {
    job.decodeOnly = true;
    job.write = true;
  }
}

// Decode: the entry's data through the stream into the decoder (or the
// stored copy), checking the decoded size against the declared one.
void ExtractSession::decodeEntry(ArchiveReader& reader, EntryJob& job, FileHandle& out) {
  const EntryHeader& entry = reader.fileHeader;
  // Testing decodes every selected entry like an extraction but keeps
  // nothing: the output is discarded, the CRC still judged.
  const bool keepOutput = !job.decodeOnly && !testing();
  if (!job.decodeOnly) {
    if (keepOutput && out.isDevice()) {
      report(archiveName_, kMsgOutputIsDevice, destName_);
      reportWriteError(destName_);
    }
    ++extractedCount;
  }

  const bool encrypted = entry.has(Encrypted);
  const bool continued = entry.has(SplitBefore);
  const int64_t dataStart = int64_t(reader.nextBlockPos - int64_t(entry.packSize));
  // An entry whose data lies whole in this volume and owes nothing to the
  // entries before it can be decoded again with another password.
  const bool retryable =
      encrypted && !job.decodeOnly && !reader.isSolid && !continued && !entry.has(SplitAfter);
  const uint64_t declared = entry.unpSize;
  for (bool first = true;; first = false) {
    stream_.packedRead = 0;
    stream_.unpackedWritten = 0;
    stream_.dataCrc = 0xFFFFFFFFu;
    stream_.partCrc = 0xFFFFFFFFu;
    stream_.setDecryption(encrypted ? entry.unpVersion : 0, password_, entry.has(HasSalt) ? entry.salt : nullptr,
                          usesNewerKeys(entry.unpVersion));
    stream_.packedLeft = int64_t(entry.packSize);
    stream_.setSourceAndOutput(&reader, &out);
    stream_.discardOutput = !keepOutput;
    stream_.skipCrc = job.decodeOnly;

    // A damaged size field must not reserve absurd space: the ratio test,
    // and for large sizes a file that can hold the packed data at all.
    if (first && keepOutput && !reader.brokenHeader && entry.unpSize >= kPreallocateFrom &&
        entry.packSize > entry.unpSize / 2048 &&
        (entry.unpSize < 100000000 || uint64_t(reader.length()) > entry.packSize))
      out.preallocate(int64_t(entry.unpSize));
    out.allowDelete = true;

    // The decoder writes no byte past the declared size (the first part's
    // header gives the whole file's); a stream that makes more is damaged
    // even when the bytes written match the CRC.
    job.overran = false;
    if (!continued) {
      if (isStoredMethod(entry.method)) {
        stream_.copyStored(int64_t(declared));
      } else {
        decoder_->expectedSize = declared;
        decoder_->decode(entry.unpVersion, entry.has(Solid));
        job.overran = decoder_->producedSize() > decoder_->expectedSize;
      }
    }
    // Fewer bytes than the entry declares are damage too, even when they
    // match the CRC: a stream cut short or a size field made up. An
    // unrecorded size promises no length.
    const bool sizeRecorded = declared < kUnrecordedSize;
    job.cutShort = !continued && !walk_.abort && sizeRecorded && uint64_t(stream_.unpackedWritten) < declared;
    const bool failed = job.overran || job.cutShort || ~stream_.dataCrc != entry.fileCrc;
    if (!failed || !retryable || walk_.abort || !reader.isOpen() ||
        !services().askPasswordAgain(job.label, password_, kSessionPasswordCapacity))
      break;
    // Back to the start of the data, and of the output written so far.
    if (!reader.seek(dataStart, SeekSet) || (keepOutput && (!out.seek(0, SeekSet) || !out.truncate()))) break;
  }
  stream_.output = nullptr;
  if (reader.isOpen()) reader.seekToNext();
}

// Verdict: the CRC (of the last part's header) and the sizes; true when the
// entry's data is good.
bool ExtractSession::verdict(ArchiveReader& reader, const EntryJob& job) {
  const EntryHeader& last = reader.fileHeader;
  if (!job.overran && !job.cutShort && ~stream_.dataCrc == last.fileCrc) return true;
  report(archiveName_, last.has(Encrypted) ? kMsgEncryptedCrc : kMsgCrcFailed, job.label);
  errorReporter().setCode(DataDamaged);
  services().afterError();
  ++failedCount;
  return false;
}

// Metadata: times, the move onto the entry's name, then the attributes.
void ExtractSession::finishFile(const EntryHeader& last, FileHandle& out) {
  const ExtractOptions& options = *options_;
  out.setTimes(options.mtimeMode ? &last.mtime : nullptr, options.ctimeMode ? &last.ctime : nullptr,
               options.atimeMode ? &last.atime : nullptr);
  if (out.replaceInto(destName_, presentWide(destNameWide_))) {
    // Read-only only after the last write.
    out.setAttributes(last.attributes);
    lastEntryDone_ = true;
  } else {
    reportCreateError(destName_);
    errorReporter().setCode(CreateFailed);
    ++failedCount;
  }
}

bool ExtractSession::afterEntry(ArchiveReader& reader, bool dataRead) {
  stream_.output = nullptr;
  if (walk_.abort || !reader.isOpen()) return false;
  // Data neither decoded nor copied is passed over.
  if (!dataRead && !reader.isSolid) reader.seekToNext();
  return true;
}

bool ExtractSession::folderEntry(ArchiveReader& reader, bool write) {
  ExtractOptions& options = *options_;
  EntryHeader& entry = reader.fileHeader;
  // A folder has no data of its own; a damaged header that claims some must
  // not make the walk read that data as headers.
  reader.seekToNext();
  if (!write) return true;
  ++extractedCount;
  if (testing()) return true;

  const char16_t* wide = presentWide(destNameWide_);
  const int length = textLength(destName_);
  const int wideLength = wide ? textLength(wide) : 0;
  // A folder this extraction has made or written into is there already.
  const bool known = knowsFolder(destName_, length, destNameWide_, wideLength);
  int r = known ? int(MakeDirFailed) : makeDir(destName_, wide, entry.attributes);
  bool existed = known;
  bool replaced = false;
  if (r != MakeDirDone && !known) {
    uint32_t found = getAttributes(destName_, wide);
    existed = found != kInvalidAttributes;
    // A file is in the way, or a link, even one to a folder: its target's
    // attributes and times are not this entry's to set. The replace
    // question decides whether it goes (a link to a folder goes as a
    // folder does, its target untouched).
    if (existed && (!isDirectoryAttr(found) || (found & AttrReparsePoint))) {
      bool skipped = false;
      bool freed = createOutput(options, nullptr, destName_, destNameWide_, entry.dosTime, int64_t(entry.unpSize),
                                options.overwriteMode, &skipped);
      wide = presentWide(destNameWide_);
      if (!freed && !skipped && isDirectoryAttr(found)) removeDir(destName_, wide);
      existed = false;
      replaced = true;
      knownFolder_[0] = 0;
      knownFolderWide_[0] = 0;
    }
    createPath(destName_, wide, true);
    r = makeDir(destName_, wide, entry.attributes);
  }
  if (r == MakeDirDone) {
    lastEntryDone_ = true;
    // Made here, on a way checked for links (unless something was in the
    // way and a rename answer gave the folder another name).
    if (!replaced) rememberFolder(destName_, length, destNameWide_, wideLength);
  } else if (existed) {
    setAttributesByName(destName_, wide, entry.attributes);
    lastEntryDone_ = true;
    // A real folder (no link), on a way checked for links.
    if (!known) rememberFolder(destName_, length, destNameWide_, wideLength);
  } else {
    report(archiveName_, kMsgCannotCreateFolder, destName_);
    errorReporter().setCode(CreateFailed);
  }
  if (lastEntryDone_) {
    setFolderTimes(destName_, options.mtimeMode ? &entry.mtime : nullptr,
                   options.ctimeMode ? &entry.ctime : nullptr, options.atimeMode ? &entry.atime : nullptr);
  }
  return true;
}
