/*
 * Works out from an installer's script what the installer would do, without running anything or
 * looking at the disk. planInstall walks the same script once per Pass, and visit acts on the
 * commands that belong to the current one. Walk carries the state from pass to pass: the silent
 * level, the position of the license block and the budget for matching names. The order of the
 * passes matters, since an earlier one decides what a later one sees. Script text is in an ANSI
 * code page and is converted to UTF-8 for the plan, while lookups in the payload use the
 * unconverted names.
 */
#include "cli/install_plan.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/encoding.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "sfx/script_text.h"

namespace {

// The passes in the order the module runs them.
enum class Pass { Early, Dialog, License, TempFolder, Presetup, Delete, Shortcuts, Setup };

// Lives for one planInstall call and refers to objects owned there or by its caller. planInstall
// fills it by position, so the order of the fields must match that initializer.
struct Walk {
  InstallPlan& plan;
  const InstallerContents& contents;
  const PayloadIndex& payload;
  const LineNumbers& lines;
  const char* text;
  Pass pass = Pass::Early;
  int silent = 0;
  PassBlocks blocks;
  const char* licenseNext = nullptr;
  size_t matchBudget;
};

// Names compared for the Delete listings of one plan, in all.
constexpr size_t kMatchBudget = 50000000;

void programFilesName(char* folder) { copyTerminated(folder, kProgramFilesName, kSfxPathSize); }

// Skips one opening quote, then looks at the first two characters: ".\App" is Relative, "C:\App"
// and "\App" are AsWritten, and "App" or an empty value falls to ProgramFiles.
DestinationKind destinationKindOf(const char* value) {
  const char* folder = value[0] == '"' ? value + 1 : value;
  if (folder[0] == '.' && folder[1] == '\\') return DestinationKind::Relative;
  if (folder[0] == '\\' || (folder[0] != 0 && folder[1] == ':')) return DestinationKind::AsWritten;
  return DestinationKind::ProgramFiles;
}

// Once the level is 1, later lines cannot change it. Otherwise the first character decides: "0"
// gives 0, "12" gives 1, and an empty or non-numeric value gives 2.
void applySilent(Walk& walk, const char* value) {
  if (walk.silent == 1) return;
  walk.silent = isDecimalDigit(value[0]) ? value[0] - '0' : 2;
}

// Only the first character counts, and an empty value means the same as 1. An unknown value keeps
// the setting of an earlier line.
void applyOverwrite(InstallPlan& plan, const char* value) {
  switch (value[0]) {
    case '0':
      plan.overwriteAll = plan.skipExisting = false;
      break;
    case 0:
    case '1':
      plan.overwriteAll = true;
      plan.skipExisting = false;
      break;
    case '2':
      plan.overwriteAll = false;
      plan.skipExisting = true;
      break;
    default:
      break;
  }
}

// Callback for splitShortcutTarget that answers from the payload, so planning does not depend on
// the files of this machine.
bool exists(const char* name, void* context) { return static_cast<const PayloadIndex*>(context)->has(name); }

// Appends item unless the list is full; a full list counts what it leaves out.
template <typename T>
void listed(InstallPlan& plan, std::vector<T>& list, T&& item) {
  if (list.size() < kPlanListLimit)
    list.push_back(std::move(item));
  else
    ++plan.omitted;
}

PlannedProgram planProgram(const Walk& walk, const ScriptLine& line, bool wait) {
  PlannedProgram p;
  p.line = walk.lines.at(line.start);
  p.command = utf8FromAnsi(line.value);
  if (textLength(line.value) >= kProgramCommandLimit) return p;  // never run: program stays empty
  char command[kSfxPathSize];
  copyTerminated(command, line.value, kSfxPathSize);
  char moved[kSfxPathSize];
  // The parts are copied into the plan before the two local buffers go out of scope.
  ProgramCommand split = splitProgramCommand(command, moved);
  p.program = utf8FromAnsi(split.program);
  p.hasParams = split.params != nullptr;
  if (split.params) p.params = utf8FromAnsi(split.params);
  if (const char* verb = programVerb(split.program)) p.verb = verb;
  p.waits = wait || walk.plan.tempMode;
  // A program that is waited for is also looked up with .exe added: Presetup=check is found as
  // check.exe, while Setup=check is not.
  p.inPayload = walk.payload.has(split.program) || (wait && walk.payload.has(std::string(split.program) + ".exe"));
  return p;
}

PlannedDelete planDelete(Walk& walk, const ScriptLine& line) {
  PlannedDelete d;
  d.line = walk.lines.at(line.start);
  d.mask = utf8FromAnsi(line.value);
  // The module enumerates one folder level: the mask's folder, its name part
  // matched against the names there.
  std::string mask = line.value;
  for (char& c : mask)
    if (c == '/') c = '\\';
  size_t cut = mask.rfind('\\');
  std::string folder = cut == std::string::npos ? std::string() : mask.substr(0, cut);
  std::string namePart = cut == std::string::npos ? mask : mask.substr(cut + 1);
  if (namePart.empty()) return d;
  std::vector<std::string> names;
  d.matchesListed = walk.payload.matching(folder, namePart, names, walk.matchBudget);
  for (const std::string& name : names) d.payloadMatches.push_back(utf8FromAnsi(name));
  return d;
}

PlannedShortcut planShortcut(const Walk& walk, const ScriptLine& line) {
  PlannedShortcut s;
  s.line = walk.lines.at(line.start);
  s.kind = shortcutKindOf(line.fields[0]);
  char target[kSfxPathSize];
  char arguments[kSfxPathSize];
  // The cast only fits the callback's void pointer; exists turns it back into a const index.
  void* context = const_cast<PayloadIndex*>(&walk.payload);
  splitShortcutTarget(line.fields[1], target, arguments, exists, context);
  s.target = utf8FromAnsi(target);
  s.arguments = utf8FromAnsi(arguments);
  s.targetInPayload = walk.payload.has(target);
  char link[kSfxPathSize];
  char folder[kSfxPathSize];
  // If no link name can be built, folder and linkFile stay empty, but the shortcut is still
  // listed.
  if (buildLinkName(shortcutFolderName(s.kind), line.fields[2], line.fields[4], line.fields[1], link, folder)) {
    int length = textLength(folder);
    if (length > 0 && folder[length - 1] == '\\') folder[length - 1] = 0;
    s.folder = utf8FromAnsi(folder);
    s.linkFile = utf8FromAnsi(link);
  }
  s.description = utf8FromAnsi(line.fields[3]);
  s.icon = utf8FromAnsi(line.fields[5]);
  return s;
}

// Collects the raw ANSI text of several Text commands, joined by <br>. planInstall converts the
// whole once at the end, so nothing may be converted here.
void appendDisplay(InstallPlan& plan, const char* text) {
  if (!plan.displayText.empty()) plan.displayText += "<br>";
  plan.displayText += text;
}

void visit(ScriptLine& line, void* context) {
  Walk& walk = *static_cast<Walk*>(context);
  InstallPlan& plan = walk.plan;
  const ScriptCommand command = line.command;
  // Silent and Overwrite take effect in every pass, before the switch. A Silent=0 line therefore
  // resets in the Dialog pass the level 2 that TempMode set in the Early pass.
  if (command == ScriptCommand::Silent) return applySilent(walk, line.value);
  if (command == ScriptCommand::Overwrite) return applyOverwrite(plan, line.value);
  switch (walk.pass) {
    case Pass::Early:
      if (command == ScriptCommand::TempMode) {
        if (walk.silent == 0) walk.silent = 2;
        plan.tempMode = true;
      } else if (command == ScriptCommand::SavePath) {
        plan.savePath = true;
      }
      break;
    case Pass::Dialog:
      if (command == ScriptCommand::Text) {
        if (line.hasValue) {
          appendDisplay(plan, line.value);
        } else if (char* block = readPassBlock(walk.blocks, line)) {
          appendDisplay(plan, block);
          release(block);
        }
      } else if (command == ScriptCommand::Title) {
        plan.hasTitle = true;
        plan.title = utf8FromAnsi(line.value);
      } else if (command == ScriptCommand::Path) {
        char path[kSfxPathSize];
        if (scriptPathDestination(line.value, programFilesName, path)) {
          // The last usable Path decides the destination; the earlier ones remain as choices.
          plan.destinationKind = destinationKindOf(line.value);
          plan.destination = utf8FromAnsi(path);
          std::string shown = plan.destination;
          listed(plan, plan.pathChoices, std::move(shown));
        }
      }
      break;
    case Pass::License:
      if (command == ScriptCommand::License) {
        if (line.value[0] != 0) plan.licenseCaption = utf8FromAnsi(line.value);
        // Keeps only the position, so the last License line wins; planInstall reads the block
        // after the pass.
        walk.licenseNext = line.next;
      }
      break;
    case Pass::TempFolder:
      if (command == ScriptCommand::TempMode) {
        // Runs after the Dialog pass, so the temporary folder replaces a destination set by Path.
        plan.destinationKind = DestinationKind::Temp;
        plan.destination = kTempFolderName;
        if (line.value[0] != 0) {
          char question[kScriptLineCapacity];
          char caption[kScriptLineCapacity];
          splitTempModeQuestion(line.value, line.fields[0], line.fields[1], question, caption);
          listed(plan, plan.tempQuestions, PlannedQuestion{walk.lines.at(line.start), utf8FromAnsi(question), utf8FromAnsi(caption)});
        }
      }
      break;
    case Pass::Presetup:
      if (command == ScriptCommand::Presetup) listed(plan, plan.presetup, planProgram(walk, line, true));
      break;
    case Pass::Delete:
      if (command == ScriptCommand::Delete) listed(plan, plan.deletes, planDelete(walk, line));
      break;
    case Pass::Shortcuts:
      if (command == ScriptCommand::Shortcut) listed(plan, plan.shortcuts, planShortcut(walk, line));
      break;
    case Pass::Setup:
      if (command == ScriptCommand::Setup) listed(plan, plan.setup, planProgram(walk, line, false));
      break;
  }
}

void runPass(Walk& walk, Pass pass) {
  walk.pass = pass;
  // Each pass starts again at the top of the script, so block state from the previous one must not
  // carry over.
  walk.blocks = PassBlocks{};
  walkScript(walk.text, nullptr, visit, &walk);
}

}  // namespace

const char* shortcutFolderName(ShortcutKind kind) {
  switch (kind) {
    case ShortcutKind::Programs:
      return "Programs menu";
    case ShortcutKind::StartMenu:
      return "Start menu";
    case ShortcutKind::Startup:
      return "Startup folder";
    case ShortcutKind::Desktop:
      break;
  }
  return "Desktop";
}

// Records the offset at which each line starts, counting \r\n as one line end. "a\r\nb" gives 0
// and 3. The text must outlive the object, which keeps the pointer.
LineNumbers::LineNumbers(const char* text) : text_(text) {
  starts_.push_back(0);
  for (const char* p = text; *p; ++p) {
    if (*p == '\r' && p[1] == '\n') ++p;
    if (*p == '\r' || *p == '\n') starts_.push_back(size_t(p + 1 - text));
  }
}

int LineNumbers::at(const char* position) const {
  size_t offset = size_t(position - text_);
  return int(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
}

InstallPlan planInstall(const InstallerContents& contents) {
  InstallPlan plan;
  // Set before the early return, so an archive without a script still reports that it needs a
  // password.
  for (const PayloadEntry& e : contents.entries) plan.password = plan.password || e.encrypted;
  plan.password = plan.password || contents.headersEncrypted;
  if (!contents.hasComment || contents.comment.empty()) return plan;
  plan.hasScript = true;
  PayloadIndex payload(contents.entries);
  LineNumbers lines(contents.comment.c_str());
  Walk walk{plan, contents, payload, lines, contents.comment.c_str(), Pass::Early, 0, PassBlocks{}, nullptr, kMatchBudget};
  // The start dialog's set-up, then the Install button, as the module runs
  // them when nothing is cancelled and no switch is given.
  runPass(walk, Pass::Early);
  runPass(walk, Pass::Dialog);
  // Taken before the License pass because this level decides whether the license is shown: 1 skips
  // it.
  plan.silentAtLicense = walk.silent;
  if (walk.silent != 1) {
    runPass(walk, Pass::License);
    if (walk.licenseNext) {
      char* block = readTextBlock(walk.licenseNext);
      plan.licenseText = utf8FromAnsi(block);
      release(block);
      plan.license = true;
    }
  }
  runPass(walk, Pass::TempFolder);
  plan.silentMode = walk.silent;
  for (Pass pass : {Pass::Presetup, Pass::Delete, Pass::Shortcuts, Pass::Setup}) runPass(walk, pass);
  // Must come after the last pass and happen once, as converting UTF-8 again would garble the
  // text.
  plan.displayText = utf8FromAnsi(plan.displayText);
  return plan;
}
