// The installation script in the archive comment: one command per line,
// "Name=value" or "Name". The text is never compiled; each of the eight
// passes scans it from the start and applies the commands that belong to
// that pass.
#pragma once
#include <cstdint>

#include "sfx/win.h"

// The values are the ones the passes carry.
enum class ScriptPass : int {
  Dialog = 0,
  TempFolder = 1,
  Delete = 2,
  License = 3,
  Setup = 4,
  Presetup = 5,
  Shortcuts = 6,
  Early = 7,
};

// Size of every per-line buffer (name, value, fields).
inline constexpr int kScriptLineCapacity = 4096;
// Size of a Text or License block buffer.
inline constexpr int kTextBlockCapacity = 65536;
inline constexpr int kScriptFieldCount = 6;

// Applies the commands of pass to the script text (null: nothing). window is
// the dialog the pass works on (null only for Setup).
void runScriptPass(HWND window, const char* text, ScriptPass pass);

// Reads the line at position into name (and, with a value buffer, splits it
// at the first "=" and expands the environment variables of the value).
// Returns where the next line starts, or null when position is null or at the
// end of the text. truncated: the line was longer than capacity - 1 bytes and
// its rest comes as the next line; hasValue: the line had an "=".
const char* readScriptLine(const char* position, char* name, char* value, int capacity,
                           bool& truncated, bool& hasValue);

// Copies the comma-separated field at position (quotes and doubled quotes
// as in the script language) into field; returns the position after it, or
// null (field empty) when position is null or at the end.
const char* splitField(const char* position, char* field);

// The block of lines after a command ("{" ... "}", or to the end of the
// script) in a new kTextBlockCapacity buffer made with allocate(); trailing
// blanks dropped, every line ended by CR LF. The caller releases it.
char* readTextBlock(const char* position);

// In place: "\\" becomes "\", "\n" a line feed.
void unescapeText(char* text);

// The TempMode question and its caption (buffers of kScriptLineCapacity):
// "question@caption" when value has no comma, else fields 0 and 1; the
// question unescaped and cut below kTempQuestionLimit bytes.
inline constexpr int kTempQuestionLimit = 2048;
void splitTempModeQuestion(const char* value, const char* field0, const char* field1,
                           char* question, char* caption);

// The registry value name a Path destination is remembered under: ":", "\"
// and "/" replaced by "%". name holds kSfxPathSize bytes.
void savedPathValueName(const char* path, char* name);
// With SavePath: replaces path (kSfxPathSize bytes) by the destination
// remembered for it; silent on any failure.
void loadSavedPath(char* path);
// With SavePath and a Path destination: remembers destination for it.
void storeSavedPath(const char* destination);

// Registry key of the remembered destinations, under HKEY_CURRENT_USER.
extern const char kSavedPathKey[];
