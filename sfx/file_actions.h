// The script's two file commands: Delete removes files and folders from the
// destination before extraction, Shortcut writes a shell link into one of
// the shell's special folders after it. Both work relative to the current
// folder, which is the destination while they run.
#pragma once
#include "sfx/action_text.h"

// Deletes the entries of the destination that match mask (wildcards allowed,
// possibly with subfolders). A file that cannot be deleted is renamed to
// "<name>.<n>.tmp" and scheduled for removal at the next restart.
void deleteMatching(const char* mask);

// The folder is the root of its drive or share (Delete then refuses
// wildcards that reach a folder).
bool isRootFolder(const char* folder);

// The Shortcut command's six fields: kind, target (and arguments),
// subfolder, description, link name, icon file.
void makeShortcut(const char* const fields[6]);

// The CSIDL value of a Shortcut kind field (by its first letter).
int shortcutFolderKind(const char* kind);

// splitShortcutTarget (sfx/action_text.h) against the current folder.
void splitShortcutTarget(const char* field, char* target, char* arguments);
