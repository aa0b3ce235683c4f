// hostile_names OUT [--module MODULE] [--devices] [--script FILE]: writes the
// archive of hostile names (or of the device names) to OUT, after the
// installer module when one is given, with the install script as its
// comment; prints what the end-to-end case checks as JSON: the rows with a
// place of their own ("landsAt", "content") and the number refused.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/archive_fixtures.h"
#include "support/hostile_names.h"

namespace {

std::string json(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, module, script;
  bool devices = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--devices") == 0)
      devices = true;
    else if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc)
      module = argv[++i];
    else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc)
      script = argv[++i];
    else if (out.empty() && argv[i][0] != '-')
      out = argv[i];
    else {
      std::fprintf(stderr, "usage: hostile_names OUT [--module MODULE] [--devices] [--script FILE]\n");
      return 2;
    }
  }
  if (out.empty()) return 2;
  const Bytes prefix = module.empty() ? Bytes{} : readBytes(module);
  const Bytes text = script.empty() ? Bytes{} : readBytes(script);
  writeBytes(out, hostileArchive(devices, prefix, std::string(text.begin(), text.end())));

  const std::vector<HostileName>& rows = hostileNames();
  int refused = 0;
  std::string placed;
  for (size_t i = 0; i < rows.size(); ++i) {
    const HostileName& row = rows[i];
    if (row.device != devices) continue;
    if (row.landsAt.empty()) ++refused;
    if (row.landsAt.empty() || row.landsAt == "?") continue;
    if (!placed.empty()) placed += ", ";
    placed += "{\"landsAt\": " + json(row.landsAt) + ", \"content\": " + json(hostileContent(i)) + "}";
  }
  std::printf("{\"refused\": %d, \"placed\": [%s]}\n", refused, placed.c_str());
  return 0;
}
