// windriver: drives the dialogs of another program from end-to-end tests.
// A Win32 console program run in the same Wine prefix as the program under
// test (scripts/wine-run windriver.exe ...). Arguments are Unicode; output is
// UTF-8 written straight to the standard output handle (not through the
// console code page), one record per line.
//
//   windriver [--timeout MS] [--class NAME] COMMAND TITLE [ARGS]
//     wait TITLE                wait until the top-level window is visible
//     gone TITLE                wait until no such window exists
//     list TITLE                one line per child control:
//                               id <TAB> class <TAB> flags <TAB> text
//     get TITLE CONTROL         print the control's text
//     set TITLE CONTROL TEXT    set the control's text (WM_SETTEXT)
//     click TITLE CONTROL       press a button (BM_CLICK, posted: returns at once)
//     check TITLE CONTROL       print the check state of a button: 0, 1 or 2
//     waittext TITLE CONTROL TEXT  wait until the control's text contains TEXT
//     windows                   list the visible top-level windows: class <TAB> title
//     geometry TITLE            the window's rectangle, client size and styles,
//                               then one line per child: "control", id,
//                               x y w h in client coordinates, and its
//                               rectangle on the screen (left top right bottom)
//     fits TITLE                whether each visible text of the window fits its
//                               control: one line per static, button and group
//                               box with a text, and one for the caption:
//                               id <TAB> class <TAB> needed w h <TAB> room w h
//                               <TAB> "fits" or "clipped" <TAB> text
//     exec COMMAND-LINE         run a program with exactly this command line
//                               (CreateProcessW), wait for it, print "exit N"
//
// --after CONTROL TEXT makes click first wait (in the same process, so without
// a new program's start-up delay) until that control of the window contains
// TEXT: "press Cancel once the log shows big.bin".
//
// --of TITLE limits every window search to the processes that own a
// top-level window titled TITLE (visible or not): parallel installers in one
// prefix all show dialogs called "确认文件替换" or "错误", and this picks the
// one of the installer under test by its start dialog's unique title.
//
// CONTROL is a decimal control id (1 = OK, 2 = Cancel) or "text:CAPTION",
// which matches a child whose text is CAPTION with or without its "&" marks.
// TITLE is the exact window title. Every command first waits (polling every
// 50 ms, --timeout MS in all, default 10000) for the window, and click/get/
// set/check also for the control.
//
// Exit codes: 0 done, 1 window or control not found in time, 2 usage error,
// 3 the window did not answer a message.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr int kPollMs = 50;
constexpr UINT kMessageTimeoutMs = 5000;

enum Exit { kDone = 0, kNotFound = 1, kUsage = 2, kNoAnswer = 3 };

struct Options {
  DWORD timeoutMs = 10000;
  const wchar_t* windowClass = nullptr;
  const wchar_t* ofTitle = nullptr;
  const wchar_t* afterControl = nullptr;
  const wchar_t* afterText = nullptr;
};

void writeUtf8(DWORD stream, const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return;
  std::string bytes(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), bytes.data(), size, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(stream), bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

void printLine(const std::wstring& line) { writeUtf8(STD_OUTPUT_HANDLE, line + L"\n"); }

void printError(const std::wstring& line) { writeUtf8(STD_ERROR_HANDLE, L"windriver: " + line + L"\n"); }

// Keeps each control on one line of the listing.
std::wstring escaped(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'\\': out += L"\\\\"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'\t': out += L"\\t"; break;
      default: out += c;
    }
  }
  return out;
}

std::wstring withoutMnemonics(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Another process's control text comes only through WM_GETTEXT (GetWindowText
// does not send it across processes). Empty when the window does not answer.
bool controlText(HWND window, std::wstring& text) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length)) {
    return false;
  }
  // Room for twice the length: an ANSI control (the rich edit of version
  // 1.0) counts its text in bytes of a double-byte code page, and Wine gives
  // nothing when the converted text does not fit the buffer.
  std::wstring buffer(size_t(length) * 2 + 256, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, WPARAM(buffer.size()), LPARAM(buffer.data()), SMTO_ABORTIFHUNG,
                           kMessageTimeoutMs, &copied)) {
    return false;
  }
  buffer.resize(std::wcslen(buffer.c_str()));
  text = buffer;
  return true;
}

std::wstring className(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

class Deadline {
 public:
  explicit Deadline(DWORD ms) : start_(GetTickCount()), ms_(ms) {}
  bool passed() const { return GetTickCount() - start_ >= ms_; }

 private:
  DWORD start_;
  DWORD ms_;
};

std::wstring windowTitle(HWND window) {
  wchar_t title[1024] = {};
  GetWindowTextW(window, title, 1024);
  return title;
}

struct WindowSearch {
  const Options* options;
  const wchar_t* title;
  bool visibleOnly;
  HWND found = nullptr;
};

struct ReferenceSearch {
  const wchar_t* title;
  DWORD pid;
  bool match;
};

BOOL CALLBACK matchReference(HWND candidate, LPARAM param) {
  auto* ref = reinterpret_cast<ReferenceSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(candidate, &pid);
  if (pid == ref->pid && windowTitle(candidate) == ref->title) ref->match = true;
  return ref->match ? FALSE : TRUE;
}

// Whether the window's process owns a top-level window with the --of title.
bool inReferenceProcess(const Options& options, HWND window) {
  ReferenceSearch ref{options.ofTitle, 0, false};
  GetWindowThreadProcessId(window, &ref.pid);
  EnumWindows(matchReference, LPARAM(&ref));
  return ref.match;
}

BOOL CALLBACK matchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  const Options& options = *search->options;
  if (search->visibleOnly && !IsWindowVisible(window)) return TRUE;
  if (windowTitle(window) != search->title) return TRUE;
  if (options.windowClass && _wcsicmp(className(window).c_str(), options.windowClass) != 0) return TRUE;
  if (options.ofTitle && !inReferenceProcess(options, window)) return TRUE;
  search->found = window;
  return FALSE;
}

HWND findWindow(const Options& options, const wchar_t* title, bool visibleOnly) {
  if (!options.ofTitle) {
    HWND window = FindWindowW(options.windowClass, title);
    return window && (!visibleOnly || IsWindowVisible(window)) ? window : nullptr;
  }
  WindowSearch search{&options, title, visibleOnly};
  EnumWindows(matchWindow, LPARAM(&search));
  return search.found;
}

HWND findVisible(const Options& options, const wchar_t* title) { return findWindow(options, title, true); }

HWND waitForWindow(const Options& options, const wchar_t* title) {
  Deadline deadline(options.timeoutMs);
  for (;;) {
    if (HWND window = findVisible(options, title)) return window;
    if (deadline.passed()) return nullptr;
    Sleep(kPollMs);
  }
}

struct ControlSearch {
  bool byId = false;
  int id = 0;
  std::wstring caption;
  HWND found = nullptr;
};

BOOL CALLBACK matchControl(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<ControlSearch*>(param);
  if (search->byId) {
    if (GetDlgCtrlID(child) == search->id) search->found = child;
  } else {
    std::wstring text;
    if (controlText(child, text) && (text == search->caption || withoutMnemonics(text) == search->caption)) {
      search->found = child;
    }
  }
  return search->found ? FALSE : TRUE;
}

bool parseControl(const wchar_t* sought, ControlSearch& search) {
  if (std::wcsncmp(sought, L"text:", 5) == 0) {
    search.caption = sought + 5;
    return true;
  }
  wchar_t* end = nullptr;
  long id = std::wcstol(sought, &end, 10);
  if (end == sought || *end != L'\0') return false;
  search.byId = true;
  search.id = int(id);
  return true;
}

HWND waitForControl(const Options& options, HWND window, const ControlSearch& sought) {
  Deadline deadline(options.timeoutMs);
  for (;;) {
    ControlSearch search = sought;
    EnumChildWindows(window, matchControl, LPARAM(&search));
    if (search.found) return search.found;
    if (deadline.passed() || !IsWindow(window)) return nullptr;
    Sleep(kPollMs);
  }
}

bool waitForText(const Options& options, HWND control, const wchar_t* wanted) {
  Deadline deadline(options.timeoutMs);
  for (;;) {
    std::wstring text;
    if (controlText(control, text) && text.find(wanted) != std::wstring::npos) return true;
    if (deadline.passed() || !IsWindow(control)) return false;
    Sleep(10);
  }
}

BOOL CALLBACK listControl(HWND child, LPARAM) {
  std::wstring text;
  controlText(child, text);
  std::wstring flags;
  auto flag = [&flags](const wchar_t* name) {
    if (!flags.empty()) flags += L",";
    flags += name;
  };
  if (IsWindowVisible(child)) flag(L"visible");
  if (IsWindowEnabled(child)) flag(L"enabled");
  std::wstring cls = className(child);
  if (_wcsicmp(cls.c_str(), L"Button") == 0) {
    DWORD_PTR state = 0;
    if (SendMessageTimeoutW(child, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &state) &&
        state == BST_CHECKED) {
      flag(L"checked");
    }
  }
  if (flags.empty()) flags = L"-";
  printLine(std::to_wstring(GetDlgCtrlID(child)) + L"\t" + cls + L"\t" + flags + L"\t" + escaped(text));
  return TRUE;
}

BOOL CALLBACK listWindow(HWND window, LPARAM param) {
  const Options& options = *reinterpret_cast<const Options*>(param);
  if (!IsWindowVisible(window)) return TRUE;
  if (options.ofTitle && !inReferenceProcess(options, window)) return TRUE;
  printLine(className(window) + L"\t" + escaped(windowTitle(window)));
  return TRUE;
}

std::wstring hex(DWORD value) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08lx", static_cast<unsigned long>(value));
  return text;
}

std::wstring four(long a, long b, long c, long d) {
  return std::to_wstring(a) + L" " + std::to_wstring(b) + L" " + std::to_wstring(c) + L" " + std::to_wstring(d);
}

BOOL CALLBACK childGeometry(HWND child, LPARAM param) {
  HWND parent = reinterpret_cast<HWND>(param);
  if (GetParent(child) != parent) return TRUE;
  RECT screen;
  GetWindowRect(child, &screen);
  RECT r = screen;
  // Mirrored (right-to-left) parents map the right edge to x; the width stays.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  long left = r.left < r.right ? r.left : r.right;
  long width = r.left < r.right ? r.right - r.left : r.left - r.right;
  printLine(L"control\t" + std::to_wstring(GetDlgCtrlID(child)) + L"\t" + four(left, r.top, width, r.bottom - r.top) +
            L"\t" + four(screen.left, screen.top, screen.right, screen.bottom));
  return TRUE;
}

void printGeometry(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  RECT client;
  GetClientRect(window, &client);
  printLine(L"window\t" + four(r.left, r.top, r.right, r.bottom));
  printLine(L"client\t" + std::to_wstring(client.right) + L" " + std::to_wstring(client.bottom));
  printLine(L"style\t" + hex(DWORD(GetWindowLongW(window, GWL_STYLE))));
  printLine(L"exstyle\t" + hex(DWORD(GetWindowLongW(window, GWL_EXSTYLE))));
  EnumChildWindows(window, childGeometry, LPARAM(window));
}

// The font a control draws with, made again in this process (a font handle
// of another process means nothing here): its own when the system lets us
// read it, else the dialogs' font, 宋体 9 points.
HFONT controlFont(HWND control, HDC dc) {
  DWORD_PTR handle = 0;
  LOGFONTW font = {};
  if (SendMessageTimeoutW(control, WM_GETFONT, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &handle) && handle &&
      GetObjectW(reinterpret_cast<HFONT>(handle), sizeof font, &font) == sizeof font) {
    return CreateFontIndirectW(&font);
  }
  font.lfHeight = -MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  wcscpy(font.lfFaceName, L"\u5b8b\u4f53");
  return CreateFontIndirectW(&font);
}

// The size text needs when drawn with flags into a box width wide.
SIZE neededSize(HDC dc, HFONT font, const std::wstring& text, UINT flags, long width) {
  HGDIOBJ old = SelectObject(dc, font);
  RECT r = {0, 0, width, 0};
  DrawTextW(dc, text.c_str(), int(text.size()), &r, flags | DT_CALCRECT);
  SelectObject(dc, old);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void printFit(const std::wstring& what, const std::wstring& cls, SIZE needed, SIZE room, const std::wstring& text) {
  bool fits = needed.cx <= room.cx && needed.cy <= room.cy;
  printLine(what + L"\t" + cls + L"\t" + std::to_wstring(needed.cx) + L" " + std::to_wstring(needed.cy) + L"\t" +
            std::to_wstring(room.cx) + L" " + std::to_wstring(room.cy) + L"\t" + (fits ? L"fits" : L"clipped") + L"\t" +
            escaped(text));
}

BOOL CALLBACK childFit(HWND child, LPARAM) {
  if (!IsWindowVisible(child)) return TRUE;
  std::wstring text;
  if (!controlText(child, text) || text.empty()) return TRUE;
  const std::wstring cls = className(child);
  const LONG style = GetWindowLongW(child, GWL_STYLE);
  RECT client;
  GetClientRect(child, &client);
  UINT flags = DT_EXPANDTABS;
  SIZE room = {client.right, client.bottom};
  if (_wcsicmp(cls.c_str(), L"Static") == 0) {
    const LONG type = style & SS_TYPEMASK;
    // Pictures, frames, and names that shorten themselves with an ellipsis.
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_SIMPLE && type != SS_LEFTNOWORDWRAP)
      return TRUE;
    if (style & SS_ELLIPSISMASK) return TRUE;
    flags |= (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) ? DT_SINGLELINE : DT_WORDBREAK;
    if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
  } else if (_wcsicmp(cls.c_str(), L"Button") == 0) {
    const LONG type = style & BS_TYPEMASK;
    flags |= DT_SINGLELINE;
    if (type == BS_GROUPBOX) {
      // The text sits in the top border, between two short runs of the frame.
      room.cx -= 2 * GetSystemMetrics(SM_CXEDGE) + 8;
    } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
      room.cx -= 2 * (GetSystemMetrics(SM_CXEDGE) + 1);
      room.cy -= 2 * (GetSystemMetrics(SM_CYEDGE) + 1);
    } else {
      return TRUE;
    }
  } else {
    return TRUE;
  }
  HDC dc = GetDC(nullptr);
  HFONT font = controlFont(child, dc);
  SIZE needed = neededSize(dc, font, text, flags, room.cx);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  printFit(std::to_wstring(GetDlgCtrlID(child)), cls, needed, room, text);
  return TRUE;
}

// The caption: the text and the close button within the title bar.
void printFits(HWND window) {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
  HDC dc = GetDC(nullptr);
  const std::wstring title = windowTitle(window);
  SIZE needed = neededSize(dc, font, title, DT_SINGLELINE | DT_NOPREFIX, 0);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  RECT r;
  GetWindowRect(window, &r);
  const long buttons = 2 * GetSystemMetrics(SM_CXSIZE) + 4 * GetSystemMetrics(SM_CXFRAME);
  printFit(L"caption", L"-", needed, SIZE{r.right - r.left - buttons, GetSystemMetrics(SM_CYCAPTION)}, title);
  EnumChildWindows(window, childFit, 0);
}

// Runs a command line as it stands: Wine's own argument quoting cannot give
// forms such as -d"C:\a b" with the quotes inside the word.
int execute(const wchar_t* commandLine) {
  std::wstring line = commandLine;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    printError(L"cannot start: " + line + L" (error " + std::to_wstring(GetLastError()) + L")");
    return kNotFound;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  printLine(L"exit " + std::to_wstring(code));
  return kDone;
}

int usage() {
  printError(L"usage: windriver [--timeout MS] [--class NAME] [--of TITLE] [--after CONTROL TEXT]"
             L" wait|gone|list|geometry|fits|get|set|click|check|waittext TITLE [CONTROL [TEXT]]"
             L" | windriver [--of TITLE] windows | windriver exec COMMAND-LINE");
  return kUsage;
}

int run(int argc, wchar_t** argv) {
  Options options;
  int i = 1;
  for (; i < argc && argv[i][0] == L'-' && argv[i][1] == L'-'; ++i) {
    if (std::wcscmp(argv[i], L"--timeout") == 0 && i + 1 < argc) {
      options.timeoutMs = DWORD(std::wcstoul(argv[++i], nullptr, 10));
    } else if (std::wcscmp(argv[i], L"--class") == 0 && i + 1 < argc) {
      options.windowClass = argv[++i];
    } else if (std::wcscmp(argv[i], L"--of") == 0 && i + 1 < argc) {
      options.ofTitle = argv[++i];
    } else if (std::wcscmp(argv[i], L"--after") == 0 && i + 2 < argc) {
      options.afterControl = argv[++i];
      options.afterText = argv[++i];
    } else {
      return usage();
    }
  }
  if (i >= argc) return usage();
  std::wstring command = argv[i++];
  int rest = argc - i;
  wchar_t** args = argv + i;

  if (command == L"windows") {
    EnumWindows(listWindow, LPARAM(&options));
    return kDone;
  }
  if (command == L"exec") return rest == 1 ? execute(args[0]) : usage();
  bool onWindow = command == L"wait" || command == L"gone" || command == L"list" || command == L"geometry" ||
                  command == L"fits";
  bool onControl = command == L"get" || command == L"click" || command == L"check";
  bool needsText = command == L"set" || command == L"waittext";
  int wanted = onWindow ? 1 : onControl ? 2 : needsText ? 3 : 0;
  if (wanted == 0 || rest != wanted) return usage();
  const wchar_t* title = args[0];
  ControlSearch sought;
  if (wanted >= 2 && !parseControl(args[1], sought)) return usage();

  if (command == L"gone") {
    Deadline deadline(options.timeoutMs);
    while (findWindow(options, title, false)) {
      if (deadline.passed()) {
        printError(std::wstring(L"window still there: ") + title);
        return kNotFound;
      }
      Sleep(kPollMs);
    }
    return kDone;
  }

  HWND window = waitForWindow(options, title);
  if (!window) {
    printError(std::wstring(L"no visible window titled: ") + title);
    return kNotFound;
  }
  if (command == L"wait") return kDone;
  if (command == L"list") {
    EnumChildWindows(window, listControl, 0);
    return kDone;
  }
  if (command == L"geometry") {
    printGeometry(window);
    return kDone;
  }
  if (command == L"fits") {
    printFits(window);
    return kDone;
  }

  HWND control = waitForControl(options, window, sought);
  if (!control) {
    printError(std::wstring(L"no control ") + args[1] + L" in: " + title);
    return kNotFound;
  }

  if (command == L"waittext" || (command == L"click" && options.afterControl)) {
    ControlSearch watchedSpec;
    const wchar_t* watchedName = command == L"waittext" ? args[1] : options.afterControl;
    const wchar_t* wantedText = command == L"waittext" ? args[2] : options.afterText;
    if (!parseControl(watchedName, watchedSpec)) return usage();
    HWND watched = waitForControl(options, window, watchedSpec);
    if (!watched || !waitForText(options, watched, wantedText)) {
      printError(std::wstring(L"control ") + watchedName + L" of " + title + L" never showed: " + wantedText);
      return kNotFound;
    }
    if (command == L"waittext") return kDone;
  }

  DWORD_PTR result = 0;
  if (command == L"get") {
    std::wstring text;
    if (!controlText(control, text)) return kNoAnswer;
    printLine(escaped(text));
    return kDone;
  }
  if (command == L"set") {
    // WM_SETTEXT is marshalled across processes by the system.
    if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, LPARAM(args[2]), SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result)) {
      return kNoAnswer;
    }
    return kDone;
  }
  if (command == L"check") {
    if (!SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result)) {
      return kNoAnswer;
    }
    printLine(std::to_wstring(unsigned(result)));
    return kDone;
  }
  // Posted, so that a button whose handler runs long (Install) does not hold
  // the driver; follow with wait/gone/get to see the effect.
  if (!PostMessageW(control, BM_CLICK, 0, 0)) return kNoAnswer;
  return kDone;
}

}  // namespace

int wmain(int argc, wchar_t** argv) { return run(argc, argv); }
