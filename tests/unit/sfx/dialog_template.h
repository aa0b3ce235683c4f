// In-memory dialog templates and a way to run a dialog procedure on one
// while the test acts on the dialog: the test programs carry no resources,
// so the prompts and the dialog hook are exercised on templates built here
// with the ids of the module's own.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "sfx/win.h"

enum class ControlKind : uint16_t { Button = 0x80, Edit = 0x81, Static = 0x82 };

struct DialogControl {
  ControlKind kind;
  int id;
  std::u16string text;
  uint32_t style;
  short x, y, cx, cy;
};

struct DialogShape {
  std::u16string caption;
  short x = 10, y = 10, cx = 200, cy = 100;
  // With a font the dialog manager sends WM_SETFONT while creating it.
  bool withFont = true;
};

inline void pushText(std::vector<uint16_t>& out, const std::u16string& text) {
  for (char16_t c : text) out.push_back(uint16_t(c));
  out.push_back(0);
}

inline void pushDword(std::vector<uint16_t>& out, uint32_t v) {
  out.push_back(uint16_t(v & 0xFFFF));
  out.push_back(uint16_t(v >> 16));
}

inline std::vector<uint16_t> makeDialogTemplate(const DialogShape& shape,
                                                std::initializer_list<DialogControl> controls) {
  std::vector<uint16_t> out;
  uint32_t style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  if (shape.withFont) style |= DS_SETFONT;
  pushDword(out, style);
  pushDword(out, 0);
  out.push_back(uint16_t(controls.size()));
  for (short v : {shape.x, shape.y, shape.cx, shape.cy}) out.push_back(uint16_t(v));
  out.push_back(0);  // no menu
  out.push_back(0);  // the dialog class
  pushText(out, shape.caption);
  if (shape.withFont) {
    out.push_back(9);
    pushText(out, u"\u5b8b\u4f53");  // 宋体
  }
  for (const DialogControl& c : controls) {
    if (out.size() % 2) out.push_back(0);  // items are DWORD aligned
    pushDword(out, c.style | WS_CHILD | WS_VISIBLE);
    pushDword(out, 0);
    for (short v : {c.x, c.y, c.cx, c.cy}) out.push_back(uint16_t(v));
    out.push_back(uint16_t(c.id));
    out.push_back(0xFFFF);
    out.push_back(uint16_t(c.kind));
    pushText(out, c.text);
    out.push_back(0);  // no creation data
  }
  return out;
}

// Runs proc modally on the template with param. When the procedure has
// handled WM_INITDIALOG, act runs once on the dialog (it should end it,
// e.g. by pressing a button); a dialog still open after 10 s ends with -7.
INT_PTR runDialogScripted(const std::vector<uint16_t>& dialogTemplate, DLGPROC proc, LPARAM param,
                          std::function<void(HWND)> act);

// Presses a button of the dialog as a click would.
inline void pressButton(HWND dialog, int id) {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
}

inline std::string controlText(HWND dialog, int id) {
  char text[1024];
  text[0] = 0;
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}
