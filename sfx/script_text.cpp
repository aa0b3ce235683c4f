/*
 * Parses the script text and leaves acting on it to a visitor. For each line walkScript has
 * readScriptLine split name from value, splitField cut the value into fields and findScriptCommand
 * name the command, all in one reused ScriptLine. Multi-line blocks are read separately by
 * readTextBlock and do not move the walk, which therefore meets a block's lines again as ordinary
 * lines; readPassBlock uses PassBlocks to recognise them.
 */
#include "sfx/script_text.h"

#include <cstring>

#include "platform/encoding.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace {

// A block line is not taken when the block would grow past this length
// (room for its CR LF and the terminator stays).
constexpr int kBlockTextLimit = 65531;

// Index by ScriptCommand.
const char* const kCommandNames[] = {"Delete", "Text",     "Title",    "Path",
                                     "Silent", "Overwrite", "Setup",   "TempMode",
                                     "License", "Presetup", "Shortcut", "SavePath"};

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Running total over all readScriptLine calls, those for blocks included; nothing here resets it.
uint64_t bytesRead = 0;

}  // namespace

ScriptCommand findScriptCommand(const char* name) {
  for (int i = 0; i < int(sizeof kCommandNames / sizeof kCommandNames[0]); ++i)
    if (compareNoCase(name, kCommandNames[i]) == 0) return ScriptCommand(i);
  return ScriptCommand::None;
}

// Accepts two forms. "Go on?@Setup" has no comma and is split at the "@"; "Go on?,Setup" comes
// already split in field0 and field1. The fields are also used when no caption follows the "@".
void splitTempModeQuestion(const char* value, const char* field0, const char* field1,
                           char* question, char* caption) {
  caption[0] = 0;
  copyTerminated(question, value, kScriptLineCapacity);
  if (!findPlain(value, ',')) {
    // 0x40 is also a trail byte of double-byte characters: only a real "@".
    char* at = findChar(question, '@');
    if (at) {
      *at = 0;
      copyTerminated(caption, at + 1, kScriptLineCapacity);
    }
  }
  if (caption[0] == 0) {
    copyTerminated(question, field0, kScriptLineCapacity);
    copyTerminated(caption, field1, kScriptLineCapacity);
  }
  // Escapes are resolved before the length test, so the limit applies to the text as it will be
  // shown.
  unescapeText(question);
  if (textLength(question) >= kTempQuestionLimit) {
    // Cut at a character boundary.
    const char* p = question;
    while (*p && charNext(p) - question < kTempQuestionLimit) p = charNext(p);
    question[p - question] = 0;
  }
}

const char* readScriptLine(const char* position, char* name, char* value, int capacity,
                           bool& truncated, bool& hasValue, ValueExpander expand) {
  truncated = false;
  hasValue = false;
  if (!position || *position == 0) return nullptr;
  const char* p = position;
  int stored = 0;
  int consumed = 0;
  int valueStart = -1;
  for (;;) {
    char c = *p;
    if (c == 0) break;
    if (c == '\r' || c == '\n') {
      ++p;
      // The byte after a CR goes with it (the LF of a CR LF pair).
      if (c == '\r' && *p != 0) ++p;
      break;
    }
    if (consumed >= capacity - 1) {
      // The line is cut, not skipped: the next call goes on with the rest as if it were a new
      // line.
      truncated = true;
      break;
    }
    ++p;
    // The "=" is counted although it is not stored, so a long line is cut at the same byte whether
    // or not the caller asks for a value.
    ++consumed;
    // Only the first "=" splits: "Setup=a=b" has the value "a=b".
    if (c == '=' && value && valueStart < 0) {
      hasValue = true;
      valueStart = stored;
      continue;
    }
    name[stored++] = c;
  }
  bytesRead += uint64_t(p - position);
  name[stored] = 0;
  if (value) {
    value[0] = 0;
    if (valueStart >= 0) {
      // Name and value lie in the name buffer without a gap: "Path=C:\X" is stored as "PathC:\X"
      // with valueStart 4. The value must be copied out first, since terminating the name
      // overwrites its first character.
      if (expand)
        expand(name + valueStart, value, capacity);
      else
        copyTerminated(value, name + valueStart, capacity);
      name[valueStart] = 0;
    }
  }
  return p;
}

// Returns where the next field starts, or null when there was nothing left, and accepts that null
// again, so surplus fields come out empty. A field never gets more bytes than were read, so a
// buffer as large as the value is enough. From "a, b",c with its quotes it takes a, b and returns
// the position of c.
const char* splitField(const char* position, char* field) {
  field[0] = 0;
  if (!position || *position == 0) return nullptr;
  const char* p = position;
  int n = 0;
  bool quoted = false;
  while (*p != 0) {
    char c = *p;
    if (c == '"') {
      // Two quotes in a row normally stand for one literal quote. At the very start, with a comma
      // or the end after them, they are an empty quoted field instead.
      bool emptyQuoted = !quoted && p == position && p[1] == '"' && (p[2] == ',' || p[2] == 0);
      if (p[1] == '"' && !emptyQuoted) {
        field[n++] = '"';
        p += 2;
        continue;
      }
      if (quoted) {
        quoted = false;
      } else if (findPlain(p + 1, '"')) {
        quoted = true;
      } else {
        field[n++] = '"';
      }
      ++p;
      continue;
    }
    if (c == ',' && !quoted) {
      field[n] = 0;
      ++p;
      while (isBlankOrTab(*p)) ++p;
      return p;
    }
    field[n++] = c;
    ++p;
  }
  field[n] = 0;
  return p;
}

// Returns an allocated block that the caller must free. Without a closing "}" the block runs to
// the end of the text or to the size limit.
char* readTextBlock(const char* position, const char** end) {
  char* block = static_cast<char*>(allocateOrExit(kTextBlockCapacity));
  block[0] = 0;
  char* line = static_cast<char*>(allocateOrExit(kScriptLineCapacity));
  int length = 0;
  bool truncated = false;
  bool hasValue = false;
  const char* next;
  // With no value buffer the line stays whole, including any "=", and no variables are expanded.
  while ((next = readScriptLine(position, line, nullptr, kScriptLineCapacity, truncated, hasValue,
                                nullptr)) != nullptr) {
    // Only before the first text does "{" open the block; later such a line is kept as text.
    if (length == 0 && line[0] == '{') {
      position = next;
      continue;
    }
    if (line[0] == '}') {
      position = next;
      break;
    }
    int lineLength = textLength(line);
    // The line not taken is not part of the block: position stays at it.
    if (lineLength + length > kBlockTextLimit) break;
    position = next;
    std::memcpy(block + length, line, size_t(lineLength));
    length += lineLength;
    while (length > 0 && block[length - 1] == ' ') --length;
    // A cut line gets no CR LF, so its next piece joins on directly.
    if (!truncated) {
      block[length++] = '\r';
      block[length++] = '\n';
    }
    block[length] = 0;
  }
  release(line);
  if (end) *end = position;
  return block;
}

char* readPassBlock(PassBlocks& blocks, const ScriptLine& line) {
  // Blocks stop at line boundaries of the walk (a line ends at the same byte
  // with or without a value buffer), so a line lies inside the last block
  // exactly when it ends at or before the block's end.
  if (blocks.readEnd && line.next <= blocks.readEnd) return nullptr;
  // Moves readEnd past this block, so that command-like lines inside it give null when the walk
  // reaches them.
  return readTextBlock(line.next, &blocks.readEnd);
}

uint64_t scriptBytesRead() { return bytesRead; }

// Works in place, which is possible because no step writes more bytes than it reads. A backslash
// before any other character stays as it is.
void unescapeText(char* text) {
  char* out = text;
  const char* in = text;
  while (*in != 0) {
    if (in[0] == '\\' && (in[1] == '\\' || in[1] == 'n')) {
      *out++ = in[1] == 'n' ? '\n' : '\\';
      in += 2;
      continue;
    }
    // A double-byte character is copied whole: its trail byte may be 0x5C.
    const char* next = charNext(in);
    while (in < next) *out++ = *in++;
  }
  *out = 0;
}

bool scriptPathDestination(const char* value, ProgramFilesFolder programFiles, char* path) {
  const char* folder = value[0] == '"' ? value + 1 : value;
  int folderLength = textLength(folder);
  // False leaves path unwritten, so the caller must not use it.
  if (folderLength >= kSfxPathSize) return false;
  // ".\Game" becomes the relative "Game". Paths that start with a backslash or a drive are taken
  // as they are, and a plain "Game" goes below the Program Files folder.
  if (folder[0] == '.' && folder[1] == '\\') {
    copyTerminated(path, folder + 2, kSfxPathSize);
  } else if (folder[0] == '\\' || (folder[0] != 0 && folder[1] == ':')) {
    copyTerminated(path, folder, kSfxPathSize);
  } else {
    programFiles(path);
    addEndSeparator(path, kSfxPathSize);
    if (textLength(path) + folderLength < kSfxPathSize - 1) appendText(path, folder);
  }
  int length = textLength(path);
  // The closing quote is removed here, whichever branch built the path.
  if (length > 0 && path[length - 1] == '"') path[length - 1] = 0;
  return true;
}

// Makes a flat name from a path: "C:\Games" becomes "C%%Games". Loading and storing both use it,
// so a change here loses the destinations remembered so far.
void savedPathValueName(const char* path, char* name) {
  copyTerminated(name, path, kSfxPathSize);
  for (char* p = name; *p; ++p)
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}

void walkScript(const char* text, ValueExpander expand, ScriptVisitor visit, void* context) {
  if (!text) return;
  ScriptLine* line = static_cast<ScriptLine*>(allocateOrExit(sizeof(ScriptLine)));
  const char* position = text;
  bool truncated = false;
  for (;;) {
    const char* next = readScriptLine(position, line->name, line->value, kScriptLineCapacity,
                                      truncated, line->hasValue, expand);
    if (!next) break;
    const char* field = line->value;
    for (int i = 0; i < kScriptFieldCount; ++i) field = splitField(field, line->fields[i]);
    line->command = findScriptCommand(line->name);
    line->start = position;
    line->next = next;
    // Lines without a known command are passed over. The visitor may use the line only during this
    // call, because the next one overwrites it.
    if (line->command != ScriptCommand::None) visit(*line, context);
    position = next;
  }
  release(line);
}
