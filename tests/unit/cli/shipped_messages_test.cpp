// The English translation shipped with jox (examples/messages/en.txt) and
// the module's texts jox knows: both must keep up with the module's resource
// scripts, so a string or control added there without its translation fails
// here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "cli/installer_contents.h"
#include "cli/message_block.h"
#include "cli/module_texts.h"
#include "cli/translation_file.h"
#include "platform/message_ids.h"
#include "platform/string_table.h"
#include "sfx/catalog_text.h"

namespace {

std::string sourceFile(const std::string& relative) {
  std::ifstream in(std::string(QUILLO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct RcControl {
  int id;
  std::string text;
};
struct RcDialog {
  std::string name;
  std::string caption;
  std::vector<RcControl> controls;  // those with a text
};

// The quoted text of a resource script at line[at] ("" stands for a
// quote); at is moved past it. False when there is none.
bool rcText(const std::string& line, size_t& at, std::string& text) {
  if (at >= line.size() || line[at] != '"') return false;
  text.clear();
  for (size_t i = at + 1; i < line.size(); ++i) {
    if (line[i] != '"') {
      text += line[i];
    } else if (i + 1 < line.size() && line[i + 1] == '"') {
      text += '"';
      ++i;
    } else {
      at = i + 1;
      return true;
    }
  }
  return false;
}

std::string firstWord(const std::string& line, size_t& at) {
  at = line.find_first_not_of(" \t");
  if (at == std::string::npos) return "";
  size_t end = line.find_first_of(" \t", at);
  std::string word = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
  at = end == std::string::npos ? line.size() : line.find_first_not_of(" \t", end);
  return word;
}

// The templates of resources/dialogs.rc: caption and every control line
// that starts with a text, its id by the names of resource_ids.h.
std::vector<RcDialog> rcDialogs() {
  std::map<std::string, int> ids = {{"IDOK", 1}, {"IDCANCEL", 2}, {"-1", -1}};
  std::istringstream header(sourceFile("resources/resource_ids.h"));
  for (std::string line; std::getline(header, line);) {
    std::istringstream words(line);
    std::string define, name;
    int value;
    if (words >> define >> name >> value && define == "#define") ids[name] = value;
  }
  std::vector<RcDialog> dialogs;
  std::istringstream script(sourceFile("resources/dialogs.rc"));
  for (std::string line; std::getline(script, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t at = 0;
    const std::string word = firstWord(line, at);
    std::string text;
    if (line.find(" DIALOG ") != std::string::npos && line.rfind(word, 0) == 0 && !word.empty()) {
      dialogs.push_back({word, "", {}});
    } else if (dialogs.empty() || !rcText(line, at, text)) {
      continue;
    } else if (word == "CAPTION") {
      dialogs.back().caption = text;
    } else {
      // KIND "text", ID, ...
      size_t comma = line.find(',', at);
      size_t next = line.find(',', comma + 1);
      EXPECT_NE(comma, std::string::npos) << line;
      std::string id = line.substr(comma + 1, next - comma - 1);
      id.erase(0, id.find_first_not_of(" \t"));
      id.erase(id.find_last_not_of(" \t") + 1);
      EXPECT_EQ(ids.count(id), 1u) << "unknown id " << id << " in: " << line;
      if (!text.empty()) dialogs.back().controls.push_back({ids[id], text});
    }
  }
  return dialogs;
}

TEST(ModuleTexts, AreTheDialogTextsOfTheResourceScript) {
  const std::vector<RcDialog> fromScript = rcDialogs();
  ASSERT_EQ(fromScript.size(), 6u);
  ASSERT_EQ(fromScript.size(), moduleDialogs().size());
  for (size_t i = 0; i < fromScript.size(); ++i) {
    const RcDialog& rc = fromScript[i];
    const ModuleDialog& known = moduleDialogs()[i];
    SCOPED_TRACE(rc.name);
    EXPECT_EQ(rc.name, known.name);
    EXPECT_FALSE(rc.caption.empty());
    EXPECT_EQ(rc.caption, known.caption);
    ASSERT_EQ(rc.controls.size(), known.controls.size());
    for (size_t c = 0; c < rc.controls.size(); ++c) {
      EXPECT_EQ(rc.controls[c].id, known.controls[c].id) << rc.controls[c].text;
      EXPECT_EQ(rc.controls[c].text, known.controls[c].text);
    }
  }
}

TEST(ShippedEnglish, TranslatesEveryStringAndDialogText) {
  const std::string file = sourceFile("examples/messages/en.txt");
  ASSERT_FALSE(file.empty()) << "examples/messages/en.txt is missing";
  MessageBlock block;
  std::vector<TranslationProblem> problems;
  ASSERT_TRUE(parseTranslation(file, block, problems))
      << "line " << problems[0].line << ": " << problems[0].message;
  EXPECT_EQ(block.language, "English");
  std::set<uint32_t> keys;
  for (const BlockEntry& e : block.entries) keys.insert(e.key);

  auto keyOf = [](char kind, const char* context, const std::string& utf8) {
    std::string ansi;
    EXPECT_TRUE(ansiFromUtf8(utf8, ansi));
    return catalogKey(kind, context, ansi.c_str());
  };
  for (int id = kFirstStringId; id <= kLastStringId; ++id) {
    if (!*stringTableUtf8(id)) continue;
    EXPECT_EQ(keys.count(keyOf(kKindString, nullptr, stringTableUtf8(id))), 1u) << "string " << id << " has no English";
  }
  // From the resource script itself, so that a new control counts at once.
  for (const RcDialog& d : rcDialogs()) {
    EXPECT_EQ(keys.count(keyOf(kKindDialog, d.name.c_str(), d.caption)), 1u) << d.name << " caption";
    for (const RcControl& c : d.controls)
      EXPECT_EQ(keys.count(keyOf(kKindDialog, d.name.c_str(), c.text)), 1u) << d.name << ": " << c.text;
  }
  // Left to right: the English block never turns the dialogs around.
  const std::vector<uint8_t> bytes = blockBytes(block);
  MessageCatalog catalog;
  ASSERT_TRUE(setCatalogBlock(catalog, reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size())));
  EXPECT_FALSE(translatesToRtl(catalog));
  clearCatalog(catalog);
}

}  // namespace
