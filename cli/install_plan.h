// What an installer would do, worked out from its script and payload the
// way the module reads them, without running anything: the script passes
// are walked in the module's order with the module's own parser
// (sfx/script_text.h, sfx/action_text.h); variables stay as their names,
// and the system folders (Program Files, TEMP, the shell's folders) are
// shown as names too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cli/installer_contents.h"
#include "sfx/action_text.h"

struct PlannedProgram {
  int line = 0;
  std::string command;  // the value as written
  std::string program;
  bool hasParams = false;
  std::string params;
  std::string verb;   // empty: the shell's default
  bool waits = false;  // the module waits for it to end
  bool inPayload = false;
};

struct PlannedShortcut {
  int line = 0;
  ShortcutKind kind = ShortcutKind::Desktop;
  std::string folder;    // the special folder's name, then the subfolder
  std::string linkFile;  // the link's path in that folder
  std::string target;    // relative to the destination, as the module takes it
  std::string arguments;
  std::string description;
  std::string icon;
  bool targetInPayload = false;
};

struct PlannedDelete {
  int line = 0;
  std::string mask;
  std::vector<std::string> payloadMatches;  // UTF-8 names a previous install would have left
  bool matchesListed = true;                 // false: the listing stopped (a script of very many masks)
};

struct PlannedQuestion {
  int line = 0;
  std::string question;
  std::string caption;
};

enum class DestinationKind { CurrentFolder, Relative, AsWritten, ProgramFiles, Temp };

struct InstallPlan {
  bool hasScript = false;
  bool hasTitle = false;
  std::string title;
  DestinationKind destinationKind = DestinationKind::CurrentFolder;
  std::string destination;            // as the destination box would show it
  std::vector<std::string> pathChoices;  // every Path the box lists
  bool savePath = false;
  // The silent mode when the license dialog is decided, and when the
  // dialog decides whether to install by itself.
  int silentAtLicense = 0;
  int silentMode = 0;
  bool tempMode = false;
  bool overwriteAll = false;
  bool skipExisting = false;
  bool license = false;  // the license dialog is shown
  std::string licenseCaption;
  std::string licenseText;
  std::string displayText;
  std::vector<PlannedQuestion> tempQuestions;
  bool password = false;
  std::vector<PlannedProgram> presetup;
  std::vector<PlannedDelete> deletes;
  std::vector<PlannedShortcut> shortcuts;
  std::vector<PlannedProgram> setup;
  // Commands beyond kPlanListLimit of one kind are counted, not listed.
  size_t omitted = 0;
};

inline constexpr size_t kPlanListLimit = 10000;

// Names the plan gives the system folders it cannot know.
inline constexpr const char* kProgramFilesName = "%ProgramFiles%";
inline constexpr const char* kTempFolderName = "%TEMP%\\JoxSFX<n>";
const char* shortcutFolderName(ShortcutKind kind);

InstallPlan planInstall(const InstallerContents& contents);

// The physical lines of a script: at(position) is the line (from 1) that
// holds position; lines end at CR, LF or CR LF.
class LineNumbers {
 public:
  explicit LineNumbers(const char* text);
  int at(const char* position) const;

 private:
  const char* text_;
  std::vector<size_t> starts_;
};
