// Seeds of the jox argument target: a byte that picks the command (pack,
// sfx, list, test, extract, comment), then the arguments, each ended by a
// zero byte. The target's workspace holds a.jox (a comment, a folder d, the
// file d\in.txt and s.txt encrypted with "fuzz"), e.jox (the comment and
// s.txt, with encrypted headers), in.txt, dir\x.txt, script.txt, msg.txt and m.exe.
#include <string>
#include <vector>

#include "fuzz/seeds/seed_set.h"

namespace {

enum Command : uint8_t { kPack, kSfx, kList, kTest, kExtract, kComment };

Bytes seed(Command command, const std::vector<std::string>& args) {
  Bytes out{command};
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out.push_back(0);
    out.insert(out.end(), args[i].begin(), args[i].end());
  }
  return out;
}

}  // namespace

void addArgsSeeds(SeedSet& set) {
  const struct {
    const char* file;
    Bytes bytes;
  } seeds[] = {
      {"list", seed(kList, {"a.jox"})},
      {"list_json_password", seed(kList, {"--json", "e.jox", "-p", "fuzz", "d*"})},
      {"list_code_pages", seed(kList, {"a.jox", "--ansi-cp", "1252", "--oem-cp=437"})},
      {"test_masks", seed(kTest, {"a.jox", "-pfuzz", "-q", "*.txt", "s.txt"})},
      {"test_no_password", seed(kTest, {"e.jox"})},
      {"extract_all", seed(kExtract, {"a.jox", "-d", "out", "--overwrite", "all", "--password=fuzz"})},
      {"extract_here_skip", seed(kExtract, {"--overwrite=skip", "a.jox", "--", "-q", "in.txt"})},
      {"comment", seed(kComment, {"e.jox", "--password", "fuzz"})},
      {"pack_options", seed(kPack, {"o.jox", "in.txt", "dir", "-m5", "--solid", "--filters=delta",
                                    "--ppmd=6:16", "-c", "script.txt"})},
      {"pack_volumes", seed(kPack, {"-v", "1k", "--old-volume-names", "-m", "1", "v.jox", "in.txt", "a.jox"})},
      {"pack_encrypted", seed(kPack, {"--encrypt-headers", "-p", "pw", "--ppmd", "x.jox", "dir"})},
      {"sfx", seed(kSfx, {"-o", "o.exe", "--script", "script.txt", "--messages", "msg.txt", "in.txt"})},
      {"sfx_module", seed(kSfx, {"--output=o.exe", "--module", "m.exe", "-m0", "dir", "--filters", "x86"})},
      {"help", seed(kExtract, {"--help"})},
      {"unknown_option", seed(kPack, {"--volume-size=12q", "-x"})},
  };
  for (const auto& s : seeds) set.add("args", s.file, s.bytes);
}
