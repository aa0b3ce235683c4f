#include "cli/sfx_module.h"

#include <cstring>

#include "cli/command_line.h"
#include "cli/messages.h"
#include "platform/dir.h"
#include "platform/path.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "resources/module_marker.h"

namespace {

// The image layout: a DOS header whose field at 0x3C gives the offset of
// "PE\0\0", the file header (24 bytes with the signature), the optional
// header (PE32: the number of data directories at 92, the directories of 8
// bytes from 96) and the section headers of 40 bytes.
constexpr uint16_t kDosSignature = 0x5A4D;     // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint32_t kPeOffsetField = 0x3C;
constexpr uint32_t kFileHeaderSize = 24;
constexpr uint32_t kDirectoryCountField = 92;
constexpr uint32_t kDirectories = 96;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMagicPe32 = 0x010B;
constexpr uint16_t kMagicPe32Plus = 0x020B;
constexpr uint16_t kCharacteristicExecutable = 0x0002;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint32_t kResourceTypeRcdata = 10;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kSubdirectoryBit = 0x80000000u;

// Bounds-checked little-endian reads: every offset comes from the file.
struct Bytes {
  std::span<const uint8_t> data;
  bool has(uint64_t offset, uint64_t size) const { return offset <= data.size() && size <= data.size() - offset; }
  uint16_t u16(uint64_t at) const { return uint16_t(data[at] | data[at + 1] << 8); }
  uint32_t u32(uint64_t at) const {
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
  }
};

struct Section {
  uint32_t virtualAddress;
  uint32_t rawSize;
  uint32_t rawOffset;
};

// The file offset of size bytes at a relative virtual address, or -1 when
// they are not all stored in one section of the file.
int64_t fileOffsetOf(const Bytes& file, const std::vector<Section>& sections, uint32_t rva, uint32_t size) {
  for (const Section& s : sections) {
    if (rva < s.virtualAddress) continue;
    uint64_t into = uint64_t(rva) - s.virtualAddress;
    if (into + size > s.rawSize) continue;
    uint64_t offset = uint64_t(s.rawOffset) + into;
    if (!file.has(offset, size)) return -1;
    return int64_t(offset);
  }
  return -1;
}

// The entry of a resource directory (at dir, an offset in the resource
// section) with this numeric id, or the first entry when id is 0; the
// entry's offset field, or 0 when there is none.
uint32_t resourceEntry(const Bytes& tree, uint64_t dir, uint32_t id) {
  if (!tree.has(dir, 16)) return 0;
  uint32_t named = tree.u16(dir + 12);
  uint32_t numbered = tree.u16(dir + 14);
  uint64_t entries = dir + 16;
  if (!tree.has(entries, uint64_t(named + numbered) * 8)) return 0;
  for (uint32_t i = 0; i < named + numbered; ++i) {
    uint64_t entry = entries + uint64_t(i) * 8;
    uint32_t name = tree.u32(entry);
    if (id == 0 || (i >= named && name == id)) return tree.u32(entry + 4);
  }
  return 0;
}

// Whether the resource tree (size bytes at rva) holds the marker: type
// RCDATA, the marker's id, any language, whose data is the marker text.
bool hasMarker(const Bytes& file, const std::vector<Section>& sections, uint32_t rva, uint32_t size) {
  int64_t start = fileOffsetOf(file, sections, rva, size);
  if (start < 0 || size == 0) return false;
  Bytes tree{file.data.subspan(size_t(start), size)};
  uint32_t at = 0;
  for (uint32_t id : {kResourceTypeRcdata, uint32_t(QUILLO_MODULE_MARKER_ID)}) {
    uint32_t entry = resourceEntry(tree, at, id);
    if (!(entry & kSubdirectoryBit)) return false;
    at = entry & ~kSubdirectoryBit;
  }
  // The first language's entry is the data entry (the data's address and size).
  uint32_t dataEntry = resourceEntry(tree, at, 0);
  if (dataEntry == 0 || (dataEntry & kSubdirectoryBit) || !tree.has(dataEntry, 16)) return false;
  uint32_t dataRva = tree.u32(dataEntry);
  uint32_t dataSize = tree.u32(dataEntry + 4);
  const size_t markerSize = std::strlen(QUILLO_MODULE_MARKER_TEXT);
  if (dataSize != markerSize) return false;
  int64_t data = fileOffsetOf(file, sections, dataRva, dataSize);
  return data >= 0 && std::memcmp(file.data.data() + data, QUILLO_MODULE_MARKER_TEXT, markerSize) == 0;
}

bool exists(const std::string& path) { return getAttributes(path.c_str()) != kInvalidAttributes; }

}  // namespace

ModuleFault moduleImageFault(std::span<const uint8_t> image) {
  const Bytes file{image};
  const ModuleFault notWindows = ModuleFault::NotWindows;
  if (!file.has(0, kPeOffsetField + 4) || file.u16(0) != kDosSignature) return notWindows;
  uint32_t pe = file.u32(kPeOffsetField);
  if (!file.has(pe, kFileHeaderSize) || file.u32(pe) != kPeSignature) return notWindows;
  uint16_t machine = file.u16(pe + 4);
  uint16_t sectionCount = file.u16(pe + 6);
  uint16_t optionalSize = file.u16(pe + 20);
  uint16_t characteristics = file.u16(pe + 22);
  uint64_t optional = uint64_t(pe) + kFileHeaderSize;
  if (!file.has(optional, 2)) return notWindows;
  uint16_t magic = file.u16(optional);
  if (machine == kMachineAmd64 || magic == kMagicPe32Plus) return ModuleFault::SixtyFourBit;
  if (machine != kMachineI386 || magic != kMagicPe32) return ModuleFault::OtherProcessor;
  if (!(characteristics & kCharacteristicExecutable) || (characteristics & kCharacteristicDll))
    return ModuleFault::Library;
  const ModuleFault notModule = ModuleFault::NoMarker;
  if (optionalSize < kDirectories || !file.has(optional, optionalSize)) return notWindows;
  const uint32_t resourceDirectory = kDirectories + kResourceDirectoryIndex * 8;
  if (file.u32(optional + kDirectoryCountField) <= kResourceDirectoryIndex || optionalSize < resourceDirectory + 8)
    return notModule;
  uint32_t resourceRva = file.u32(optional + resourceDirectory);
  uint32_t resourceSize = file.u32(optional + resourceDirectory + 4);
  uint64_t table = optional + optionalSize;
  if (!file.has(table, uint64_t(sectionCount) * kSectionHeaderSize)) return notWindows;
  std::vector<Section> sections;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    uint64_t s = table + uint64_t(i) * kSectionHeaderSize;
    sections.push_back({file.u32(s + 12), file.u32(s + 16), file.u32(s + 20)});
    const Section& last = sections.back();
    // A copy cut short (a broken download) would not load.
    if (!file.has(last.rawOffset, last.rawSize)) return ModuleFault::CutShort;
  }
  return hasMarker(file, sections, resourceRva, resourceSize) ? ModuleFault::None : notModule;
}

std::vector<ModuleCandidate> moduleCandidates() {
  std::vector<ModuleCandidate> candidates;
  char value[1024];
  if (getEnvVar("JOX_SFX_MODULE", value, int(sizeof value)) && value[0]) {
    std::string ansi;
    std::u16string wide;
    argumentToEngine(value, ansi, wide);
    candidates.push_back({ansi, true});
  }
  std::string self = executablePath();
  if (!self.empty()) {
    char folder[1024];
    copyFolderPart(self.c_str(), folder, int(sizeof folder));
    for (const char* relative : {"quillo-sfx.exe", "..\\sfx\\quillo-sfx.exe", "..\\..\\win32\\sfx\\quillo-sfx.exe"})
      candidates.push_back({std::string(folder) + relative, false});
  }
  return candidates;
}

bool loadSfxModule(const std::string& given, std::vector<uint8_t>& module, std::string& error) {
  // The name as the messages show it.
  std::string shown;
  if (!given.empty()) {
    shown = given;
    if (!readWholeFile(given, module)) {
      error = say(kTxtCannotReadModule, shown.c_str());
      return false;
    }
  } else {
    std::string tried;
    bool found = false;
    for (const ModuleCandidate& candidate : moduleCandidates()) {
      // JOX_SFX_MODULE is the user's choice: a wrong one is an error, never
      // passed over for a module found elsewhere.
      if (candidate.fromEnvironment || exists(candidate.path)) {
        shown = displayPath(candidate.path) + (candidate.fromEnvironment ? " (JOX_SFX_MODULE)" : "");
        if (!readWholeFile(EngineName{candidate.path, u""}, module)) {
          error = say(kTxtCannotReadModule, shown.c_str());
          return false;
        }
        found = true;
        break;
      }
      tried += (tried.empty() ? "" : ", ") + displayPath(candidate.path);
    }
    if (!found) {
      error = say(kTxtNoModuleFound, tried.c_str());
      return false;
    }
  }
  static const int kFaultTexts[] = {0,
                                    kTxtModuleNotWindows,
                                    kTxtModuleSixtyFourBit,
                                    kTxtModuleOtherProcessor,
                                    kTxtModuleLibrary,
                                    kTxtModuleCutShort,
                                    kTxtModuleNoMarker};
  ModuleFault fault = moduleImageFault(module);
  if (fault != ModuleFault::None) {
    error = say(kFaultTexts[int(fault)], shown.c_str());
    return false;
  }
  return true;
}
