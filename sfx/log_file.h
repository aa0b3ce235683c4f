// The -log=FILE copy of the installer's log: every line that the start
// dialog's log shows, written as UTF-8 text (CR LF) the moment it is shown,
// so that a run that ends early, or that no one watches, leaves its record.
#pragma once

struct SfxState;

// Opens state.logPath, when it is set, and makes it a full path. A copy
// started with -el appends to the file the first copy began; any other run
// starts it empty. False: the file cannot be opened for writing.
bool openLogFile(SfxState& state);

// Appends one line, given in the ANSI code page; nothing when no log file
// is open.
void writeLogLine(const char* text);

void closeLogFile();
