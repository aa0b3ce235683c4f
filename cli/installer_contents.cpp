/*
 * Reads an archive, with or without a module in front of it, into plain data for commands that
 * inspect it. readInstaller opens the reader, takes the comment, goes back for the bytes before
 * the marker, restores the position and then walks the blocks to gather the entries. A
 * PayloadIndex can then be built from those entries; it answers name and wildcard lookups through
 * case-folded keys. The text helpers carry names between the ANSI code page, UTF-16 and UTF-8.
 */
#include "cli/installer_contents.h"

#include <algorithm>
#include <cstring>

#include "archive/block_walker.h"
#include "archive/comment.h"
#include "archive/reader.h"
#include "archive/records.h"
#include "cli/archive_open.h"
#include "cli/command_line.h"
#include "cli/console_services.h"
#include "cli/messages.h"
#include "cli/shown_text.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/message_ids.h"
#include "platform/path.h"
#include "platform/services.h"
#include "platform/strings.h"

namespace {

std::string utf8FromWide(const char16_t* wide) {
  // A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for its two units),
  // so 10 units get 31 bytes, terminator included.
  std::vector<char> out(size_t(textLength(wide)) * 3 + 1);
  encodeUtf8(wide, out.data(), int(out.size()), LoneSurrogates::Replace);
  return out.data();
}

std::string normalName(std::string name) {
  // Slashes are turned first so that the later steps need to know only the backslash: "./a/b/"
  // becomes ".\a\b\" and ends as "a\b". A name of separators alone ends empty, which stands for
  // the top folder.
  std::replace(name.begin(), name.end(), '/', '\\');
  while (name.size() >= 2 && name[0] == '.' && name[1] == '\\') name.erase(0, 2);
  while (!name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

}  // namespace

std::string utf8FromAnsi(const std::string& ansi) {
  // ASCII is the same in both, and converting costs a code-page conversion
  // per text: a plan converts several texts for each command.
  if (std::all_of(ansi.begin(), ansi.end(), [](char c) { return uint8_t(c) < 0x80; })) return ansi;
  std::vector<char16_t> wide(ansi.size() + 1);
  if (!ansiToWide(ansi.c_str(), wide.data(), int(wide.size()))) {
    std::string plain;
    for (char c : ansi) plain += uint8_t(c) < 0x80 ? c : '?';
    return plain;
  }
  return utf8FromWide(wide.data());
}

// ansi is written only on success. Text with an embedded NUL gives false too, because the round
// trip comes back cut at that byte.
bool ansiFromUtf8(const std::string& utf8, std::string& ansi) {
  std::vector<char16_t> wide(utf8.size() + 1);
  decodeUtf8(utf8.c_str(), wide.data(), int(wide.size()));
  // Decoding stops at the first malformed sequence: valid text comes back whole.
  if (utf8FromWide(wide.data()) != utf8) return false;
  std::vector<char> out(utf8.size() * 2 + 2);
  if (!wideToAnsi(wide.data(), out.data(), int(out.size()))) return false;
  ansi = out.data();
  return true;
}

bool looksLikeArchive(const std::vector<uint8_t>& bytes) {
  static const uint8_t kMarker[] = {'J', 'o', 'x', '!', 0x1A, 0x07, 0x00};
  // The whole buffer is searched, not just its start, because an installer has its module in front
  // of the marker.
  return std::search(bytes.begin(), bytes.end(), std::begin(kMarker), std::end(kMarker)) != bytes.end();
}

namespace {

// No case for single-byte characters; a double-byte character is kept whole.
std::string folded(const std::string& name) {
  std::string out = normalName(name);
  for (char* p = out.data(); *p; p = charNext(p)) *p = upperAnsiChar(*p);
  return out;
}

}  // namespace

PayloadIndex::PayloadIndex(const std::vector<PayloadEntry>& entries) {
  for (const PayloadEntry& e : entries) {
    std::string name = normalName(e.name);
    // Climbs from the full name to the top: "a\b\c.txt" puts c.txt under "a\b", then b under "a",
    // then a under "". Only the keys are folded; the lists keep the stored spelling.
    while (!name.empty()) {
      std::string key = folded(name);
      // Without this stop, a folder holding 50 files would be listed 50 times in its parent.
      if (!names_.insert(key).second) break;  // its folders are in already
      size_t cut = name.rfind('\\');
      std::string folder = cut == std::string::npos ? std::string() : name.substr(0, cut);
      byFolder_[folded(folder)].push_back(cut == std::string::npos ? name : name.substr(cut + 1));
      name = folder;
    }
  }
}

bool PayloadIndex::has(const std::string& name) const { return names_.count(folded(name)) != 0; }

bool PayloadIndex::matching(const std::string& folder, const std::string& mask, std::vector<std::string>& names,
                            size_t& budget) const {
  auto found = byFolder_.find(folded(folder));
  // A folder the payload does not make is a complete answer with no names, not a stopped listing.
  if (found == byFolder_.end()) return true;
  std::string prefix = normalName(folder);
  if (!prefix.empty()) prefix += '\\';
  for (const std::string& name : found->second) {
    // Tested before each comparison, so a budget that just suffices still completes: three names
    // with a budget of 3 return true and leave 0 for the caller's next call.
    if (budget == 0) return false;
    --budget;
    if (matchWildcard(mask.c_str(), name.c_str())) names.push_back(prefix + name);
  }
  return true;
}

int readInstaller(ConsoleServices& console, const std::string& operand, char* password, InstallerContents& contents) {
  EngineName name = engineName(operand);
  return readInstaller(console, name.ansi, name.wide, password, contents);
}

int readInstaller(ConsoleServices& console, const std::string& ansiName, const std::u16string& wideName,
                  char* password, InstallerContents& contents) {
  ArchiveReader reader(password);
  const int opened = openArchiveForReading(reader, ansiName.c_str(), wideName.empty() ? nullptr : wideName.c_str());
  if (opened >= 0) return opened;
  contents.solid = reader.isSolid;
  contents.headersEncrypted = (reader.mainHeader.flags & EncryptedHeaders) != 0;
  contents.sfxOffset = reader.sfxOffset;

  DynArray<uint8_t> comment;
  contents.hasComment = readComment(reader, comment);
  if (contents.hasComment)
    contents.comment.assign(reinterpret_cast<const char*>(comment.data()), size_t(comment.size));

  // The module and its message block: everything before the marker.
  int64_t resume = reader.tell();
  contents.prefix.resize(reader.sfxOffset);
  if (reader.sfxOffset > 0 && reader.seek(0, SeekSet)) {
    int64_t done = 0;
    while (done < int64_t(reader.sfxOffset)) {
      int32_t n = reader.read(contents.prefix.data() + done, int32_t(reader.sfxOffset - done));
      if (n <= 0) break;
      done += n;
    }
    // A read that ends early, at zero or on an error, cuts prefix to the bytes that arrived, so no
    // zero filling stays behind them.
    contents.prefix.resize(size_t(done));
  }
  // The walk starts from the current position, so the reader returns to where it stood after the
  // comment.
  reader.seek(resume, SeekSet);

  // The walk the extraction makes: the same volumes, stop blocks and ends.
  WalkState walk;
  walk.command = 'T';
  BlockWalker walker(reader, walk);
  while (walker.next() != 0) {
    if (reader.currentType == FileBlock) {
      EntryHeader& e = reader.fileHeader;
      // Set for continued parts as well, since it is the last part that clears it.
      walk.nextVolumePending = e.has(SplitAfter);
      // A file split over three volumes gives one entry, taken from its first part.
      if (!e.has(SplitBefore)) {
        reader.normaliseAttributes();
        PayloadEntry entry;
        oemToAnsi(e.name, e.name, kNameCapacity);
        entry.name = e.name;
        entry.utf8 = e.has(UnicodeName) ? utf8FromWide(e.wideName) : utf8FromAnsi(e.name);
        entry.size = e.unpSize;
        // The whole mask must be set; a nonzero test would also accept entries with only some of
        // its bits.
        entry.directory = (e.flags & DirectoryMask) == DirectoryMask;
        entry.encrypted = e.has(Encrypted);
        contents.entries.push_back(entry);
      }
    }
    reader.seekToNext();
  }
  // Anything but the last end block may leave entries unknown; headers that
  // ran out at a block boundary are told, as jox list tells them.
  contents.complete = walker.reachedEnd();
  if (walker.endBlockMissing()) {
    console.errorLine(say(kTxtEndBlockMissing, utf8FromAnsi(shownAnsiPath(ansiName)).c_str()));
    errorReporter().setCode(Warned);
  }
  return -1;
}
