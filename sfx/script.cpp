/*
 * Carries out the commands of the installation script. Each runScriptPass walks the whole text
 * once; walkScript parses a line and applyLine hands it to applyCommand, where the current pass
 * decides which commands take effect. Results go into SfxState, into the controls of the pass's
 * window, or straight to the file and program helpers. The passes depend on each other through
 * SfxState: SavePath is noted in the Early pass, and only after that can the Path command of the
 * Dialog pass load a remembered destination.
 */
#include "sfx/script.h"

#include <cstdint>
#include <cstring>

#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "resources/resource_ids.h"
#include "sfx/cmdline.h"
#include "sfx/file_actions.h"
#include "sfx/setup_launch.h"
#include "sfx/sfx_state.h"

const char kSavedPathKey[] = "Software\\Quillo SFX";

namespace {

constexpr int kDestinationBoxId = QSFX_START_DESTINATION;

// Expands %NAME% references of text into value (capacity bytes, cut to fit).
void expandVariables(const char* text, char* value, int capacity) {
  value[0] = 0;
  char expanded[kScriptLineCapacity];
  // The count includes the terminator, so a result equal to the buffer's size still fits. Zero
  // means failure, and the text is then used unexpanded.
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
  HeapBlock<char> large(static_cast<char*>(allocateOrExit(needed + 1)));
  if (ExpandEnvironmentStringsA(text, large.get(), needed + 1) != 0)
    copyTerminated(value, large.get(), capacity);
}

// Appends a Text command's text to displayText ("<br>" between texts). The
// array grows by a part of itself, not to the joined length each time: a
// script of many short Text commands must not copy the whole text for each.
void appendDisplayText(const char* text) {
  // The array's size includes the terminator. Adding "B" to "A" shrinks it from 2 to 1, then grows
  // it to 7 for "A<br>B" and its terminator.
  DynArray<char>& joined = sfxState().displayText;
  if (!joined.empty()) {
    // The joint takes the place of the terminator.
    joined.resize(joined.size - 1);
    joined.appendItems("<br>", 4);
  }
  const size_t length = std::strlen(text);
  // The array counts in int32_t, and length + 1 below would overflow at this limit.
  if (length >= size_t(INT32_MAX)) reportOutOfMemory();
  joined.appendItems(text, int32_t(length) + 1);
}

// The Program Files folder as the system records it; empty when missing.
void readProgramFilesDir(char* path) {
  path[0] = 0;
  win::RegistryKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS)
    return;
  // One byte is held back for the terminator set at the end, because a registry string need not be
  // stored with one.
  DWORD size = kSfxPathSize - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key.get(), "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(path),
                       &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    size = 0;
  path[size < DWORD(kSfxPathSize) ? size : kSfxPathSize - 1] = 0;
}

void applyPath(HWND window, const char* value) {
  SfxState& state = sfxState();
  if (state.destOverride[0] != 0) return;
  char path[kSfxPathSize];
  if (!scriptPathDestination(value, readProgramFilesDir, path)) return;

  // scriptPath has to be taken before loadSavedPath replaces path: storeSavedPath later uses the
  // script's own path as the key for the remembered destination.
  copyText(state.scriptPath, path);
  loadSavedPath(path);

  SetDlgItemTextA(window, kDestinationBoxId, path);
  HWND box = GetDlgItem(window, kDestinationBoxId);
  SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(state.scriptPath));
  // The list offers the script's path as well as the remembered one, but not the same text twice.
  if (std::strcmp(path, state.scriptPath) != 0)
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
}

// Mode 1 is final once set. Otherwise the last Silent command counts: "Silent=0" gives 0, while
// "Silent" alone or a value that does not begin with a digit gives 2.
void applySilent(const char* value) {
  SfxState& state = sfxState();
  if (state.silentMode == 1) return;
  state.silentMode = isDecimalDigit(value[0]) ? value[0] - '0' : 2;
}

void applyOverwrite(const char* value) {
  SfxState& state = sfxState();
  // -o+ and -o- answer for the whole run, as -d does for Path.
  if (state.cmdlineOverwrite != kOverwriteAsked) return;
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
    // An unknown value leaves both flags as they were.
    default:
      break;
  }
}

// TempMode in the TempFolder pass: the first free "JoxSFX<n>" below TEMP
// becomes the destination; an optional question may decline it.
void applyTempFolder(HWND window, const char* value, const char* field0, const char* field1) {
  SfxState& state = sfxState();
  char temp[kSfxPathSize];
  if (!getTempDir(temp, kSfxPathSize)) temp[0] = 0;
  addEndSeparator(temp, kSfxPathSize);
  char folder[kFormatCapacity];
  for (uint32_t i = 0;; ++i) {
    formatText(folder, "%s%s%u", temp, "JoxSFX", i);
    if (!fileExists(folder)) break;
    // Stops before i would wrap to 0, which would make the search endless.
    if (i == 0xFFFFFFFFu) return;
  }
  // Only the name is chosen here; this function does not create the folder.
  copyTerminated(state.tempFolder, folder, kSfxPathSize);
  SetDlgItemTextA(window, kDestinationBoxId, folder);

  if (value[0] == 0 || state.cmdlineSilent) return;
  char question[kScriptLineCapacity];
  char caption[kScriptLineCapacity];
  splitTempModeQuestion(value, field0, field1, question, caption);
  if (MessageBoxA(window, question, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
    // The dialog ends with 1 even though the user said no, so the refusal is carried by
    // tempDeclined and cancelState.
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

// readTextBlock returns an allocated block; licenseText takes ownership of it and drops any
// earlier one.
void takeLicenseBlock(const char* next) {
  sfxState().licenseText.reset(readTextBlock(next));
}

// Lives on the stack of runScriptPass for one walk, so which blocks have been read is tracked
// afresh in each pass.
struct PassContext {
  HWND window;
  ScriptPass pass;
  PassBlocks blocks;
  const char* licenseNext;  // the block of the last License command met
};

void applyCommand(PassContext& context, ScriptLine& b) {
  const ScriptCommand command = b.command;
  const HWND window = context.window;
  switch (command) {
    // Silent and Overwrite are handled before the pass is looked at, so they apply in each pass
    // and must bear being repeated.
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
        // TempMode brings silent mode 2 with it, unless a Silent command above it has already
        // chosen a mode.
        if (sfxState().silentMode == 0) sfxState().silentMode = 2;
        sfxState().tempMode = true;
      } else if (command == ScriptCommand::SavePath) {
        sfxState().savePathEnabled = true;
      }
      break;
    case ScriptPass::Dialog:
      if (command == ScriptCommand::Text) {
        // A Text command without a value takes the block that follows. A null block means the line
        // lies inside a block already shown, so nothing is added again.
        if (b.hasValue) {
          appendDisplayText(b.value);
        } else if (HeapBlock<char> block{readPassBlock(context.blocks, b)}) {
          appendDisplayText(block.get());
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
        // These pointers lead into the line that the walk reuses, so they hold only until this
        // visit ends.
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
  win::RegistryKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedPathKey, 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS)
    return;
  char valueName[kSfxPathSize];
  // The value name comes from the script's path, so it has to be built before path is overwritten.
  savedPathValueName(path, valueName);
  // One byte more than the query may fill, so that a value of full length can still be terminated.
  char saved[kSfxPathSize + 1];
  DWORD size = kSfxPathSize;
  DWORD type = 0;
  if (RegQueryValueExA(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(saved),
                       &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    saved[size < DWORD(kSfxPathSize) ? size : kSfxPathSize] = 0;
    copyTerminated(path, saved, kSfxPathSize);
  }
}

void storeSavedPath(const char* destination) {
  SfxState& state = sfxState();
  // scriptPath is empty when no Path command has been applied, for instance because destOverride
  // was set; there is then no key to store under.
  if (!state.savePathEnabled || state.scriptPath[0] == 0) return;
  win::RegistryKey key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedPathKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                      key.out(), nullptr) != ERROR_SUCCESS)
    return;
  char valueName[kSfxPathSize];
  savedPathValueName(state.scriptPath, valueName);
  RegSetValueExA(key.get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(destination),
                 DWORD(textLength(destination) + 1));
}

void runScriptPass(HWND window, const char* text, ScriptPass pass) {
  if (!text) return;
  PassContext context = {window, pass, PassBlocks{}, nullptr};
  walkScript(text, expandVariables, applyLine, &context);
  // Read only after the walk, when the last License command is known.
  if (context.licenseNext) takeLicenseBlock(context.licenseNext);
}
