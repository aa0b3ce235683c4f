// The text side of the script's actions: how a Setup or Presetup command is
// split into program and parameters, which verb and pause it gets, how a
// Shortcut's target and link file are named. Nothing here touches the
// system: what depends on the files at hand (does this name exist?) is asked
// through a callback, so that the module asks the destination and jox asks
// the payload of an installer it inspects.
#pragma once
#include "sfx/sfx_limits.h"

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

// The special folder a Shortcut goes to, by the first letter of its kind
// field.
enum class ShortcutKind { Programs, StartMenu, Startup, Desktop };
ShortcutKind shortcutKindOf(const char* kind);

// Whether a file or folder of name exists, relative to the destination.
using NameExists = bool (*)(const char* name, void* context);

// Target and arguments of the target field (sizes kSfxPathSize): a quoted
// target ends at its closing quote; otherwise the last blank or "/" before
// which an existing file or folder is named ends it.
void splitShortcutTarget(const char* field, char* target, char* arguments, NameExists exists,
                         void* context);

// folder + "\" + subfolder + "\" (when given) into notifyFolder, and that
// followed by the name part of linkName (or, when empty, of targetField) and
// ".lnk" unless it already ends so into link. False when it does not fit.
bool buildLinkName(const char* folder, const char* subfolder, const char* linkName,
                   const char* targetField, char* link, char* notifyFolder);
