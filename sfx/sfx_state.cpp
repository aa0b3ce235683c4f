#include "sfx/sfx_state.h"

#include <cstring>

namespace {
SfxState gState;
}  // namespace

SfxState& sfxState() { return gState; }

void resetSfxState() { std::memset(&gState, 0, sizeof gState); }
