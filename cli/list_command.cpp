/*
 * Prints what an archive holds: runList shows its entries as a table or as JSON, and runComment
 * writes the comment alone. Both parse the arguments, take the password, open the archive and,
 * once opening was tried, end with finalExitCode. runList first walks the blocks through all the
 * volumes it can reach and joins the parts of split files, then picks the entries the masks
 * select, and only then prints. The JSON can therefore state the volume count and completeness
 * ahead of the entries.
 */
#include <cstdio>
#include <vector>

#include "archive/block_walker.h"
#include "archive/comment.h"
#include "archive/reader.h"
#include "archive/records.h"
#include "archive/volume.h"
#include "cli/archive_open.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/console_services.h"
#include "cli/json_text.h"
#include "cli/messages.h"
#include "cli/shown_text.h"
#include "crypto/wipe.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/message_ids.h"
#include "platform/path.h"
#include "platform/services.h"
#include "platform/strings.h"
#include "platform/terminal.h"

namespace {

enum ListOptionId { kOptPassword = 1, kOptJson };

// A copy of the header fields the output needs, because the reader's fileHeader is used again for
// the next block. For a split file, packed is the sum over its parts, crc is that of the latest
// part and flags stay those of the first. split is working state of the walk: true while a further
// part is expected.
struct Listed {
  std::string name;       // UTF-8, as stored ("\" separated)
  std::string ansiName;   // for the masks and the text listing
  uint64_t size = 0;
  uint64_t packed = 0;
  uint32_t attributes = 0;
  uint32_t crc = 0;
  uint8_t method = 0;
  uint8_t unpVersion = 0;
  uint8_t hostOs = 0;
  uint16_t flags = 0;
  bool split = false;
  TimeStamp mtime, ctime, atime;
};

std::string utf8Of(const char16_t* wide) {
  std::vector<char> out(size_t(textLength(wide)) * 3 + 1);
  encodeUtf8(wide, out.data(), int(out.size()), LoneSurrogates::Replace);
  return out.data();
}

std::string utf8OfAnsi(const char* ansi) {
  std::vector<char16_t> wide(size_t(textLength(ansi)) + 1);
  if (!ansiToWide(ansi, wide.data(), int(wide.size()))) {
    std::string plain;
    // If the conversion fails, the ASCII part of the text is kept and each other byte becomes one
    // "?".
    for (const char* p = ansi; *p; ++p) plain += uint8_t(*p) < 0x80 ? *p : '?';
    return plain;
  }
  return utf8Of(wide.data());
}

// The fixed widths matter to the table, which keeps the first 19 characters (year to second) and
// replaces the "T" at index 10 with a space. An unset time gives an empty string.
std::string timeText(const TimeStamp& t) {
  if (!t.isSet()) return std::string();
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%07d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.remainder);
  return buffer;
}

// The masks are the Windows file attribute bits. The folder letter comes from the caller, which
// reads it from the entry's flags, so 0x21 for a file gives ".R..A".
std::string attributeText(uint32_t a, bool folder) {
  std::string s;
  s += folder ? 'D' : '.';
  s += (a & 0x01) ? 'R' : '.';
  s += (a & 0x02) ? 'H' : '.';
  s += (a & 0x04) ? 'S' : '.';
  s += (a & 0x20) ? 'A' : '.';
  return s;
}

// Opens the archive named by the operand; the exit code to end with when
// it cannot be used, -1 when it is open.
int openForReading(ArchiveReader& reader, const std::string& operand) {
  EngineName name = engineName(operand);
  return openArchiveForReading(reader, name.ansi.c_str(), name.wide.c_str());
}

}  // namespace

int runList(std::span<const std::string> args, ConsoleServices& console) {
  CommandForm cmd = commandForm("list");
  addPasswordOptions(cmd.options, kOptPassword);
  cmd.options.push_back({kOptJson, "json", 0, OptionKind::Flag});
  ParsedArgs parsed;
  int code = prepareCommand(cmd, args, parsed);
  if (code >= 0) return code;
  if (parsed.operands.empty()) return usageError(cmd, say(kTxtNeedsArchive, "list"));
  std::vector<std::string> masks;
  for (size_t i = 1; i < parsed.operands.size(); ++i) {
    EngineName mask = engineName(parsed.operands[i]);
    // The masks are compared with ANSI names, so a mask without an ANSI form could select nothing
    // and is refused instead of giving an empty list.
    if (mask.ansi.empty()) return usageError(cmd, say(kTxtMaskNotAnsi, parsed.operands[i].c_str()));
    masks.push_back(mask.ansi);
  }
  if (masks.empty()) masks.push_back("*");

  char password[kPasswordCapacity] = {};
  std::string error;
  if (!takePassword(parsed, kOptPassword, console, password, kPasswordCapacity, error)) return usageError(cmd, error);
  // Set before the archive is opened, so that the volumes read add no lines of their own; with
  // JSON output, stdout should carry the object alone.
  console.listing = true;

  ArchiveReader reader(password);
  int opened = openForReading(reader, parsed.operands[0]);
  if (opened >= 0) {
    secureWipe(password, sizeof password);
    return finalExitCode(console);
  }
  // Taken before the walk, so that they describe the archive as it was opened, whatever the
  // headers of later volumes hold.
  const bool solid = reader.isSolid;
  const uint16_t mainFlags = reader.mainHeader.flags;
  DynArray<uint8_t> commentBytes;
  std::string comment;
  bool hasComment = readComment(reader, commentBytes);
  if (hasComment) comment = utf8OfAnsi(std::string(reinterpret_cast<const char*>(commentBytes.data()), size_t(commentBytes.size)).c_str());

  std::vector<Listed> entries;
  // The walk the extraction makes: the same volumes, stop blocks and ends.
  WalkState walk;
  walk.command = 'T';
  BlockWalker walker(reader, walk);
  while (walker.next() != 0) {
    if (reader.currentType == FileBlock) {
      EntryHeader& e = reader.fileHeader;
      walk.nextVolumePending = e.has(SplitAfter);
      // Parts with packed sizes 700, 700 and 200 become one entry of 1600. A continuation with no
      // open entry before it, as when reading begins in a later volume, fits neither branch and is
      // not listed.
      if (e.has(SplitBefore) && !entries.empty() && entries.back().split) {
        Listed& last = entries.back();
        last.packed += e.packSize;
        last.crc = e.fileCrc;
        last.split = e.has(SplitAfter);
      } else if (!e.has(SplitBefore)) {
        // Must come before attributes is copied below, so that the listing gets the normalised
        // value.
        reader.normaliseAttributes();
        Listed l;
        // Converts in place, so it has to precede both uses of e.name.
        oemToAnsi(e.name, e.name, kNameCapacity);
        l.ansiName = e.name;
        l.name = e.has(UnicodeName) ? utf8Of(e.wideName) : utf8OfAnsi(e.name);
        l.size = e.unpSize;
        l.packed = e.packSize;
        l.attributes = e.attributes;
        l.crc = e.fileCrc;
        l.method = e.method;
        l.unpVersion = e.unpVersion;
        l.hostOs = e.hostOs;
        l.flags = e.flags;
        l.split = e.has(SplitAfter);
        l.mtime = e.mtime;
        l.ctime = e.ctime;
        l.atime = e.atime;
        entries.push_back(l);
      }
    }
    reader.seekToNext();
  }
  // Anything but the last end block (headers that ran out, a volume that
  // could not be had, a closed archive) may leave entries unlisted.
  const bool complete = walker.reachedEnd();
  const bool endBlockMissing = walker.endBlockMissing();
  const int volumes = walker.volumesRead();
  // The reader was given this buffer, so it is cleared only after the last header has been read.
  secureWipe(password, sizeof password);
  // This is a warning and not an end: the entries found so far are still printed.
  if (endBlockMissing) {
    console.errorLine(say(kTxtEndBlockMissing, parsed.operands[0].c_str()));
    errorReporter().setCode(Warned);
  }

  // Pointers into entries stay valid because nothing is added to it after the walk.
  std::vector<const Listed*> shown;
  for (const Listed& l : entries) {
    // Selected as the extraction selects: an old version only by its name.
    EntrySelection selection(l.ansiName.c_str(), (l.flags & Versioned) != 0);
    // The entry is added once after this loop, however many masks fit it.
    for (const std::string& mask : masks)
      if (selection.offer(mask.c_str())) break;
    if (selection.selected()) shown.push_back(&l);
  }

  if (parsed.has(kOptJson)) {
    JsonWriter j;
    j.beginObject();
    j.key("archive");
    j.string(parsed.operands[0]);
    j.key("solid");
    j.boolean(solid);
    j.key("volume");
    j.boolean((mainFlags & Volume) != 0);
    j.key("newNumbering");
    j.boolean((mainFlags & NewNumbering) != 0);
    j.key("encryptedHeaders");
    j.boolean((mainFlags & EncryptedHeaders) != 0);
    j.key("sfxOffset");
    j.number(reader.sfxOffset);
    j.key("volumesRead");
    j.number(volumes);
    j.key("complete");
    j.boolean(complete);
    j.key("comment");
    // An absent comment is null and an empty one is "", so the two can be told apart.
    if (hasComment) j.string(comment); else j.null();
    j.key("entries");
    j.beginArray();
    for (const Listed* l : shown) {
      const bool folder = (l->flags & DirectoryMask) == DirectoryMask;
      j.beginObject();
      j.key("name");
      j.string(l->name);
      j.key("directory");
      j.boolean(folder);
      j.key("size");
      j.number(int64_t(l->size));
      j.key("packedSize");
      j.number(int64_t(l->packed));
      j.key("attributes");
      j.number(l->attributes);
      j.key("mtime");
      if (l->mtime.isSet()) j.string(timeText(l->mtime)); else j.null();
      j.key("ctime");
      if (l->ctime.isSet()) j.string(timeText(l->ctime)); else j.null();
      j.key("atime");
      if (l->atime.isSet()) j.string(timeText(l->atime)); else j.null();
      j.key("crc");
      j.number(l->crc);
      j.key("method");
      j.number(levelOfMethod(l->method));
      j.key("unpVersion");
      j.number(l->unpVersion);
      j.key("hostOs");
      j.number(l->hostOs);
      j.key("solid");
      j.boolean((l->flags & Solid) != 0);
      j.key("encrypted");
      j.boolean((l->flags & Encrypted) != 0);
      j.key("split");
      // Read from the first part's flags, because l->split is false again once the last part has
      // been joined.
      j.boolean((l->flags & SplitAfter) != 0);
      j.key("versioned");
      j.boolean((l->flags & Versioned) != 0);
      j.endObject();
    }
    j.endArray();
    j.endObject();
    std::fputs(j.text().c_str(), stdout);
    std::fputc('\n', stdout);
  } else {
    uint64_t totalSize = 0, totalPacked = 0;
    std::printf(" Attr          Size       Packed  Modified             Name\n");
    for (const Listed* l : shown) {
      const bool folder = (l->flags & DirectoryMask) == DirectoryMask;
      std::string when = timeText(l->mtime).substr(0, 19);
      // An unset time leaves the text empty, and index 10 must not be written then; the column is
      // filled with spaces by its width.
      if (!when.empty()) when[10] = ' ';
      std::printf(" %s %12llu %12llu  %-19s  ", attributeText(l->attributes, folder).c_str(),
                  static_cast<unsigned long long>(l->size), static_cast<unsigned long long>(l->packed), when.c_str());
      // The name stands last in the row, so its length cannot shift the other columns.
      writeConsoleUtf8(stdout, shownUtf8(l->name));
      std::fputs((l->flags & Encrypted) ? " *\n" : "\n", stdout);
      // The totals cover the selected entries only, so they agree with the rows above the summary.
      totalSize += l->size;
      totalPacked += l->packed;
    }
    std::string summary = say(kTxtListSummary, shown.size(), static_cast<unsigned long long>(totalSize),
                              static_cast<unsigned long long>(totalPacked));
    if (solid) summary += textOf(kTxtListSolid);
    if (hasComment) summary += textOf(kTxtListWithComment);
    writeConsoleUtf8(stdout, summary + "\n");
  }
  std::fflush(stdout);
  return finalExitCode(console);
}

int runComment(std::span<const std::string> args, ConsoleServices& console) {
  CommandForm cmd = commandForm("comment");
  addPasswordOptions(cmd.options, kOptPassword);
  ParsedArgs parsed;
  int code = prepareCommand(cmd, args, parsed);
  if (code >= 0) return code;
  if (parsed.operands.size() != 1) return usageError(cmd, textOf(kTxtCommentNeedsOne));

  char password[kPasswordCapacity] = {};
  std::string error;
  if (!takePassword(parsed, kOptPassword, console, password, kPasswordCapacity, error)) return usageError(cmd, error);
  console.listing = true;

  ArchiveReader reader(password);
  int opened = openForReading(reader, parsed.operands[0]);
  // A failed opening and an archive without a comment both print nothing here and leave the result
  // to finalExitCode.
  if (opened < 0) {
    DynArray<uint8_t> text;
    if (readComment(reader, text)) {
      writeConsole(stdout, std::string(reinterpret_cast<const char*>(text.data()), size_t(text.size)));
      // The size is tested first because an empty comment has no last byte to look at. A newline
      // is added only where the text does not end with one.
      if (text.size > 0 && text[text.size - 1] != '\n') std::fputc('\n', stdout);
      std::fflush(stdout);
    }
  }
  // Both outcomes of the opening come through here, so one wipe serves them.
  secureWipe(password, sizeof password);
  return finalExitCode(console);
}
