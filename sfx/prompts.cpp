/*
 * Asks the user questions in modal dialogs. A run function passes its argument through
 * DialogBoxParamA, the dialog procedure picks it up at WM_INITDIALOG, and EndDialog carries the
 * answer back as a number. Text answers travel separately: the password into SfxState, rename and
 * volume names into the caller's own buffer through a file-level pointer. Those pointers, the
 * licence pass and the replace icon are single slots, so two dialogs of the same kind must not be
 * open at once. The pickers, completion and number formatting are helpers that stand on their own.
 */
#include "sfx/prompts.h"

#include "sfx/prompts_internal.h"

#include <cderr.h>
#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "platform/memory.h"
#include "platform/message_ids.h"
#include "platform/path.h"
#include "platform/services.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "resources/resource_ids.h"
#include "sfx/catalog.h"
#include "sfx/html_viewer.h"
#include "sfx/sfx_state.h"

namespace {

// Control ids of the templates.
enum : int {
  kPasswordEdit = QSFX_PASSWORD_EDIT,
  kPasswordName = QSFX_PASSWORD_NAME,

  kReplaceName = QSFX_REPLACE_NAME,
  kReplaceOldIcon = QSFX_REPLACE_OLD_ICON,
  kReplaceNewIcon = QSFX_REPLACE_NEW_ICON,
  kReplaceOldSize = QSFX_REPLACE_OLD_SIZE,
  kReplaceNewSize = QSFX_REPLACE_NEW_SIZE,
  kReplaceOldTime = QSFX_REPLACE_OLD_TIME,
  kReplaceNewTime = QSFX_REPLACE_NEW_TIME,
  kReplaceYes = QSFX_REPLACE_YES,
  kReplaceNo = QSFX_REPLACE_NO,
  kReplaceRenameButton = QSFX_REPLACE_RENAME,
  kReplaceAll = QSFX_REPLACE_ALL,
  kReplaceNone = QSFX_REPLACE_NONE,
  kReplaceCancelButton = QSFX_REPLACE_CANCEL,

  kRenameOld = QSFX_RENAME_OLD,
  kRenameNew = QSFX_RENAME_NEW,

  kVolumeName = QSFX_VOLUME_NAME,
  kVolumeBrowse = QSFX_VOLUME_BROWSE,

  kLicenseText = QSFX_LICENSE_TEXT,
  kLicensePicture = QSFX_LICENSE_PICTURE,
};

// Only this many bytes of a new name are taken (WM_GETTEXT limit 80).
constexpr int kRenameLimit = 80;

// A null name gives the module of the running executable, which is where the run functions look
// for their dialog templates.
HINSTANCE moduleInstance() { return GetModuleHandleA(nullptr); }

// The name buffer a dialog works on; its procedure gets it at WM_INITDIALOG.
char* gRenameBuffer = nullptr;
// Borrowed from the caller of the dialog and not cleared afterwards, so it may be used only while
// that dialog runs.
char* gVolumeBuffer = nullptr;
// Null means that initLicense runs no pass and works with the licenseText already in the state.
LicensePassFn gLicensePass = nullptr;
// The existing file's icon, which both icon controls of the replace dialog
// show while it is open.
win::Icon gReplaceIcon;

}  // namespace

// Only OK writes typedPassword; after Cancel it keeps what it held before, so the caller has to go
// by the result and not by the buffer.
INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  catalogDialogHook(dialog, message, wParam, lParam, "GETPASSWORD1");
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, kPasswordName, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        SfxState& state = sfxState();
        GetDlgItemTextA(dialog, kPasswordEdit, state.typedPassword, kSfxPasswordSize);
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

namespace {

// "modified on", date and time without seconds of a system time.
void formatModified(const SYSTEMTIME& time, char* output) {
  char date[50], clock[50];
  // Emptied first, because a failed format call need not write anything and wsprintfA reads both
  // strings.
  date[0] = clock[0] = 0;
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof clock);
  wsprintfA(output, "%s %s %s", services().stringById(kMsgModifiedOn), date, clock);
}

// The 20 bytes of number match what formatGroupedNumber may write. The largest value,
// 4,294,967,295, takes 13 characters and the terminator when the separator is one byte.
void showSize(HWND dialog, int control, uint32_t size) {
  char number[20];
  formatGroupedNumber(size, number);
  char text[kFormatCapacity];
  wsprintfA(text, "%s %s", number, services().stringById(kMsgBytes));
  SetDlgItemTextA(dialog, control, text);
}

// Fills the dialog from two sources: the old side from the file on disk, the new side from
// SfxState. If the existing file is not found, only its name and the icon, if any, are set, and
// the other controls keep their template texts.
void initReplace(HWND dialog, const char* existingName) {
  static char name[kPathCapacity];
  copyTerminated(name, existingName, sizeof name);
  slashesToBackslashes(name);
  SetDlgItemTextA(dialog, kReplaceName, name);

  SHFILEINFOA info;
  fillBytes(&info, 0, sizeof info);
  // SHGetFileInfoA hands over an icon that the caller has to destroy. gReplaceIcon owns it,
  // because STM_SETICON only lends it to the control and it must outlive the dialog's painting.
  gReplaceIcon.reset(SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_ICON) ? info.hIcon : nullptr);
  HICON icon = gReplaceIcon.get();
  SendDlgItemMessageA(dialog, kReplaceOldIcon, STM_SETICON, WPARAM(icon), 0);

  WIN32_FIND_DATAA found;
  // The search handle is a temporary that ends with this condition; the data needed later has
  // already been copied into found.
  if (!win::FindHandle(FindFirstFileA(name, &found))) return;

  char text[kFormatCapacity];
  FILETIME local;
  SYSTEMTIME time;
  // The disk's time is UTC and needs the step to local time, unlike the archived time further
  // down.
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &time)) {
    formatModified(time, text);
    SetDlgItemTextA(dialog, kReplaceOldTime, text);
  }
  bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A folder has no size to show, so its size control keeps the template text.
  if (!folder) showSize(dialog, kReplaceOldSize, found.nFileSizeLow);

  SendDlgItemMessageA(dialog, kReplaceNewIcon, STM_SETICON, WPARAM(icon), 0);

  // The archived time is a DOS date and time, already local.
  const SfxState& state = sfxState();
  FILETIME archived;
  // The high word is the DOS date and the low word the DOS time. A low word of 0x6000, for
  // example, has 12 in its top five bits and zero minutes, so it shows as 12:00.
  if (DosDateTimeToFileTime(WORD(state.newFileTime >> 16), WORD(state.newFileTime & 0xFFFF),
                            &archived) &&
      FileTimeToSystemTime(&archived, &time)) {
    formatModified(time, text);
    SetDlgItemTextA(dialog, kReplaceNewTime, text);
  }
  // A new size of 0 against an existing folder is left blank like the folder's own size. Against
  // an existing file, 0 is shown as a real size.
  if (!(folder && state.newFileSize == 0)) showSize(dialog, kReplaceNewSize, state.newFileSize);
}

}  // namespace

// Turns the button pressed into a ReplaceChoice. Esc and the title bar's close button arrive as
// IDCANCEL and count as ReplaceCancel, so neither can be taken for a "no" to this one file.
INT_PTR CALLBACK replaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  catalogDialogHook(dialog, message, wParam, lParam, "REPLACEFILEDLG");
  switch (message) {
    case WM_INITDIALOG:
      initReplace(dialog, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND: {
      int result;
      switch (LOWORD(wParam)) {
        case kReplaceYes: result = ReplaceYes; break;
        case kReplaceNo: result = ReplaceNo; break;
        case kReplaceAll: result = ReplaceYesToAll; break;
        case kReplaceRenameButton: result = ReplaceRename; break;
        case IDCANCEL:
        case kReplaceCancelButton: result = ReplaceCancel; break;
        case kReplaceNone: result = ReplaceNoToAll; break;
        // Other controls' notifications must leave before the icon is released, since the dialog
        // stays open and still shows it.
        default: return FALSE;
      }
      // Both icon controls show this one icon; it is destroyed once.
      gReplaceIcon.reset();
      EndDialog(dialog, result);
      return TRUE;
    }
  }
  return FALSE;
}

// Works directly on the caller's buffer, but writes to it only on OK, so after Cancel the old name
// is still there.
INT_PTR CALLBACK renameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  catalogDialogHook(dialog, message, wParam, lParam, "RENAMEDLG");
  switch (message) {
    case WM_INITDIALOG:
      gRenameBuffer = reinterpret_cast<char*>(lParam);
      SetDlgItemTextA(dialog, kRenameOld, gRenameBuffer);
      // The new name starts as a copy of the old one, so OK without any typing returns the same
      // name.
      SetDlgItemTextA(dialog, kRenameNew, gRenameBuffer);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // The limit counts the terminator: of a 90-byte name the first 79 bytes are taken.
        SendDlgItemMessageA(dialog, kRenameNew, WM_GETTEXT, kRenameLimit, LPARAM(gRenameBuffer));
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// OK reads the edit field into the caller's buffer, but Browse writes to that buffer too, before
// the dialog has ended. After a Browse followed by Cancel it may therefore differ from what the
// caller passed in, and its content counts only when the result is 1.
INT_PTR CALLBACK nextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  catalogDialogHook(dialog, message, wParam, lParam, "ASKNEXTVOL");
  switch (message) {
    case WM_INITDIALOG:
      gVolumeBuffer = reinterpret_cast<char*>(lParam);
      SetDlgItemTextA(dialog, kVolumeName, gVolumeBuffer);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          GetDlgItemTextA(dialog, kVolumeName, gVolumeBuffer, kPathCapacity);
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case kVolumeBrowse: {
          // The volume's own name is offered as the first filter.
          char filter[kPathCapacity];
          copyTerminated(filter, pointToName(gVolumeBuffer), sizeof filter);
          if (browseForFile(dialog, services().stringById(kMsgNextVolume), gVolumeBuffer, false, filter))
            SetDlgItemTextA(dialog, kVolumeName, gVolumeBuffer);
          return TRUE;
        }
      }
      break;
  }
  return FALSE;
}

namespace {

// Order matters here: the pass has to run before licenseText is tested, because the pass is what
// fills it, and it needs the dialog to exist already so that it can set the caption.
void initLicense(HWND dialog) {
  SfxState& state = sfxState();
  // The control only borrows the bitmap; state.appBitmap goes on owning it and must live as long
  // as the dialog.
  if (state.appBitmap)
    SendDlgItemMessageA(dialog, kLicensePicture, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(state.appBitmap.get()));
  if (state.appIcon) SendMessageA(dialog, WM_SETICON, ICON_BIG, LPARAM(state.appIcon));
  // Rich-edit messages: a plain edit control ignores them, and then shows
  // its read-only background anyway.
  SendDlgItemMessageA(dialog, kLicenseText, EM_EXLIMITTEXT, 0, 65536);
  SendDlgItemMessageA(dialog, kLicenseText, EM_SETBKGNDCOLOR, 0, LPARAM(GetSysColor(COLOR_BTNFACE)));

  if (gLicensePass) gLicensePass(dialog);

  if (!state.licenseText) {
    // Without a License command there is nothing to accept.
    EndDialog(dialog, 1);
    return;
  }
  showViewerText(state.licenseViewer.get(), moduleInstance(), GetDlgItem(dialog, kLicenseText),
                 state.licenseText.get());
  // With the text released, a later licence dialog finds licenseText empty unless its own pass
  // fills it again.
  state.licenseText.reset();
}

}  // namespace

INT_PTR CALLBACK licenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  catalogDialogHook(dialog, message, wParam, lParam, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG:
      // This may already have called EndDialog. Windows then closes the dialog without showing it,
      // and runLicenseDialog still returns 1.
      initLicense(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

namespace {
using AutoCompleteFn = HRESULT(WINAPI*)(HWND, DWORD);
}  // namespace

void setLicensePass(LicensePassFn licensePass) { gLicensePass = licensePass; }

// DialogBoxParamA gives 0 or -1 when it cannot create the dialog, so comparing with 1 makes a
// failure look like Cancel.
int runPasswordDialog(HWND owner, const char* name) {
  INT_PTR result = DialogBoxParamA(moduleInstance(), "GETPASSWORD1", owner, passwordDialogProc,
                                   reinterpret_cast<LPARAM>(name));
  return result == 1 ? 1 : 0;
}

int runReplaceDialog(const char* existingName) {
  INT_PTR result = DialogBoxParamA(moduleInstance(), "REPLACEFILEDLG", sfxState().startWindow,
                                   replaceDialogProc, reinterpret_cast<LPARAM>(existingName));
  // The range test relies on ReplaceChoice running without gaps from ReplaceYes to ReplaceNoToAll.
  // Both failure values of DialogBoxParamA, 0 and -1, lie outside it and become -1.
  return result >= ReplaceYes && result <= ReplaceNoToAll ? int(result) : -1;
}

int runRenameDialog(char* name) {
  INT_PTR result = DialogBoxParamA(moduleInstance(), "RENAMEDLG", sfxState().startWindow,
                                   renameDialogProc, reinterpret_cast<LPARAM>(name));
  return result == 1 ? 1 : 0;
}

int runNextVolumeDialog(char* name) {
  INT_PTR result = DialogBoxParamA(moduleInstance(), "ASKNEXTVOL", sfxState().startWindow,
                                   nextVolumeDialogProc, reinterpret_cast<LPARAM>(name));
  return result == 1 ? 1 : 0;
}

// DialogBoxParamA returns only after the dialog has ended, so the pass is set for just that time
// and cannot be called later by accident. A dialog that fails to open counts as declined.
int runLicenseDialog(LicensePassFn licensePass) {
  gLicensePass = licensePass;
  INT_PTR result = DialogBoxParamA(moduleInstance(), "LICENSEDLG", nullptr, licenseDialogProc, 0);
  gLicensePass = nullptr;
  return result == 1 ? 1 : 0;
}

// Leaves path untouched on Cancel and when the chosen item has no file-system path, because the
// result goes through chosen first.
bool browseForFolder(HWND owner, const char* title, char* path) {
  char display[MAX_PATH];
  BROWSEINFOA info;
  fillBytes(&info, 0, sizeof info);
  info.hwndOwner = owner;
  // The shell writes the item's display name here without asking for a size; it expects MAX_PATH
  // bytes.
  info.pszDisplayName = display;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  // The shell allocates the item list and leaves freeing it to the caller, so list takes ownership
  // at once.
  win::ItemList list(SHBrowseForFolderA(&info));
  if (!list) return false;
  char chosen[kPathCapacity];
  bool ok = SHGetPathFromIDListA(list.get(), chosen) != FALSE;
  if (ok) copyTerminated(path, chosen, kPathCapacity);
  return ok;
}

// Builds the filter list and runs the dialog on the caller's buffer. For a filterName of
// "data.r01" the list is "data.r01", "data.r01", the all-files text, "*" and an empty string.
bool browseForFile(HWND owner, const char* title, char* fileName, bool save,
                   const char* filterName) {
  // Pairs of description and pattern, each zero-terminated, then an empty one.
  char filters[2 * kPathCapacity + 512];
  int length = 0;
  auto add = [&](const char* text) {
    int n = textLength(text);
    // Clips the text so that two bytes remain, one for its own terminator and one for the empty
    // string that closes the list.
    if (length + n + 2 > int(sizeof filters)) n = int(sizeof filters) - length - 2;
    if (n < 0) n = 0;
    copyBytes(filters + length, text, size_t(n));
    length += n;
    filters[length++] = 0;
  };
  if (filterName && *filterName) {
    add(filterName);
    add(filterName);
  }
  add(services().stringById(kMsgAllFiles));
  add("*");
  filters[length] = 0;

  char folder[kPathCapacity];
  folder[0] = 0;
  OPENFILENAMEA dialog;
  fillBytes(&dialog, 0, sizeof dialog);
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // the 76-byte form
  dialog.hwndOwner = owner;
  dialog.hInstance = moduleInstance();
  dialog.lpstrFilter = filters;
  dialog.lpstrFile = fileName;
  dialog.nMaxFile = kPathCapacity;
  dialog.lpstrTitle = title;
  // pointToName gives back the same pointer when the name has no folder part. Only then is the
  // current directory set as the starting folder; otherwise the name itself says where to start.
  if (pointToName(fileName) == fileName && getCurrentDir(folder, sizeof folder))
    dialog.lpstrInitialDir = folder;
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;

  for (int attempt = 0; attempt < 2; ++attempt) {
    BOOL chosen = save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
    if (chosen) return true;
    // A plain Cancel sets no extended error, so it leaves the loop on the first attempt. Only an
    // unusable name gets the second one.
    if (attempt > 0 || CommDlgExtendedError() != FNERR_INVALIDFILENAME) break;
    // The initial name was unusable: once more without it.
    fileName[0] = 0;
  }
  return false;
}

void attachAutoComplete(HWND window) {
  // The lookup happens once, and its failure is remembered too: if shlwapi.dll is loaded only
  // after the first lookup, later calls still do nothing.
  static bool looked = false;
  static AutoCompleteFn autoComplete = nullptr;
  if (services().ntMajorVersion() < 5) return;
  if (!looked) {
    looked = true;
    // Only a shlwapi.dll that is already loaded is used; it is not loaded
    // for this.
    if (HMODULE shlwapi = GetModuleHandleA("shlwapi.dll"))
      autoComplete = reinterpret_cast<AutoCompleteFn>(
          reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
  }
  if (!autoComplete || !window) return;
  // SHAutoComplete needs the edit control itself. A window of another class, such as a combo box,
  // is replaced by its first EDIT child; without one nothing is attached.
  char className[16];
  if (!GetClassNameA(window, className, sizeof className) || lstrcmpiA(className, "EDIT") != 0)
    window = FindWindowExA(window, nullptr, "EDIT", nullptr);
  if (window) autoComplete(window, SHACF_FILESYS_ONLY);
}

// Falls back to the bare digits when the system call fails or gives an empty string. With "," as
// separator, 1234567 becomes "1,234,567".
void formatGroupedNumber(uint32_t value, char* output) {
  // The separator is read once per process, so a change of the user's settings during the run is
  // not picked up.
  static bool haveSeparator = false;
  static char separator[2];
  if (!haveSeparator) {
    char locale[8];
    // If the locale call fails the separator stays empty, and the digits are then written without
    // grouping.
    locale[0] = 0;
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, locale, sizeof locale);
    separator[0] = locale[0];
    separator[1] = 0;
    haveSeparator = true;
  }
  char digits[16];
  wsprintfA(digits, "%u", value);
  NUMBERFMTA format;
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = separator;
  format.NegativeOrder = 0;
  // Some systems format zero without leading zero as nothing at all.
  if (!GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, output, 20) || !output[0])
    copyTerminated(output, digits, 20);
}
