// The module's side of the message catalog (sfx/catalog_text.h): loading the
// block from the executable, the direction its resources or the block ask
// for, and the dialog hook that lays out and translates every dialog.
#pragma once
#include "sfx/catalog_text.h"
#include "sfx/win.h"

// Loads the block from fileName (a bare name is taken from the executable's
// folder) and sets the direction: the executable has a dialog resource
// "RTL", or "LTR" (context "LTR") translates to "RTL". Any failure leaves
// the catalog empty; true when a block was found.
bool loadCatalog(MessageCatalog& catalog, const char* fileName);

// The localisation hook every dialog procedure calls first, for every
// message, with its template name: WM_SETFONT applies right-to-left layout,
// WM_INITDIALOG scales the dialog and translates its caption and the texts
// of its controls. Uses the catalog of SfxState.
void catalogDialogHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                       const char* templateName);
// The same with an explicit catalog.
void localizeDialog(const MessageCatalog& catalog, HWND dialog, UINT message, WPARAM wParam,
                    LPARAM lParam, const char* templateName);
