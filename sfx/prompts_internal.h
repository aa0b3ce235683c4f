// The dialog procedures of the prompts, for tests that run them on a
// template of their own (the test programs carry no resources). Each takes
// the DialogBoxParamA parameter its run function passes: the name to show
// (password, replace), the name buffer (rename, next volume), nothing
// (licence; the pass is set by runLicenseDialog or setLicensePass).
#pragma once
#include "sfx/prompts.h"

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK replaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK renameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK nextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK licenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The pass licenseDialogProc runs at set-up.
void setLicensePass(LicensePassFn licensePass);
