// Feeds arbitrary bytes to the module's command-line parser as the line it
// is started with. Every switch text must stay within its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/strings.h"
#include "sfx/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> line(data, data + size);
  line.push_back(0);

  CommandLineSwitches switches;
  parseCommandLine(line.data(), switches);
  if (textLength(switches.destOverride) >= kSfxPathSize ||
      textLength(switches.setupParams) >= kSfxPathSize ||
      textLength(switches.cmdPassword) >= kSfxPasswordSize)
    std::abort();
  if (switches.cmdlineSilent != (switches.silentMode != 0)) std::abort();

  // Word by word, as the parser reads them.
  char word[kCmdWordCapacity];
  const char* p = line.data();
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    const char* after = readCommandWord(p, word);
    if (after <= p || textLength(word) >= kCmdWordCapacity) std::abort();
    p = after;
  }
  return 0;
}
