// The installer's entry: command line and environment, the user-interface
// DLLs and images, the message catalog and the two HTML viewers, then the
// start dialog, which does the whole installation; afterwards the clean-up
// and the process exit with the error reporter's code.

#include <cstdlib>

#include "crypto/wipe.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/message_ids.h"
#include "platform/services.h"
#include "platform/strings.h"
#include "resources/resource_ids.h"
#include "sfx/catalog.h"
#include "sfx/cmdline.h"
#include "sfx/elevation.h"
#include "sfx/html_viewer.h"
#include "sfx/log_file.h"
#include "sfx/setup_launch.h"
#include "sfx/sfx_state.h"
#include "sfx/start_dialog.h"
#include "sfx/ui_services.h"
#include "sfx/win.h"

// The module is built without exceptions. libstdc++'s default terminate
// handler would still pull in its demangler and stdio (about 76 KB), and its
// throw helpers (reached from inline container code the module never runs)
// its exception classes and strings: a container that cannot grow is out of
// memory like every other allocation here.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
namespace std {
void __throw_bad_alloc() { reportOutOfMemory(); }
void __throw_length_error(const char*) { reportOutOfMemory(); }
void __throw_logic_error(const char*) { std::abort(); }
}  // namespace std

namespace {

MessageCatalog gCatalog;

void initCommonControls() {
  InitCommonControls();
  win::Library comctl(LoadLibraryA("COMCTL32.DLL"));
  if (!comctl) return;
  using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto initEx = reinterpret_cast<InitEx>(
      reinterpret_cast<void*>(GetProcAddress(comctl.get(), "InitCommonControlsEx")));
  if (initEx) {
    INITCOMMONCONTROLSEX classes = {sizeof classes, 0x7FF};
    initEx(&classes);
  }
}

[[noreturn]] void runSfx() {
  SfxState& state = sfxState();
  setServices(&sfxServices());
  initLeadByteTable();

  const char* commandLine = GetCommandLineA();
  if (commandLine) {
    parseCommandLine(commandLine, state);
    // Every Setup program sees this variable: it gets the line without
    // the password.
    char* shown = static_cast<char*>(allocateOrExit(size_t(textLength(commandLine)) + 1));
    maskPassword(commandLine, shown);
    SetEnvironmentVariableA("sfxcmd", shown);
    release(shown);
  }
  takeHandedOverPassword(state);

  DWORD n = GetModuleFileNameA(nullptr, state.modulePath, kSfxPathSize);
  if (n >= DWORD(kSfxPathSize)) n = 0;
  state.modulePath[n] = 0;
  SetEnvironmentVariableA("sfxname", state.modulePath);

  HINSTANCE instance = GetModuleHandleA(nullptr);
  state.appIcon = LoadIconA(instance, MAKEINTRESOURCEA(QSFX_ICON));
  state.appBitmap.reset(LoadBitmapA(instance, MAKEINTRESOURCEA(QSFX_BITMAP)));

  // Loaded for the dialogs' rich-edit classes, kept until they have ended.
  win::Library richEdit1(LoadLibraryA("riched32.dll"));
  win::Library richEdit2(LoadLibraryA("riched20.dll"));
  initCommonControls();
  // Held for the whole run so that the shell's allocator stays loaded.
  win::ComPtr<IMalloc> shellAllocator;
  // A failed call leaves nothing to release.
  if (FAILED(SHGetMalloc(shellAllocator.out()))) shellAllocator.take();

  loadCatalog(gCatalog, state.modulePath);
  state.catalog = &gCatalog;

  state.textViewer = std::make_unique<HtmlViewer>();
  state.licenseViewer = std::make_unique<HtmlViewer>();

  if (openLogFile(state)) {
    INT_PTR shown = DialogBoxParamA(instance, "STARTDLG", nullptr, startDialogProc, 0);
    // Without the dialog nothing was installed: never report that as clean.
    if (shown == -1) errorReporter().setCode(Failed);
  } else {
    // Nothing is installed without the record that was asked for.
    errorReporter().setCode(CreateFailed);
    if (!state.unattended) {
      char message[kFormatCapacity];
      formatText(message, sfxServices().stringById(kMsgCannotCreate), state.logPath);
      MessageBoxA(nullptr, message, sfxServices().stringById(kMsgErrorCaption), MB_ICONWARNING);
    }
  }

  state.startWindow = nullptr;
  state.textViewer.reset();
  state.licenseViewer.reset();

  richEdit1.reset();
  richEdit2.reset();
  shellAllocator.reset();

  if (state.tempMode) removeTempFolder();
  secureWipe(state.typedPassword, sizeof state.typedPassword);
  secureWipe(state.cmdPassword, sizeof state.cmdPassword);
  state.commentText.reset();
  state.appBitmap.reset();

  if (errorReporter().exitCode == Clean && state.cancelState != kRunning)
    errorReporter().setCode(Cancelled);
  state.cancelState = kDialogEnding;
  if (state.elevatedProcess) {
    // The first copy ends only after the elevated one has finished.
    waitForProcess(state.elevatedProcess.get());
    state.elevatedProcess.reset();
  }
  discardPasswordHandover();
  closeLogFile();
  ExitProcess(UINT(errorReporter().exitCode));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  runSfx();
}
