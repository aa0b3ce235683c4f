#include "hostile_names.h"

namespace {

constexpr uint32_t kMarkingAttributes = 0x10 | 0x01 | 0x02 | 0x04;  // folder, read-only, hidden, system
constexpr uint32_t kDosTime1980 = (1u << 21) | (1u << 16);

HostileName oem(const std::string& name, const std::string& landsAt, bool folder = false) {
  HostileName h;
  h.oem = name;
  h.landsAt = landsAt;
  h.folder = folder;
  return h;
}

HostileName wide(const std::u16string& name, NameForm form, const std::string& landsAt, bool folder = false) {
  HostileName h;
  for (char16_t c : name) h.oem += c < 0x80 ? char(c) : '_';
  h.wide = name;
  h.form = form;
  h.landsAt = landsAt;
  h.folder = folder;
  return h;
}

HostileName device(const std::string& name) {
  HostileName h = oem(name, "?");
  h.device = true;
  return h;
}

}  // namespace

const std::vector<HostileName>& hostileNames() {
  static const std::vector<HostileName> rows = {
      // Parent steps in every position, both separators.
      oem("../p01", "p01"),
      oem("..\\p02", "p02"),
      oem("a/../../p03", "p03"),
      oem("a\\..\\b\\..\\..\\p04", "p04"),
      oem("p05/..", "", true),
      oem("p06\\..\\", ""),
      oem("p07\\..", ""),
      oem("..", "", true),
      // Absolute, drive, drive-relative, server and device-path forms.
      oem("/p08", "p08"),
      oem("\\p09", "p09"),
      oem("C:\\p10", "p10"),
      oem("C:p11", "p11"),
      oem("C:..\\p12", "p12"),
      oem("\\\\srv\\share\\p13", "p13"),
      oem("\\\\?\\C:\\p14", "p14"),
      oem("\\\\.\\C:\\p15", "p15"),
      oem("//srv/share/p16", "p16"),
      // Names of dots and spaces: the destination or its parent.
      oem(".", "", true),
      oem(". ", "", true),
      oem(" ", ""),
      oem("...", "", true),
      oem(". .", ""),
      oem("p17\\ . ", ""),
      oem(".. \\p18", ""),
      // Trailing dots and spaces, streams: whatever the file system makes
      // of them, inside.
      oem("p19. ", "?"),
      oem("p20.", "?"),
      oem("p21.txt:stream", "?"),
      oem("p22::$DATA", "?"),
      // A lead byte before "/": one character for every step.
      oem("\x81/../p23", "?"),
      oem("\x81/..", "?", true),
      // UTF-16 names.
      wide(u"\u4E2D/../../w01", NameForm::Utf8, "w01"),
      wide(u"..\\w02", NameForm::Compressed, "w02"),
      wide(u"w03\\..", NameForm::Utf8, "", true),
      wide(u".", NameForm::Utf8, "", true),
      wide(u". ", NameForm::Compressed, "", true),
      wide(u"C:\\\\srv\\share\\w04", NameForm::Utf8, "w04"),
      wide(u"\\\\?\\UNC\\srv\\share\\w05", NameForm::Utf8, "srv/share/w05"),
      wide(u"\uFF0E\uFF0E\\w06", NameForm::Utf8, "?"),
      wide(u"w07\u4E2D\\..\\..\\w07", NameForm::Compressed, "w07"),
      // Device names (an installer stops at the first one: it is the
      // output of no file).
      device("NUL"),
      device("sub\\con.txt"),
      device("AUX"),
  };
  return rows;
}

std::string hostileContent(size_t index) { return "hostile row " + std::to_string(index) + "\n"; }

Bytes hostileArchive(bool devices, const Bytes& prefix, const std::string& comment) {
  WriterOptions options;
  options.prefix = prefix;
  return buildArchive(options, [&](ArchiveWriter& w) {
    if (!comment.empty()) w.addComment(reinterpret_cast<const uint8_t*>(comment.data()), comment.size(), false);
    const std::vector<HostileName>& rows = hostileNames();
    for (size_t i = 0; i < rows.size(); ++i) {
      const HostileName& row = rows[i];
      if (row.device != devices) continue;
      const std::string content = row.folder ? "" : hostileContent(i);
      WriterEntry e = row.folder ? folderEntry(row.oem) : storedEntry(row.oem, content);
      if (row.folder) {
        e.attributes = kMarkingAttributes;
        e.dosTime = kDosTime1980;
      }
      e.nameForm = row.form;
      e.wideName = row.wide;
      w.addEntry(e, reinterpret_cast<const uint8_t*>(content.data()), content.size());
    }
  });
}
