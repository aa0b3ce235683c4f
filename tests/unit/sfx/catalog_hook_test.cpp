// The catalog's dialog hook on a real dialog: translated caption and control
// texts, scaling by the template's scale entry, right-to-left layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dialog_template.h"
#include "sfx/catalog.h"

namespace {

constexpr int kLabel = 200;
constexpr int kEdit = 300;

// Shared by the tests and the dialog procedure, whose fixed signature has no room for a catalog. A
// test prepares it before the dialog runs.
MessageCatalog gCatalog;

// The hook sees each message before the procedure's own handling, WM_INITDIALOG included. OK ends
// the dialog with 1, which runTestDialog expects.
INT_PTR CALLBACK hookedProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  localizeDialog(gCatalog, dialog, message, wParam, lParam, "TESTDLG");
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    EndDialog(dialog, 1);
    return TRUE;
  }
  return FALSE;
}

// Gives the eight hex digits that name an entry in the block. The dialog name goes into the key,
// so it must be the same "TESTDLG" that hookedProc passes to the hook.
std::string key(const char* text) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", catalogKey(kKindDialog, "TESTDLG", text));
  return hex;
}

struct Seen {
  std::string caption, label, edit, button;
  RECT client;
  RECT label_rect, button_rect;
  bool rtl;
};

RECT childRect(HWND dialog, int id) {
  RECT r;
  GetWindowRect(GetDlgItem(dialog, id), &r);
  // Mapping both corners in one call lets the system treat them as a rectangle and keep left below
  // right in a mirrored dialog.
  MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Builds a fresh dialog, records what the hook made of it and closes it. Comparing two runs shows
// the effect of a catalog change without relying on pixel sizes, which depend on font and screen.
Seen runTestDialog() {
  auto dialogTemplate = makeDialogTemplate(
      {u"Caption", 10, 10, 160, 80},
      {{ControlKind::Static, kLabel, u"Label", SS_LEFT, 10, 10, 60, 8},
       {ControlKind::Edit, kEdit, u"", WS_BORDER, 10, 24, 100, 12},
       {ControlKind::Button, IDOK, u"OK", BS_DEFPUSHBUTTON, 90, 50, 50, 14}});
  Seen seen{};
  INT_PTR result = runDialogScripted(dialogTemplate, hookedProc, 0, [&](HWND dialog) {
    seen.caption.resize(256);
    // The call writes into the 256 bytes first and returns the length without the terminator; the
    // string is then cut to that length.
    seen.caption.resize(GetWindowTextA(dialog, seen.caption.data(), 256));
    seen.label = controlText(dialog, kLabel);
    seen.edit = controlText(dialog, kEdit);
    seen.button = controlText(dialog, IDOK);
    GetClientRect(dialog, &seen.client);
    seen.label_rect = childRect(dialog, kLabel);
    seen.button_rect = childRect(dialog, IDOK);
    seen.rtl = (GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
    // Must come last: it ends the dialog, and the readings above need its windows.
    pressButton(dialog, IDOK);
  });
  EXPECT_EQ(result, 1);
  return seen;
}

class CatalogHook : public ::testing::Test {
 protected:
  // The catalog outlives the fixture, so block and direction are both reset, or they would carry
  // over into the next test.
  ~CatalogHook() override {
    clearCatalog(gCatalog);
    gCatalog.rtl = false;
  }
  void use(const std::string& lines) {
    std::string block = "***messages**\r\n" + lines;
    ASSERT_TRUE(setCatalogBlock(gCatalog, block.data(), uint32_t(block.size())));
  }
};

TEST_F(CatalogHook, WithoutBlockNothingChanges) {
  Seen seen = runTestDialog();
  EXPECT_EQ(seen.caption, "Caption");
  EXPECT_EQ(seen.label, "Label");
  EXPECT_EQ(seen.button, "OK");
  EXPECT_FALSE(seen.rtl);
}

TEST_F(CatalogHook, TranslatesCaptionAndControlTexts) {
  // The OK button and the empty edit field get no entry and so must keep their texts.
  use(key("Caption") + "=\"Titel\"\r\n" + key("Label") + "=\"Beschriftung\"\r\n");
  Seen seen = runTestDialog();
  EXPECT_EQ(seen.caption, "Titel");
  EXPECT_EQ(seen.label, "Beschriftung");
  EXPECT_EQ(seen.button, "OK");
  EXPECT_EQ(seen.edit, "");
}

TEST_F(CatalogHook, ScaleEntryWidensByHalfAndKeepsHeights) {
  Seen before = runTestDialog();
  // The entry under the empty text holds the scale as width*height in percent, here half as wide
  // again and equally high.
  use(key("") + "=\"150*100\"\r\n");
  Seen after = runTestDialog();

  // The frame measure counts one pixel more than the frame: the client
  // area gains it in both directions.
  EXPECT_EQ(after.client.right, before.client.right * 150 / 100 + 1);
  EXPECT_EQ(after.client.bottom, before.client.bottom + 1);

  for (auto [was, now] : {std::pair{before.label_rect, after.label_rect},
                          std::pair{before.button_rect, after.button_rect}}) {
    EXPECT_LE(std::abs(now.left - was.left * 150 / 100), 1);
    EXPECT_LE(std::abs(now.top - was.top), 1);
    // The width is taken one pixel larger before scaling: 100 becomes 101 * 150 / 100 = 151. One
    // pixel of rounding is allowed.
    EXPECT_LE(std::abs((now.right - now.left) - (was.right - was.left + 1) * 150 / 100), 1);
    EXPECT_LE(std::abs((now.bottom - now.top) - (was.bottom - was.top)), 1);
  }
}

TEST_F(CatalogHook, RightToLeftLayout) {
  use("");
  gCatalog.rtl = true;
  Seen seen = runTestDialog();
  EXPECT_TRUE(seen.rtl);
}

TEST_F(CatalogHook, RightToLeftDialogScalesInItsOwnDirection) {
  // Child rectangles in client coordinates of a mirrored dialog count from
  // its right edge; scaling keeps each control at its scaled place there.
  use("");
  gCatalog.rtl = true;
  Seen before = runTestDialog();
  use(key("") + "=\"150*100\"\r\n");
  // Set again after the new block, so that both runs are surely mirrored whatever installing a
  // block does to the flag.
  gCatalog.rtl = true;
  Seen after = runTestDialog();
  ASSERT_TRUE(after.rtl);
  for (auto [was, now] : {std::pair{before.label_rect, after.label_rect},
                          std::pair{before.button_rect, after.button_rect}}) {
    EXPECT_LE(std::abs(now.left - was.left * 150 / 100), 1);
    EXPECT_LE(std::abs((now.right - now.left) - (was.right - was.left + 1) * 150 / 100), 1);
  }
}

}  // namespace
