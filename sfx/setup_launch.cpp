#include "sfx/setup_launch.h"

#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "sfx/sfx_state.h"
#include "sfx/win.h"

namespace {

bool shellExecute(SHELLEXECUTEINFOA& info) { return ShellExecuteExA(&info) != FALSE; }

}  // namespace

void runProgram(char* command, bool wait) {
  if (textLength(command) >= kProgramCommandLimit) return;
  SfxState& state = sfxState();

  char movedParams[kSfxPathSize];
  ProgramCommand split = splitProgramCommand(command, movedParams);
  const char* params = split.params;
  if (state.setupParams[0] != 0) params = state.setupParams;

  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT |
               SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = programVerb(split.program);
  info.lpParameters = params;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;

  char fullPath[kSfxPathSize];
  const char* program = split.program;
  bool found = fileExists(program);
  if (found) {
    // The name as it was when the system cannot make it absolute.
    fullPathName(program, fullPath);
    program = fullPath;
  } else if (wait) {
    char withExe[kSfxPathSize + 8];
    copyTerminated(withExe, split.program, kSfxPathSize);
    appendText(withExe, ".exe");
    if (!fileExists(withExe)) return;
  }
  info.lpFile = program;

  if (!shellExecute(info)) {
    // Once more as written, and with the shell's own error message allowed.
    info.fMask &= ~SEE_MASK_FLAG_NO_UI;
    info.lpFile = command;
    if (!shellExecute(info)) return;
  }

  win::UniqueHandle process(info.hProcess);
  if (process && (state.tempMode || wait)) {
    HWND window = state.startWindow;
    bool hidden = window && IsWindowVisible(window);
    if (hidden) ShowWindow(window, SW_HIDE);
    WaitForInputIdle(process.get(), 2000);
    waitForProcess(process.get());
    if (hidden) ShowWindow(window, SW_SHOWNORMAL);
  }
  process.reset();

  // A document opened by another program: give it time to take the file.
  if (unsigned pause = documentPauseMs(split.program, state.tempMode, wait)) Sleep(pause);
}

void waitForProcess(HANDLE process) {
  while (WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
}

namespace {

// OLE for the life of the holder.
struct OleScope {
  OleScope() { OleInitialize(nullptr); }
  ~OleScope() { OleUninitialize(); }
  OleScope(const OleScope&) = delete;
  OleScope& operator=(const OleScope&) = delete;
};

// The link object's part of createShortcut; its references go before OLE does.
bool saveShortcut(const char* target, const char* linkFile, const char* description,
                  const char* arguments, const char* iconFile) {
  win::ComPtr<IShellLinkA> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              link.outVoid())) ||
      !link) {
    link.take();  // a failed call hands over nothing
    return false;
  }
  link->SetPath(target);
  link->SetDescription(description);
  if (iconFile) link->SetIconLocation(iconFile, 0);
  if (arguments) link->SetArguments(arguments);
  char folder[kSfxPathSize];
  copyTerminated(folder, target, kSfxPathSize);
  *pointToName(folder) = 0;
  cutToFolder(folder);
  if (folder[0] != 0) link->SetWorkingDirectory(folder);

  win::ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.outVoid())) || !file) {
    file.take();  // a failed call hands over nothing
    return false;
  }
  char16_t wideName[MAX_PATH];
  if (!ansiToWide(linkFile, wideName, MAX_PATH)) return false;
  return SUCCEEDED(file->Save(win::wide(wideName), TRUE));
}

}  // namespace

bool createShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* iconFile) {
  OleScope ole;
  return saveShortcut(target, linkFile, description, arguments, iconFile);
}

void specialFolderPath(int kind, char* path) {
  path[0] = 0;
  win::ItemList items;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, kind, items.out()))) {
    items.take();  // a failed call hands over nothing
    return;
  }
  char buffer[MAX_PATH * 2];
  if (items && SHGetPathFromIDListA(items.get(), buffer)) copyTerminated(path, buffer, kSfxPathSize);
}

bool isTempFolderName(const char* folder) {
  return compareNoCaseN(pointToName(folder), "JoxSFX", 6) == 0;
}

void removeTempFolder() {
  SfxState& state = sfxState();
  char current[kSfxPathSize];
  if (!getCurrentDir(current, kSfxPathSize)) return;
  if (state.tempDeclined) return;
  if (!isTempFolderName(current)) return;
  // Only the folder this run chose below TEMP: a current folder that merely
  // carries the prefix (the installer started from such a folder and
  // cancelled before installing) is the user's own.
  if (state.tempFolder[0] == 0) return;
  char chosen[kSfxPathSize];
  fullPathName(state.tempFolder, chosen);
  if (compareNoCase(chosen, current) != 0) return;
  if (!setCurrentDir("..")) return;
  removeTree(current);
}
