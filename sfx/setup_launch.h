// What the script and the run sequence hand to the shell: starting the Setup
// and Presetup programs (and waiting for them without freezing), shell link
// files, the shell's special folders, and removing the temp folder of a
// TempMode installation.
#pragma once
#include "sfx/win.h"

// Command texts of this length or longer are not run.
inline constexpr int kProgramCommandLimit = 1014;

// A command text split in place into program and parameters.
struct ProgramCommand {
  char* program;       // inside the command text, zero-terminated
  const char* params;  // null when there are none
  // Where the program text ends in the command text (its zero byte).
  char* cut;
};

// Splits command (at most kProgramCommandLimit - 1 bytes) in place: an opening
// double quote is skipped and the next one ends a quoted stretch; the program
// ends at the first blank outside it, or before a "/" that follows another
// byte. paramsBuffer (kSfxPathSize bytes) receives parameters that start at
// a "/" (the program's zero byte overwrites it in the text).
ProgramCommand splitProgramCommand(char* command, char* paramsBuffer);

// The shell verb for program: "Install" for an ".inf" file (no case), else
// null (the default verb).
const char* programVerb(const char* program);

// How long runProgram pauses after starting program: 0 for an ".exe";
// for a document (another extension or none), which a further program
// opens, 7,000 ms in temp mode without waiting, else 200 ms for a waited-for
// program and 1,000 ms otherwise.
unsigned documentPauseMs(const char* program, bool tempMode, bool wait);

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
