/*
 * Starts a second, elevated copy of the program and hands it the current settings. They travel as
 * command line switches, except for the password: it goes into a temporary file, and only the
 * file's name, marked with "@", stands in the -p switch. The new copy must parse its command line
 * first and then call takeHandedOverPassword, which swaps the name for the file's content and
 * deletes the file. Until then the starting process remembers the path in gHandoverPath, so that
 * discardPasswordHandover can remove the file if the start fails.
 */
#include "sfx/elevation.h"

#include "crypto/wipe.h"
#include "platform/path.h"
#include "platform/random.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "sfx/cmdline.h"
#include "sfx/sfx_state.h"
#include "sfx/win.h"

namespace {

// isPasswordHandoverWord counts on these being eight letters; its offsets must change along with
// the prefix.
constexpr char kHandoverPrefix[] = "JoxSFXpw";
// The handover file this process wrote (full path), empty when none.
char gHandoverPath[kSfxPathSize];

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The temporary folder, ending in a separator, with room for the name.
bool handoverFolder(char* folder) {
  // The 24 bytes held back cover a separator, the 20 bytes of the name (8 + 8 + 4) and the
  // terminator.
  if (!getTempDir(folder, kSfxPathSize - 24)) return false;
  return addEndSeparator(folder, kSfxPathSize);
}

// A security descriptor whose protected DACL grants access to the current
// user's account only.
struct OwnerOnlyDescriptor {
  // After make() the descriptor points into acl, so the object must stay in place, uncopied, until
  // the file has been created.
  SECURITY_DESCRIPTOR descriptor;
  alignas(DWORD) BYTE tokenUser[256];
  alignas(DWORD) BYTE acl[256];

  bool make() {
    win::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return false;
    DWORD length = 0;
    if (!GetTokenInformation(token.get(), TokenUser, tokenUser, sizeof tokenUser, &length))
      return false;
    PSID user = reinterpret_cast<TOKEN_USER*>(tokenUser)->User.Sid;
    ACL* list = reinterpret_cast<ACL*>(acl);
    // SE_DACL_PROTECTED keeps entries inherited from the temporary folder out of the list, which
    // would otherwise let other accounts in.
    return InitializeAcl(list, sizeof acl, ACL_REVISION) &&
           AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, user) &&
           InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) &&
           SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }
};

// Reads the handover file through one handle that is also the one deleting
// it, so the name cannot be swapped for another file in between; links and
// anything but a small plain file are refused.
bool deleteThroughHandle(HANDLE file) {
  // Looked up at run time: older systems lack the call.
  using SetInformation = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto setInformation = kernel ? reinterpret_cast<SetInformation>(reinterpret_cast<void*>(
                                     GetProcAddress(kernel, "SetFileInformationByHandle")))
                               : nullptr;
  if (!setInformation) return false;
  // This only marks the file; it disappears when the handle is closed.
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return setInformation(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

bool readHandoverFile(const char* path, char* password) {
  // Share mode 0 keeps others from opening the file meanwhile, and DELETE access is what
  // deleteThroughHandle needs. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its
  // target, so the attribute check below can see it.
  win::UniqueHandle file(CreateFileA(path, GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return false;
  bool ok = false;
  bool deleted = false;
  BY_HANDLE_FILE_INFORMATION info;
  // The size must stay below kSfxPasswordSize to leave room for the terminator; a link count other
  // than 1 means the file has a second name elsewhere.
  if (GetFileInformationByHandle(file.get(), &info) && info.nNumberOfLinks == 1 &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      info.nFileSizeHigh == 0 && info.nFileSizeLow < DWORD(kSfxPasswordSize)) {
    DWORD done = 0;
    if (ReadFile(file.get(), password, info.nFileSizeLow, &done, nullptr) &&
        done == info.nFileSizeLow) {
      password[done] = 0;
      ok = true;
    }
    deleted = deleteThroughHandle(file.get());
  }
  // Must come before the deletion by name, which would fail while this unshared handle is open.
  file.reset();
  // Systems before the handle call: by name, the file having just been
  // checked through the handle.
  if (ok && !deleted) DeleteFileA(path);
  return ok;
}

}  // namespace

// Each value is quoted together with its switch, so blanks in it survive readCommandWord.
// Destination C:\Out with the rest empty gives: -el -s2 "-dC:\Out" "-p" "-sp". params must have
// room for all the parts.
void buildElevationParameters(const char* destination, const char* passwordWord,
                              const char* setupParams, int cmdlineOverwrite, const char* logPath,
                              char* params) {
  copyText(params, "-el -s2 \"-d");
  appendText(params, destination);
  appendText(params, "\" \"-p");
  appendText(params, passwordWord);
  appendText(params, "\" \"-sp");
  appendText(params, setupParams);
  appendText(params, "\"");
  if (cmdlineOverwrite == kOverwriteReplace) appendText(params, " -o+");
  if (cmdlineOverwrite == kOverwriteSkip) appendText(params, " -o-");
  if (logPath[0] != 0) {
    appendText(params, " \"-log=");
    appendText(params, logPath);
    appendText(params, "\"");
  }
}

// Accepts exactly "@", the prefix, eight hex digits and ".tmp". No path separator can pass, so the
// name stays inside the temporary folder. A short text stops at its terminator, which is no hex
// digit.
bool isPasswordHandoverWord(const char* text) {
  if (text[0] != '@' || compareTextN(text + 1, kHandoverPrefix, 8) != 0) return false;
  const char* digits = text + 9;
  for (int i = 0; i < 8; ++i)
    if (!isHexDigit(digits[i])) return false;
  return compareText(digits + 8, ".tmp") == 0;
}

// On success word holds "@" and the bare file name, 22 bytes with the terminator, and the file
// stays on disk for the new copy. On failure word is empty and no path is remembered.
bool writePasswordHandover(const char* password, char* word) {
  word[0] = 0;
  char folder[kSfxPathSize];
  if (!handoverFolder(folder)) return false;
  OwnerOnlyDescriptor owner;
  if (!owner.make()) return false;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &owner.descriptor, FALSE};

  for (int attempt = 0; attempt < 64; ++attempt) {
    // A name nobody can foresee: the file holds the password, and a name
    // made from the clock and the process id could be taken first.
    uint32_t draw = 0;
    if (!systemRandomBytes(&draw, sizeof draw)) return false;
    char name[32];
    formatText(name, "%s%08X.tmp", kHandoverPrefix, unsigned(draw));
    char path[kSfxPathSize];
    copyText(path, folder);
    appendText(path, name);
    // CREATE_NEW refuses an existing file, so nothing is overwritten and the descriptor surely
    // applies. Only a name already taken leads to another draw; other errors end the attempt.
    win::UniqueHandle file(CreateFileA(path, GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                       FILE_ATTRIBUTE_TEMPORARY, nullptr));
    if (!file) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    DWORD length = DWORD(textLength(password));
    DWORD done = 0;
    bool written = WriteFile(file.get(), password, length, &done, nullptr) && done == length;
    // Closed before either outcome: the handle shares nothing, so both DeleteFileA here and the
    // new copy's open would fail.
    file.reset();
    if (!written) {
      DeleteFileA(path);
      return false;
    }
    copyText(gHandoverPath, path);
    word[0] = '@';
    copyText(word + 1, name);
    return true;
  }
  return false;
}

void discardPasswordHandover() {
  if (gHandoverPath[0] == 0) return;
  DeleteFileA(gHandoverPath);
  gHandoverPath[0] = 0;
}

// Does nothing unless -el was given and the password has the form of a handover word. If the file
// cannot be read, cmdPassword ends up empty, so the file name is never tried as a password.
void takeHandedOverPassword(SfxState& state) {
  if (!state.elevatedChild || !isPasswordHandoverWord(state.cmdPassword)) return;
  char path[kSfxPathSize];
  char password[kSfxPasswordSize];
  bool ok = handoverFolder(path);
  if (ok) {
    appendText(path, state.cmdPassword + 1);
    ok = readHandoverFile(path, password);
  }
  secureWipe(state.cmdPassword, sizeof state.cmdPassword);
  if (ok) copyTerminated(state.cmdPassword, password, kSfxPasswordSize);
  secureWipe(password, sizeof password);
}

bool startElevatedCopy(HWND dialog, const char* destination) {
  SfxState& state = sfxState();
  char module[kSfxPathSize];
  DWORD n = GetModuleFileNameA(nullptr, module, kSfxPathSize);
  // A result equal to the buffer size means the path was cut.
  if (n == 0 || n >= DWORD(kSfxPathSize)) return false;

  char word[kSfxPasswordSize];
  word[0] = 0;
  // Without a safe channel the password stays behind; the copy asks again.
  if (state.cmdPassword[0] != 0) writePasswordHandover(state.cmdPassword, word);

  static char params[kElevationParamsCapacity];
  buildElevationParameters(destination, word, state.setupParams, state.cmdlineOverwrite,
                           state.logPath, params);

  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = dialog;
  info.lpVerb = "runas";
  info.lpFile = module;
  info.lpParameters = params;
  info.lpDirectory = ".";
  info.nShow = SW_SHOWNORMAL;
  // Also reached when the user declines the elevation prompt; no copy will collect the password
  // file then, so it is removed here.
  if (!ShellExecuteExA(&info)) {
    discardPasswordHandover();
    return false;
  }
  // A successful start may still come without a process handle. When there is one,
  // SEE_MASK_NOCLOSEPROCESS leaves closing it to the caller, and elevatedProcess takes it over.
  if (info.hProcess) {
    // Gives the copy up to ten seconds to become ready for input, and returns sooner once it is.
    WaitForInputIdle(info.hProcess, 10000);
    Sleep(500);
    state.elevatedProcess.reset(info.hProcess);
  }
  return true;
}
