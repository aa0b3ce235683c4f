#include "extract/session.h"

#include <new>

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

namespace {

constexpr uint8_t kStoredMethod = 0x30;

const char16_t* presentWide(const char16_t* wide) { return wide && wide[0] ? wide : nullptr; }

// Message with the entry or folder name; the archive's name goes first, as
// every report of the driver does.
void report(const char* archive, int id, const char* argument) {
  EngineServices& s = services();
  s.reportError(archive, s.stringById(id), argument);
}

}  // namespace

bool ExtractSession::namesArchive(ArchiveReader& reader, const char* name, const char16_t* wide) {
  // Only a name that exists can be an archive file; most outputs are new.
  if (!fileExists(name, wide)) return false;
  if (sameFile(name, wide, reader.fileName, presentWide(reader.wideName))) return true;
  if ((reader.mainHeader.flags & Volume) == 0) return false;
  // The volumes on either side of the open one, from the name the run was
  // given as far as they exist.
  char volume[kSessionNameCapacity];
  copyTerminated(volume, archiveName, kSessionNameCapacity);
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

ExtractSession::ExtractSession() {
  secureWipe(archiveName, sizeof archiveName);
  secureWipe(archiveNameWide, sizeof archiveNameWide);
  secureWipe(password, sizeof password);
  secureWipe(destName, sizeof destName);
  secureWipe(destNameWide, sizeof destNameWide);
  LzDecoder* created = new (std::nothrow) LzDecoder(*this);
  if (!created) reportOutOfMemory();
  decoder.reset(created);
  decoder->initWindow();
}

ExtractSession::~ExtractSession() {
  decoder.reset();
  secureWipe(password, sizeof password);
}

void ExtractSession::run(ExtractOptions& options) {
  options_ = &options;
  passwordRefused = false;
  commandLetter = options.command[0];
  char savedPassword[kSessionPasswordCapacity];
  options.archiveNames.rewind();
  while (options.archiveNames.getNextCopy(archiveName, archiveNameWide, kSessionNameCapacity)) {
    // A header password typed for one archive is not reused for the next.
    copyBytes(savedPassword, options.password, sizeof savedPassword);
    extractArchive(options);
    copyBytes(options.password, savedPassword, sizeof savedPassword);
  }
  secureWipe(savedPassword, sizeof savedPassword);
  if (extractedCount == 0) {
    if (!passwordRefused) report(archiveName, kMsgNothingExtracted, nullptr);
    errorReporter().setCode(Warned);
  }
  options_ = nullptr;
}

void ExtractSession::extractArchive(ExtractOptions& options) {
  options_ = &options;
  // Held by the session rather than the stack, so that a fatal exit in the
  // middle of an archive leaves nothing unowned.
  ArchiveReader* created = new (std::nothrow) ArchiveReader(options.password);
  if (!created) reportOutOfMemory();
  archiveReader.reset(created);
  walkArchive(options, *created);
  // The reader (and with it the archive file) goes away with this call.
  source = nullptr;
  output = nullptr;
  archiveReader.reset();
}

void ExtractSession::walkArchive(ExtractOptions& options, ArchiveReader& reader) {
  if (!reader.openReported(archiveName, presentWide(archiveNameWide))) {
    errorReporter().setCode(ArchiveUnopened);
    return;
  }
  notAnArchive = false;
  if (!reader.checkArchive(true)) {
    notAnArchive = true;
    if (hasExtension(archiveName, "jox")) errorReporter().setCode(Warned);
    return;
  }
  // A failed check of encrypted headers closes the archive.
  if (!reader.isOpen()) return;

  archiveSize = reader.length();
  if (options.password[0]) copyTerminated(password, options.password, kSessionPasswordCapacity);
  nextVolumePending = false;
  lastEntryDone = false;
  stopAtNextFile = false;
  endBlockMissing = false;
  for (;;) {
    const int32_t recorded = errorReporter().errorCount;
    int32_t n = reader.readHeader();
    // Bytes left at a block start that form no header and drew no report
    // (a cut inside the salt of an encrypted header) are a damaged end,
    // not the end of the archive.
    if (n <= 0 && !nextVolumePending && reader.isOpen() && errorReporter().errorCount == recorded &&
        reader.curBlockPos < reader.length()) {
      report(archiveName, kMsgUnexpectedEnd, nullptr);
      errorReporter().setCode(Warned);
    }
    if (n <= 0 && !nextVolumePending && reader.isOpen() && errorReporter().errorCount == recorded &&
        reader.curBlockPos >= reader.length())
      endBlockMissing = true;
    if (!processBlock(reader, n)) break;
  }
}

bool ExtractSession::switchFromDriver(ArchiveReader& reader) {
  if (!switchVolume(reader, nullptr, commandLetter)) {
    errorReporter().setCode(Warned);
    return false;
  }
  stopAtNextFile = false;
  return true;
}

bool ExtractSession::processBlock(ArchiveReader& reader, int32_t n) {
  if (n <= 0) {
    // The headers of this volume ran out while an entry continues.
    if (!nextVolumePending) return false;
    if (!switchFromDriver(reader)) return false;
  }
  switch (reader.currentType) {
    case FileBlock:
      return fileEntry(reader);
    case StopBlockA:
    case StopBlockB:
      stopAtNextFile = true;
      reader.seekToNext();
      return true;
    case ServiceBlock:
      if (compareText(reader.serviceHeader.name, "AV") == 0) stopAtNextFile = true;
      if (lastEntryDone) applyServiceData(*options_, reader, destName, presentWide(destNameWide));
      reader.seekToNext();
      return true;
    case EndBlock:
      if ((reader.endHeader.flags & NextVolume) == 0) return false;
      if (!switchFromDriver(reader)) return false;
      // The header the switch has read is read again by the caller.
      reader.seek(reader.curBlockPos, SeekSet);
      return true;
    default:
      reader.seekToNext();
      return true;
  }
}

bool ExtractSession::fileEntry(ArchiveReader& reader) {
  ExtractOptions& options = *options_;
  EntryHeader& entry = reader.fileHeader;
  lastEntryDone = false;
  if (stopAtNextFile) return false;

  // The ANSI form can be longer than the OEM one when the two code pages
  // differ; cut to fit, it could be another entry's name, as could a name
  // the record holds cut.
  char ansiName[4 * kNameCapacity];
  oemToAnsi(entry.name, ansiName, int(sizeof ansiName));
  bool nameFits = textLength(ansiName) < kNameCapacity && !entry.nameCut;
  copyTerminated(entry.name, ansiName, kNameCapacity);
  char name[kSessionNameCapacity];
  copyTerminated(name, entry.name, kSessionNameCapacity);
  char16_t wide[kSessionNameCapacity];
  wide[0] = 0;

  bool selected = false;
  bool exactMask = false;
  options.fileMasks.rewind();
  const char* mask = nullptr;
  while (options.fileMasks.getNext(&mask, nullptr)) {
    if (matchPath(mask, name)) {
      selected = true;
      exactMask = compareNoCase(mask, name) == 0;
      break;
    }
  }

  const bool unicode = entry.has(UnicodeName);
  if (unicode) {
    makeSafePath(entry.wideName, wide);
    char converted[kSessionNameCapacity];
    if (wideToAnsi(wide, converted, kSessionNameCapacity) && isValidName(converted)) {
      copyTerminated(name, converted, kSessionNameCapacity);
      nameFits = !entry.nameCut;
    }
  }
  makeSafePath(name, name);
  // What makeSafePath leaves can be nothing, or still name the destination
  // or its parent: such an entry has no place to go.
  const bool unsafe = name[0] == 0 || isUnsafeName(name) || (wide[0] && isUnsafeName(wide));
  // Messages about a refused entry name it as it is stored.
  const char* label = unsafe ? entry.name : name;

  // A label has no data; a damaged header that claims some must not make
  // the walk read that data as headers.
  if (reader.isVolumeLabel()) {
    reader.seekToNext();
    return true;
  }
  if (entry.has(Versioned) && !exactMask) selected = false;
  if (selected && unsafe) {
    report(archiveName, kMsgUnsafeName, entry.name);
    errorReporter().setCode(Warned);
    // A test still judges the entry's data, so that damage in it is not
    // hidden behind the refusal.
    if (!testing()) selected = false;
  }
  reader.normaliseAttributes();

  nextVolumePending = entry.has(SplitAfter);
  abort = false;
  reader.seek(int64_t(reader.nextBlockPos - int64_t(entry.packSize)), SeekSet);

  bool decodeOnly = false;
  bool write = false;
  bool fits = true;  // destPath and the name together fit in destName (and the wide ones)
  int destPrefix = 0;  // where the entry's part of destName begins
  int widePrefix = 0;  // the same in destNameWide
  const bool solidArchive = reader.isSolid;
  if (!selected) {
    if (!solidArchive) goto finish;
    decodeOnly = true;
  }

  if (!services().announceEntry(label, decodeOnly)) return false;

  if (entry.has(Encrypted) && password[0] == 0) {
    if (!services().askPassword(1, label, password, kSessionPasswordCapacity)) {
      password[0] = 0;
      services().logError(nullptr);
      services().logError(services().stringById(kMsgBadPassword), label);
      passwordRefused = true;
      return false;
    }
  }

  copyTerminated(destName, options.destPath, kSessionNameCapacity);
  destPrefix = textLength(destName);
  fits = nameFits && textLength(destName) + textLength(name) < kSessionNameCapacity;
  appendTerminated(destName, name, kSessionNameCapacity);
  destNameWide[0] = 0;
  if (unicode && wide[0]) {
    bool havePrefix = true;
    if (options.destPathWide[0])
      copyTerminated(destNameWide, options.destPathWide, kSessionNameCapacity);
    else
      havePrefix = ansiToWide(options.destPath, destNameWide, kSessionNameCapacity);
    // Without the destination in front, the UTF-16 name would be taken
    // relative to the current folder; the ANSI name alone is used instead.
    if (havePrefix) {
      widePrefix = textLength(destNameWide);
      fits = fits && textLength(destNameWide) + textLength(wide) < kSessionNameCapacity;
      appendTerminated(destNameWide, wide, kSessionNameCapacity);
    } else
      destNameWide[0] = 0;
  }

  write = !decodeOnly && !entry.has(SplitBefore);
  // Cut to fit beside a long destination, the name would be another one:
  // another entry's, whose file it would replace, or after a cut behind a
  // "..", the destination's parent.
  if (write && !testing() && !fits) {
    reportCreateError(name);
    errorReporter().setCode(CreateFailed);
    write = false;
  }
  // A folder on the way that is a link (one that was there before, or one
  // that an earlier entry could not have made) would take the output
  // elsewhere; and the archive itself or one of its volumes is no place
  // for an entry.
  if (write && !testing() &&
      (linkOnPath(destName, presentWide(destNameWide), destPrefix, widePrefix) ||
       namesArchive(reader, destName, presentWide(destNameWide)))) {
    reportCreateError(destName);
    errorReporter().setCode(CreateFailed);
    write = false;
  }
  if (entry.unpVersion != 29 && entry.unpVersion != 36 && entry.method != kStoredMethod) {
    report(archiveName, kMsgUnknownMethod, label);
    write = false;
    errorReporter().setCode(Warned);
  }

  {
    FileHandle out;
    if (reader.isDirectory()) return folderEntry(reader, out, write);

    if (write && !testing()) {
      bool skipped = false;
      if (!createOutput(options, &out, destName, destNameWide, entry.dosTime, int64_t(entry.unpSize),
                        options.overwriteMode, &skipped)) {
        write = false;
        if (!skipped) {
          reportCreateError(destName);
          errorReporter().setCode(CreateFailed);
          if (!isValidName(destName)) {
            report(archiveName, kMsgBadName, destName);
            replaceBadChars(destName);
            createPath(destName, nullptr, true);
            destNameWide[0] = 0;
            if (createOutput(options, &out, destName, nullptr, entry.dosTime, int64_t(entry.unpSize),
                             options.overwriteMode, nullptr))
              write = true;
            else
              reportCreateError(destName);
          }
        }
      }
    }
    if (!write && solidArchive) {
      decodeOnly = true;
      write = true;
    }
    if (!write) goto finish;

    // Testing decodes every selected entry like an extraction but keeps
    // nothing: the output is discarded, the CRC still judged.
    const bool keepOutput = !decodeOnly && !testing();
    if (!decodeOnly) {
      if (keepOutput && out.isDevice()) {
        report(archiveName, kMsgOutputIsDevice, destName);
        reportWriteError(destName);
      }
      ++extractedCount;
    }

    const bool encrypted = entry.has(Encrypted);
    const bool continued = entry.has(SplitBefore);
    const int64_t dataStart = int64_t(reader.nextBlockPos - int64_t(entry.packSize));
    // An entry whose data lies whole in this volume and owes nothing to the
    // entries before it can be decoded again with another password.
    const bool retryable = encrypted && !decodeOnly && !solidArchive && !continued && !entry.has(SplitAfter);
    bool overran = false;
    bool cutShort = false;
    for (bool first = true;; first = false) {
      packedRead = 0;
      unpackedWritten = 0;
      dataCrc = 0xFFFFFFFFu;
      partCrc = 0xFFFFFFFFu;
      setDecryption(encrypted ? entry.unpVersion : 0, password, entry.has(HasSalt) ? entry.salt : nullptr,
                    entry.unpVersion >= 36);
      packedLeft = int64_t(entry.packSize);
      setSourceAndOutput(&reader, &out);
      discardOutput = !keepOutput;
      skipCrc = decodeOnly;

      // A damaged size field must not reserve absurd space: the ratio test,
      // and for large sizes a file that can hold the packed data at all.
      if (first && keepOutput && !reader.brokenHeader && entry.packSize > entry.unpSize / 2048 &&
          (entry.unpSize < 100000000 || uint64_t(reader.length()) > entry.packSize))
        out.preallocate(int64_t(entry.unpSize));
      out.allowDelete = true;

      // The decoder writes no byte past the declared size (the first part's
      // header gives the whole file's); a stream that makes more is damaged
      // even when the bytes written match the CRC.
      overran = false;
      if (!continued) {
        if (entry.method == kStoredMethod) {
          copyStored(int64_t(entry.unpSize));
        } else {
          decoder->expectedSize = entry.unpSize;
          decoder->decode(entry.unpVersion, entry.has(Solid));
          overran = decoder->producedSize() > decoder->expectedSize;
        }
      }
      // Fewer bytes than the entry declares are damage too, even when they
      // match the CRC: a stream cut short or a size field made up. An
      // unrecorded size promises no length.
      const bool sizeRecorded = entry.unpSize < kUnrecordedSize;
      cutShort = !continued && !abort && sizeRecorded && uint64_t(unpackedWritten) < entry.unpSize;
      const bool failed = overran || cutShort || ~dataCrc != entry.fileCrc;
      if (!failed || !retryable || abort || !reader.isOpen() ||
          !services().askPasswordAgain(label, password, kSessionPasswordCapacity))
        break;
      // Back to the start of the data, and of the output written so far.
      if (!reader.seek(dataStart, SeekSet) || (keepOutput && (!out.seek(0, SeekSet) || !out.truncate()))) break;
    }
    output = nullptr;
    if (reader.isOpen()) reader.seekToNext();

    // After a volume change inside the data the reader holds the last
    // part's header, whose CRC is that of the whole entry.
    const EntryHeader& last = reader.fileHeader;
    if (!decodeOnly) {
      bool crcFailed = false;
      if (overran || cutShort || ~dataCrc != last.fileCrc) {
        report(archiveName, last.has(Encrypted) ? kMsgEncryptedCrc : kMsgCrcFailed, label);
        errorReporter().setCode(DataDamaged);
        services().afterError();
        crcFailed = true;
        ++failedCount;
      }
      // A failed file stays open under its temporary name: destroying `out`
      // deletes it, and whatever stood at destName is left as it was.
      if (!crcFailed && keepOutput) {
        out.setTimes(options.mtimeMode ? &last.mtime : nullptr, options.ctimeMode ? &last.ctime : nullptr,
                     options.atimeMode ? &last.atime : nullptr);
        if (out.replaceInto(destName, presentWide(destNameWide))) {
          // Read-only only after the last write.
          out.setAttributes(last.attributes);
          lastEntryDone = true;
        } else {
          reportCreateError(destName);
          errorReporter().setCode(CreateFailed);
          ++failedCount;
        }
      }
    }
  }

finish:
  output = nullptr;
  if (abort || !reader.isOpen()) return false;
  if (!write && !solidArchive) reader.seekToNext();
  return true;
}

bool ExtractSession::folderEntry(ArchiveReader& reader, FileHandle& output, bool write) {
  (void)output;
  ExtractOptions& options = *options_;
  EntryHeader& entry = reader.fileHeader;
  // A folder has no data of its own; a damaged header that claims some must
  // not make the walk read that data as headers.
  reader.seekToNext();
  if (!write) return true;
  ++extractedCount;
  if (testing()) return true;

  const char16_t* wide = presentWide(destNameWide);
  int r = makeDir(destName, wide, entry.attributes);
  bool existed = false;
  if (r != MakeDirDone) {
    uint32_t found = getAttributes(destName, wide);
    existed = found != kInvalidAttributes;
    // A file is in the way, or a link, even one to a folder: its target's
    // attributes and times are not this entry's to set. The replace
    // question decides whether it goes (a link to a folder goes as a
    // folder does, its target untouched).
    if (existed && (!isDirectoryAttr(found) || (found & AttrReparsePoint))) {
      bool skipped = false;
      bool freed = createOutput(options, nullptr, destName, destNameWide, entry.dosTime, int64_t(entry.unpSize),
                                options.overwriteMode, &skipped);
      wide = presentWide(destNameWide);
      if (!freed && !skipped && isDirectoryAttr(found)) removeDir(destName, wide);
      existed = false;
    }
    createPath(destName, wide, true);
    r = makeDir(destName, wide, entry.attributes);
  }
  if (r == MakeDirDone) {
    lastEntryDone = true;
  } else if (existed) {
    setAttributesByName(destName, wide, entry.attributes);
    lastEntryDone = true;
  } else {
    report(archiveName, kMsgCannotCreateFolder, destName);
    errorReporter().setCode(CreateFailed);
  }
  if (lastEntryDone) {
    setFolderTimes(destName, options.mtimeMode ? &entry.mtime : nullptr,
                   options.ctimeMode ? &entry.ctime : nullptr, options.atimeMode ? &entry.atime : nullptr);
  }
  return true;
}
