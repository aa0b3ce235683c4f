/*
 * Checks an installer script for commands that would be ignored, misread or act in a way the
 * script does not show. The text is split once into lines with the module's own reader, then the
 * blocks that Text and License swallow are located, and after that each line is judged by its
 * command and by whether it lies in a block. Checks against the archive's files run only when a
 * payload index is given. The warnings of all passes gather in one list with a limit and are
 * sorted by line at the end.
 */
#include "cli/script_lint.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "cli/install_plan.h"
#include "cli/messages.h"
#include "platform/encoding.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "sfx/action_text.h"
#include "sfx/script_text.h"

namespace {

// Indexed by int(ScriptCommand), so the order must follow that enum. ScriptCommand::None has no
// name here and must not be used as an index.
const char* const kCommandNames[] = {"Delete",   "Text",    "Title",    "Path",     "Silent",  "Overwrite",
                                     "Setup",    "TempMode", "License", "Presetup", "Shortcut", "SavePath"};

// start and next point into the script's text, and next is where the following line begins. Blocks
// are matched by these positions, not by line numbers.
struct Line {
  int number = 0;
  const char* start = nullptr;
  const char* next = nullptr;
  std::string name;
  std::string value;
  bool hasValue = false;
  ScriptCommand command = ScriptCommand::None;
};

// Half open: a line that starts at end is already outside.
struct Block {
  const char* begin;  // its first line
  const char* end;    // where reading stopped
};

// Good for one run, and omitted() has its value only after it. The object keeps a pointer into the
// text, so the string must outlive it.
class Linter {
 public:
  Linter(const std::string& text, const PayloadIndex* payload)
      : text_(text.c_str()), lineNumbers_(text_), payload_(payload) {}

  size_t omitted() const { return omitted_; }

  // The order matters: findBlocks needs the lines, and checkLine needs the blocks. The sort is
  // stable, so warnings on the same line stay in the order they were found.
  std::vector<LintWarning> run() {
    readLines();
    findBlocks();
    for (const Line& line : lines_) checkLine(line);
    checkSilent();
    std::stable_sort(warnings_.begin(), warnings_.end(),
                     [](const LintWarning& a, const LintWarning& b) { return a.line < b.line; });
    return warnings_;
  }

 private:
  // The limit applies in the order of finding, before the sort. What is dropped therefore comes
  // from the later passes, not necessarily from the last lines.
  void warn(int line, const char* id, const std::string& message) {
    if (warnings_.size() < kLintLimit)
      warnings_.push_back({line, id, message});
    else
      ++omitted_;
  }

  void readLines() {
    std::vector<char> name(kScriptLineCapacity), value(kScriptLineCapacity);
    bool truncated = false, hasValue = false;
    for (const char* p = text_;;) {
      const char* next = readScriptLine(p, name.data(), value.data(), kScriptLineCapacity, truncated, hasValue, nullptr);
      if (!next) break;
      Line line;
      line.number = lineNumbers_.at(p);
      line.start = p;
      line.next = next;
      line.name = name.data();
      line.value = value.data();
      line.hasValue = hasValue;
      line.command = findScriptCommand(name.data());
      lines_.push_back(line);
      // The reader takes the byte after a CR as the LF of a pair, whatever
      // it is.
      const char* end = p;
      while (end < next && *end != '\r' && *end != '\n') ++end;
      // In "Title=A\rPath=B" the P is taken as the second half of the line end, and the next line
      // reads "ath=B".
      if (end + 1 < next && end[0] == '\r' && end[1] != '\n')
        warn(line.number, "lone-cr", say(kTxtLintLoneCr));
      p = next;
    }
  }

  // Blocks are found in order and never overlap: the last one that begins
  // at or before position is the only one that can hold it.
  bool insideBlock(const char* position) const {
    // Finds the first block that begins after position; the candidate is the one before it, if
    // there is one.
    auto after = std::upper_bound(blocks_.begin(), blocks_.end(), position,
                                  [](const char* p, const Block& b) { return p < b.begin; });
    return after != blocks_.begin() && position < std::prev(after)->end;
  }

  // Text without a value and License read the lines after them as a block;
  // a block command inside a block read before opens none (the lines are
  // that block's text).
  void findBlocks() {
    int licenses = 0;
    int lastLicense = 0;
    for (const Line& line : lines_) {
      bool opens = (line.command == ScriptCommand::Text && !line.hasValue) || line.command == ScriptCommand::License;
      // Works while blocks_ is still being filled, because lines come in order and a block that
      // could hold this one was added earlier.
      if (!opens || insideBlock(line.start)) continue;
      if (line.command == ScriptCommand::License) {
        if (licenses++ > 0)
          warn(lastLicense, "license-replaced", say(kTxtLintLicenseReplaced, line.number));
        lastLicense = line.number;
      }
      const char* end = nullptr;
      // Only the place where the reader stopped is wanted, so the text is released at once. Using
      // the module's reader keeps the block's end the same as at run time.
      char* block = readTextBlock(line.next, &end);
      release(block);
      blocks_.push_back({line.next, end});
      checkBlock(line, end);
    }
  }

  // Reads the block's lines again and looks at the first character of each. An opening brace on
  // any line but the first is reported.
  void checkBlock(const Line& command, const char* end) {
    std::vector<char> text(kScriptLineCapacity);
    bool truncated = false, hasValue = false;
    char last = 0;
    bool any = false;
    int braceLine = 0;
    for (const char* p = command.next; p && p < end;) {
      const char* next = readScriptLine(p, text.data(), nullptr, kScriptLineCapacity, truncated, hasValue, nullptr);
      if (!next) break;
      // On the first line any is still false, so a brace in its proper place is not noted. Only
      // the earliest misplaced one is kept.
      if (any && text[0] == '{' && !braceLine) braceLine = lineNumbers_.at(p);
      any = true;
      last = text[0];
      p = next;
    }
    const char* what = command.command == ScriptCommand::License ? "License" : "Text";
    const bool atEnd = *end == 0;
    if (braceLine)
      warn(command.number, "brace-not-next", say(kTxtLintBraceNotNext, what, braceLine));
    // A block whose last line begins with } is closed. Without it, reaching the end of the script
    // means the brace is missing, and stopping earlier means the reader gave up on a block that is
    // too long.
    if (atEnd && last != '}')
      warn(command.number, "unclosed-block", say(kTxtLintUnclosedBlock, what));
    else if (!atEnd && last != '}')
      warn(command.number, "block-too-long", say(kTxtLintBlockTooLong, what, lineNumbers_.at(end)));
  }

  static std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
  }

  // Keeps symbols, sentences and single letters from being taken for a mistyped command. The casts
  // are needed because isalpha and isalnum are undefined for negative char values.
  static bool isWord(const std::string& s) {
    if (s.size() < 2 || !std::isalpha(uint8_t(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; });
  }

  // Edit distance without regard to case, kept in a single row. Two swapped letters cost 2, so
  // "Tilte" is 2 away from "Title".
  static int distance(const std::string& a, const std::string& b) {
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = int(j);
    for (size_t i = 1; i <= a.size(); ++i) {
      int diagonal = row[0];
      row[0] = int(i);
      for (size_t j = 1; j <= b.size(); ++j) {
        // Saved before it is overwritten, because the next column needs the old value as its
        // diagonal.
        int above = row[j];
        bool same = std::tolower(uint8_t(a[i - 1])) == std::tolower(uint8_t(b[j - 1]));
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
        diagonal = above;
      }
    }
    return row[b.size()];
  }

  // limit is inclusive, and null means no name is that close. On a tie the name earlier in the
  // table wins.
  static const char* nearestCommand(const std::string& word, int limit) {
    const char* best = nullptr;
    int bestDistance = limit + 1;
    for (const char* name : kCommandNames) {
      int d = distance(word, name);
      if (d < bestDistance) {
        best = name;
        bestDistance = d;
      }
    }
    return best;
  }

  static std::string shown(const std::string& ansi) { return utf8FromAnsi(ansi); }

  static bool isRooted(const std::string& name) {
    return !name.empty() && (name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name[1] == ':'));
  }

  // A name the payload can answer for: relative, without a variable.
  static bool isLocalName(const std::string& name) {
    return !name.empty() && !isRooted(name) && name.find('%') == std::string::npos;
  }

  void checkLine(const Line& line) {
    const bool inBlock = insideBlock(line.start);
    if (line.command == ScriptCommand::None) {
      // Ordinary lines in a block are its text and need no check.
      if (inBlock) return;
      const std::string name = trimmed(line.name);
      // The name did not match as written but does once trimmed, so the blanks alone are what
      // keeps it from being a command, as in "Setup =x.exe".
      ScriptCommand meant = findScriptCommand(name.c_str());
      if (meant != ScriptCommand::None && !name.empty()) {
        warn(line.number, "blank-in-name", say(kTxtLintBlankInName, shown(line.name).c_str(), kCommandNames[int(meant)]));
        return;
      }
      if (!isWord(name)) return;
      // A word with a value looks like a command, so it is reported even when no name is near.
      // Without a value it may be plain text, so it needs at least four characters and a near
      // name, such as "Licence" for "License".
      if (line.hasValue) {
        const char* near = nearestCommand(name, 2);
        warn(line.number, "unknown-command",
             near ? say(kTxtLintUnknownNear, shown(name).c_str(), near) : say(kTxtLintUnknown, shown(name).c_str()));
      } else if (name.size() >= 4) {
        if (const char* near = nearestCommand(name, 2))
          warn(line.number, "unknown-command", say(kTxtLintUnknownNear, shown(name).c_str(), near));
      }
      return;
    }
    // The line still goes through the checks below, so it can get a second warning about its
    // value.
    if (inBlock)
      warn(line.number, "command-in-block", say(kTxtLintCommandInBlock, kCommandNames[int(line.command)]));
    switch (line.command) {
      case ScriptCommand::Setup:
      case ScriptCommand::Presetup:
        checkProgram(line);
        break;
      case ScriptCommand::Delete:
        checkDelete(line);
        break;
      case ScriptCommand::Shortcut:
        checkShortcut(line);
        break;
      default:
        break;
    }
  }

  void checkProgram(const Line& line) {
    const bool presetup = line.command == ScriptCommand::Presetup;
    const char* command = presetup ? "Presetup" : "Setup";
    if (line.value.empty()) {
      warn(line.number, "program-empty", say(kTxtLintProgramEmpty, command));
      return;
    }
    if (int(line.value.size()) >= kProgramCommandLimit) {
      warn(line.number, "program-too-long", say(kTxtLintProgramTooLong, command));
      return;
    }
    // The checks above need only the script; those below need the list of files.
    if (!payload_) return;
    // The split takes a writable buffer ending in a null, so it gets a copy and the line's value
    // stays as it was.
    std::vector<char> text(line.value.begin(), line.value.end());
    text.push_back(0);
    char moved[kSfxPathSize];
    ProgramCommand split = splitProgramCommand(text.data(), moved);
    std::string program = split.program;
    if (!isLocalName(program)) return;
    // A Presetup name is also tried with .exe added, so "tool" matches tool.exe; a Setup name must
    // match as written.
    bool inPayload = payload_->has(program) || (presetup && payload_->has(program + ".exe"));
    // For Presetup both answers bring a warning: a program in the payload is not extracted yet
    // when it runs, and one outside it must already be on the machine.
    if (presetup && inPayload)
      warn(line.number, "presetup-before-extraction", say(kTxtLintPresetupBeforeExtraction, shown(program).c_str()));
    else if (!inPayload)
      warn(line.number, "program-not-in-payload",
           say(presetup ? kTxtLintPresetupNotInPayload : kTxtLintSetupNotInPayload, shown(program).c_str()));
  }

  // Gives at most one warning, in the order empty, parent folder, rooted, everything. Slashes
  // become backslashes first, so that the tests look for one separator only.
  void checkDelete(const Line& line) {
    std::string mask = line.value;
    if (mask.empty()) {
      warn(line.number, "delete-empty", say(kTxtLintDeleteEmpty));
      return;
    }
    std::replace(mask.begin(), mask.end(), '/', '\\');
    size_t begin = 0;
    bool parent = false;
    while (begin <= mask.size()) {
      size_t end = mask.find('\\', begin);
      if (end == std::string::npos) end = mask.size();
      // Whole parts are compared: in a\..\b the middle one matches, while a name such as "..a"
      // does not.
      if (mask.compare(begin, end - begin, "..") == 0) parent = true;
      begin = end + 1;
    }
    if (parent) {
      warn(line.number, "delete-outside", say(kTxtLintDeleteParent, shown(line.value).c_str()));
      return;
    }
    if (isRooted(mask)) {
      warn(line.number, "delete-outside", say(kTxtLintDeleteRooted, shown(line.value).c_str()));
      return;
    }
    size_t cut = mask.rfind('\\');
    std::string name = cut == std::string::npos ? mask : mask.substr(cut + 1);
    // Made of wildcards and dots with at least one asterisk, such as * or *.*. It is reported only
    // without a folder in front, so sub\* passes.
    bool onlyWild = !name.empty() && name.find('*') != std::string::npos &&
                    name.find_first_not_of("*?.") == std::string::npos;
    if (cut == std::string::npos && onlyWild)
      warn(line.number, "delete-everything", say(kTxtLintDeleteEverything, shown(line.value).c_str()));
  }

  // Fits the callback that splitShortcutTarget takes. The index is passed as a plain void pointer,
  // and its const is restored here before use.
  static bool existsInPayload(const char* name, void* context) {
    return static_cast<const PayloadIndex*>(context)->has(name);
  }

  void checkShortcut(const Line& line) {
    int fields = 0;
    std::vector<char> field(kScriptLineCapacity);
    for (const char* p = line.value.c_str(); (p = splitField(p, field.data())) != nullptr;) ++fields;
    char first[kScriptLineCapacity];
    char target[kScriptLineCapacity];
    const char* p = splitField(line.value.c_str(), first);
    splitField(p, target);
    // Surplus fields do not end the check, since the target can still be tested; a missing target
    // does.
    if (fields > kScriptFieldCount)
      warn(line.number, "shortcut-fields", say(kTxtLintShortcutFields, fields));
    if (target[0] == 0) {
      warn(line.number, "shortcut-fields", say(kTxtLintShortcutNoTarget));
      return;
    }
    if (!payload_) return;
    char file[kSfxPathSize];
    char arguments[kSfxPathSize];
    splitShortcutTarget(target, file, arguments, existsInPayload, const_cast<PayloadIndex*>(payload_));
    if (isLocalName(file) && !payload_->has(file))
      warn(line.number, "shortcut-target-missing", say(kTxtLintShortcutTargetMissing, shown(file).c_str()));
  }

  // A Silent value takes effect unless mode 1 was set before it (mode 1 is
  // final) or another Silent replaces it before anything reads the mode
  // (TempMode reads it, in the first pass).
  void checkSilent() {
    int one = 0;
    const Line* pending = nullptr;
    for (const Line& line : lines_) {
      // TempMode has read the pending value, so a later Silent no longer makes it useless.
      if (line.command == ScriptCommand::TempMode) pending = nullptr;
      if (line.command != ScriptCommand::Silent) continue;
      const bool isOne = line.value[0] == '1';
      if (one) {
        if (!isOne)
          warn(line.number, "silent-never", say(kTxtLintSilentAfterOne, one));
        continue;
      }
      if (pending)
        warn(pending->number, "silent-never", say(kTxtLintSilentReplaced, line.number));
      pending = &line;
      if (isOne) one = line.number;
    }
  }

  const char* text_;
  LineNumbers lineNumbers_;
  const PayloadIndex* payload_;
  size_t omitted_ = 0;
  std::vector<Line> lines_;
  std::vector<Block> blocks_;
  std::vector<LintWarning> warnings_;
};

}  // namespace

std::vector<LintWarning> lintScript(const std::string& text, const PayloadIndex* payload, size_t* omitted) {
  // Set before the early return, so the caller's count is defined for an empty script too.
  if (omitted) *omitted = 0;
  if (text.empty()) return {};
  Linter linter(text, payload);
  std::vector<LintWarning> warnings = linter.run();
  if (omitted) *omitted = linter.omitted();
  return warnings;
}
