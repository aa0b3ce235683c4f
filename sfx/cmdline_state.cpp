// The command line's switches applied to the module's state.
#include "crypto/wipe.h"
#include "platform/strings.h"
#include "sfx/cmdline.h"
#include "sfx/sfx_state.h"

void parseCommandLine(const char* line, SfxState& state) {
  // The parse starts from the state, so that what no switch names stays.
  CommandLineSwitches switches;
  switches.silentMode = state.silentMode;
  switches.cmdlineSilent = state.cmdlineSilent;
  switches.elevatedChild = state.elevatedChild;
  copyTerminated(switches.destOverride, state.destOverride, kSfxPathSize);
  copyTerminated(switches.setupParams, state.setupParams, kSfxPathSize);
  copyTerminated(switches.cmdPassword, state.cmdPassword, kSfxPasswordSize);
  parseCommandLine(line, switches);
  state.silentMode = switches.silentMode;
  state.cmdlineSilent = switches.cmdlineSilent;
  state.elevatedChild = switches.elevatedChild;
  copyTerminated(state.destOverride, switches.destOverride, kSfxPathSize);
  copyTerminated(state.setupParams, switches.setupParams, kSfxPathSize);
  copyTerminated(state.cmdPassword, switches.cmdPassword, kSfxPasswordSize);
  secureWipe(switches.cmdPassword, sizeof switches.cmdPassword);
}
