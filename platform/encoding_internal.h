// Shared between the portable encoding code and the backends.
#pragma once

#include "platform/encoding.h"

// The process-wide table, for initLeadByteTable and tests.
LeadByteTable& mutableLeadBytes();
// One byte in place through the code pages, as OemToCharBuffA /
// CharToOemBuffA with a length of 1 do (a byte that is not a character of
// its own stays as it is).
void oemCharToAnsi(char* oneByte);
void ansiCharToOem(char* oneByte);
