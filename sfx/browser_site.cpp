/*
 * Hosts an embedded OLE control in a window and answers the calls the control makes back to its
 * container. createBrowser makes the control and hands it this object as its site; setObjectRect
 * and the activation methods then place and show it, and closeBrowser undoes the link. The object
 * is reference counted and deletes itself at zero. COM must be initialised on the thread before
 * createBrowser. Many callbacks merely return a fixed code, because the host offers no menus, tool
 * space or scrolling.
 */
#include "sfx/browser_site.h"

#include <new>
#include <utility>

#include "platform/encoding.h"

using win::ComPtr;

bool BrowserSite::createBrowser(const char* className) {
  char16_t wide[128];
  if (!ansiToWide(className, wide, 128)) return false;
  CLSID clsid;
  if (FAILED(CLSIDFromString(win::wide(wide), &clsid))) return false;
  ComPtr<IUnknown> object;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IUnknown, object.outVoid())) ||
      !object) {
    object.take();  // a failed call hands over nothing
    return false;
  }
  // Assigning here merely releases a control held before, without the steps of closeBrowser, so
  // call that first when replacing one.
  browser = std::move(object);
  // The site and initialisation steps are optional: a control that lacks either interface is kept,
  // and the result is still true.
  ComPtr<IOleObject> ole;
  if (SUCCEEDED(browser->QueryInterface(IID_IOleObject, ole.outVoid())) && ole)
    ole->SetClientSite(static_cast<IOleClientSite*>(this));
  ComPtr<IPersistStreamInit> persist;
  if (SUCCEEDED(browser->QueryInterface(IID_IPersistStreamInit, persist.outVoid())) && persist)
    persist->InitNew();
  return true;
}

void BrowserSite::closeBrowser() {
  if (!browser) return;
  {
    // This inner scope releases both interface pointers before browser.reset() gives up the last
    // reference held here. Clearing the client site matters because a control normally holds a
    // reference to its site, and the two would otherwise keep each other alive.
    ComPtr<IOleObject> ole;
    if (SUCCEEDED(browser->QueryInterface(IID_IOleObject, ole.outVoid())) && ole) {
      ole->Close(OLECLOSE_NOSAVE);
      ole->SetClientSite(nullptr);
    }
    ComPtr<IOleInPlaceObject> inPlace;
    if (SUCCEEDED(browser->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid())) && inPlace) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
    }
  }
  browser.reset();
}

// Does nothing without a control. The rectangle passed is the one from the latest setObjectRect,
// all zero until then, so set it before activating.
void BrowserSite::doVerb(LONG verb) {
  if (!browser) return;
  ComPtr<IOleObject> ole;
  if (SUCCEEDED(browser->QueryInterface(IID_IOleObject, ole.outVoid())) && ole)
    ole->DoVerb(verb, nullptr, static_cast<IOleClientSite*>(this), 0, host, &objectRect);
}

void BrowserSite::activate(bool show) {
  doVerb(OLEIVERB_INPLACEACTIVATE);
  if (show) doVerb(OLEIVERB_SHOW);
}

void BrowserSite::uiActivate() { doVerb(OLEIVERB_UIACTIVATE); }

void BrowserSite::setObjectRect(LONG left, LONG top, LONG right, LONG bottom) {
  // The rectangle is stored even when no control exists yet, so that a later doVerb uses it. A
  // live control gets it as both position and clip.
  objectRect.left = left;
  objectRect.top = top;
  objectRect.right = right;
  objectRect.bottom = bottom;
  if (!browser) return;
  ComPtr<IOleInPlaceObject> inPlace;
  if (SUCCEEDED(browser->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid())) && inPlace)
    inPlace->SetObjectRects(&objectRect, &objectRect);
}

STDMETHODIMP BrowserSite::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // Each cast selects the part of the object that carries the requested interface. IUnknown must
  // give the same pointer on every query, as COM compares it to tell objects apart, so it is
  // always the IOleClientSite part.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
    *out = static_cast<IOleClientSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceSite))
    *out = static_cast<IOleInPlaceSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceFrame))
    *out = static_cast<IOleInPlaceFrame*>(this);
  else if (IsEqualIID(iid, IID_IDispatch))
    *out = static_cast<IDispatch*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// The count starts at 1 for the creator, who owes one Release. It is a plain increment, not an
// interlocked one, so calls must stay on one thread.
STDMETHODIMP_(ULONG) BrowserSite::AddRef() { return ++references; }

STDMETHODIMP_(ULONG) BrowserSite::Release() {
  // The new count is kept in a local because references no longer exists after delete this.
  ULONG left = --references;
  if (left == 0) {
    browser.reset();
    delete this;
  }
  return left;
}

STDMETHODIMP BrowserSite::SaveObject() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetContainer(IOleContainer** container) {
  if (container) *container = nullptr;
  return E_NOINTERFACE;
}
STDMETHODIMP BrowserSite::ShowObject() { return S_OK; }
STDMETHODIMP BrowserSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP BrowserSite::RequestNewObjectLayout() { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  // Once the host window is destroyed the control gets S_FALSE, and *window is left as it was.
  if (!IsWindow(host)) return S_FALSE;
  *window = host;
  return S_OK;
}
STDMETHODIMP BrowserSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnUIActivate() { return S_OK; }

STDMETHODIMP BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                           LPRECT position, LPRECT clip,
                                           LPOLEINPLACEFRAMEINFO info) {
  if (!frame || !document || !position || !clip || !info) return E_POINTER;
  *frame = static_cast<IOleInPlaceFrame*>(this);
  // The frame pointer handed out is a counted reference, which the control releases.
  AddRef();
  *document = nullptr;
  // Zeroed first, so a failing GetClientRect gives an empty rectangle. Position and clip cover the
  // whole client area here, whatever setObjectRect stored.
  RECT client = {0, 0, 0, 0};
  GetClientRect(host, &client);
  SetRect(position, 0, 0, client.right - client.left, client.bottom - client.top);
  *clip = *position;
  info->cb = sizeof(OLEINPLACEFRAMEINFO);  // 20 bytes in the 32-bit module
  info->fMDIApp = FALSE;
  info->hwndFrame = host;
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

STDMETHODIMP BrowserSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnInPlaceDeactivate() { return S_OK; }
STDMETHODIMP BrowserSite::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::DeactivateAndUndo() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnPosRectChange(LPCRECT) { return S_OK; }

STDMETHODIMP BrowserSite::GetBorder(LPRECT) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
// Status text is accepted and dropped.
STDMETHODIMP BrowserSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP BrowserSite::EnableModeless(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::TranslateAccelerator(LPMSG, WORD) { return S_OK; }

STDMETHODIMP BrowserSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  // No name is known here; only the first id is marked, and a null ids or zero count is tolerated.
  if (ids && count > 0) ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
// Controls read ambient properties of their container through this call; the answer for each is
// that no such member exists.
STDMETHODIMP BrowserSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                 UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}
