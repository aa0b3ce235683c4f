// Output written under a temporary name and kept only once complete: a
// rename that replaces its target, and the list of temporary files to
// remove when the process ends before they are kept, by a signal included.
// The identity of a file (to tell an input from the output however it is
// named) is platform/dir.h's FileIdentity.
#pragma once
#include <cstdint>

#include "platform/dir.h"

// Renames from to to, replacing an existing file to in one step.
bool renameReplacing(const char* from, const char* to);

// A number for names that differs from other running processes'.
uint32_t processNumber();

// Temporary outputs: a name is added before its file is created and
// dropped once the file was renamed to its final name (or removed).
// False when the name cannot be kept (no memory, an unconvertible name).
bool addTemporaryOutput(const char* name);
void dropTemporaryOutput(const char* name);
// Removes every file still on the list (the fatal-exit path).
void removeTemporaryOutputs();
// From now on an interrupt, a termination, a hang-up, a quit or a broken
// pipe removes the files on the list and then ends the process as the
// signal would have. On Windows, Ctrl+C and Ctrl+Break instead make
// temporaryOutputsInterrupted() true, so that the writer fails and removes
// what it wrote (an open file cannot be removed from the handler's
// thread); closing the console removes the files that are closed.
void removeTemporaryOutputsOnSignals();
bool temporaryOutputsInterrupted();
