// The start dialog "STARTDLG": the main window and the conductor of the
// installation. Its set-up reads the script from the archive comment and
// runs the first passes; Install prepares the destination (or hands over to
// an elevated copy), runs the remaining passes around the extraction and
// reports the outcome.
#pragma once
#include "sfx/win.h"

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Extracts the whole archive in archivePath into the current folder.
void startExtraction(const char* archivePath);

// Control ids of the start dialog.
enum StartDialogId : int {
  kStartDestinationBox = 101,
  kStartBrowseButton = 102,
  kStartTextArea = 103,
  kStartProgressBar = 104,
  kStartPicture = 105,
};
