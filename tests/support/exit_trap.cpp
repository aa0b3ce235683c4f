/*
 * The destructor clears the hook instead of restoring an earlier one, so traps must not be nested.
 */
#include "exit_trap.h"

#include "platform/errors.h"

namespace {
[[noreturn]] void throwExit(int32_t code) { throw ExitCalled{code}; }
}  // namespace

ExitTrap::ExitTrap() { setExitHookForTests(&throwExit); }
ExitTrap::~ExitTrap() { setExitHookForTests(nullptr); }
