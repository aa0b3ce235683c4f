// The installer's entry: command line and environment, the user-interface
// DLLs and images, the message catalog and the two HTML viewers, then the
// start dialog, which does the whole installation; afterwards the clean-up
// and the process exit with the error reporter's code.

#include <cstdlib>

#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "platform/strings.h"
#include "sfx/catalog.h"
#include "sfx/cmdline.h"
#include "sfx/elevation.h"
#include "sfx/html_viewer.h"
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
  HMODULE comctl = LoadLibraryA("COMCTL32.DLL");
  if (!comctl) return;
  using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto initEx = reinterpret_cast<InitEx>(
      reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
  if (initEx) {
    INITCOMMONCONTROLSEX classes = {sizeof classes, 0x7FF};
    initEx(&classes);
  }
  FreeLibrary(comctl);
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
  state.appIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
  state.appBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(101));

  HMODULE richEdit1 = LoadLibraryA("riched32.dll");
  HMODULE richEdit2 = LoadLibraryA("riched20.dll");
  initCommonControls();
  IMalloc* shellAllocator = nullptr;
  if (FAILED(SHGetMalloc(&shellAllocator))) shellAllocator = nullptr;

  loadCatalog(gCatalog, state.modulePath);
  state.catalog = &gCatalog;

  state.textViewer = createObject<HtmlViewer>();
  state.licenseViewer = createObject<HtmlViewer>();

  INT_PTR shown = DialogBoxParamA(instance, "STARTDLG", nullptr, startDialogProc, 0);
  // Without the dialog nothing was installed: never report that as clean.
  if (shown == -1) errorReporter().setCode(Failed);

  state.startWindow = nullptr;
  destroyObject(state.textViewer);
  state.textViewer = nullptr;
  destroyObject(state.licenseViewer);
  state.licenseViewer = nullptr;

  if (richEdit1) FreeLibrary(richEdit1);
  if (richEdit2) FreeLibrary(richEdit2);
  if (shellAllocator) shellAllocator->Release();

  if (state.tempMode) removeTempFolder();
  SecureZeroMemory(state.typedPassword, sizeof state.typedPassword);
  SecureZeroMemory(state.cmdPassword, sizeof state.cmdPassword);
  if (state.commentLength > 0) {
    release(state.commentText);
    state.commentText = nullptr;
  }
  if (state.appBitmap) DeleteObject(state.appBitmap);

  if (errorReporter().exitCode == Clean && state.cancelState != kRunning)
    errorReporter().setCode(Cancelled);
  state.cancelState = kDialogEnding;
  if (state.elevatedProcess) {
    // The first copy ends only after the elevated one has finished.
    waitForProcess(state.elevatedProcess);
    CloseHandle(state.elevatedProcess);
    state.elevatedProcess = nullptr;
  }
  discardPasswordHandover();
  ExitProcess(UINT(errorReporter().exitCode));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  runSfx();
}
