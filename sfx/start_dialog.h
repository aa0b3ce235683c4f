// The start dialog "STARTDLG": the main window and the conductor of the
// installation. Its set-up reads the script from the archive comment and
// runs the first passes; Install prepares the destination (or hands over to
// an elevated copy), runs the remaining passes around the extraction and
// reports the outcome.
#pragma once
#include "resources/resource_ids.h"
#include "sfx/win.h"

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Extracts the whole archive in archivePath into the current folder.
void startExtraction(const char* archivePath);

// Control ids of the start dialog.
enum StartDialogId : int {
  kStartDestinationBox = QSFX_START_DESTINATION,
  kStartBrowseButton = QSFX_START_BROWSE,
  kStartTextArea = QSFX_START_TEXT,
  kStartProgressBar = QSFX_START_PROGRESS,
  kStartPicture = QSFX_START_PICTURE,
};
