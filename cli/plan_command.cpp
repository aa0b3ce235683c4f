// jox inspect: the plan of what an installer would do, without running it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archive/records.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/console_services.h"
#include "cli/install_plan.h"
#include "cli/installer_contents.h"
#include "cli/json_text.h"
#include "cli/messages.h"
#include "cli/script_lint.h"
#include "cli/shown_text.h"
#include "crypto/wipe.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/terminal.h"
#include "sfx/catalog_text.h"

namespace {

// kOptPassword names the same option for addPasswordOptions and takePassword in runPlan, so both
// calls must be given this one value.
enum PlanOptionId { kOptPassword = 1, kOptJson };

// What the bytes before the archive say: the message block and the
// execution level the module's manifest asks for.
struct ModuleFacts {
  // True only when a block was found and setCatalogBlock accepted it. Otherwise language, texts
  // and rtl keep their defaults, and the output says there are no messages.
  bool messages = false;
  std::string language;  // the text after the block's marker on its first line
  // Records that begin with a well-formed key; other pieces of the block are not counted.
  int texts = 0;
  bool rtl = false;
  std::string executionLevel;  // empty: no manifest found
  std::string caption;         // the start dialog's own caption, translated by the block
};

// The caption of the module's start dialog, which a Title replaces.
const char kModuleCaption[] = "Quillo \u81ea\u89e3\u538b\u6587\u4ef6";

// Borrows the bytes; the vector must outlive the search that reads through it.
struct MemorySource {
  const std::vector<uint8_t>* bytes;
};

// Gives findMessageBlock a file-like view of memory: -1 for a negative position, 0 at or past the
// end, otherwise the number of bytes copied, which may be fewer than asked. With 100 bytes, a read
// of 20 at position 90 returns 10.
int32_t readMemory(void* source, int64_t position, char* buffer, int32_t size) {
  const std::vector<uint8_t>& bytes = *static_cast<MemorySource*>(source)->bytes;
  if (position < 0) return -1;
  if (uint64_t(position) >= bytes.size()) return 0;
  size_t n = std::min(size_t(size), bytes.size() - size_t(position));
  std::memcpy(buffer, bytes.data() + position, n);
  return int32_t(n);
}

// A key is eight lowercase hex digits followed by =", as in 12ab34cd=". Uppercase digits do not
// count.
bool isHexKey(const char* p, const char* end) {
  // The test below reads p[0] to p[9], so ten bytes must be left before end.
  if (end - p < 10) return false;
  for (int i = 0; i < 8; ++i)
    if (!((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'a' && p[i] <= 'f'))) return false;
  return p[8] == '=' && p[9] == '"';
}

// Makes two independent searches of the same bytes, one for the message block and one for the
// manifest, so either can be missing without affecting the other. The caption is set in every
// case, translated or not.
ModuleFacts moduleFacts(const std::vector<uint8_t>& prefix) {
  ModuleFacts facts;
  std::string caption;
  // The translation works on ANSI text. When the caption cannot be converted, a plain ASCII one
  // takes its place, so there is still something to show.
  if (!ansiFromUtf8(kModuleCaption, caption)) caption = "Quillo SFX";
  facts.caption = utf8FromAnsi(caption);
  MemorySource source{&prefix};
  int64_t at = findMessageBlock(readMemory, &source);
  if (at >= 0) {
    MessageCatalog catalog;
    const char* block = reinterpret_cast<const char*>(prefix.data()) + at;
    // The block's own length is not known here, so everything from its start to the end of the
    // prefix is offered to setCatalogBlock.
    uint32_t size = uint32_t(prefix.size() - size_t(at));
    if (setCatalogBlock(catalog, block, size)) {
      facts.messages = true;
      facts.rtl = translatesToRtl(catalog);
      // Room for the untranslated caption with its terminating null, and never less than
      // kTranslationCapacity.
      std::vector<char> translated(std::max<size_t>(caption.size() + 1, kTranslationCapacity));
      translate(catalog, caption.c_str(), translated.data(), int(translated.size()), "STARTDLG", kKindDialog);
      facts.caption = utf8FromAnsi(translated.data());
      const char* end = catalog.data + catalog.size;
      // Records are separated by a form feed (0x0C). Each is tested at its start, before the
      // separator is looked for, so a last record without one is still counted. A separator as the
      // very last byte puts p at end and stops the loop.
      for (const char* p = catalog.data; p < end;) {
        if (isHexKey(p, end)) ++facts.texts;
        const char* separator = static_cast<const char*>(std::memchr(p, 0x0C, size_t(end - p)));
        if (!separator) break;
        p = separator + 1;
      }
      // The loop above reads catalog.data, so the catalog can be cleared only after it. What
      // follows reads block, which points into prefix.
      clearCatalog(catalog);
      std::string first;
      // Skips the first 13 bytes of the block and collects up to the line's end or the end of the
      // prefix, whichever comes first.
      for (uint32_t i = 13; i < size && block[i] != '\r' && block[i] != '\n'; ++i) first += block[i];
      // Asterisks are dropped only in front, blanks at both ends: " * German " gives "German". If
      // the line holds nothing else, language stays empty. Otherwise the character at a is no
      // blank, so b cannot lie before it.
      size_t a = first.find_first_not_of(" \t*");
      size_t b = first.find_last_not_of(" \t");
      if (a != std::string::npos) facts.language = utf8FromAnsi(first.substr(a, b - a + 1));
    }
  }
  static const char kLevel[] = "requestedExecutionLevel";
  // The bytes go into a string with their full length, so null bytes in the module do not stop the
  // search as they would with strstr.
  std::string text(prefix.begin(), prefix.end());
  size_t found = text.find(kLevel);
  if (found != std::string::npos) {
    size_t level = text.find("level=", found);
    // The attribute must begin within 200 bytes of the element's name, so that a level= from some
    // unrelated place is not taken. The size check makes the quote at level + 6 and the byte after
    // it readable.
    if (level != std::string::npos && level + 7 < text.size() && level - found < 200) {
      // The closing quote must be the same character as the opening one, so single and double
      // quotes both work.
      char quote = text[level + 6];
      size_t close = text.find(quote, level + 7);
      // In level="asInvoker" the closing quote is 16 bytes after level, and 16 - 7 = 9 characters
      // are taken. The limit of 64 keeps a missing quote from pulling in a long run of module
      // bytes; the longest value accepted is 56 characters.
      if (close != std::string::npos && close - level < 64) facts.executionLevel = text.substr(level + 7, close - level - 7);
    }
  }
  return facts;
}

// These words are values in the JSON output, so a changed spelling changes what its readers must
// match. The switch has no default, which lets a compiler that checks for it report a new kind
// left out.
const char* destinationKindName(DestinationKind kind) {
  switch (kind) {
    case DestinationKind::CurrentFolder:
      return "current";
    case DestinationKind::Relative:
      return "relative";
    case DestinationKind::AsWritten:
      return "absolute";
    case DestinationKind::ProgramFiles:
      return "programFiles";
    case DestinationKind::Temp:
      return "temp";
  }
  return "current";
}

// The same choice for the text output, as a message id instead of a fixed word. Temp leaves the
// switch and shares the final return.
int destinationKindText(DestinationKind kind) {
  switch (kind) {
    case DestinationKind::CurrentFolder:
      return kTxtPlanDestCurrent;
    case DestinationKind::Relative:
      return kTxtPlanDestRelative;
    case DestinationKind::AsWritten:
      return kTxtPlanDestAsWritten;
    case DestinationKind::ProgramFiles:
      return kTxtPlanDestProgramFiles;
    case DestinationKind::Temp:
      break;
  }
  return kTxtPlanDestTemp;
}

const char* shortcutKindName(ShortcutKind kind) {
  switch (kind) {
    case ShortcutKind::Programs:
      return "programs";
    case ShortcutKind::StartMenu:
      return "startMenu";
    case ShortcutKind::Startup:
      return "startup";
    case ShortcutKind::Desktop:
      break;
  }
  return "desktop";
}

// overwriteAll wins when both flags are set; planText tests them in the same order, so the two
// outputs agree.
const char* replaceName(const InstallPlan& plan) {
  return plan.overwriteAll ? "all" : plan.skipExisting ? "skip" : "ask";
}

// Folders the module would make but the archive does not list.
std::vector<PayloadEntry> withImpliedFolders(const std::vector<PayloadEntry>& entries) {
  // The listed entries keep their order and the implied folders are added after them.
  std::vector<PayloadEntry> all = entries;
  // Filled from all entries before any path is cut, so a folder listed after its own files is not
  // added a second time.
  std::set<std::string> folders;
  for (const PayloadEntry& e : entries)
    if (e.directory) folders.insert(e.name);
  for (const PayloadEntry& e : entries) {
    std::string name = e.name;
    // Cuts the path from its end: a\b\c.txt yields a\b and then a.
    for (size_t cut; (cut = name.rfind('\\')) != std::string::npos;) {
      name.resize(cut);
      // A known folder ends the walk, since its parents are taken care of elsewhere: an added
      // folder had them added in the same walk, and a listed one is an entry whose own path this
      // loop cuts too.
      if (!folders.insert(name).second) break;
      // Size 0 keeps the totals unchanged by added folders.
      all.push_back({name, utf8FromAnsi(name), 0, true, false});
    }
  }
  return all;
}

// An estimate from the written destination alone; neither the disk nor the user's rights are
// looked at. For a path with a drive, a second backslash decides: C:\Tools has none after position
// 3 and counts as likely, C:\Users\me has one and does not.
bool elevationLikely(const InstallPlan& plan) {
  if (plan.destinationKind == DestinationKind::ProgramFiles) return true;
  const std::string& d = plan.destination;
  // The first prefix has no closing percent sign, so it covers both %ProgramFiles% and
  // %ProgramFiles(x86)%. Case is ignored.
  for (const char* system : {"%ProgramFiles", "%SystemRoot%", "%windir%"})
    if (d.size() >= std::strlen(system) && compareNoCaseN(d.c_str(), system, int(std::strlen(system))) == 0) return true;
  // A drive's root or a folder right below it.
  if (plan.destinationKind == DestinationKind::AsWritten && d.size() >= 2 && d[1] == ':')
    return d.find('\\', 3) == std::string::npos;
  return false;
}

// Shared by the presetup and setup arrays, so both have objects of the same shape. All keys are
// written each time, with null for a part that is absent.
void programJson(JsonWriter& j, const PlannedProgram& p) {
  j.beginObject();
  j.key("line");
  j.number(p.line);
  j.key("command");
  j.string(p.command);
  j.key("program");
  j.string(p.program);
  j.key("parameters");
  // Decided by hasParams and not by an empty string, so parameters that are present but empty come
  // out as "" and not as null.
  if (p.hasParams) j.string(p.params); else j.null();
  j.key("verb");
  if (!p.verb.empty()) j.string(p.verb); else j.null();
  j.key("waits");
  j.boolean(p.waits);
  j.key("inPayload");
  j.boolean(p.inPayload);
  j.endObject();
}

// Writes the whole plan as one object. Top-level keys are written even when there is nothing to
// tell, as null or an empty array, so a reader need not test for their presence. Each key call
// must be followed by exactly one value, object or array, and each begin needs its matching end.
std::string planJson(const std::string& operand, const InstallerContents& contents, const InstallPlan& plan,
                     const ModuleFacts& facts, const std::vector<LintWarning>& warnings, size_t omittedWarnings) {
  JsonWriter j;
  j.beginObject();
  j.key("installer");
  j.string(operand);
  j.key("sfxOffset");
  j.number(contents.sfxOffset);
  j.key("complete");
  j.boolean(contents.complete);
  j.key("script");
  j.boolean(plan.hasScript);
  j.key("title");
  if (plan.hasTitle) j.string(plan.title); else j.null();
  j.key("caption");
  // Unlike title, which is null without a Title command, this is the caption the dialog ends up
  // with: the script's title or the module's own.
  j.string(plan.hasTitle ? plan.title : facts.caption);
  j.key("destination");
  j.beginObject();
  j.key("path");
  j.string(plan.destination);
  j.key("kind");
  j.string(destinationKindName(plan.destinationKind));
  j.key("choices");
  j.beginArray();
  for (const std::string& c : plan.pathChoices) j.string(c);
  j.endArray();
  j.key("savePath");
  j.boolean(plan.savePath);
  j.key("editable");
  // The folder can be changed only in a dialog that waits for the user, and not when the
  // destination is a temporary folder.
  j.boolean(plan.silentMode == 0 && !plan.tempMode);
  j.endObject();
  j.key("silentMode");
  j.number(plan.silentMode);
  j.key("dialogShown");
  // Mode 0 shows the dialog and waits, mode 1 starts without a dialog, and any other value shows
  // it and starts at once. So mode 2 gives true both here and for startsByItself.
  j.boolean(plan.silentMode != 1);
  j.key("startsByItself");
  j.boolean(plan.silentMode != 0);
  j.key("tempMode");
  j.boolean(plan.tempMode);
  j.key("text");
  if (!plan.displayText.empty()) j.string(plan.displayText); else j.null();
  j.key("asks");
  j.beginObject();
  j.key("license");
  if (plan.license) {
    j.beginObject();
    j.key("caption");
    if (!plan.licenseCaption.empty()) j.string(plan.licenseCaption); else j.null();
    j.key("text");
    j.string(plan.licenseText);
    j.endObject();
  } else {
    j.null();
  }
  j.key("tempQuestions");
  j.beginArray();
  for (const PlannedQuestion& q : plan.tempQuestions) {
    j.beginObject();
    j.key("line");
    j.number(q.line);
    j.key("question");
    j.string(q.question);
    j.key("caption");
    j.string(q.caption);
    j.endObject();
  }
  j.endArray();
  j.key("password");
  j.boolean(plan.password);
  j.key("replace");
  j.string(replaceName(plan));
  j.endObject();
  j.key("elevation");
  j.beginObject();
  j.key("executionLevel");
  if (!facts.executionLevel.empty()) j.string(facts.executionLevel); else j.null();
  j.key("atStart");
  // These two levels can make Windows ask for elevation before the module runs; asInvoker does
  // not. An empty level, meaning no manifest was found, gives false.
  j.boolean(facts.executionLevel == "requireAdministrator" || facts.executionLevel == "highestAvailable");
  j.key("whenDestinationDenied");
  j.boolean(true);
  j.key("likely");
  j.boolean(elevationLikely(plan));
  j.endObject();
  j.key("messages");
  if (facts.messages) {
    j.beginObject();
    j.key("language");
    if (!facts.language.empty()) j.string(facts.language); else j.null();
    j.key("texts");
    j.number(facts.texts);
    j.key("rightToLeft");
    j.boolean(facts.rtl);
    j.endObject();
  } else {
    j.null();
  }
  uint64_t total = 0;
  j.key("files");
  j.beginArray();
  // The temporary vector lives until the loop ends, because the range-based for holds on to it.
  for (const PayloadEntry& e : withImpliedFolders(contents.entries)) {
    j.beginObject();
    j.key("name");
    j.string(e.utf8);
    j.key("directory");
    j.boolean(e.directory);
    j.key("size");
    j.number(int64_t(e.size));
    j.endObject();
    total += e.size;
  }
  j.endArray();
  j.key("totalSize");
  j.number(int64_t(total));
  j.key("presetup");
  j.beginArray();
  for (const PlannedProgram& p : plan.presetup) programJson(j, p);
  j.endArray();
  j.key("delete");
  j.beginArray();
  for (const PlannedDelete& d : plan.deletes) {
    j.beginObject();
    j.key("line");
    j.number(d.line);
    j.key("mask");
    j.string(d.mask);
    j.key("payloadMatches");
    j.beginArray();
    for (const std::string& m : d.payloadMatches) j.string(m);
    j.endArray();
    // False means payloadMatches is only part of the matches; the text output shows this as a
    // trailing "...".
    j.key("matchesListed");
    j.boolean(d.matchesListed);
    j.endObject();
  }
  j.endArray();
  j.key("shortcuts");
  j.beginArray();
  for (const PlannedShortcut& s : plan.shortcuts) {
    j.beginObject();
    j.key("line");
    j.number(s.line);
    j.key("kind");
    j.string(shortcutKindName(s.kind));
    j.key("folder");
    j.string(s.folder);
    j.key("link");
    j.string(s.linkFile);
    j.key("target");
    j.string(s.target);
    j.key("arguments");
    j.string(s.arguments);
    j.key("description");
    j.string(s.description);
    j.key("icon");
    j.string(s.icon);
    j.key("targetInPayload");
    j.boolean(s.targetInPayload);
    j.endObject();
  }
  j.endArray();
  j.key("setup");
  j.beginArray();
  for (const PlannedProgram& p : plan.setup) programJson(j, p);
  j.endArray();
  // The plan's own count of things left out, separate from omittedWarnings, which comes from the
  // linter.
  j.key("omitted");
  j.number(int64_t(plan.omitted));
  j.key("warnings");
  j.beginArray();
  for (const LintWarning& w : warnings) {
    j.beginObject();
    j.key("line");
    j.number(w.line);
    j.key("id");
    j.string(w.id);
    j.key("message");
    j.string(w.message);
    j.endObject();
  }
  j.endArray();
  j.key("omittedWarnings");
  j.number(int64_t(omittedWarnings));
  j.endObject();
  return j.text();
}

// The quotation marks are added after shownUtf8 has run, so it handles only the text between them.
std::string quoted(const std::string& utf8) { return "\"" + shownUtf8(utf8) + "\""; }

void printProgram(std::string& out, const PlannedProgram& p) {
  out += say(kTxtPlanLine, p.line);
  // An empty program marks a command too long to be split. The command is shown as written, and
  // the parts that depend on the split are left out.
  if (p.program.empty()) {
    out += say(kTxtPlanTooLong, shownUtf8(p.command).c_str()) + "\n";
    return;
  }
  out += shownUtf8(p.program);
  if (p.hasParams) out += say(kTxtPlanParameters, quoted(p.params).c_str());
  if (!p.verb.empty()) out += say(kTxtPlanVerb, p.verb.c_str());
  out += textOf(p.waits ? kTxtPlanWaited : kTxtPlanNotWaited);
  if (!p.inPayload) out += textOf(kTxtPlanNotInPayload);
  out += "\n";
}

// Builds the readable form from the same plan and facts as planJson. The linter's warnings are not
// part of it; runPlan prints them after this text.
std::string planText(const std::string& operand, const InstallerContents& contents, const InstallPlan& plan,
                     const ModuleFacts& facts) {
  std::string out;
  out += say(kTxtPlanInstaller, shownUtf8(operand).c_str()) + "\n";
  if (!plan.hasScript) out += std::string(textOf(kTxtPlanNoScript)) + "\n";
  // The pointers from c_str() belong to temporaries that live until the end of the full statement.
  // Storing one in a variable first would leave it dangling when say reads it; the same holds for
  // the other nested calls below.
  out += say(kTxtPlanTitle, plan.hasTitle ? quoted(plan.title).c_str()
                                           : say(kTxtPlanModuleCaption, quoted(facts.caption).c_str()).c_str()) +
         "\n";
  out += say(kTxtPlanDestination, plan.destination.empty() ? "." : shownUtf8(plan.destination).c_str(),
             textOf(destinationKindText(plan.destinationKind))) +
         "\n";
  // The last choice is left out, so three choices list the first two and a single one prints no
  // line.
  if (plan.pathChoices.size() > 1) {
    std::string others;
    for (size_t i = 0; i + 1 < plan.pathChoices.size(); ++i) others += " " + shownUtf8(plan.pathChoices[i]);
    out += say(kTxtPlanAlsoOffers, others.c_str()) + "\n";
  }
  if (plan.savePath) out += std::string(textOf(kTxtPlanSavePath)) + "\n";
  if (!plan.displayText.empty()) {
    // Only the first line is quoted. Without a line break find_first_of returns npos and substr
    // takes the whole text.
    std::string text = plan.displayText.substr(0, plan.displayText.find_first_of("\r\n"));
    // The limit is in bytes: 57 and the three dots make 60. With a three-byte character at bytes
    // 56 to 58, byte 57 is a continuation byte, so the cut moves back to 56 and the character is
    // dropped whole.
    if (text.size() > 60) {
      size_t cut = 57;
      while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
      text = text.substr(0, cut) + "...";
    }
    // The count is the size in bytes of the whole text, not of the excerpt.
    out += say(kTxtPlanText, quoted(text).c_str(), plan.displayText.size()) + "\n";
  }
  if (plan.silentMode == 1)
    out += std::string(textOf(kTxtPlanStartSilent)) + "\n";
  else if (plan.silentMode == 0)
    out += std::string(textOf(kTxtPlanStartWaits)) + "\n";
  else
    out += say(kTxtPlanStartAtOnce, plan.silentMode) + "\n";
  // Printed even when no license, question or password follows, since the line about replacing
  // files always comes under it.
  out += std::string(textOf(kTxtPlanAsks)) + "\n";
  // Only the caption and the size in bytes are given here; the license text itself is in the JSON
  // output.
  if (plan.license)
    out += say(kTxtPlanLicense, plan.licenseCaption.empty() ? textOf(kTxtPlanNoCaption) : quoted(plan.licenseCaption).c_str(),
               plan.licenseText.size()) +
           "\n";
  for (const PlannedQuestion& q : plan.tempQuestions)
    out += say(kTxtPlanTempQuestion, q.line, quoted(q.question).c_str(),
               q.caption.empty() ? "" : say(kTxtPlanUnder, quoted(q.caption).c_str()).c_str()) +
           "\n";
  if (plan.password)
    out += std::string(textOf(contents.headersEncrypted ? kTxtPlanPasswordHeaders : kTxtPlanPasswordFiles)) + "\n";
  out += std::string(textOf(plan.overwriteAll    ? kTxtPlanReplaceAll
                            : plan.skipExisting ? kTxtPlanReplaceSkip
                                                : kTxtPlanReplaceAsk)) +
         "\n";
  out += say(kTxtPlanElevation,
             facts.executionLevel.empty() ? textOf(kTxtPlanNoManifest)
                                          : say(kTxtPlanManifest, facts.executionLevel.c_str()).c_str(),
             elevationLikely(plan) ? textOf(kTxtPlanLikely) : "") +
         "\n";
  if (facts.messages)
    out += say(kTxtPlanMessages, facts.language.empty() ? textOf(kTxtPlanNoLanguage) : quoted(facts.language).c_str(),
               facts.texts, textOf(facts.rtl ? kTxtPlanRtl : kTxtPlanLtr)) +
           "\n";
  else
    out += std::string(textOf(kTxtPlanNoMessages)) + "\n";
  if (!plan.presetup.empty()) {
    out += std::string(textOf(kTxtPlanPresetup)) + "\n";
    for (const PlannedProgram& p : plan.presetup) printProgram(out, p);
  }
  if (!plan.deletes.empty()) {
    out += std::string(textOf(kTxtPlanDelete)) + "\n";
    for (const PlannedDelete& d : plan.deletes) {
      out += say(kTxtPlanLine, d.line) + shownUtf8(d.mask);
      if (!d.payloadMatches.empty()) {
        std::string names;
        for (const std::string& m : d.payloadMatches) names += " " + shownUtf8(m);
        if (!d.matchesListed) names += " ...";
        out += say(kTxtPlanFromPayload, names.c_str());
      }
      out += "\n";
    }
  }
  // Kept in a variable because it is gone through twice: the line with the counts comes before the
  // list and needs the finished sums.
  std::vector<PayloadEntry> all = withImpliedFolders(contents.entries);
  uint64_t total = 0;
  size_t files = 0;
  for (const PayloadEntry& e : all) {
    total += e.size;
    files += e.directory ? 0 : 1;
  }
  out += say(kTxtPlanFiles, files, all.size() - files, static_cast<unsigned long long>(total)) + "\n";
  for (const PayloadEntry& e : all) {
    char size[32];
    // Right-aligned in 12 columns. A larger number widens the column, but the 20 digits a 64-bit
    // value can have still fit the buffer.
    std::snprintf(size, sizeof size, "%12llu", static_cast<unsigned long long>(e.size));
    out += std::string("  ") + (e.directory ? say(kTxtPlanFolder) : std::string(size)) + "  " + shownUtf8(e.utf8) + "\n";
  }
  if (!plan.shortcuts.empty()) {
    out += std::string(textOf(kTxtPlanShortcuts)) + "\n";
    for (const PlannedShortcut& s : plan.shortcuts) {
      out += say(kTxtPlanLine, s.line) + shownUtf8(s.linkFile) + " -> " + shownUtf8(s.target);
      if (!s.arguments.empty()) out += " " + shownUtf8(s.arguments);
      if (!s.description.empty()) out += say(kTxtPlanDescription, quoted(s.description).c_str());
      if (!s.icon.empty()) out += say(kTxtPlanIcon, shownUtf8(s.icon).c_str());
      if (!s.targetInPayload) out += textOf(kTxtPlanTargetNotInPayload);
      out += "\n";
    }
  }
  if (!plan.setup.empty()) {
    out += std::string(textOf(kTxtPlanSetup)) + "\n";
    for (const PlannedProgram& p : plan.setup) printProgram(out, p);
  }
  if (plan.omitted) out += say(kTxtPlanOmitted, plan.omitted) + "\n";
  return out;
}

}  // namespace

// Parses the arguments, reads the installer, then derives the plan, the module's facts and the
// warnings from the same contents and prints them in one of two forms. Everything is computed
// before the first byte of output, so an installer that could not be read leaves no half-written
// plan on stdout.
int runPlan(std::span<const std::string> args, ConsoleServices& console) {
  CommandForm cmd = commandForm("inspect");
  addPasswordOptions(cmd.options, kOptPassword);
  cmd.options.push_back({kOptJson, "json", 0, OptionKind::Flag});
  ParsedArgs parsed;
  int code = prepareCommand(cmd, args, parsed);
  // A code of 0 or more means the command is already finished and is its exit code; a negative one
  // means go on.
  if (code >= 0) return code;
  if (parsed.operands.size() != 1) return usageError(cmd, textOf(kTxtPlanNeedsOne));

  char password[kPasswordCapacity] = {};
  std::string error;
  if (!takePassword(parsed, kOptPassword, console, password, kPasswordCapacity, error)) return usageError(cmd, error);
  console.listing = true;
  InstallerContents contents;
  int opened = readInstaller(console, parsed.operands[0], password, contents);
  // Wiped as soon as the reader is done and before its result is looked at, so both returns below
  // leave with an empty buffer.
  secureWipe(password, sizeof password);
  // A result of 0 or more ends the command, but the exit code returned is the console's own.
  if (opened >= 0) return finalExitCode(console);
  // A plan read from a damaged installer would tell what it does not do
  // (a damaged comment reads as no script): the damage is reported instead.
  int read = finalExitCode(console);
  if (read != Clean) return read;

  InstallPlan plan = planInstall(contents);
  ModuleFacts facts = moduleFacts(contents.prefix);
  // Lets the linter compare the names in the script with the files the archive holds.
  PayloadIndex payload(contents.entries);
  size_t omittedWarnings = 0;
  std::vector<LintWarning> warnings = lintScript(contents.comment, &payload, &omittedWarnings);
  if (parsed.has(kOptJson)) {
    // The JSON goes out as UTF-8 bytes, even to a terminal, while the text form goes through
    // writeConsoleUtf8. The warnings are inside the object here, so nothing may be printed after
    // it but the line end.
    std::fputs(planJson(parsed.operands[0], contents, plan, facts, warnings, omittedWarnings).c_str(), stdout);
    std::fputc('\n', stdout);
  } else {
    writeConsoleUtf8(stdout, planText(parsed.operands[0], contents, plan, facts));
    for (const LintWarning& w : warnings)
      writeConsoleUtf8(stdout, say(kTxtPlanWarning, w.line, shownUtf8(w.message).c_str(), w.id.c_str()) + "\n");
    if (omittedWarnings) writeConsoleUtf8(stdout, say(kTxtPlanMoreWarnings, omittedWarnings) + "\n");
  }
  std::fflush(stdout);
  return finalExitCode(console);
}
