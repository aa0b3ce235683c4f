// The dialog side of the message catalog: right-to-left layout, scaling and
// translation of a dialog while it is being created.
#include "platform/strings.h"
#include "sfx/catalog.h"
#include "sfx/sfx_state.h"

namespace {

// Bounds the walk over the controls, which asks for the next sibling while it changes the current
// one; a shifting sibling chain could otherwise keep the loop going for ever.
constexpr int kMaxChildren = 512;
constexpr int kTextCapacity = 1024;

void initDialog(const MessageCatalog& catalog, HWND dialog, const char* templateName) {
  char text[kTextCapacity];
  uint32_t horizontal = 100, vertical = 100;
  bool scaling = catalogScale(catalog, templateName, horizontal, vertical);

  RECT window, client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  // What must be added to a client size to get a window size. With a window from 0 to 406 and a
  // client width of 400, frameX is 7, and a factor of 150 gives 600 + 7 = 607.
  int frameX = (window.right - window.left) + 1 - client.right;
  int frameY = (window.bottom - window.top) + 1 - client.bottom;
  if (scaling)
    SetWindowPos(dialog, nullptr, 0, 0, scaleCoordinate(client.right, horizontal) + frameX,
                 scaleCoordinate(client.bottom, vertical) + frameY,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  GetWindowTextA(dialog, text, sizeof text);
  translate(catalog, text, text, sizeof text, templateName, kKindDialog);
  SetWindowTextA(dialog, text);

  frameY -= GetSystemMetrics(SM_CYDLGFRAME);
  // window still holds the rectangle from before the resize. SWP_NOMOVE kept the top left corner
  // in place, so the origin is right for the old and the new size.
  int originX = window.left + frameX / 2;
  int originY = window.top + frameY;
  // A right-to-left dialog counts its children's x from its right edge
  // (where it is after the resize): measured from the left, every control
  // would land on its mirror place.
  bool mirrored = (GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  RECT resized = window;
  if (mirrored) GetWindowRect(dialog, &resized);
  int originRight = resized.right - frameX / 2;

  HWND first = GetWindow(dialog, GW_CHILD);
  int count = 0;
  for (HWND child = first; child && count < kMaxChildren;
       child = GetWindow(child, GW_HWNDNEXT), ++count) {
    if (count > 0 && child == first) break;
    // An empty text must be skipped: it has the same key as the scale entry of the dialog, so the
    // control would end up showing something like "150*150".
    if (GetWindowTextA(child, text, sizeof text) > 0) {
      translate(catalog, text, text, sizeof text, templateName, kKindDialog);
      SetWindowTextA(child, text);
    }
    if (scaling) {
      RECT r;
      GetWindowRect(child, &r);
      // Turns screen coordinates into a distance from the client edge: r.left 123 with originX 103
      // gives 20, which a factor of 150 places at 30.
      int64_t x = mirrored ? int64_t(originRight) - r.right : int64_t(r.left) - originX;
      SetWindowPos(child, nullptr, scaleCoordinate(x, horizontal),
                   scaleCoordinate(int64_t(r.top) - originY, vertical),
                   scaleCoordinate(int64_t(r.right) - r.left + 1, horizontal),
                   scaleCoordinate(int64_t(r.bottom) - r.top + 1, vertical), SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

}  // namespace

void localizeDialog(const MessageCatalog& catalog, HWND dialog, UINT message, WPARAM, LPARAM,
                    const char* templateName) {
  if (message == WM_SETFONT) {
    // WM_SETFONT reaches a dialog before its controls are created, so they inherit the layout set
    // here; at WM_INITDIALOG they already exist.
    if (catalog.rtl) {
      LONG style = GetWindowLongA(dialog, GWL_EXSTYLE);
      SetWindowLongA(dialog, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
    }
    return;
  }
  // Without a block nothing is translated or scaled.
  if (message == WM_INITDIALOG && catalog.data) initDialog(catalog, dialog, templateName);
}

void catalogDialogHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                       const char* templateName) {
  const MessageCatalog* catalog = sfxState().catalog;
  if (catalog) localizeDialog(*catalog, dialog, message, wParam, lParam, templateName);
}
