#include "sfx/html_viewer.h"

#include <commctrl.h>
#include <exdisp.h>
#include <new>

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
  int wideLength = MultiByteToWideChar(CP_ACP, 0, block, -1, nullptr, 0);
  if (wideLength <= 0) return false;
  auto* wide = static_cast<WCHAR*>(allocate(size_t(wideLength) * sizeof(WCHAR)));
  if (!wide) return false;
  bool ok = false;
  if (MultiByteToWideChar(CP_ACP, 0, block, -1, wide, wideLength) > 0) {
    int utf8Length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (utf8Length > 0 && size_t(utf8Length) + 3 <= capacity) {
      auto* utf8 = static_cast<char*>(allocate(size_t(utf8Length)));
      if (utf8 &&
          WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, utf8Length, nullptr, nullptr) > 0) {
        block[0] = char(0xEF);
        block[1] = char(0xBB);
        block[2] = char(0xBF);
        copyBytes(block + 3, utf8, size_t(utf8Length));
        ok = true;
      }
      release(utf8);
    }
  }
  release(wide);
  return ok;
}

void loadHtml(HtmlViewer& viewer, const char* text) {
  IWebBrowser2* browser = viewer.browser;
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

  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
    GlobalFree(block);
    return;
  }

  IDispatch* page = nullptr;
  DWORD start = GetTickCount();
  for (;;) {
    page = nullptr;
    if (SUCCEEDED(browser->get_Document(&page)) && page) break;
    page = nullptr;
    if (GetTickCount() - start >= kDocumentWaitMs) break;
    handleOneMessage();
    // A message handled meanwhile may have taken the browser away.
    if (viewer.browser != browser) break;
  }
  if (page) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(page->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) &&
        persist) {
      persist->InitNew();
      viewer.loaded = SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    page->Release();
  }
  stream->Release();
}

void embedBrowser(HtmlViewer& viewer, HWND window) {
  int nt = services().ntMajorVersion();
  if (nt >= 1 && nt <= 4) return;
  viewer.window = window;
  BrowserSite* site = new (std::nothrow) BrowserSite(window);
  if (!site) return;
  viewer.site = site;
  site->createBrowser("Shell.Explorer");
  site->activate(true);
  site->uiActivate();
  if (IUnknown* object = site->browserObject()) {
    IWebBrowser2* browser = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser))) &&
        browser) {
      viewer.browser = browser;
      browser->put_Offline(VARIANT_TRUE);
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
        if (viewer->browser) {
          viewer->browser->Release();
          viewer->browser = nullptr;
        }
        if (viewer->site) {
          viewer->site->closeBrowser();
          viewer->site->Release();
          viewer->site = nullptr;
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
  char* buffer = static_cast<char*>(allocate(capacity));
  if (!buffer) {
    SetWindowTextA(control, text);
    return;
  }
  copyTerminated(buffer, text, int(capacity > 0x7FFFFFFF ? 0x7FFFFFFF : capacity));
  if (!looksLikeHtml(buffer)) plainToHtml(buffer, capacity);
  char* plain = htmlToPlain(buffer);
  SetWindowTextA(control, plain ? plain : buffer);
  releaseHtmlText(plain);
  release(buffer);
}

}  // namespace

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
