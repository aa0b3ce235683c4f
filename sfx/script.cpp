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
// A block line is not taken when the block would grow past this length
// (room for its CR LF and the terminator stays).
constexpr int kBlockTextLimit = 65531;

enum class Command : int {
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

// Table order is the lookup order.
const char* const kCommandNames[] = {"Delete", "Text",     "Title",    "Path",
                                     "Silent", "Overwrite", "Setup",   "TempMode",
                                     "License", "Presetup", "Shortcut", "SavePath"};

Command findCommand(const char* name) {
  for (int i = 0; i < int(sizeof kCommandNames / sizeof kCommandNames[0]); ++i)
    if (compareNoCase(name, kCommandNames[i]) == 0) return Command(i);
  return Command::None;
}

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

struct PassBuffers {
  char name[kScriptLineCapacity];
  char value[kScriptLineCapacity];
  char fields[kScriptFieldCount][kScriptLineCapacity];
};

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

// Appends a Text command's text to displayText ("<br>" between texts).
void appendDisplayText(const char* text) {
  SfxState& state = sfxState();
  size_t oldLength = state.displayText ? std::strlen(state.displayText) : 0;
  size_t newLength = std::strlen(text);
  size_t joint = state.displayText ? 4 : 0;
  // Combined length plus 5: the terminator and room for the next "<br>".
  size_t size = oldLength + joint + newLength + 5;
  char* grown = static_cast<char*>(reallocate(state.displayText, size));
  if (!grown) reportOutOfMemory();
  if (joint) std::memcpy(grown + oldLength, "<br>", 4);
  std::memcpy(grown + oldLength + joint, text, newLength + 1);
  state.displayText = grown;
}

void applyPath(HWND window, const char* value) {
  SfxState& state = sfxState();
  if (state.destOverride[0] != 0) return;
  const char* folder = value[0] == '"' ? value + 1 : value;
  int folderLength = textLength(folder);
  if (folderLength >= kSfxPathSize) return;

  char path[kSfxPathSize];
  if (folder[0] == '.' && folder[1] == '\\') {
    copyTerminated(path, folder + 2, kSfxPathSize);
  } else if (folder[0] == '\\' || (folder[0] != 0 && folder[1] == ':')) {
    copyTerminated(path, folder, kSfxPathSize);
  } else {
    path[0] = 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                      KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
      DWORD size = kSfxPathSize - 1;
      DWORD type = 0;
      if (RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(path),
                           &size) != ERROR_SUCCESS ||
          (type != REG_SZ && type != REG_EXPAND_SZ))
        size = 0;
      path[size < DWORD(kSfxPathSize) ? size : kSfxPathSize - 1] = 0;
      RegCloseKey(key);
    }
    addEndSeparator(path, kSfxPathSize);
    if (textLength(path) + folderLength < kSfxPathSize - 1) appendText(path, folder);
  }
  int length = textLength(path);
  if (length > 0 && path[length - 1] == '"') path[length - 1] = 0;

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

void applyLicense(HWND window, const char* value, const char* next) {
  SfxState& state = sfxState();
  if (value[0] != 0) SetWindowTextA(window, value);
  char* block = readTextBlock(next);
  release(state.licenseText);
  state.licenseText = block;
}

void applyCommand(Command command, HWND window, ScriptPass pass, PassBuffers& b, bool hasValue,
                  const char* next) {
  switch (command) {
    case Command::Silent:
      applySilent(b.value);
      return;
    case Command::Overwrite:
      applyOverwrite(b.value);
      return;
    default:
      break;
  }
  switch (pass) {
    case ScriptPass::Early:
      if (command == Command::TempMode) {
        if (sfxState().silentMode == 0) sfxState().silentMode = 2;
        sfxState().tempMode = true;
      } else if (command == Command::SavePath) {
        sfxState().savePathEnabled = true;
      }
      break;
    case ScriptPass::Dialog:
      if (command == Command::Text) {
        if (hasValue) {
          appendDisplayText(b.value);
        } else {
          char* block = readTextBlock(next);
          appendDisplayText(block);
          release(block);
        }
      } else if (command == Command::Title) {
        SetWindowTextA(window, b.value);
      } else if (command == Command::Path) {
        applyPath(window, b.value);
      }
      break;
    case ScriptPass::License:
      if (command == Command::License) applyLicense(window, b.value, next);
      break;
    case ScriptPass::TempFolder:
      if (command == Command::TempMode) applyTempFolder(window, b.value, b.fields[0], b.fields[1]);
      break;
    case ScriptPass::Presetup:
      if (command == Command::Presetup) runProgram(b.value, true);
      break;
    case ScriptPass::Delete:
      if (command == Command::Delete) deleteMatching(b.value);
      break;
    case ScriptPass::Shortcuts:
      if (command == Command::Shortcut) {
        const char* fields[kScriptFieldCount];
        for (int i = 0; i < kScriptFieldCount; ++i) fields[i] = b.fields[i];
        makeShortcut(fields);
      }
      break;
    case ScriptPass::Setup:
      if (command == Command::Setup) runProgram(b.value, false);
      break;
  }
}

}  // namespace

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
  unescapeText(question);
  if (textLength(question) >= kTempQuestionLimit) {
    // Cut at a character boundary.
    const char* p = question;
    while (*p && charNext(p) - question < kTempQuestionLimit) p = charNext(p);
    question[p - question] = 0;
  }
}

const char* readScriptLine(const char* position, char* name, char* value, int capacity,
                           bool& truncated, bool& hasValue) {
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
      truncated = true;
      break;
    }
    ++p;
    ++consumed;
    if (c == '=' && value && valueStart < 0) {
      hasValue = true;
      valueStart = stored;
      continue;
    }
    name[stored++] = c;
  }
  name[stored] = 0;
  if (value) {
    value[0] = 0;
    if (valueStart >= 0) {
      expandVariables(name + valueStart, value, capacity);
      name[valueStart] = 0;
    }
  }
  return p;
}

const char* splitField(const char* position, char* field) {
  field[0] = 0;
  if (!position || *position == 0) return nullptr;
  const char* p = position;
  int n = 0;
  bool quoted = false;
  while (*p != 0) {
    char c = *p;
    if (c == '"') {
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

char* readTextBlock(const char* position) {
  char* block = static_cast<char*>(allocateOrExit(kTextBlockCapacity));
  block[0] = 0;
  char* line = static_cast<char*>(allocateOrExit(kScriptLineCapacity));
  int length = 0;
  bool truncated = false;
  bool hasValue = false;
  while ((position = readScriptLine(position, line, nullptr, kScriptLineCapacity, truncated,
                                    hasValue)) != nullptr) {
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    int lineLength = textLength(line);
    if (lineLength + length > kBlockTextLimit) break;
    std::memcpy(block + length, line, size_t(lineLength));
    length += lineLength;
    while (length > 0 && block[length - 1] == ' ') --length;
    if (!truncated) {
      block[length++] = '\r';
      block[length++] = '\n';
    }
    block[length] = 0;
  }
  release(line);
  return block;
}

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

void savedPathValueName(const char* path, char* name) {
  copyTerminated(name, path, kSfxPathSize);
  for (char* p = name; *p; ++p)
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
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
  PassBuffers* b = static_cast<PassBuffers*>(allocateOrExit(sizeof(PassBuffers)));
  const char* position = text;
  bool truncated = false;
  bool hasValue = false;
  for (;;) {
    const char* next =
        readScriptLine(position, b->name, b->value, kScriptLineCapacity, truncated, hasValue);
    if (!next) break;
    const char* field = b->value;
    for (int i = 0; i < kScriptFieldCount; ++i) field = splitField(field, b->fields[i]);
    Command command = findCommand(b->name);
    if (command != Command::None) applyCommand(command, window, pass, *b, hasValue, next);
    position = next;
  }
  release(b);
}
