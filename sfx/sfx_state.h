// SfxState: the process-wide record of the installer. Every field starts
// zero, empty or null; the entry, the start dialog, the script passes, the
// prompts and the engine services read and write it on the one UI thread.
// What it owns it holds in owners, which give it back when they are reset
// (or the state is); the rest it only borrows.
#pragma once
#include <cstdint>

#include "platform/memory.h"
#include "sfx/sfx_limits.h"
#include "sfx/win.h"

class HtmlViewer;
class MessageCatalog;

// cancelState values.
enum CancelState : int {
  kRunning = 0,
  kStopAsked = 1,
  kDialogEnding = 2,
};

struct SfxState {
  // Modes. silentMode: 0 normal, 1 never show the dialog and install at once,
  // any other value installs at once with the dialog visible (2 also disables
  // the destination box).
  int silentMode;
  bool cmdlineSilent;    // -s, -s1, -s2 or -u was given
  bool unattended;       // -u: no question waits for a person, no summary
  int cmdlineOverwrite;  // CmdlineOverwrite (sfx/cmdline.h); when set, Overwrite is ignored
  bool overwriteAll;     // standing answers of the replace question
  bool skipExisting;
  bool tempMode;
  bool tempDeclined;
  bool savePathEnabled;
  bool elevatedChild;    // started with -el by an earlier copy

  // Texts, zero-terminated ANSI.
  char destOverride[kSfxPathSize];       // -d
  char setupParams[kSfxPathSize];        // -sp
  char cmdPassword[kSfxPasswordSize];    // -p, then also the first password typed
  char logPath[kSfxPathSize];            // -log=, made a full path when the log file opens
  char typedPassword[kSfxPasswordSize];  // the password dialog's text; zero-filled at exit
  char scriptPath[kSfxPathSize];         // the Path command's destination
  char modulePath[kSfxPathSize];         // the executable, also the archive name
  char tempFolder[kSfxPathSize];         // the folder the TempFolder pass chose, or empty
  HeapBlock<char> commentText;             // the script, or null
  int32_t commentLength;
  DynArray<char> displayText;            // Text commands joined by "<br>", terminated; or empty
  HeapBlock<char> licenseText;             // the License block, or null

  // Run state.
  int cancelState;  // CancelState
  int uiErrorCount;
  int extracting;
  int finished;
  int fatalShown;
  bool logStarted;

  // Handles. The windows belong to their dialogs, the icon is the shared
  // one LoadIcon gives (never destroyed) and the catalog is the entry's.
  HWND startWindow;  // the start dialog; null before it exists and after it ended
  HWND ownerWindow;  // owner of the engine's own message boxes; kept after the dialog ended
  win::UniqueHandle elevatedProcess;
  HICON appIcon;
  win::GdiObject<HBITMAP> appBitmap;
  std::unique_ptr<HtmlViewer> textViewer;     // start dialog's viewer, created by the entry
  MessageCatalog* catalog;              // translated messages, loaded by the entry
  std::unique_ptr<HtmlViewer> licenseViewer;  // license dialog's viewer

  // The archived file the replace dialog shows.
  uint32_t newFileSize;  // low 32 bits
  uint32_t newFileTime;  // DOS date and time
};

// The one process-wide record.
SfxState& sfxState();

// Back to the start state (zeroed); what it owned is given back. For tests.
void resetSfxState();
