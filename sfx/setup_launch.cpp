#include "sfx/setup_launch.h"

#include "platform/encoding.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "sfx/sfx_state.h"
#include "sfx/win.h"

namespace {

bool exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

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
  bool found = exists(program);
  if (found) {
    DWORD n = GetFullPathNameA(program, kSfxPathSize, fullPath, nullptr);
    if (n > 0 && n < DWORD(kSfxPathSize)) program = fullPath;
  } else if (wait) {
    char withExe[kSfxPathSize + 8];
    copyTerminated(withExe, split.program, kSfxPathSize);
    appendText(withExe, ".exe");
    if (!exists(withExe)) return;
  }
  info.lpFile = program;

  if (!shellExecute(info)) {
    // Once more as written, and with the shell's own error message allowed.
    info.fMask &= ~SEE_MASK_FLAG_NO_UI;
    info.lpFile = command;
    if (!shellExecute(info)) return;
  }

  if (info.hProcess) {
    if (state.tempMode || wait) {
      HWND window = state.startWindow;
      bool hidden = window && IsWindowVisible(window);
      if (hidden) ShowWindow(window, SW_HIDE);
      WaitForInputIdle(info.hProcess, 2000);
      waitForProcess(info.hProcess);
      if (hidden) ShowWindow(window, SW_SHOWNORMAL);
    }
    CloseHandle(info.hProcess);
  }

  // A document opened by another program: give it time to take the file.
  if (unsigned pause = documentPauseMs(split.program, state.tempMode, wait)) Sleep(pause);
}

void waitForProcess(HANDLE process) {
  while (WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
}

bool createShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* iconFile) {
  OleInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    OleUninitialize();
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

  bool saved = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    WCHAR wideName[MAX_PATH + 1];
    int n = MultiByteToWideChar(CP_ACP, 0, linkFile, -1, wideName, MAX_PATH);
    if (n > 0) {
      wideName[n < MAX_PATH ? n : MAX_PATH] = 0;
      saved = SUCCEEDED(file->Save(wideName, TRUE));
    }
    file->Release();
  }
  link->Release();
  OleUninitialize();
  return saved;
}

void specialFolderPath(int kind, char* path) {
  path[0] = 0;
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return;
  LPITEMIDLIST items = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, kind, &items)) && items) {
    char buffer[MAX_PATH * 2];
    if (SHGetPathFromIDListA(items, buffer)) copyTerminated(path, buffer, kSfxPathSize);
    allocator->Free(items);
  }
  allocator->Release();
}

bool isTempFolderName(const char* folder) {
  return compareNoCaseN(pointToName(folder), "JoxSFX", 6) == 0;
}

void removeTempFolder() {
  SfxState& state = sfxState();
  char current[kSfxPathSize];
  DWORD n = GetCurrentDirectoryA(kSfxPathSize, current);
  if (n == 0 || n >= DWORD(kSfxPathSize)) return;
  if (state.tempDeclined) return;
  if (!isTempFolderName(current)) return;
  // Only the folder this run chose below TEMP: a current folder that merely
  // carries the prefix (the installer started from such a folder and
  // cancelled before installing) is the user's own.
  char chosen[kSfxPathSize];
  DWORD m = state.tempFolder[0] ? GetFullPathNameA(state.tempFolder, kSfxPathSize, chosen, nullptr)
                                : 0;
  if (m == 0 || m >= DWORD(kSfxPathSize) || compareNoCase(chosen, current) != 0) return;
  if (!SetCurrentDirectoryA("..")) return;

  char source[kSfxPathSize + 1];
  copyTerminated(source, current, kSfxPathSize);
  source[textLength(source) + 1] = 0;
  SHFILEOPSTRUCTA operation = {};
  operation.hwnd = nullptr;
  operation.wFunc = FO_DELETE;
  operation.pFrom = source;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  SHFileOperationA(&operation);
}
