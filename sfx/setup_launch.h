// What the script and the run sequence hand to the shell: starting the Setup
// and Presetup programs (and waiting for them without freezing), shell link
// files, the shell's special folders, and removing the temp folder of a
// TempMode installation.
#pragma once
#include "sfx/action_text.h"
#include "sfx/win.h"

// Starts the program of command (worked on in place) with the shell. wait:
// a Presetup program, which must exist and is waited for.
void runProgram(char* command, bool wait);

// Returns when the process has ended; meanwhile one queued message per
// 10 ms is taken and dropped, so the window is not reported as hanging.
void waitForProcess(HANDLE process);

// Writes the shell link linkFile to target. description, arguments and
// iconFile may be null. True when the link file was saved.
bool createShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* iconFile);

// The path of a special folder (a CSIDL value) in path (kSfxPathSize bytes);
// empty when the shell has none.
void specialFolderPath(int kind, char* path);

// Deletes the current folder with everything in it when it is the temp
// folder this run chose ("JoxSFX<n>" below TEMP) and the user did not
// decline temp mode. Leaves the parent as the current folder.
void removeTempFolder();

// True when the file-name part of folder begins with "JoxSFX" (no case).
bool isTempFolderName(const char* folder);
