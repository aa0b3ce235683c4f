/*
 * Runs a dialog procedure modally and lets a test act on the live dialog. The wrapper procedure
 * forwards messages to the one under test and, after WM_INITDIALOG, posts itself a message that
 * triggers the test's action. Procedure and action are file-wide variables, so runs must not nest.
 */
#include "dialog_template.h"

namespace {

constexpr UINT kActMessage = WM_APP + 17;
constexpr UINT_PTR kGuardTimer = 4711;

DLGPROC gProc = nullptr;
std::function<void(HWND)> gAct;

INT_PTR CALLBACK scriptedProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kActMessage) {
    if (gAct) {
      // Moved out before the call, so a second message finds nothing to run.
      auto act = std::move(gAct);
      gAct = nullptr;
      act(dialog);
    }
    return TRUE;
  }
  if (message == WM_TIMER && wParam == kGuardTimer) {
    EndDialog(dialog, -7);
    return TRUE;
  }
  INT_PTR result = gProc(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    PostMessageA(dialog, kActMessage, 0, 0);
    SetTimer(dialog, kGuardTimer, 10000, nullptr);
  }
  return result;
}

}  // namespace

INT_PTR runDialogScripted(const std::vector<uint16_t>& dialogTemplate, DLGPROC proc, LPARAM param,
                          std::function<void(HWND)> act) {
  gProc = proc;
  gAct = std::move(act);
  INT_PTR result = DialogBoxIndirectParamA(
      GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(dialogTemplate.data()), nullptr,
      scriptedProc, param);
  gAct = nullptr;
  // A posted act message of a dialog that ended during its set-up.
  MSG leftover;
  while (PeekMessageA(&leftover, nullptr, kActMessage, kActMessage, PM_REMOVE)) {
  }
  return result;
}
