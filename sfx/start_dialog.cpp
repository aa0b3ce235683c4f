/*
 * Drives the installer's main dialog from set-up to the closing summary. startDialogProc routes
 * the messages: initDialog fills the controls, reads the script out of the archive comment and
 * runs the passes that come before installing, while OK leads to install, which prepares the
 * destination and runs the remaining passes around startExtraction. The steps talk through
 * SfxState, where extracting, finished, fatalShown, cancelState and uiErrorCount decide what a
 * press of OK or Cancel does. The comment is read once in initDialog and only borrowed by the
 * later passes, so it has to stay in the state until they are done.
 */
#include "sfx/start_dialog.h"

#include "archive/comment.h"
#include "crypto/crc32.h"
#include "extract/options.h"
#include "extract/session.h"
#include "platform/dir.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/message_ids.h"
#include "platform/services.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "sfx/catalog.h"
#include "sfx/elevation.h"
#include "sfx/html_viewer.h"
#include "sfx/prompts.h"
#include "sfx/script.h"
#include "sfx/sfx_state.h"
#include "sfx/ui_services.h"
#include "sfx/win.h"

namespace {

// 4 * 1024 * 1024; set explicitly because a rich edit's default limit is far lower.
constexpr int kTextLimit = 4194304;

HINSTANCE moduleInstance() { return GetModuleHandleA(nullptr); }

const char* text(int id) { return services().stringById(id); }

// Replaces the template's plain edit control 103 by a rich-edit control at
// the same place; the plain one stays when the class is missing.
void installRichEdit(HWND dialog) {
  HWND old = GetDlgItem(dialog, kStartTextArea);
  if (!old) return;
  RECT rect;
  GetWindowRect(old, &rect);
  // GetWindowRect gives screen coordinates but a child window is placed in its parent's client
  // area, so the RECT is converted as two POINTs.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  // The old control gives up its id first and takes it back on failure.
  SetWindowLongPtrA(old, GWLP_ID, 0);
  HWND rich = CreateWindowExA(
      0, "RichEdit", "",
      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY | ES_AUTOVSCROLL |
          ES_MULTILINE,
      rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1, dialog,
      reinterpret_cast<HMENU>(INT_PTR(kStartTextArea)), moduleInstance(), nullptr);
  if (!rich) {
    SetWindowLongPtrA(old, GWLP_ID, kStartTextArea);
    return;
  }
  // Placing the new control right behind the old one keeps its turn in the tab order, so this has
  // to come before the old one is destroyed.
  SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOOWNERZORDER);
  DestroyWindow(old);
  // A window made by CreateWindowEx starts with the system font, not the dialog's.
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, kTextLimit);
}

void showInTextArea(HWND dialog, const char* shown) {
  showViewerText(sfxState().textViewer.get(), moduleInstance(), GetDlgItem(dialog, kStartTextArea),
                 shown);
}

// Handed to runLicenseDialog as a plain function that receives only the window, so it fetches the
// script from the state.
void runLicensePass(HWND licenseDialog) {
  runScriptPass(licenseDialog, sfxState().commentText.get(), ScriptPass::License);
}

// The order matters: the Early pass runs before the intro is chosen, the Dialog pass collects the
// text that may replace it, and the TempFolder pass waits until the license is accepted.
// startWindow is set first, since the passes work through the same state.
BOOL initDialog(HWND dialog) {
  SfxState& state = sfxState();
  state.startWindow = state.ownerWindow = dialog;
  if (state.appIcon)
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(state.appIcon));
  if (state.appBitmap)
    SendDlgItemMessageA(dialog, kStartPicture, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(state.appBitmap.get()));
  installRichEdit(dialog);

  if (state.destOverride[0] != 0) {
    SetDlgItemTextA(dialog, kStartDestinationBox, state.destOverride);
  } else {
    char current[kSfxPathSize];
    if (!getCurrentDir(current, kSfxPathSize)) current[0] = 0;
    SetDlgItemTextA(dialog, kStartDestinationBox, current);
  }
  attachAutoComplete(GetDlgItem(dialog, kStartDestinationBox));

  state.logStarted = false;
  errorReporter().reset();
  crc32Table();
  int32_t length = 0;
  state.commentText.reset(readArchiveComment(state.modulePath, length));
  state.commentLength = state.commentText && length > 0 ? length : 0;
  // From here on commentText is non-null exactly when commentLength is above zero; a block without
  // a usable length is released.
  if (state.commentLength == 0) state.commentText.reset();
  bool script = state.commentLength > 0;
  const char* comment = state.commentText.get();
  if (script) runScriptPass(dialog, comment, ScriptPass::Early);

  // The flag was cleared above, so it is set here only if something since then started the log;
  // the intro then stays out of the text area.
  if (!state.logStarted) {
    char intro[kSfxPathSize * 2];
    intro[0] = 0;
    for (int id = kMsgIntroStart; id <= kMsgIntroEnd; ++id) {
      appendTerminated(intro, " ", int(sizeof intro));
      appendTerminated(intro, text(id), int(sizeof intro));
    }
    if (state.silentMode == 0) showInTextArea(dialog, intro);
  }

  if (script) {
    runScriptPass(dialog, comment, ScriptPass::Dialog);
    if (!state.displayText.empty()) {
      if (state.silentMode == 0) showInTextArea(dialog, state.displayText.data());
      state.displayText.clear();
    }
    // Mode 1 skips the license through the short circuit. A result of 0 ends the dialog before the
    // TempFolder pass and before any automatic start.
    if (state.silentMode != 1 && runLicenseDialog(runLicensePass) == 0) {
      state.cancelState = kStopAsked;
      EndDialog(dialog, 1);
      return TRUE;
    }
    runScriptPass(dialog, comment, ScriptPass::TempFolder);
  }

  if (state.silentMode == 2) EnableWindow(GetDlgItem(dialog, kStartDestinationBox), FALSE);
  if (state.tempMode) {
    EnableWindow(GetDlgItem(dialog, kStartBrowseButton), FALSE);
    EnableWindow(GetDlgItem(dialog, kStartDestinationBox), FALSE);
  }
  // The automatic start takes the same path as a click, through startDialogProc to install, and is
  // dropped when cancelState was changed during the set-up.
  if (state.silentMode != 0 && state.cancelState == kRunning) {
    // Mode 1 installs inside the set-up, so the dialog only appears when
    // something went wrong; other modes start once it is visible.
    if (state.silentMode == 1)
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    else
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  }
  return TRUE;
}

// Creates the destination, makes it the current folder and checks that a
// file can be written there. accessDenied: the system refused access.
bool prepareDestination(const char* destination, bool& accessDenied) {
  SfxState& state = sfxState();
  accessDenied = false;
  // Failing here does not settle the result: entering the folder below does. accessDenied can
  // therefore be true although the function returns true, and the caller reads it only after a
  // false return.
  if (!createPath(destination, nullptr, false)) {
    uint32_t error = lastSystemError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_PATH_NOT_FOUND) accessDenied = true;
  }
  bool ok = setCurrentDir(destination);
  if (!ok && lastSystemError() == ErrorAccessDenied) accessDenied = true;
  // Being able to enter a folder does not prove that files can be created in it, hence the probe.
  // The name fits its buffer: 27 characters, at most 10 digits and the terminator make 38 of 64
  // bytes.
  if (ok && services().ntMajorVersion() != 0 && !state.elevatedChild) {
    char probeName[64];
    formatText(probeName, "__tmp_jox_sfx_access_check_%u", unsigned(GetTickCount()));
    FileHandle probe;
    probe.reportErrors = false;
    ok = probe.create(probeName);
    if (!ok && lastSystemError() == ERROR_ACCESS_DENIED) accessDenied = true;
    // Destroying the probe closes and deletes the file it created.
  }
  return ok;
}

// destination must be shorter than kSfxPathSize. At its longest, 1023 characters plus three for
// the quotes and separator leave 298 of the 1324 bytes for the message text and its terminator.
void reportInaccessible(HWND dialog, const char* destination) {
  char message[kSfxPathSize + 300];
  copyText(message, "\"");
  appendText(message, destination);
  bool unattended = sfxState().unattended;
  // Unattended, the log says it on one line instead of a box that waits
  // for a click.
  appendText(message, unattended ? "\" " : "\"\n");
  appendTerminated(message, text(kMsgFolderInaccessible), int(sizeof message));
  errorReporter().setCode(Warned);
  if (unattended) {
    appendLogLine(message, true);
  } else {
    char caption[256];
    copyTerminated(caption, text(kMsgErrorCaption), int(sizeof caption));
    MessageBoxA(dialog, message, caption, MB_ICONWARNING);
  }
  ++sfxState().uiErrorCount;
}

// Either closes the dialog with result 1 or, after errors in an attended run that was not
// cancelled, shows a summary and leaves it open. In that case finished is set and OK becomes a
// Close button, so the next press reaches the finished branch of install.
void finishInstall(HWND dialog) {
  SfxState& state = sfxState();
  // Unattended there is no summary: the exit code and the log tell it.
  if (state.uiErrorCount > 0 && state.cancelState == kRunning && !state.unattended) {
    state.finished = 1;
    SetDlgItemTextA(dialog, IDOK, text(kMsgClose));
    // The general summary, unless the exit code names a more specific cause.
    int summary = kMsgSummaryError;
    if (errorReporter().exitCode == CreateFailed) summary = kMsgSummaryCreate;
    else if (errorReporter().exitCode == DataDamaged) summary = kMsgSummaryDamaged;
    char message[256];
    copyTerminated(message, text(summary), int(sizeof message));
    MessageBoxA(dialog, message, text(kMsgErrorCaption), MB_ICONWARNING);
    return;
  }
  EndDialog(dialog, 1);
}

// Handles every press of OK, not just the first: it may start the installation, close a finished
// dialog or end one after a fatal error. The checks for those later presses come before anything
// touches the text area or the disk.
void install(HWND dialog) {
  SfxState& state = sfxState();
  // A second press while extracting (a queued message) must not start a
  // second run inside the first.
  if (state.extracting) return;
  char destination[kSfxPathSize];
  // Zero means an empty box as well as a failed call; both continue with an empty destination.
  if (GetDlgItemTextA(dialog, kStartDestinationBox, destination, kSfxPathSize) == 0)
    destination[0] = 0;
  if (state.finished) {
    if (state.fatalShown) state.cancelState = kDialogEnding;
    EndDialog(dialog, 1);
    return;
  }
  if (state.fatalShown) {
    // Set before the call, so that the kRunning test in finishInstall fails and the dialog closes
    // without a summary.
    state.cancelState = kDialogEnding;
    finishInstall(dialog);
    return;
  }
  HWND area = GetDlgItem(dialog, kStartTextArea);
  // Selects the whole text and replaces it with nothing, but keeps it when errors have already
  // been counted.
  if (state.uiErrorCount == 0) {
    SendMessageA(area, EM_SETSEL, 0, -1);
    SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
  }
  SetFocus(area);

  bool accessDenied = false;
  if (!prepareDestination(destination, accessDenied)) {
    // The elevated copy never hands over again, and an unattended run does
    // not ask for the consent that elevation needs.
    bool handedOver = accessDenied && !state.elevatedChild && !state.unattended &&
                      services().ntMajorVersion() != 0 && startElevatedCopy(dialog, destination);
    // After a successful hand-over this copy has nothing to report; both cases close the dialog
    // with result 0.
    if (!handedOver) reportInaccessible(dialog, destination);
    EndDialog(dialog, 0);
    return;
  }

  // Reached only once the destination could be entered, so a folder that failed is not remembered.
  storeSavedPath(destination);
  // Raised before the first pass, because messages handled while the passes and the extraction run
  // can bring another OK or Cancel here.
  state.extracting = 1;
  EnableWindow(GetDlgItem(dialog, kStartBrowseButton), FALSE);
  EnableWindow(GetDlgItem(dialog, kStartDestinationBox), FALSE);
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);

  const char* comment = state.commentText.get();
  runScriptPass(dialog, comment, ScriptPass::Presetup);
  runScriptPass(dialog, comment, ScriptPass::Delete);
  startExtraction(state.modulePath);
  runScriptPass(dialog, comment, ScriptPass::Shortcuts);
  // Setup programs start only after a run without cancellation or counted errors, and not when
  // this copy holds an elevated process.
  if (state.cancelState == kRunning && state.uiErrorCount == 0 && !state.elevatedProcess)
    runScriptPass(nullptr, comment, ScriptPass::Setup);

  // Both resets must precede finishInstall: it may leave the dialog open, and the Close press
  // would go nowhere with the button disabled or extracting still set.
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  state.extracting = 0;
  finishInstall(dialog);
}

// With errors counted during extraction, it only asks for a stop and leaves the dialog open.
// Otherwise cancelState ends as kDialogEnding, replacing a kStopAsked set just before, and the
// dialog closes with 0.
void cancel(HWND dialog) {
  SfxState& state = sfxState();
  if (state.extracting) state.cancelState = kStopAsked;
  // After error lines the dialog stays until the fatal exit has shown the
  // final state and the user closes it.
  if (state.extracting && state.uiErrorCount > 0) return;
  state.cancelState = kDialogEnding;
  EndDialog(dialog, 0);
}

void browse(HWND dialog) {
  char folder[kSfxPathSize];
  folder[0] = 0;
  // A cancelled choice leaves the destination box as it was.
  if (browseForFolder(dialog, text(kMsgChooseFolder), folder))
    SetDlgItemTextA(dialog, kStartDestinationBox, folder);
}

}  // namespace

// Extracts every file of the archive into the current folder, so prepareDestination must have
// succeeded first. The session is declared after the options it works from and is therefore
// destroyed before them.
void startExtraction(const char* archivePath) {
  errorReporter().reset();
  crc32Table();
  auto options = std::make_unique<ExtractOptions>();
  copyText(options->command, "X");
  options->fileMasks.addName("*");
  options->archiveNames.addName(archivePath);
  options->restoreSecurity = true;
  options->mtimeMode = options->ctimeMode = options->atimeMode = 4;
  auto session = std::make_unique<ExtractSession>();
  session->run(*options);
}

// The catalog hook sees each message first, and its result does not affect the dispatch. The
// procedure can be re-entered: in silent mode 1, initDialog sends IDOK and install runs completely
// before WM_INITDIALOG returns.
INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  catalogDialogHook(dialog, message, wParam, lParam, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG:
      return initDialog(dialog);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          install(dialog);
          return TRUE;
        case IDCANCEL:
          cancel(dialog);
          return TRUE;
        case kStartBrowseButton:
          browse(dialog);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return FALSE;
}
