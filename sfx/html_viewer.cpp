#include "sfx/html_viewer.h"

#include <commctrl.h>
#include <cstdint>
#include <exdisp.h>
#include <utility>

#include "platform/encoding.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "platform/strings.h"
#include "sfx/browser_site.h"
#include "sfx/html_text.h"

namespace {

const char kViewerClass[] = "JoxHtmlClassName";
constexpr DWORD kDocumentWaitMs = 10000;

// Handles one waiting message of the thread, or waits briefly for one.
void handleOneMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(int(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
    return;
  }
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
}

// UTF-8 may be declared everywhere but on the oldest 9x builds.
bool utf8Allowed() {
  OSVERSIONINFOA version;
  fillBytes(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return true;
  return !(version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
           LOWORD(version.dwBuildNumber) < 1998);
}

// The ANSI document in block becomes UTF-8 with a byte-order mark; false,
// with the block untouched, when a conversion fails or the result does not
// fit in capacity bytes.
bool convertToUtf8(char* block, size_t capacity) {
  // No ANSI byte gives more than one UTF-16 unit.
  const size_t units = size_t(textLength(block)) + 1;
  if (units > size_t(INT32_MAX) / 3) return false;
  HeapBlock<char16_t> wide(static_cast<char16_t*>(allocate(units * sizeof(char16_t))));
  if (!wide || !ansiToWide(block, wide.get(), int(units))) return false;
  const size_t bytes = size_t(utf8Capacity(int(units))) + 1;
  HeapBlock<char> utf8(static_cast<char*>(allocate(bytes)));
  // The browser is given valid UTF-8 only.
  if (!utf8 || !encodeUtf8(wide.get(), utf8.get(), int(bytes), LoneSurrogates::Replace)) return false;
  const size_t length = size_t(textLength(utf8.get())) + 1;
  if (length + 3 > capacity) return false;
  block[0] = char(0xEF);
  block[1] = char(0xBB);
  block[2] = char(0xBF);
  copyBytes(block + 3, utf8.get(), length);
  return true;
}

void loadHtml(HtmlViewer& viewer, const char* text) {
  IWebBrowser2* browser = viewer.browser.get();
  if (!browser) return;

  // A document exists only after a first navigation.
  BSTR blank = SysAllocString(L"about:blank");
  VARIANT empty;
  VariantInit(&empty);
  browser->Navigate(blank, &empty, &empty, &empty, &empty);
  SysFreeString(blank);

  size_t length = size_t(textLength(text));
  size_t capacity = htmlDocumentCapacity(length);
  HGLOBAL block = GlobalAlloc(GPTR, capacity);
  if (!block) return;
  char* document = static_cast<char*>(block);

  bool utf8 = utf8Allowed();
  buildHtmlDocument(text, utf8, document, capacity);
  if (utf8 && !convertToUtf8(document, capacity)) {
    // The browser falls back to the system code page for "_tf-8".
    document[kCharsetHeadUtfOffset] = '_';
  }

  // The stream owns the block once it exists (it frees it on release).
  win::ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, stream.out())) || !stream) {
    stream.take();  // a failed call hands over nothing
    GlobalFree(block);
    return;
  }

  win::ComPtr<IDispatch> page;
  DWORD start = GetTickCount();
  for (;;) {
    if (SUCCEEDED(browser->get_Document(page.out())) && page) break;
    page.take();  // a failed call hands over nothing
    if (GetTickCount() - start >= kDocumentWaitMs) break;
    handleOneMessage();
    // A message handled meanwhile may have taken the browser away.
    if (viewer.browser.get() != browser) break;
  }
  if (!page) return;
  win::ComPtr<IPersistStreamInit> persist;
  if (SUCCEEDED(page->QueryInterface(IID_IPersistStreamInit, persist.outVoid())) && persist) {
    persist->InitNew();
    viewer.loaded = SUCCEEDED(persist->Load(stream.get()));
  }
}

void embedBrowser(HtmlViewer& viewer, HWND window) {
  int nt = services().ntMajorVersion();
  if (nt >= 1 && nt <= 4) return;
  viewer.window = window;
  BrowserSite* site = new BrowserSite(window);
  viewer.site.reset(site);
  site->createBrowser("Shell.Explorer");
  site->activate(true);
  site->uiActivate();
  if (IUnknown* object = site->browserObject()) {
    win::ComPtr<IWebBrowser2> browser;
    if (SUCCEEDED(object->QueryInterface(IID_IWebBrowser2, browser.outVoid())) && browser) {
      browser->put_Offline(VARIANT_TRUE);
      viewer.browser = std::move(browser);
    }
  }
  loadHtml(viewer, viewer.text);
}

LRESULT CALLBACK viewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* viewer = reinterpret_cast<HtmlViewer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(create->lpCreateParams));
      break;
    }
    case WM_CREATE:
      if (viewer) embedBrowser(*viewer, window);
      break;
    case WM_SIZE:
      if (viewer && viewer->site) viewer->site->setObjectRect(0, 0, LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_DESTROY:
      if (viewer) {
        viewer->browser.reset();
        if (viewer->site) {
          viewer->site->closeBrowser();
          viewer->site.reset();
        }
        // The window also goes with its dialog; the viewer must not keep it.
        if (viewer->window == window) viewer->window = nullptr;
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The plain-text rendering of text into the text control.
void showPlain(HWND control, const char* text) {
  size_t capacity = htmlWorkCapacity(size_t(textLength(text)));
  HeapBlock<char> buffer(static_cast<char*>(allocate(capacity)));
  if (!buffer) {
    SetWindowTextA(control, text);
    return;
  }
  copyTerminated(buffer.get(), text, int(capacity > 0x7FFFFFFF ? 0x7FFFFFFF : capacity));
  if (!looksLikeHtml(buffer.get())) plainToHtml(buffer.get(), capacity);
  char* plain = htmlToPlain(buffer.get());
  SetWindowTextA(control, plain ? plain : buffer.get());
  releaseHtmlText(plain);
}

}  // namespace

HtmlViewer::HtmlViewer() = default;

HtmlViewer::~HtmlViewer() {
  if (oleReady) OleUninitialize();
}

void HtmlViewer::destroyViewerWindow() {
  if (!window) return;
  HWND old = window;
  window = nullptr;
  DestroyWindow(old);
}

void HtmlViewer::showText(HINSTANCE moduleInstance, HWND textControl, const char* shownText) {
  if (!textControl || !shownText) return;
  if (!oleReady) {
    OleInitialize(nullptr);
    InitCommonControls();
    oleReady = true;
  }
  loaded = false;
  ShowWindow(textControl, SW_HIDE);

  WNDCLASSEXA windowClass;
  fillBytes(&windowClass, 0, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = viewerProc;
  windowClass.hInstance = moduleInstance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kViewerClass;
  RegisterClassExA(&windowClass);  // a second registration fails harmlessly
  instance = moduleInstance;
  text = shownText;

  HWND parent = GetParent(textControl);
  RECT r;
  GetWindowRect(textControl, &r);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  destroyViewerWindow();

  HWND created = CreateWindowExA(0, kViewerClass, "", WS_CHILD, r.left + 1, r.top,
                                 r.right - r.left - 2, r.bottom - r.top, parent, nullptr,
                                 moduleInstance, this);
  if (created) {
    window = created;
    ShowWindow(created, SW_SHOW);
    UpdateWindow(created);
  }
  if (!loaded) {
    destroyViewerWindow();
    ShowWindow(textControl, SW_SHOW);
    showPlain(textControl, shownText);
  }
  text = nullptr;
}
