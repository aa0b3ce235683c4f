/*
 * Resolves the --messages argument to the block of texts placed in the installer.
 * messageBlockFromArgument first reads the value as a file, then, if it has the form of a short
 * name, looks for a shipped translation near the executable. What it reads is either a ready
 * block, copied as it is, or a translation file that blockFromTranslationFile parses.
 */
#include "cli/shipped_messages.h"

#include "cli/command_line.h"
#include "cli/message_block.h"
#include "cli/messages.h"
#include "cli/translation_file.h"
#include "platform/dir.h"
#include "platform/path.h"
#include "platform/terminal.h"

std::vector<std::string> shippedMessageCandidates(const std::string& name) {
  std::vector<std::string> candidates;
  std::string self = executablePath();
  if (self.empty()) return candidates;
  char folder[1024];
  copyFolderPart(self.c_str(), folder, int(sizeof folder));
  const std::string file = name + ".txt";
  // Tried in this order, each appended directly to the folder, which must therefore keep its
  // trailing separator. For "de" and C:\jox\bin\jox.exe the first is
  // C:\jox\bin\..\share\quillo-sfx\messages\de.txt.
  for (const char* relative :
       {"..\\share\\quillo-sfx\\messages\\", "messages\\", "..\\..\\..\\examples\\messages\\"})
    candidates.push_back(std::string(folder) + relative + file);
  return candidates;
}

// Dots, colons and slashes are refused, so a name cannot lead out of the message folders; "de.txt"
// counts only as a file name.
bool isShippedMessageName(const std::string& value) {
  if (value.empty() || value.size() > 64) return false;
  for (char c : value) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// On failure errors gains one line per problem, while block and texts stay untouched. texts may be
// null.
bool blockFromTranslationFile(const std::vector<uint8_t>& bytes, const std::string& shownName,
                              std::vector<uint8_t>& block, std::vector<std::string>& errors, int* texts) {
  MessageBlock parsed;
  std::vector<TranslationProblem> problems;
  if (!parseTranslation(std::string(bytes.begin(), bytes.end()), parsed, problems)) {
    for (const TranslationProblem& p : problems)
      errors.push_back(p.line > 0 ? say(kTxtTrProblem, shownName.c_str(), p.line, p.message.c_str())
                                  : say(kTxtTrFileProblem, shownName.c_str(), p.message.c_str()));
    return false;
  }
  block = blockBytes(parsed);
  if (texts) *texts = int(parsed.entries.size());
  return true;
}

bool messageBlockFromArgument(const std::string& value, std::vector<uint8_t>& block, std::vector<std::string>& errors) {
  std::vector<uint8_t> bytes;
  std::string shown = value;
  if (!readWholeFile(value, bytes)) {
    if (!isShippedMessageName(value)) {
      errors.push_back(say(kTxtCannotReadMessages, value.c_str()));
      return false;
    }
    std::string tried;
    bool found = false;
    for (const std::string& candidate : shippedMessageCandidates(value)) {
      // A candidate that exists but cannot be read is listed as tried, and the search goes on.
      if (fileExists(candidate.c_str()) && readWholeFile(EngineName{candidate, u""}, bytes)) {
        shown = displayPath(candidate);
        found = true;
        break;
      }
      tried += (tried.empty() ? "" : ", ") + displayPath(candidate);
    }
    if (!found) {
      errors.push_back(say(kTxtMessagesNotFound, value.c_str(), tried.c_str()));
      return false;
    }
  }
  // A block as the installer reads it goes in unchanged.
  if (startsWithMessageMarker(bytes)) {
    block = bytes;
    return true;
  }
  return blockFromTranslationFile(bytes, shown, block, errors);
}
