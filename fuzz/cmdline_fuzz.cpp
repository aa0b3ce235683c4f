// Feeds arbitrary bytes to the module's command-line parser as the line it
// is started with. Every switch text must stay within its field, and the
// line with its password masked must parse the same but for the password.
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
      textLength(switches.cmdPassword) >= kSfxPasswordSize ||
      textLength(switches.logPath) >= kSfxPathSize)
    std::abort();
  if (switches.cmdlineSilent != (switches.silentMode != 0)) std::abort();
  if (switches.unattended && switches.silentMode != 1) std::abort();
  if (switches.cmdlineOverwrite < kOverwriteAsked || switches.cmdlineOverwrite > kOverwriteSkip)
    std::abort();

  // The line Setup programs see says the same, but for the password.
  std::vector<char> shown(line.size(), '\x7f');
  maskPassword(line.data(), shown.data());
  CommandLineSwitches seen;
  parseCommandLine(shown.data(), seen);
  if (seen.cmdPassword[0] != 0 || seen.silentMode != switches.silentMode ||
      seen.elevatedChild != switches.elevatedChild || seen.unattended != switches.unattended ||
      seen.cmdlineOverwrite != switches.cmdlineOverwrite ||
      compareText(seen.logPath, switches.logPath) != 0 ||
      compareText(seen.destOverride, switches.destOverride) != 0 ||
      compareText(seen.setupParams, switches.setupParams) != 0)
    std::abort();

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
