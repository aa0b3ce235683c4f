// HtmlViewer: shows a text (plain or HTML) over a text control of a dialog,
// through the system's web browser control embedded by OLE in-place
// activation in a child window of class "JoxHtmlClassName". When the
// browser cannot be embedded or delivers no document, the viewer removes
// itself and puts a plain-text rendering into the text control instead.
// The dialogs see no COM: the container object lives in browser_site.h.
#pragma once
#include "sfx/win.h"

class BrowserSite;
struct IWebBrowser2;

class HtmlViewer {
 public:
  HtmlViewer();
  // Ends the OLE initialisation that showText made.
  ~HtmlViewer();
  HtmlViewer(const HtmlViewer&) = delete;
  HtmlViewer& operator=(const HtmlViewer&) = delete;

  // Shows text over textControl (replacing an earlier view). text is only
  // borrowed for the duration of the call. Handles window messages while it
  // waits for the browser's document (at most 10 s).
  void showText(HINSTANCE instance, HWND textControl, const char* text);
  // Destroys the viewer window, if any (the text control stays hidden).
  void destroyViewerWindow();

  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  win::ComPtr<BrowserSite> site;
  win::ComPtr<IWebBrowser2> browser;
  const char* text = nullptr;
  bool oleReady = false;
  bool loaded = false;
};

// showText on viewer; does nothing for a null viewer.
inline void showViewerText(HtmlViewer* viewer, HINSTANCE instance, HWND textControl,
                           const char* text) {
  if (viewer) viewer->showText(instance, textControl, text);
}
