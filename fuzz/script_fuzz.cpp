// Feeds arbitrary bytes to the install script's text passes as the archive
// comment: lines and values (with and without an expansion that makes values
// longer than their lines), fields, text blocks, escapes, the TempMode
// question and the remembered-path names. Nothing runs a command: these are
// the passes that have no effects.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "platform/strings.h"
#include "sfx/script_text.h"

namespace {

// Stands for the environment: every value comes out twice, cut to fit, so
// that values fill their buffers the way long variables do.
void doubleValue(const char* text, char* value, int capacity) {
  copyTerminated(value, text, capacity);
  appendTerminated(value, text, capacity);
}

void checkBlock(char* block) {
  if (textLength(block) >= kTextBlockCapacity) std::abort();
  release(block);
}

// The blocks as the Dialog pass (Text) and the License pass (only the last
// License block is kept) read them.
struct Blocks {
  PassBlocks text;
  const char* lastLicense;
};

void visitLine(ScriptLine& line, void* context) {
  Blocks& blocks = *static_cast<Blocks*>(context);
  switch (line.command) {
    case ScriptCommand::Text:
      if (!line.hasValue) {
        if (char* block = readPassBlock(blocks.text, line)) checkBlock(block);
      }
      break;
    case ScriptCommand::License:
      blocks.lastLicense = line.next;
      break;
    case ScriptCommand::TempMode: {
      char question[kScriptLineCapacity];
      char caption[kScriptLineCapacity];
      splitTempModeQuestion(line.value, line.fields[0], line.fields[1], question, caption);
      if (textLength(question) >= kTempQuestionLimit) std::abort();
      break;
    }
    case ScriptCommand::Path: {
      char name[kSfxPathSize];
      savedPathValueName(line.value, name);
      break;
    }
    default:
      unescapeText(line.value);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: the expansion, and the line capacity of a second, direct
  // reading of the lines (small ones cut lines into several).
  uint8_t control = data[0];
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);

  const uint64_t readBefore = scriptBytesRead();
  Blocks blocks = {PassBlocks{}, nullptr};
  walkScript(text.data(), (control & 1) ? doubleValue : nullptr, visitLine, &blocks);
  if (blocks.lastLicense) checkBlock(readTextBlock(blocks.lastLicense));

  const int capacity = 2 + (control >> 1);
  std::vector<char> name(static_cast<size_t>(capacity)), value(static_cast<size_t>(capacity));
  bool truncated = false;
  bool hasValue = false;
  const char* p = text.data();
  while ((p = readScriptLine(p, name.data(), (control & 2) ? value.data() : nullptr, capacity,
                             truncated, hasValue, (control & 1) ? doubleValue : nullptr)) != nullptr) {
    if (textLength(name.data()) >= capacity) std::abort();
    char field[kScriptLineCapacity];
    const char* f = name.data();
    while ((f = splitField(f, field)) != nullptr) {
    }
  }
  // Each pass reads a line a bounded number of times: the walk, the blocks,
  // the License block and the direct reading take a few times the script.
  if (scriptBytesRead() - readBefore > 5 * uint64_t(size) + 8192) std::abort();
  return 0;
}
