/*
 * Carries the engine's requests to the start dialog and brings the user's answers back, with the
 * shared record from sfxState() linking the calls. Message text goes from a string id through the
 * catalog and the formatter to appendLogLine, which writes the log file first and the text area
 * second. Questions try remembered answers and unattended mode before opening a dialog. A
 * cancelled question sets cancelState, which announceEntry then reports to its caller as false.
 * Announcements and progress calls dispatch at most one waiting message each, so the dialog can
 * react while the extraction runs.
 */
#include "sfx/ui_services.h"

#include "platform/errors.h"
#include "platform/message_ids.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "resources/resource_ids.h"
#include "sfx/catalog.h"
#include "sfx/html_viewer.h"
#include "sfx/log_file.h"
#include "sfx/prompts.h"
#include "sfx/setup_launch.h"
#include "sfx/sfx_state.h"
#include "sfx/win.h"

namespace {

constexpr int kInstallButtonId = IDOK;
constexpr int kTextAreaId = QSFX_START_TEXT;
constexpr int kProgressBarId = QSFX_START_PROGRESS;
constexpr int kStringBufferCount = 8;
constexpr int kStringBufferSize = 256;
constexpr COLORREF kErrorColour = RGB(160, 0, 0);

SfxServices gServices;

// Peeks first because GetMessageA would block on an empty queue and stall the extraction until
// some window event arrived.
void pumpOneMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

// With nothing selected, the format applies to text inserted next, so this must run after
// caretToEnd and before the insertion. Only attributes named in dwMask change: an ordinary line
// resets bold but leaves the colour alone, and relies on the preceding error line having put the
// automatic colour back.
void setLineFormat(HWND area, bool error, bool forLine) {
  CHARFORMATA format = {};
  format.cbSize = sizeof format;
  SendMessageA(area, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.bPitchAndFamily = 0;
  format.dwMask = CFM_BOLD;
  if (error) {
    if (forLine) {
      // While CFE_AUTOCOLOR is set the control ignores crTextColor, so it has to be cleared for
      // the red to show.
      format.dwEffects &= ~CFE_AUTOCOLOR;
      format.dwEffects |= CFE_BOLD;
      format.crTextColor = kErrorColour;
    } else {
      format.dwEffects |= CFE_AUTOCOLOR;
      format.dwEffects &= ~CFE_BOLD;
    }
    format.dwMask |= CFM_COLOR;
  } else {
    format.dwEffects &= ~CFE_BOLD;
  }
  SendMessageA(area, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

// A position far past the text is clamped to its end, which saves asking for the length.
void caretToEnd(HWND area) { SendMessageA(area, EM_SETSEL, 100000000, 100000000); }

}  // namespace

SfxServices& sfxServices() { return gServices; }

// Large values are scaled down together so that the multiplication by 100 cannot overflow. For
// total 3,000,000,000 and current 1,500,000,000 the shift gives 11,718,750 and 5,859,375;
// 585,937,500 / 11,718,750 is 50.
int progressPercent(uint32_t total, uint32_t current) {
  if (current > 1000000) {
    current >>= 8;
    total >>= 8;
  }
  // Tested after the shift, which can itself turn a total below 256 into zero.
  if (total == 0) return 0;
  if (current > total) return 100;
  // current <= 1,000,000 or shifted below 2^24: the product fits 32 bits.
  return int(current * 100u / total);
}

void appendLogLine(const char* text, bool error) {
  SfxState& state = sfxState();
  writeLogLine(text);
  HWND area = state.startWindow ? GetDlgItem(state.startWindow, kTextAreaId) : nullptr;
  // The first line replaces whatever the dialog showed before: the viewer window goes, and the
  // text area is shown and emptied. The flag is set even without a window, and fatalExitHook reads
  // it to tell whether there is anything to read.
  if (!state.logStarted) {
    if (state.textViewer) state.textViewer->destroyViewerWindow();
    if (area) {
      ShowWindow(area, SW_SHOW);
      SendMessageA(area, EM_SETSEL, 0, -1);
      SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    state.logStarted = true;
  }
  if (!area) return;
  caretToEnd(area);
  setLineFormat(area, error, true);
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  caretToEnd(area);
  // Back to normal before the line break, so that neither the break nor the next ordinary line
  // inherits the red.
  if (error) setLineFormat(area, true, false);
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

// The result points into a ring of eight static buffers, so a ninth call overwrites the first
// text. Copy it to keep it longer. An id without a resource gives an empty string.
const char* SfxServices::stringById(int id) {
  static char buffers[kStringBufferCount][kStringBufferSize];
  static int next = 0;
  char* buffer = buffers[next];
  next = (next + 1) % kStringBufferCount;
  buffer[0] = 0;
  if (LoadStringA(GetModuleHandleA(nullptr), UINT(id), buffer, kStringBufferSize) <= 0)
    buffer[0] = 0;
  // The texts are formats: a translation asking for other arguments than
  // the text would make the formatter read what was never passed.
  if (sfxState().catalog) translateString(*sfxState().catalog, buffer, buffer, kStringBufferSize);
  return buffer;
}

void SfxServices::vreportError(const char*, const char* format, va_list args) {
  if (sfxState().cancelState != kRunning || !format || format[0] == 0) return;
  // Formatting and logging call the system and may change the last error, which the caller may
  // still want to read.
  DWORD saved = GetLastError();
  char text[kFormatCapacity];
  vformatText(text, format, args);
  // The finished text is passed as an argument, not as the format, so a percent sign in a file
  // name is not interpreted a second time.
  logError("%s", text);
  if (saved != 0) SetLastError(saved);
}

void SfxServices::vlogError(const char* format, va_list args) {
  // A null format counts an error without logging a line, whereas an empty one does neither.
  if (!format) {
    ++sfxState().uiErrorCount;
    return;
  }
  if (format[0] == 0) return;
  char text[kFormatCapacity];
  vformatText(text, format, args);
  appendLogLine(text, true);
  ++sfxState().uiErrorCount;
}

void SfxServices::vlogMessage(const char* format, va_list args) {
  char text[kFormatCapacity];
  vformatText(text, format ? format : "", args);
  appendLogLine(text, false);
}

void SfxServices::logText(const char* text) { appendLogLine(text ? text : "", false); }

bool SfxServices::announceEntry(const char* name, bool skipping) {
  logMessage(stringById(skipping ? kMsgSkipping : kMsgExtracting), name ? name : "");
  // Pumped before the state is read, so a cancel handled by this very message already stops the
  // current entry.
  pumpOneMessage();
  return sfxState().cancelState == kRunning;
}

void SfxServices::announceArchive(char command, const char* name) {
  if (command == 'X') {
    // Only the file-name part; a long folder would crowd the log.
    char line[kFormatCapacity];
    formatText(line, stringById(kMsgExtractingFrom), pointToName(name ? name : ""));
    appendLogLine(line, false);
  }
  afterMessage();
}

void SfxServices::showProgress(int64_t total, int64_t current, int64_t, int64_t) {
  int percent = progressPercent(uint32_t(total), uint32_t(current));
  HWND window = sfxState().startWindow;
  if (window) SendDlgItemMessageA(window, kProgressBarId, PBM_SETPOS, WPARAM(percent), 0);
  pumpOneMessage();
}

void SfxServices::handlePendingMessage() { pumpOneMessage(); }

// Remembered answers come first, and overwriteAll wins over skipExisting. The loop repeats only
// when the rename dialog ends without a new name, which brings the replace question back.
void SfxServices::askOverwrite(char* answer, char* name, uint32_t dosTime, int64_t size) {
  SfxState& state = sfxState();
  state.newFileSize = uint32_t(size);
  state.newFileTime = dosTime;
  for (;;) {
    int choice;
    if (state.overwriteAll) {
      choice = ReplaceYes;
    } else if (state.skipExisting) {
      choice = ReplaceNo;
    } else if (state.unattended) {
      // The question's default button.
      choice = ReplaceYes;
    } else {
      choice = runReplaceDialog(name);
    }
    switch (choice) {
      case ReplaceYes:
        *answer = 'Y';
        // Clears the read-only attribute among others, since Windows refuses to overwrite a
        // read-only file.
        SetFileAttributesA(name, 0);
        return;
      case ReplaceNo:
        *answer = 'N';
        return;
      case ReplaceYesToAll:
        state.overwriteAll = true;
        *answer = 'Y';
        SetFileAttributesA(name, 0);
        return;
      case ReplaceRename:
        if (runRenameDialog(name) == 1) {
          *answer = 'R';
          return;
        }
        continue;
      case ReplaceCancel:
        state.cancelState = kStopAsked;
        *answer = 'C';
        return;
      case ReplaceNoToAll:
        state.skipExisting = true;
        *answer = 'N';
        return;
      default:
        // No dialog could be shown: keep the existing file.
        *answer = 'N';
        return;
    }
  }
}

bool SfxServices::askPassword(int kind, const char* name, char* password, int capacity) {
  SfxState& state = sfxState();
  if (capacity <= 0) return false;
  // A password from an earlier call or the command line answers at once. Otherwise the typed one
  // is used, and the dialog opens only when both are empty.
  if (state.cmdPassword[0] != 0) {
    copyTerminated(password, state.cmdPassword, capacity);
    return password[0] != 0;
  }
  HWND owner = state.startWindow;
  if (kind == 2 && owner && !IsWindowVisible(owner)) owner = nullptr;
  password[0] = 0;
  if (state.typedPassword[0] == 0) {
    if (state.unattended) {
      // No one to ask: the run stops as after a cancelled question, and
      // always with the cancel code, which the engine's later "nothing
      // extracted" warning does not replace. The engine logs an entry's
      // refusal itself; encrypted headers end the run at once.
      if (kind == 2) logError(stringById(kMsgBadPassword), name ? name : "");
      errorReporter().setCode(Cancelled);
      state.cancelState = kStopAsked;
    } else if (runPasswordDialog(owner, name ? name : "") == 1) {
      copyTerminated(password, state.typedPassword, capacity);
    } else {
      state.cancelState = kStopAsked;
    }
  } else {
    copyTerminated(password, state.typedPassword, capacity);
  }
  // Kept for the following calls, so one answer serves the later entries too.
  if (password[0] != 0) copyTerminated(state.cmdPassword, password, kSfxPasswordSize);
  return password[0] != 0;
}

bool SfxServices::askNextVolume(char* name) {
  // Confirming the same name again would only fail again.
  if (sfxState().unattended) return false;
  return runNextVolumeDialog(name) == 1;
}

int SfxServices::askRetry(const char*, const char*) {
  // Retrying a full disk unattended would never end.
  return sfxState().unattended ? 0 : -1;
}

// Asks the system once and caches the answer. It stays 0 when the query fails or the platform is
// not NT.
int SfxServices::ntMajorVersion() {
  static bool known = false;
  static int major = 0;
  if (!known) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT)
      major = int(info.dwMajorVersion);
    known = true;
  }
  return major;
}

void SfxServices::fatalExitHook() {
  SfxState& state = sfxState();
  HWND window = state.startWindow;
  state.finished = 1;
  if (window) SetDlgItemTextA(window, kInstallButtonId, stringById(kMsgClose));
  state.extracting = 0;
  state.fatalShown = 1;
  // Unattended, the log file holds what the dialog would show.
  if (window && !state.unattended) {
    // Extraction had disabled the button that now closes the dialog.
    EnableWindow(GetDlgItem(window, kInstallButtonId), TRUE);
    ShowWindow(window, SW_SHOWNORMAL);
    // Nothing to read: close at once.
    if (state.commentLength <= 0 && !state.logStarted)
      SendMessageA(window, WM_COMMAND, IDOK, 0);
    // Runs its own message loop to hold back the fatal exit until the dialog is ending. WM_QUIT or
    // a GetMessageA failure also ends it.
    while (state.cancelState != kDialogEnding) {
      MSG message;
      if (GetMessageA(&message, nullptr, 0, 0) <= 0) break;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  // Comes after the loop, so the temporary folder stays in place while the dialog is open, and is
  // also reached when no window was shown.
  if (state.tempMode) removeTempFolder();
}

int SfxServices::cancelState() { return sfxState().cancelState; }

void* SfxServices::ownerWindow() { return sfxState().ownerWindow; }
