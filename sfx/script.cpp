#include "sfx/script.h"

#include <cstring>

#include "platform/encoding.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "sfx/file_actions.h"
#include "sfx/setup_launch.h"
#include "sfx/sfx_state.h"

const char kSavedPathKey[] = "Software\\Quillo SFX";

namespace {

constexpr int kDestinationBoxId = 101;

// Expands %NAME% references of text into value (capacity bytes, cut to fit).
void expandVariables(const char* text, char* value, int capacity) {
  value[0] = 0;
  char expanded[kScriptLineCapacity];
  DWORD needed = ExpandEnvironmentStringsA(text, expanded, kScriptLineCapacity);
  if (needed == 0) {
    copyTerminated(value, text, capacity);
    return;
  }
  if (needed <= DWORD(kScriptLineCapacity)) {
    copyTerminated(value, expanded, capacity);
    return;
  }
  // Longer than the buffer: expand into a block of the full size and cut.
  char* large = static_cast<char*>(allocateOrExit(needed + 1));
  if (ExpandEnvironmentStringsA(text, large, needed + 1) != 0)
    copyTerminated(value, large, capacity);
  release(large);
}

// displayText of the Dialog pass: its length and the size of its block,
// kept so that appending costs the new text only. The block grows by half
// again at least, not to the joined length each time: a script of many
// short Text commands must not copy the whole text for each of them.
struct DisplayText {
  size_t length;
  size_t capacity;
};

// Appends a Text command's text to displayText ("<br>" between texts).
void appendDisplayText(DisplayText& display, const char* text) {
  SfxState& state = sfxState();
  size_t newLength = std::strlen(text);
  size_t joint = state.displayText ? 4 : 0;
  // Combined length plus 5 at least: the terminator and room for the next
  // "<br>".
  size_t needed = display.length + joint + newLength + 5;
  if (!state.displayText || needed > display.capacity) {
    size_t size = needed + (state.displayText ? display.capacity / 2 : 0);
    char* grown = static_cast<char*>(reallocate(state.displayText, size));
    if (!grown) reportOutOfMemory();
    state.displayText = grown;
    display.capacity = size;
  }
  char* end = state.displayText + display.length;
  if (joint) std::memcpy(end, "<br>", 4);
  std::memcpy(end + joint, text, newLength + 1);
  display.length += joint + newLength;
}

// The Program Files folder as the system records it; empty when missing.
void readProgramFilesDir(char* path) {
  path[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  DWORD size = kSfxPathSize - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(path),
                       &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    size = 0;
  path[size < DWORD(kSfxPathSize) ? size : kSfxPathSize - 1] = 0;
  RegCloseKey(key);
}

void applyPath(HWND window, const char* value) {
  SfxState& state = sfxState();
  if (state.destOverride[0] != 0) return;
  char path[kSfxPathSize];
  if (!scriptPathDestination(value, readProgramFilesDir, path)) return;

  copyText(state.scriptPath, path);
  loadSavedPath(path);

  SetDlgItemTextA(window, kDestinationBoxId, path);
  HWND box = GetDlgItem(window, kDestinationBoxId);
  SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(state.scriptPath));
  if (std::strcmp(path, state.scriptPath) != 0)
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
}

void applySilent(const char* value) {
  SfxState& state = sfxState();
  if (state.silentMode == 1) return;
  state.silentMode = isDecimalDigit(value[0]) ? value[0] - '0' : 2;
}

void applyOverwrite(const char* value) {
  SfxState& state = sfxState();
  switch (value[0]) {
    case '0':
      state.overwriteAll = false;
      state.skipExisting = false;
      break;
    case 0:  // no value
    case '1':
      state.overwriteAll = true;
      state.skipExisting = false;
      break;
    case '2':
      state.overwriteAll = false;
      state.skipExisting = true;
      break;
    default:
      break;
  }
}

// TempMode in the TempFolder pass: the first free "JoxSFX<n>" below TEMP
// becomes the destination; an optional question may decline it.
void applyTempFolder(HWND window, const char* value, const char* field0, const char* field1) {
  SfxState& state = sfxState();
  char temp[kSfxPathSize];
  DWORD n = GetTempPathA(kSfxPathSize, temp);
  if (n == 0 || n >= DWORD(kSfxPathSize)) temp[0] = 0;
  addEndSeparator(temp, kSfxPathSize);
  char folder[kFormatCapacity];
  for (uint32_t i = 0;; ++i) {
    formatText(folder, "%s%s%u", temp, "JoxSFX", i);
    if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) break;
    if (i == 0xFFFFFFFFu) return;
  }
  copyTerminated(state.tempFolder, folder, kSfxPathSize);
  SetDlgItemTextA(window, kDestinationBoxId, folder);

  if (value[0] == 0 || state.cmdlineSilent) return;
  char question[kScriptLineCapacity];
  char caption[kScriptLineCapacity];
  splitTempModeQuestion(value, field0, field1, question, caption);
  if (MessageBoxA(window, question, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
    state.tempDeclined = true;
    state.cancelState = kStopAsked;
    EndDialog(window, 1);
  }
}

// The License pass: the caption is set at each License command, but only
// the last command's block is kept, so only that one is read (after the
// walk), once.
void applyLicense(HWND window, const char* value) {
  if (value[0] != 0) SetWindowTextA(window, value);
}

void takeLicenseBlock(const char* next) {
  SfxState& state = sfxState();
  char* block = readTextBlock(next);
  release(state.licenseText);
  state.licenseText = block;
}

struct PassContext {
  HWND window;
  ScriptPass pass;
  PassBlocks blocks;
  DisplayText display;
  const char* licenseNext;  // the block of the last License command met
};

void applyCommand(PassContext& context, ScriptLine& b) {
  const ScriptCommand command = b.command;
  const HWND window = context.window;
  switch (command) {
    case ScriptCommand::Silent:
      applySilent(b.value);
      return;
    case ScriptCommand::Overwrite:
      applyOverwrite(b.value);
      return;
    default:
      break;
  }
  switch (context.pass) {
    case ScriptPass::Early:
      if (command == ScriptCommand::TempMode) {
        if (sfxState().silentMode == 0) sfxState().silentMode = 2;
        sfxState().tempMode = true;
      } else if (command == ScriptCommand::SavePath) {
        sfxState().savePathEnabled = true;
      }
      break;
    case ScriptPass::Dialog:
      if (command == ScriptCommand::Text) {
        if (b.hasValue) {
          appendDisplayText(context.display, b.value);
        } else if (char* block = readPassBlock(context.blocks, b)) {
          appendDisplayText(context.display, block);
          release(block);
        }
      } else if (command == ScriptCommand::Title) {
        SetWindowTextA(window, b.value);
      } else if (command == ScriptCommand::Path) {
        applyPath(window, b.value);
      }
      break;
    case ScriptPass::License:
      if (command == ScriptCommand::License) {
        applyLicense(window, b.value);
        context.licenseNext = b.next;
      }
      break;
    case ScriptPass::TempFolder:
      if (command == ScriptCommand::TempMode) applyTempFolder(window, b.value, b.fields[0], b.fields[1]);
      break;
    case ScriptPass::Presetup:
      if (command == ScriptCommand::Presetup) runProgram(b.value, true);
      break;
    case ScriptPass::Delete:
      if (command == ScriptCommand::Delete) deleteMatching(b.value);
      break;
    case ScriptPass::Shortcuts:
      if (command == ScriptCommand::Shortcut) {
        const char* fields[kScriptFieldCount];
        for (int i = 0; i < kScriptFieldCount; ++i) fields[i] = b.fields[i];
        makeShortcut(fields);
      }
      break;
    case ScriptPass::Setup:
      if (command == ScriptCommand::Setup) runProgram(b.value, false);
      break;
  }
}

void applyLine(ScriptLine& line, void* context) {
  applyCommand(*static_cast<PassContext*>(context), line);
}

}  // namespace

const char* readScriptLine(const char* position, char* name, char* value, int capacity,
                           bool& truncated, bool& hasValue) {
  return readScriptLine(position, name, value, capacity, truncated, hasValue, expandVariables);
}

void loadSavedPath(char* path) {
  if (!sfxState().savePathEnabled) return;
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedPathKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  char valueName[kSfxPathSize];
  savedPathValueName(path, valueName);
  char saved[kSfxPathSize + 1];
  DWORD size = kSfxPathSize;
  DWORD type = 0;
  if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(saved), &size) ==
          ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    saved[size < DWORD(kSfxPathSize) ? size : kSfxPathSize] = 0;
    copyTerminated(path, saved, kSfxPathSize);
  }
  RegCloseKey(key);
}

void storeSavedPath(const char* destination) {
  SfxState& state = sfxState();
  if (!state.savePathEnabled || state.scriptPath[0] == 0) return;
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedPathKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  char valueName[kSfxPathSize];
  savedPathValueName(state.scriptPath, valueName);
  RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(destination),
                 DWORD(textLength(destination) + 1));
  RegCloseKey(key);
}

void runScriptPass(HWND window, const char* text, ScriptPass pass) {
  if (!text) return;
  const char* display = sfxState().displayText;
  size_t displayLength = display ? std::strlen(display) : 0;
  // An earlier block's size is not known: the first append regrows it.
  PassContext context = {window, pass, PassBlocks{}, DisplayText{displayLength, 0}, nullptr};
  walkScript(text, expandVariables, applyLine, &context);
  if (context.licenseNext) takeLicenseBlock(context.licenseNext);
}
