// The installation script in the archive comment: one command per line,
// "Name=value" or "Name". The text is never compiled; each of the eight
// passes scans it from the start (sfx/script_text.h) and applies the
// commands that belong to that pass.
#pragma once
#include <cstdint>

#include "sfx/script_text.h"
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

// Applies the commands of pass to the script text (null: nothing). window is
// the dialog the pass works on (null only for Setup).
void runScriptPass(HWND window, const char* text, ScriptPass pass);

// readScriptLine with the environment variables of the value expanded.
const char* readScriptLine(const char* position, char* name, char* value, int capacity,
                           bool& truncated, bool& hasValue);

// With SavePath: replaces path (kSfxPathSize bytes) by the destination
// remembered for it; silent on any failure.
void loadSavedPath(char* path);
// With SavePath and a Path destination: remembers destination for it.
void storeSavedPath(const char* destination);

// Registry key of the remembered destinations, under HKEY_CURRENT_USER.
extern const char kSavedPathKey[];
