/*
 * Keeps the zero-initialised state record in static storage, shared process-wide.
 */
#include "sfx/sfx_state.h"

#include "sfx/html_viewer.h"

namespace {
SfxState gState;
}  // namespace

SfxState& sfxState() { return gState; }

void resetSfxState() { gState = SfxState{}; }
