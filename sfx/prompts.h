// The installer's small modal questions: password, replace, rename, next
// volume and licence, plus the shell's folder and file pickers and the
// file-system completion of the destination box. Every dialog procedure
// passes each message through the catalog's dialog hook first, under its
// own template name, so captions and control texts are translated and the
// layout scaled before the dialog is shown.
#pragma once
#include "sfx/win.h"

#include <cstdint>

// Results of the replace dialog.
enum ReplaceChoice : int {
  ReplaceYes = 1,
  ReplaceNo = 2,
  ReplaceYesToAll = 3,
  ReplaceRename = 4,
  ReplaceCancel = 5,
  ReplaceNoToAll = 6,
};

// "GETPASSWORD1" owned by owner, showing name. 1: OK, the password is in
// SfxState.typedPassword (at most 127 bytes); 0: cancelled.
int runPasswordDialog(HWND owner, const char* name);

// "REPLACEFILEDLG" owned by SfxState.startWindow for the existing file
// name; the archived file is described by SfxState.newFileSize and
// newFileTime. Returns a ReplaceChoice, or -1 when the dialog could not be
// created at all.
int runReplaceDialog(const char* existingName);

// "RENAMEDLG" owned by SfxState.startWindow on the caller's name buffer
// (1,024 bytes). 1: the buffer holds the new name (at most 79 bytes);
// 0: cancelled.
int runRenameDialog(char* name);

// "ASKNEXTVOL" owned by SfxState.startWindow on the caller's name buffer
// (1,024 bytes). 1: the buffer holds the name from the edit field;
// 0: cancelled.
int runNextVolumeDialog(char* name);

// The script pass that reads the License command with the licence dialog as
// its window (it may set the caption and fills SfxState.licenseText).
using LicensePassFn = void (*)(HWND licenseDialog);

// "LICENSEDLG" without owner. The licence text comes from licensePass; when
// it leaves SfxState.licenseText empty the dialog ends at once. 1: accepted
// (or nothing to accept); 0: declined.
int runLicenseDialog(LicensePassFn licensePass);

// The shell's folder picker; path receives the chosen folder (1,024 bytes).
bool browseForFolder(HWND owner, const char* title, char* path);

// The common open or save dialog. fileName (1,024 bytes) holds the initial
// name and receives the chosen one; filterName, when given, is offered as
// the first filter (its own description and pattern) before all files.
bool browseForFile(HWND owner, const char* title, char* fileName, bool save,
                   const char* filterName);

// File-system completion for the destination box (the combo box or its
// edit field); does nothing where the system has no SHAutoComplete loaded.
void attachAutoComplete(HWND window);

// value as a decimal number grouped by the user's thousands separator
// (GetNumberFormatA); output holds 20 bytes.
void formatGroupedNumber(uint32_t value, char* output);
