/*
 * Converts between the readable translation file and a MessageBlock, in both directions. For
 * reading, parseTranslation cuts the text into lines and hands them in order to one Parser, which
 * remembers the current section, turns each original text or id into a catalog key and appends the
 * translation to the block. Problems are collected with their line numbers instead of ending the
 * run, and the size check comes last. For writing, translationText walks the module's own strings
 * and dialogs, claims the entries whose keys it recognises, and puts the remainder under [keys].
 * Both directions share the key, scale and quoting rules, so a change to one side needs its
 * counterpart.
 */
#include "cli/translation_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "cli/installer_contents.h"
#include "cli/messages.h"
#include "cli/module_texts.h"
#include "cli/utf8_sequence.h"
#include "platform/encoding.h"
#include "platform/message_ids.h"
#include "platform/string_table.h"
#include "sfx/catalog_text.h"

namespace {

// The longest text whose closing quote the installer's lookup still reads.
constexpr size_t kMaxText = kTranslationCapacity - 2;
// Counted in bytes of the ANSI code page, not in characters: the parser refuses a longer name, the
// writer cuts at a character boundary.
constexpr size_t kMaxLanguage = 200;
constexpr uint32_t kMinScale = 50;
// Both limits are inclusive, in percent. Reader and writer test the same range, so a block's scale
// outside it is written as a raw key and not as a scale line.
constexpr uint32_t kMaxScale = 400;

// Section names are compared after lower(), so these two must stay lower case. They are tested
// before the dialog names, which are looked up in upper case.
const char kStringsSection[] = "strings";
const char kKeysSection[] = "keys";

// Valid UTF-8 without control characters other than the tab.
bool validUtf8(const std::string& line) {
  // Steps by whole sequences: n is 1 to 4 for a valid one, and 0 ends the check at the first bad
  // byte.
  auto p = reinterpret_cast<const unsigned char*>(line.data());
  for (size_t i = 0; i < line.size();) {
    uint32_t cp;
    size_t n = utf8Sequence(p + i, line.size() - i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool hasControl(const std::string& text, bool tabAllowed) {
  for (char c : text) {
    // Through uint8_t, because a plain char may be signed: a UTF-8 byte such as 0xE5 would be
    // negative and count as below 0x20.
    const uint8_t b = uint8_t(c);
    if ((b < 0x20 && !(tabAllowed && c == '\t')) || b == 0x7F) return true;
  }
  return false;
}

// Strips spaces and tabs only; a text of nothing else gives an empty string.
std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// ASCII letters only, so the result depends on no locale and the bytes of multi-byte characters
// stay as they are.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool allDigits(const std::string& s) {
  // At most nine digits, so that callers can use stoi and stoul without overflow: 999999999 still
  // fits a 32-bit int. An empty string is refused too, on which both would throw.
  return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A quoted text at s[at] (the opening quote): its unescaped content, and
// the position after the closing quote. False with the problem's id.
bool readQuoted(const std::string& s, size_t at, std::string& out, size_t& next, int& problem, std::string& detail) {
  // Works on UTF-8, before any conversion: there each byte of a multi-byte character is 0x80 or
  // more, so none can be mistaken for a quote or backslash. In a double-byte code page a trail
  // byte could be.
  out.clear();
  for (size_t i = at + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      next = i + 1;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character leaves the loop and is reported as a missing closing
    // quote. On failure next is left unset.
    if (i + 1 >= s.size()) break;
    char e = s[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      default:
        problem = kTxtTrUnknownEscape;
        detail = std::string("\\") + e;
        return false;
    }
  }
  problem = kTxtTrNoClosingQuote;
  return false;
}

// UTF-8 text in the ANSI code page, every character of it: a converter
// that puts "?" for what the code page has not does not count.
bool toAnsi(const std::string& utf8, std::string& ansi) {
  // The way back must give the same bytes. A character replaced by "?" converts without an error
  // but comes back as "?", and so fails the comparison.
  return ansiFromUtf8(utf8, ansi) && utf8FromAnsi(ansi) == utf8;
}

// A text's catalog key from its UTF-8 original; false when the code page cannot hold it.
bool keyOf(char kind, const char* context, const std::string& utf8, uint32_t& key, std::string* ansi = nullptr) {
  // The key is computed over the ANSI bytes, so the same original can have another key under
  // another code page. The output parameters are written only on success.
  std::string converted;
  if (!toAnsi(utf8, converted)) return false;
  key = catalogKey(kind, context, converted.c_str());
  if (ansi) *ansi = converted;
  return true;
}

// State machine over the lines of one file. It holds references to the caller's block and problem
// list, which must outlive it. Call line() for each line in order, then finish() once if no
// problem was found.
class Parser {
 public:
  Parser(MessageBlock& block, std::vector<TranslationProblem>& problems) : block_(block), problems_(problems) {}

  void line(int number, std::string text) {
    number_ = number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Checked before comments are skipped, so a comment with invalid bytes is reported as well.
    if (!validUtf8(text)) return fail(kTxtTrNotUtf8);
    std::string s = trimmed(text);
    if (s.empty() || s[0] == '#' || s[0] == ';') return;
    if (s[0] == '[') return sectionLine(s);
    // The lines of a section that does not exist were reported with it.
    if (skipping_) return;

    std::string key;
    size_t at = 0;
    if (s[0] == '"') {
      int problem = 0;
      std::string detail;
      if (!readQuoted(s, 0, key, at, problem, detail)) return fail(problem, detail.c_str());
      keyQuoted_ = true;
    } else {
      // The first "=" ends an unquoted key. For 100 = "OK", at is 4 and key is "100"; rest then
      // starts at the "=", just as it does after a quoted key, and the code below serves both
      // forms.
      at = s.find('=');
      if (at == std::string::npos) return fail(kTxtTrNotALine);
      key = trimmed(s.substr(0, at));
      keyQuoted_ = false;
    }
    std::string rest = trimmed(s.substr(at));
    if (rest.empty() || rest[0] != '=') return fail(kTxtTrNotALine);
    rest = trimmed(rest.substr(1));
    // Settings are accepted only before the first section: no section line sets section_ back to
    // Top.
    if (section_ == Section::Top) return setting(key, rest);
    // Only an unquoted scale is the setting; in quotes it is looked up as an original text of the
    // dialog.
    if (!keyQuoted_ && section_ == Section::Dialog && lower(key) == "scale") return scale(rest);

    std::string value;
    if (!quotedValue(rest, value)) return;
    switch (section_) {
      case Section::Strings: return stringEntry(key, value);
      case Section::Dialog: return dialogEntry(key, value);
      case Section::Keys: return rawEntry(key, value);
      case Section::Top: break;
    }
  }

  void finish() {
    // Measures the serialized block, so it makes sense only once all entries are in. The limit
    // itself is still allowed.
    const size_t size = blockBytes(block_).size();
    if (size > size_t(kCatalogMaxBlock)) fail0(say(kTxtTrBlockTooLarge, size, kCatalogMaxBlock));
  }

 private:
  enum class Section { Top, Strings, Keys, Dialog };

  // The catalog text is the printf format, so the arguments must match its conversions in number
  // and type: pass c_str(), not a std::string. Messages longer than the buffer are cut.
  void fail(int id, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, id);
    std::vsnprintf(buffer, sizeof buffer, textOf(id), args);
    va_end(args);
    problems_.push_back({number_, buffer});
  }
  void fail0(const std::string& message) { problems_.push_back({0, message}); }

  void sectionLine(const std::string& s) {
    if (s.back() != ']') return fail(kTxtTrNotALine);
    std::string name = trimmed(s.substr(1, s.size() - 2));
    dialog_ = nullptr;
    if (lower(name) == kStringsSection) {
      section_ = Section::Strings;
    } else if (lower(name) == kKeysSection) {
      section_ = Section::Keys;
    } else {
      std::string upper = name;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      dialog_ = findModuleDialog(upper.c_str());
      if (!dialog_) {
        // section_ keeps its old value here while dialog_ is already null. skipping_ keeps the
        // following lines away from both until the next valid section line; without it an entry
        // could use the null dialog_.
        skipping_ = true;
        return fail(kTxtTrUnknownSection, name.c_str());
      }
      section_ = Section::Dialog;
    }
    skipping_ = false;
  }

  void setting(const std::string& key, const std::string& rest) {
    const std::string name = lower(key);
    if (keyQuoted_ || (name != "language" && name != "direction")) return fail(kTxtTrEntryBeforeSection);
    if (name == "language") {
      std::string value = rest;
      if (!value.empty() && value[0] == '"') {
        std::string detail;
        size_t next = 0;
        int problem = 0;
        if (!readQuoted(rest, 0, value, next, problem, detail)) return fail(problem, detail.c_str());
        if (!trimmed(rest.substr(next)).empty()) return fail(kTxtTrAfterQuote);
      }
      std::string ansi;
      if (hasControl(value, false)) return fail(kTxtTrControlCharacter);
      if (!toAnsi(value, ansi)) return fail(kTxtTrNotInCodePage, ansiCodePage());
      if (ansi.size() > kMaxLanguage) return fail(kTxtTrTooLong, int(ansi.size()), int(kMaxLanguage));
      // Tested after the value was accepted, so the line reported is that of the first valid
      // language. A repeated direction is caught by add(), as it is an ordinary entry.
      if (languageLine_) return fail(kTxtTrDuplicate, languageLine_);
      languageLine_ = number_;
      block_.language = ansi;
      return;
    }
    const std::string value = lower(rest);
    if (value != "ltr" && value != "rtl") return fail(kTxtTrDirection);
    add(directionKey(), value == "rtl" ? "RTL" : "LTR");
  }

  void scale(const std::string& rest) {
    std::string value = rest;
    if (!value.empty() && value[0] == '"' && !quotedValue(rest, value)) return;
    size_t star = value.find('*');
    std::string h = star == std::string::npos ? "" : trimmed(value.substr(0, star));
    std::string v = star == std::string::npos ? "" : trimmed(value.substr(star + 1));
    if (!allDigits(h) || !allDigits(v)) return fail(kTxtTrScale);
    unsigned long width = std::stoul(h), height = std::stoul(v);
    if (width < kMinScale || width > kMaxScale || height < kMinScale || height > kMaxScale) return fail(kTxtTrScale);
    // Rebuilt from the numbers, so spaces and leading zeros vanish: "0120 * 100" is stored as
    // "120*100", the only spelling parsedScale takes back.
    add(scaleKey(dialog_->name), std::to_string(width) + "*" + std::to_string(height));
  }

  // The quoted translation of an entry, in the ANSI code page.
  bool quotedValue(const std::string& rest, std::string& ansi) {
    // Reports its own problem before returning false, so callers just return. A comment may follow
    // the closing quote, but no other text.
    if (rest.empty() || rest[0] != '"') {
      fail(kTxtTrNeedsQuotes);
      return false;
    }
    std::string text, detail;
    size_t next = 0;
    int problem = 0;
    if (!readQuoted(rest, 0, text, next, problem, detail)) {
      fail(problem, detail.c_str());
      return false;
    }
    std::string after = trimmed(rest.substr(next));
    if (!after.empty() && after[0] != '#' && after[0] != ';') {
      fail(kTxtTrAfterQuote);
      return false;
    }
    // A tab typed as it is is a tab; other control characters have no escape.
    if (hasControl(rest, true)) {
      // The test looks at the line as typed, not at the unescaped text: the two characters \n
      // pass, a raw control byte does not.
      fail(kTxtTrControlCharacter);
      return false;
    }
    if (!toAnsi(text, ansi)) {
      fail(kTxtTrNotInCodePage, ansiCodePage());
      return false;
    }
    if (ansi.size() > kMaxText) {
      fail(kTxtTrTooLong, int(ansi.size()), int(kMaxText));
      return false;
    }
    return true;
  }

  // An unquoted key must be the number of a non-empty string; a quoted one is compared with the
  // originals, and the lowest matching id is taken. Ids sharing an original share its key, so
  // translating both is reported as a duplicate.
  void stringEntry(const std::string& key, const std::string& value) {
    int id = -1;
    if (!keyQuoted_) {
      if (!allDigits(key) || !*stringTableUtf8(std::stoi(key))) return fail(kTxtTrUnknownStringId, key.c_str());
      id = std::stoi(key);
    } else {
      for (int i = kFirstStringId; i <= kLastStringId && id < 0; ++i)
        if (*stringTableUtf8(i) && key == stringTableUtf8(i)) id = i;
      if (id < 0) return fail(kTxtTrUnknownString);
    }
    std::string original;
    uint32_t k;
    if (!keyOf(kKindString, nullptr, stringTableUtf8(id), k, &original))
      return fail(kTxtTrOriginalNotInCodePage, ansiCodePage());
    // The installer keeps the original of a format whose translation asks
    // for other arguments.
    if (!sameConversions(original.c_str(), value.c_str()))
      return fail(kTxtTrConversions, trimmed(conversionsOf(original.c_str())).c_str(),
                  trimmed(conversionsOf(value.c_str())).c_str());
    add(k, value);
  }

  void dialogEntry(const std::string& key, const std::string& value) {
    const char* original = nullptr;
    if (!keyQuoted_ && lower(key) == "caption") {
      original = dialog_->caption;
    } else if (!keyQuoted_) {
      if (allDigits(key) || (key.size() > 1 && key[0] == '-' && allDigits(key.substr(1)))) {
        const int id = std::stoi(key);
        // Several controls may carry -1, which names none of them; such controls can be translated
        // only by their original text.
        for (const ModuleControlText& c : dialog_->controls)
          if (c.id == id && id != -1) original = c.text;
      }
      if (!original) return fail(kTxtTrUnknownControl, dialog_->name, key.c_str());
    } else {
      if (key == dialog_->caption) original = dialog_->caption;
      for (const ModuleControlText& c : dialog_->controls)
        if (key == c.text) original = c.text;
      if (!original) return fail(kTxtTrUnknownDialogText, dialog_->name);
    }
    uint32_t k;
    if (!keyOf(kKindDialog, dialog_->name, original, k)) return fail(kTxtTrOriginalNotInCodePage, ansiCodePage());
    add(k, value);
  }

  void rawEntry(const std::string& key, const std::string& value) {
    // Exactly eight lower-case digits, the form translationText writes with %08x. 56F78AEC is
    // refused.
    bool hex = key.size() == 8 && !keyQuoted_ &&
               std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!hex) return fail(kTxtTrBadKey);
    add(uint32_t(std::stoul(key, nullptr, 16)), value);
  }

  void add(uint32_t key, const std::string& text) {
    // Duplicates are found by key, not by spelling: a control given once by id and once by its
    // original text collides here. The first entry stays, and the problem names its line.
    auto [it, fresh] = lines_.emplace(key, number_);
    if (!fresh) return fail(kTxtTrDuplicate, it->second);
    block_.entries.push_back({key, text});
  }

  MessageBlock& block_;
  std::vector<TranslationProblem>& problems_;
  std::map<uint32_t, int> lines_;
  Section section_ = Section::Top;
  // Set only while the lines of a known dialog are read.
  const ModuleDialog* dialog_ = nullptr;
  bool skipping_ = false;
  bool keyQuoted_ = false;
  int number_ = 0;
  // 0 means no language yet; real lines count from 1.
  int languageLine_ = 0;
};

// --- the readable form ---

// UTF-8 text in quotes, escaped as parseTranslation reads it; control
// characters without an escape become "?" (and make the result false).
bool quotedUtf8(const std::string& utf8, std::string& out) {
  bool exact = true;
  out = "\"";
  for (char c : utf8) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (uint8_t(c) < 0x20 || c == 0x7F) {
          out += '?';
          exact = false;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return exact;
}

// An installer's text (ANSI) in quotes; false when its bytes hold what a
// translation file cannot say (a byte of no character, a control character).
bool quoted(const std::string& ansi, std::string& out) {
  std::string utf8 = utf8FromAnsi(ansi);
  std::string back;
  bool exact = ansiFromUtf8(utf8, back) && back == ansi;
  // quotedUtf8 stands first on purpose: out must be filled even when the conversion was not exact,
  // since addEntry writes it either way.
  return quotedUtf8(utf8, out) && exact;
}

// An original text as a comment line.
std::string commentOf(const std::string& utf8) {
  // The result must stay one line, or the rest of the original would be read as an entry. Line
  // feeds are therefore spelled out, and other control characters except the tab are dropped.
  std::string out = "# ";
  for (char c : utf8) {
    if (c == '\n')
      out += "\\n";
    else if (uint8_t(c) >= 0x20 || c == '\t')
      out += c;
  }
  return out + "\n";
}

void addEntry(std::string& out, const std::string& comment, const std::string& key, const std::string& ansi) {
  std::string value;
  if (!quoted(ansi, value)) out += "# the installer's bytes differ: characters that code page " +
                                   std::to_string(ansiCodePage()) + " has not, or control characters, show as ?\n";
  out += comment + key + " = " + value + "\n";
}

// The language as parseTranslation takes it back: no control characters,
// at most kMaxLanguage bytes in the code page, quoted when it starts with a
// quote.
std::string shownLanguage(const std::string& ansi) {
  std::string cut;
  for (const char* p = ansi.c_str(); *p;) {
    // Moves by whole characters, so the cut never splits a double-byte one.
    const char* next = charNext(p);
    if (cut.size() + size_t(next - p) > kMaxLanguage) break;
    cut.append(p, size_t(next - p));
    p = next;
  }
  std::string utf8 = utf8FromAnsi(cut);
  for (char& c : utf8)
    if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
  utf8 = trimmed(utf8);
  if (utf8.empty() || utf8[0] != '"') return utf8;
  std::string quotedText;
  quotedUtf8(utf8, quotedText);
  return quotedText;
}

bool parsedScale(const std::string& text) {
  size_t star = text.find('*');
  if (star == std::string::npos) return false;
  std::string h = text.substr(0, star), v = text.substr(star + 1);
  if (!allDigits(h) || !allDigits(v)) return false;
  unsigned long width = std::stoul(h), height = std::stoul(v);
  // The last comparison demands the exact spelling the parser stores. "0120*100" is in range but
  // would come back as "120*100", so it is left to [keys] and keeps its bytes.
  return width >= kMinScale && width <= kMaxScale && height >= kMinScale && height <= kMaxScale &&
         std::to_string(width) + "*" + std::to_string(height) == text;
}

}  // namespace

bool parseTranslation(const std::string& utf8, MessageBlock& block, std::vector<TranslationProblem>& problems) {
  // Both outputs start empty. After a failure the block may hold the entries accepted so far and
  // should not be used.
  block = MessageBlock();
  problems.clear();
  std::string text = utf8;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  Parser parser(block, problems);
  int number = 0;
  // With <=, a text ending in a line feed yields one more, empty line, which the parser ignores.
  // The loop ends because at becomes size + 1 after the last line.
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    parser.line(++number, text.substr(at, end - at));
    at = end + 1;
  }
  if (problems.empty()) parser.finish();
  return problems.empty();
}

std::string translationText(const MessageBlock& block) {
  std::map<uint32_t, const BlockEntry*> byKey;
  // emplace keeps the first entry of a repeated key.
  for (const BlockEntry& e : block.entries) byKey.emplace(e.key, &e);
  std::map<uint32_t, bool> shown;
  // Hands out each entry once and marks it as shown. What is not taken here ends up under [keys],
  // so look at an entry through byKey first when it may have to stay raw.
  auto take = [&](uint32_t key) -> const BlockEntry* {
    auto it = byKey.find(key);
    if (it == byKey.end() || shown[key]) return nullptr;
    shown[key] = true;
    return it->second;
  };

  std::string out;
  if (!block.language.empty()) out += "language = " + shownLanguage(block.language) + "\n";
  // Any other value for this key is not taken, because the direction setting could not express it.
  if (auto it = byKey.find(directionKey()); it != byKey.end() && (it->second->text == "RTL" || it->second->text == "LTR")) {
    take(directionKey());
    out += std::string("direction = ") + (it->second->text == "RTL" ? "rtl" : "ltr") + "\n";
  }

  std::string section;
  for (int id = kFirstStringId; id <= kLastStringId; ++id) {
    uint32_t key;
    std::string original;
    if (!*stringTableUtf8(id) || !keyOf(kKindString, nullptr, stringTableUtf8(id), key, &original)) continue;
    // A translation the installer ignores (other arguments) stays a raw key below.
    auto it = byKey.find(key);
    if (it == byKey.end() || !sameConversions(original.c_str(), it->second->text.c_str())) continue;
    // Null when an earlier id with the same original already showed the entry.
    if (const BlockEntry* e = take(key)) addEntry(section, commentOf(stringTableUtf8(id)), std::to_string(id), e->text);
  }
  if (!section.empty()) out += "\n[strings]\n" + section;

  for (const ModuleDialog& d : moduleDialogs()) {
    section.clear();
    uint32_t key;
    if (auto it = byKey.find(scaleKey(d.name)); it != byKey.end() && parsedScale(it->second->text)) {
      take(scaleKey(d.name));
      section += "scale = " + it->second->text + "\n";
    }
    if (keyOf(kKindDialog, d.name, d.caption, key))
      if (const BlockEntry* e = take(key)) addEntry(section, commentOf(d.caption), "caption", e->text);
    for (const ModuleControlText& c : d.controls) {
      if (!keyOf(kKindDialog, d.name, c.text, key)) continue;
      const BlockEntry* e = take(key);
      if (!e) continue;
      // A control with an id is named by it; the same text elsewhere in the
      // dialog is the same key.
      if (c.id != -1) {
        addEntry(section, commentOf(c.text), std::to_string(c.id), e->text);
      } else {
        // The original serves as the key itself, so no comment line repeats it.
        std::string original;
        quotedUtf8(c.text, original);
        addEntry(section, "", original, e->text);
      }
    }
    if (!section.empty()) out += "\n[" + std::string(d.name) + "]\n" + section;
  }

  section.clear();
  // Runs last, over what no section above claimed, in the block's order. The sections above follow
  // the module's tables instead, so reading the text back can give the entries in another order.
  for (const BlockEntry& e : block.entries) {
    if (shown[e.key]) continue;
    shown[e.key] = true;
    char key[16];
    std::snprintf(key, sizeof key, "%08x", unsigned(e.key));
    addEntry(section, "", key, e.text);
  }
  if (!section.empty()) out += "\n[keys]\n" + section;
  return out;
}
