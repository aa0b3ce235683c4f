// jox messages: make a message block from a translation file, or show the
// block an installer carries as a translation file.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/console_services.h"
#include "cli/message_block.h"
#include "cli/messages.h"
#include "cli/shipped_messages.h"
#include "cli/translation_file.h"
#include "platform/dir.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/output_files.h"
#include "platform/terminal.h"
#include "sfx/catalog_text.h"

namespace {

enum MessagesOptionId { kOptOutput = 1, kOptForce };

// Where the installer's search can reach: its reads before the archive and
// a whole block after the last of them.
constexpr int64_t kSearchReach = 64 * 8192 + kCatalogMaxBlock;

// Fills bytes with at most kSearchReach bytes from the start of the file. A shorter file gives
// just what it has, and an empty one succeeds with an empty vector. After a false return the
// contents of bytes mean nothing.
bool readFront(const std::string& argument, std::vector<uint8_t>& bytes) {
  EngineName name = engineName(argument);
  FileHandle file;
  // The engine stays quiet about a failed open, since dump prints its own line for it.
  file.reportErrors = false;
  if (!file.open(name.ansi.c_str(), name.wide.empty() ? nullptr : name.wide.c_str())) return false;
  bytes.resize(size_t(kSearchReach));
  int64_t done = 0;
  while (done < kSearchReach) {
    // One read may return fewer bytes than asked, so each call goes on at done; zero is the end of
    // the file and a negative count a failure.
    int32_t n = file.read(bytes.data() + done, int32_t(kSearchReach - done));
    if (n < 0) return false;
    if (n == 0) break;
    done += n;
  }
  // Cuts off the zeros that the first resize put behind the bytes really read.
  bytes.resize(size_t(done));
  return true;
}

// The whole input is read and turned into a block before the output is touched, so a faulty
// translation file leaves an existing output as it was.
int make(const CommandForm& cmd, const ParsedArgs& parsed, ConsoleServices& console) {
  const ParsedOption* output = parsed.last(kOptOutput);
  // The word "make" is itself operand 0, so two operands mean exactly one input file.
  if (!output || parsed.operands.size() != 2) return usageError(cmd, textOf(kTxtMessagesMakeNeeds));
  const std::string& input = parsed.operands[1];
  std::vector<uint8_t> bytes;
  if (!readWholeFile(input, bytes)) {
    console.errorLine(say(kTxtCannotReadMessages, input.c_str()));
    return Failed;
  }
  std::vector<uint8_t> block;
  std::vector<std::string> errors;
  int texts = 0;
  if (!blockFromTranslationFile(bytes, input, block, errors, &texts)) {
    for (const std::string& e : errors) console.errorLine(e);
    return Failed;
  }

  EngineName out = engineName(output->value);
  if (out.wide.empty()) return usageError(cmd, say(kTxtCannotUseOutput, output->value.c_str()));
  if (out.ansi.empty()) return usageError(cmd, textOf(kTxtOutputNotAnsi));
  const char16_t* wide = out.wide.empty() ? nullptr : out.wide.c_str();
  if (!parsed.has(kOptForce) && fileExists(out.ansi.c_str(), wide)) {
    // translateBuilderMessage recognises the English wording by the table's patterns. Reword this
    // line without its pattern and it stays English in a Chinese run.
    console.errorLine(translateBuilderMessage(output->value + " exists (-f replaces it)"));
    return Failed;
  }
  // Written aside and renamed when complete: never half a block under its name.
  removeTemporaryOutputsOnSignals();
  FileHandle file;
  file.reportErrors = false;
  // A file that was created but could not be registered is given up too: the signal cleanup would
  // not know of it.
  if (!file.createTemporary(out.ansi.c_str(), wide) || !addTemporaryOutput(file.temporaryName)) {
    file.deleteFile();
    console.errorLine(translateBuilderMessage("cannot create " + output->value));
    return CreateFailed;
  }
  file.reportErrors = true;
  file.write(block.data(), int32_t(block.size()));
  // Copied first, because the name is still needed for the unregistering after replaceInto has
  // worked on the same object.
  const std::string temporary = file.temporaryName;
  bool kept = file.replaceInto(out.ansi.c_str(), wide);
  dropTemporaryOutput(temporary.c_str());
  if (!kept) {
    console.errorLine(translateBuilderMessage("cannot write " + output->value));
    return WriteFailed;
  }
  console.noteLine(say(kTxtMessagesWritten, output->value.c_str(), texts));
  return Clean;
}

// Output goes to stdout, hence -o is refused. An unreadable file returns ArchiveUnopened, a
// readable one without a block Warned.
int dump(const CommandForm& cmd, const ParsedArgs& parsed, ConsoleServices& console) {
  if (parsed.operands.size() != 2 || parsed.has(kOptOutput)) return usageError(cmd, textOf(kTxtMessagesDumpNeeds));
  const std::string& input = parsed.operands[1];
  std::vector<uint8_t> bytes;
  if (!readFront(input, bytes)) {
    console.errorLine(say(kTxtCannotReadMessages, input.c_str()));
    return ArchiveUnopened;
  }
  MessageBlock block;
  if (!readMessageBlock(bytes, block)) {
    console.errorLine(say(kTxtMessagesNoBlock, input.c_str()));
    return Warned;
  }
  // The readable form is UTF-8 whatever the console: it is a file for make.
  const std::string text = translationText(block);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return Clean;
}

}  // namespace

int runMessages(std::span<const std::string> args, ConsoleServices& console) {
  CommandForm cmd = commandForm("messages");
  cmd.options.push_back({kOptOutput, "output", 'o', OptionKind::Value});
  cmd.options.push_back({kOptForce, "force", 'f', OptionKind::Flag});
  ParsedArgs parsed;
  int code = prepareCommand(cmd, args, parsed);
  // Zero or more is a finished run's exit code; only a negative value means go on.
  if (code >= 0) return code;
  const std::string action = parsed.operands.empty() ? std::string() : parsed.operands[0];
  if (action == "make") return make(cmd, parsed, console);
  if (action == "dump") return dump(cmd, parsed, console);
  return usageError(cmd, textOf(kTxtMessagesNeedsAction));
}
