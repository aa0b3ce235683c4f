// The text side of the installation script in the archive comment: lines,
// "Name=value" splitting, comma-separated fields, text blocks and escapes.
// Nothing here touches the system; the passes that act on the commands
// (sfx/script.h) hand in what needs it, such as the expansion of variables.
#pragma once
#include <cstdint>

#include "sfx/sfx_limits.h"

// Size of every per-line buffer (name, value, fields).
inline constexpr int kScriptLineCapacity = 4096;
// Size of a Text or License block buffer.
inline constexpr int kTextBlockCapacity = 65536;
inline constexpr int kScriptFieldCount = 6;

// The script's commands; the names are matched without regard to case, in
// this order.
enum class ScriptCommand : int {
  None = -1,
  Delete,
  Text,
  Title,
  Path,
  Silent,
  Overwrite,
  Setup,
  TempMode,
  License,
  Presetup,
  Shortcut,
  SavePath,
};
ScriptCommand findScriptCommand(const char* name);

// Expands the variables of text into value (capacity bytes, cut to fit).
using ValueExpander = void (*)(const char* text, char* value, int capacity);

// Reads the line at position into name (and, with a value buffer, splits it
// at the first "=" and gives the value to expand, or copies it as it is when
// expand is null). Returns where the next line starts, or null when position
// is null or at the end of the text. truncated: the line was longer than
// capacity - 1 bytes and its rest comes as the next line; hasValue: the line
// had an "=".
const char* readScriptLine(const char* position, char* name, char* value, int capacity,
                           bool& truncated, bool& hasValue, ValueExpander expand);

// Copies the comma-separated field at position (quotes and doubled quotes
// as in the script language) into field; returns the position after it, or
// null (field empty) when position is null or at the end.
const char* splitField(const char* position, char* field);

// The block of lines after a command ("{" ... "}", or to the end of the
// script) in a new kTextBlockCapacity buffer made with allocate(); trailing
// blanks dropped, every line ended by CR LF. The caller releases it. end
// (when given) receives where the reading stopped: after the closing line,
// at the start of a line the full block did not take, or at the end of the
// text.
char* readTextBlock(const char* position, const char** end = nullptr);

// In place: "\\" becomes "\", "\n" a line feed.
void unescapeText(char* text);

// The TempMode question and its caption (buffers of kScriptLineCapacity):
// "question@caption" when value has no comma, else fields 0 and 1; the
// question unescaped and cut below kTempQuestionLimit bytes.
inline constexpr int kTempQuestionLimit = 2048;
void splitTempModeQuestion(const char* value, const char* field0, const char* field1,
                           char* question, char* caption);

// The destination a Path value proposes, into path (kSfxPathSize bytes);
// false when the command does nothing (a folder text of kSfxPathSize bytes
// or more). An opening quote is dropped; ".\" starts a folder relative to
// the current one, "\" or a drive ("X:") one taken as it is; any other
// folder goes below the Program Files folder, which programFiles writes
// into its kSfxPathSize-byte buffer (empty when unknown). A closing quote is
// dropped last.
using ProgramFilesFolder = void (*)(char* folder);
bool scriptPathDestination(const char* value, ProgramFilesFolder programFiles, char* path);

// The registry value name a Path destination is remembered under: ":", "\"
// and "/" replaced by "%". name holds kSfxPathSize bytes.
void savedPathValueName(const char* path, char* name);

// One command line of the script as the passes see it.
struct ScriptLine {
  ScriptCommand command;
  bool hasValue;
  const char* start;  // where this line starts in the text
  const char* next;   // where the following line starts (a block's first line)
  char name[kScriptLineCapacity];
  char value[kScriptLineCapacity];
  char fields[kScriptFieldCount][kScriptLineCapacity];
};

// Reads text (null: nothing) line by line, splits each value into its
// fields and calls visit for every line that names a command. The line is
// the visitor's to change (programs are split in place).
using ScriptVisitor = void (*)(ScriptLine& line, void* context);
void walkScript(const char* text, ValueExpander expand, ScriptVisitor visit, void* context);

// The Text blocks of one pass. Every line inside a block is still read as a
// command, but a block command whose line lies inside a block this pass has
// read already opens no block of its own: its lines are text of the
// enclosing block, and reading them again for each such command made the
// pass's work (and the joined text) grow with the square of the script.
struct PassBlocks {
  const char* readEnd = nullptr;  // where the last block of the pass stopped
};
// The block after line (as readTextBlock), or null when line lies inside a
// block already read through blocks.
char* readPassBlock(PassBlocks& blocks, const ScriptLine& line);

// Bytes consumed by readScriptLine since the process started: the measure of
// a pass's work for the tests and the fuzz target.
uint64_t scriptBytesRead();
