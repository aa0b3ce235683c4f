// The command line's switches applied to the module's state.
#include "crypto/wipe.h"
#include "platform/strings.h"
#include "sfx/cmdline.h"
#include "sfx/sfx_state.h"

// Works on a copy and writes it back whole; a null line therefore leaves these fields as they
// were.
void parseCommandLine(const char* line, SfxState& state) {
  // The parse starts from the state, so that what no switch names stays.
  CommandLineSwitches switches;
  switches.silentMode = state.silentMode;
  switches.cmdlineSilent = state.cmdlineSilent;
  switches.elevatedChild = state.elevatedChild;
  switches.unattended = state.unattended;
  switches.cmdlineOverwrite = state.cmdlineOverwrite;
  copyTerminated(switches.logPath, state.logPath, kSfxPathSize);
  copyTerminated(switches.destOverride, state.destOverride, kSfxPathSize);
  copyTerminated(switches.setupParams, state.setupParams, kSfxPathSize);
  copyTerminated(switches.cmdPassword, state.cmdPassword, kSfxPasswordSize);
  parseCommandLine(line, switches);
  state.silentMode = switches.silentMode;
  state.cmdlineSilent = switches.cmdlineSilent;
  state.elevatedChild = switches.elevatedChild;
  state.unattended = switches.unattended;
  state.cmdlineOverwrite = switches.cmdlineOverwrite;
  // Without an -o answer both flags keep what they already hold. With one, both are written, so
  // they can never be set together: -o+ gives overwriteAll true and skipExisting false.
  if (switches.cmdlineOverwrite != kOverwriteAsked) {
    state.overwriteAll = switches.cmdlineOverwrite == kOverwriteReplace;
    state.skipExisting = switches.cmdlineOverwrite == kOverwriteSkip;
  }
  copyTerminated(state.logPath, switches.logPath, kSfxPathSize);
  copyTerminated(state.destOverride, switches.destOverride, kSfxPathSize);
  copyTerminated(state.setupParams, switches.setupParams, kSfxPathSize);
  copyTerminated(state.cmdPassword, switches.cmdPassword, kSfxPasswordSize);
  // The local copy holds the password in plain text and would otherwise linger on the stack after
  // the return; the copy in state stays for later use.
  secureWipe(switches.cmdPassword, sizeof switches.cmdPassword);
}
