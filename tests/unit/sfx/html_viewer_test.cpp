// The HTML viewer's plain-text fallback on a real text control, and the COM
// rules of the browser site. The fallback is reached at once on a system
// that reports Windows NT 4 (no browser is embedded there), so these tests
// never wait for a browser document.
#include <gtest/gtest.h>

#include <exdisp.h>

#include <string>

#include "dialog_template.h"
#include "sfx/browser_site.h"
#include "sfx/html_viewer.h"
#include "support/scripted_services.h"

namespace {

// Drives an HtmlViewer on an edit control in a real dialog, and a BrowserSite through its COM
// interfaces with no browser attached. For the viewer, runDialogScripted builds the dialog from a
// template in memory and hands its window to a lambda, which shows the text, copies the results
// into locals and presses OK; the checks follow once the dialog is gone. For the site, the fixture
// holds one window and one reference, and a test has to give back each further reference it takes.
constexpr int kText = 103;

// IDOK is the only command that ends the dialog, so each script has to press it.
INT_PTR CALLBACK plainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    EndDialog(dialog, 1);
    return TRUE;
  }
  return FALSE;
}

std::vector<uint16_t> textDialog() {
  return makeDialogTemplate(
      {u"viewer", 10, 10, 200, 120},
      {{ControlKind::Edit, kText, u"old text", ES_MULTILINE | ES_READONLY | WS_BORDER, 5, 5, 190, 90},
       {ControlKind::Button, IDOK, u"OK", BS_DEFPUSHBUTTON, 140, 100, 50, 14}});
}

class HtmlViewerTest : public ::testing::Test {
 protected:
  // scripted is declared before scoped, so it is built first and outlives it.
  HtmlViewerTest() : scoped(scripted) { scripted.ntMajor = 4; }
  ScriptedServices scripted;
  ScopedServices scoped;
};

TEST_F(HtmlViewerTest, WithoutBrowserTheControlShowsPlainText) {
  // The first text has no closing tag, so it goes through HTML and back: the blank line becomes
  // one <br> and then one line break, and the double blank folds. The second is HTML already: </p>
  // gives two line breaks and &copy; is dropped.
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"first\r\n\r\nsecond  part", "first\r\nsecond part"},
      {"<p>one</p><ul><li>item</li></ul>&copy; me", "one\r\n\r\nitem me"},
  };
  for (const Case& c : cases) {
    HtmlViewer viewer;
    std::string shown;
    bool visible = false;
    runDialogScripted(textDialog(), plainProc, 0, [&](HWND dialog) {
      HWND control = GetDlgItem(dialog, kText);
      viewer.showText(GetModuleHandleA(nullptr), control, c.text);
      shown = controlText(dialog, kText);
      // IsWindowVisible also needs a visible parent, so the control's own style bit is accepted if
      // the dialog itself is not shown.
      visible = IsWindowVisible(control) || (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE);
      pressButton(dialog, IDOK);
    });
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_TRUE(visible);
    EXPECT_EQ(viewer.window, nullptr);
    EXPECT_FALSE(viewer.loaded);
    // Set on the plain-text path too, although no browser window exists.
    EXPECT_TRUE(viewer.oleReady);
    EXPECT_EQ(viewer.text, nullptr) << "the text is only borrowed";
  }
}

TEST_F(HtmlViewerTest, ShowingAgainReplacesTheText) {
  HtmlViewer viewer;
  std::string first, second;
  runDialogScripted(textDialog(), plainProc, 0, [&](HWND dialog) {
    HWND control = GetDlgItem(dialog, kText);
    viewer.showText(GetModuleHandleA(nullptr), control, "one");
    first = controlText(dialog, kText);
    viewer.showText(GetModuleHandleA(nullptr), control, "two");
    second = controlText(dialog, kText);
    // No browser window was made on this path, so the call has to cope with a null window.
    viewer.destroyViewerWindow();
    pressButton(dialog, IDOK);
  });
  EXPECT_EQ(first, "one");
  EXPECT_EQ(second, "two");
}

class BrowserSiteTest : public ::testing::Test {
 protected:
  BrowserSiteTest() {
    // Without WS_VISIBLE the window stays off the screen.
    host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 120, 80, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
    // A new site starts with one reference, which belongs to the fixture.
    site = new BrowserSite(host);
  }
  // The site goes first, while the window it was given still exists.
  ~BrowserSiteTest() override {
    if (site) site->Release();
    if (host) DestroyWindow(host);
  }
  HWND host = nullptr;
  BrowserSite* site = nullptr;
};

TEST_F(BrowserSiteTest, QueryInterfaceFollowsTheIdentityRules) {
  IUnknown* unknown = nullptr;
  ASSERT_EQ(site->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  IOleClientSite* client = nullptr;
  ASSERT_EQ(site->QueryInterface(IID_IOleClientSite, reinterpret_cast<void**>(&client)), S_OK);
  // IUnknown is the client site.
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(client));

  // Each interface base has its own address inside the object, so the expected pointer is the cast
  // to that base, not site itself.
  struct Case {
    const IID* iid;
    void* expected;
  } cases[] = {
      {&IID_IOleInPlaceSite, static_cast<IOleInPlaceSite*>(site)},
      {&IID_IOleInPlaceFrame, static_cast<IOleInPlaceFrame*>(site)},
      {&IID_IDispatch, static_cast<IDispatch*>(site)},
  };
  for (const Case& c : cases) {
    void* out = nullptr;
    EXPECT_EQ(site->QueryInterface(*c.iid, &out), S_OK);
    EXPECT_EQ(out, c.expected);
    // Every interface answers with the same IUnknown.
    IUnknown* again = nullptr;
    // Every COM interface begins with IUnknown's methods, so the raw pointer can be called through
    // it whichever interface it is.
    static_cast<IUnknown*>(out)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again));
    EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(unknown));
    again->Release();
    static_cast<IUnknown*>(out)->Release();
  }

  // Preset to a non-null value to show that a refused request clears it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(site->QueryInterface(IID_IWebBrowser2, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(site->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  // AddRef below reads 2 only if each successful QueryInterface was paired with one Release and
  // the refused ones added nothing.
  client->Release();
  unknown->Release();
  // Back to the one reference the test holds.
  EXPECT_EQ(site->AddRef(), 2u);
  EXPECT_EQ(site->Release(), 1u);
}

TEST_F(BrowserSiteTest, WindowAndContext) {
  HWND window = nullptr;
  EXPECT_EQ(static_cast<IOleInPlaceSite*>(site)->GetWindow(&window), S_OK);
  EXPECT_EQ(window, host);

  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
  RECT position, clip;
  OLEINPLACEFRAMEINFO info;
  ASSERT_EQ(site->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  EXPECT_EQ(frame, static_cast<IOleInPlaceFrame*>(site));
  EXPECT_EQ(document, nullptr);
  RECT client;
  GetClientRect(host, &client);
  EXPECT_EQ(position.left, 0);
  EXPECT_EQ(position.top, 0);
  EXPECT_EQ(position.right, client.right);
  EXPECT_EQ(position.bottom, client.bottom);
  EXPECT_TRUE(EqualRect(&position, &clip));
  // Five fields of 4 bytes each: the structure's size in a 32-bit build.
  EXPECT_EQ(info.cb, 20u);
  EXPECT_FALSE(info.fMDIApp);
  EXPECT_EQ(info.hwndFrame, host);
  EXPECT_EQ(info.haccel, nullptr);
  EXPECT_EQ(info.cAccelEntries, 0u);
  // GetWindowContext hands out the frame with a reference of its own.
  frame->Release();

  DestroyWindow(host);
  // Keeps the fixture's destructor from destroying the window again.
  host = nullptr;
  window = reinterpret_cast<HWND>(1);
  EXPECT_EQ(static_cast<IOleInPlaceFrame*>(site)->GetWindow(&window), S_FALSE);
  EXPECT_EQ(window, reinterpret_cast<HWND>(1)) << "no output without a window";
}

TEST_F(BrowserSiteTest, DispatchHasNoMembers) {
  OLECHAR name[] = L"anything";
  LPOLESTR names[] = {name};
  // Preset so that the change to DISPID_UNKNOWN can be seen.
  DISPID id = 7;
  EXPECT_EQ(site->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  EXPECT_EQ(site->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  IOleContainer* container = reinterpret_cast<IOleContainer*>(1);
  EXPECT_EQ(site->GetContainer(&container), E_NOINTERFACE);
}

}  // namespace
