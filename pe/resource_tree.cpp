/*
 * Converts between the resource section of an image and a flat list of resources. Reading walks
 * three nested directory levels from the root, with TreeReader checking each offset against the
 * tree's bounds, and copies the data out through the image's section table. Writing sorts the list
 * into nested maps, computes the size of the directories and data entries, then lays out
 * directories, data entries, names and data in that order. Fields whose targets are placed later
 * are remembered by offset and patched once the target's position is known.
 */
#include "pe/resource_tree.h"

#include <algorithm>
#include <map>

#include "pe/byte_view.h"

namespace {

// The two flags share a value but belong to different fields of an entry: kSubdirectory to the
// offset field, kNamed to the name field.
constexpr uint32_t kSubdirectory = 0x80000000u;
constexpr uint32_t kNamed = 0x80000000u;
constexpr uint32_t kDirectorySize = 16;
constexpr uint32_t kEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;
// More entries than any real program carries: a bound on the work a
// damaged tree can cause.
constexpr uint32_t kMaxEntries = 65536;

// Directory, name and data-entry offsets are the tree's own; the data
// entries hold addresses.
struct TreeReader {
  ByteView tree;
  // Summed over the whole walk, not per directory, so a directory reached through several entries
  // counts again on each visit.
  uint32_t entriesSeen = 0;

  // With the top bit clear the field is the number itself; otherwise the rest is an offset to a
  // 16-bit length and its UTF-16 units. For 0x80000120 the length is at 0x120 and the text starts
  // at 0x122.
  bool name(uint32_t field, ResourceName& out) const {
    out = {};
    if (!(field & kNamed)) {
      out.id = field;
      return true;
    }
    uint32_t at = field & ~kNamed;
    if (!tree.has(at, 2)) return false;
    uint32_t length = tree.u16(at);
    // An empty name is refused because ResourceName uses an empty name to mean a number.
    if (length == 0 || !tree.has(at + 2, uint64_t(length) * 2)) return false;
    for (uint32_t i = 0; i < length; ++i) out.name.push_back(char16_t(tree.u16(at + 2 + i * 2)));
    return true;
  }

  // The entries of the directory at `at`: (name field, offset field) pairs.
  bool entries(uint32_t at, std::vector<std::pair<uint32_t, uint32_t>>& out) {
    // The caller reuses one vector per level, so the previous directory's entries must go first.
    out.clear();
    if (!tree.has(at, kDirectorySize)) return false;
    // Named and numbered entries are counted separately but stored in one run: 2 named and 3
    // numbered give 5 entries, 40 bytes after the 16-byte header.
    uint32_t count = uint32_t(tree.u16(at + 12)) + tree.u16(at + 14);
    entriesSeen += count;
    if (entriesSeen > kMaxEntries || !tree.has(at + kDirectorySize, uint64_t(count) * kEntrySize)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t e = at + kDirectorySize + i * kEntrySize;
      out.push_back({tree.u32(e), tree.u32(e + 4)});
    }
    return true;
  }
};

// Names compare by UTF-16 unit, so case matters. Both the map order and the on-disk order of
// writeResources rest on this.
bool nameLess(const ResourceName& a, const ResourceName& b) {
  if (a.name.empty() != b.name.empty()) return !a.name.empty();
  if (!a.name.empty()) return a.name < b.name;
  return a.id < b.id;
}

}  // namespace

// Resources read before a failure stay in the list, so its contents are complete only when the
// result is None.
PeFault readResources(const PeImage& image, std::vector<Resource>& resources) {
  resources.clear();
  const PeFault bad = PeFault::ModuleResources;
  uint32_t rva = image.directoryRva(kDirectoryResources);
  uint32_t size = image.directorySize(kDirectoryResources);
  int64_t start = image.fileOffsetOf(rva, size);
  if (start < 0 || size < kDirectorySize) return bad;
  TreeReader reader{ByteView{image.bytes.subspan(size_t(start), size)}};
  std::vector<std::pair<uint32_t, uint32_t>> types, names, languages;
  if (!reader.entries(0, types)) return bad;
  for (auto [typeField, typeAt] : types) {
    Resource r;
    if (!(typeAt & kSubdirectory) || !reader.name(typeField, r.type) ||
        !reader.entries(typeAt & ~kSubdirectory, names))
      return bad;
    for (auto [nameField, nameAt] : names) {
      if (!(nameAt & kSubdirectory) || !reader.name(nameField, r.name) ||
          !reader.entries(nameAt & ~kSubdirectory, languages))
        return bad;
      for (auto [languageField, dataAt] : languages) {
        // The third level must be a leaf: a numeric language leading to a data entry, not to
        // another directory.
        if ((dataAt & kSubdirectory) || (languageField & kNamed) || !reader.tree.has(dataAt, kDataEntrySize))
          return bad;
        // r keeps its type and name across this loop; only the language, code page and data change
        // before each copy is pushed.
        r.language = languageField;
        uint32_t dataRva = reader.tree.u32(dataAt);
        uint32_t dataSize = reader.tree.u32(dataAt + 4);
        r.codePage = reader.tree.u32(dataAt + 8);
        // The data entry holds an image address rather than a tree offset, so it is looked up in
        // the sections.
        int64_t data = image.fileOffsetOf(dataRva, dataSize);
        if (data < 0) return bad;
        r.data.assign(image.bytes.begin() + data, image.bytes.begin() + data + dataSize);
        resources.push_back(r);
      }
    }
  }
  return PeFault::None;
}

// The data entries store absolute image addresses, so the result fits only a section placed at
// rva. An empty list gives just a 16-byte root directory with no entries.
std::vector<uint8_t> writeResources(const std::vector<Resource>& resources, uint32_t rva) {
  // type -> name -> language -> resource, each level in the loader's order.
  struct Less {
    bool operator()(const ResourceName& a, const ResourceName& b) const { return nameLess(a, b); }
  };
  std::map<ResourceName, std::map<ResourceName, std::map<uint32_t, const Resource*>, Less>, Less> tree;
  // When type, name and language all repeat, the later resource replaces the earlier one.
  for (const Resource& r : resources) tree[r.type][r.name][r.language] = &r;

  // Sizes first, so that every offset is known when it is written.
  uint32_t directories = kDirectorySize + uint32_t(tree.size()) * kEntrySize;
  // One resource alone needs three directories of 16 + 8 bytes, so its data entry starts at offset
  // 72 and the names or data at 88.
  uint32_t dataEntries = 0;
  for (auto& [type, names] : tree) {
    directories += kDirectorySize + uint32_t(names.size()) * kEntrySize;
    for (auto& [name, languages] : names) {
      directories += kDirectorySize + uint32_t(languages.size()) * kEntrySize;
      dataEntries += uint32_t(languages.size());
    }
  }
  std::vector<uint8_t> out(directories + dataEntries * kDataEntrySize, 0);
  std::vector<std::pair<size_t, const ResourceName*>> namedFields;
  std::vector<std::pair<size_t, const Resource*>> dataFields;

  uint32_t nextDirectory = 0;
  uint32_t nextDataEntry = directories;
  // Writes a directory of count entries at nextDirectory; returns its offset.
  auto directory = [&](uint32_t named, uint32_t numbered) {
    uint32_t at = nextDirectory;
    // Only the two counts are written; the rest of the header keeps the zeros the buffer was
    // created with.
    put16(out, at + 12, named);
    put16(out, at + 14, numbered);
    nextDirectory += kDirectorySize + (named + numbered) * kEntrySize;
    return at;
  };
  auto countNamed = [](const auto& level) {
    uint32_t n = 0;
    for (auto& [key, value] : level) n += key.name.empty() ? 0 : 1;
    return n;
  };
  auto entry = [&](uint32_t at, const ResourceName& key) {
    // A number goes in at once, while a name waits because its text is placed after all the data
    // entries.
    if (key.name.empty()) put32(out, at, key.id);
    else namedFields.push_back({at, &key});
  };
  // Breadth first: the root, then every type's directory, then every name's.
  uint32_t root = directory(countNamed(tree), uint32_t(tree.size()) - countNamed(tree));
  std::vector<std::pair<uint32_t, const std::map<ResourceName, std::map<uint32_t, const Resource*>, Less>*>> typeDirs;
  uint32_t i = 0;
  for (auto& [type, names] : tree) {
    uint32_t e = root + kDirectorySize + i++ * kEntrySize;
    entry(e, type);
    typeDirs.push_back({e, &names});
  }
  std::vector<std::pair<uint32_t, const std::map<uint32_t, const Resource*>*>> nameDirs;
  for (auto& [e, names] : typeDirs) {
    uint32_t at = directory(countNamed(*names), uint32_t(names->size()) - countNamed(*names));
    // The parent's offset field is filled here, once the child directory has its place.
    put32(out, e + 4, kSubdirectory | at);
    uint32_t j = 0;
    for (auto& [name, languages] : *names) {
      uint32_t ne = at + kDirectorySize + j++ * kEntrySize;
      entry(ne, name);
      nameDirs.push_back({ne, &languages});
    }
  }
  for (auto& [e, languages] : nameDirs) {
    uint32_t at = directory(0, uint32_t(languages->size()));
    put32(out, e + 4, kSubdirectory | at);
    uint32_t j = 0;
    for (auto& [language, resource] : *languages) {
      uint32_t le = at + kDirectorySize + j++ * kEntrySize;
      put32(out, le, language);
      // The top bit stays clear, which marks the target as a data entry.
      put32(out, le + 4, nextDataEntry);
      dataFields.push_back({nextDataEntry, resource});
      nextDataEntry += kDataEntrySize;
    }
  }
  // The names, each once, as a length and UTF-16 units.
  std::map<std::u16string, uint32_t> nameAt;
  // Equal names share a single stored copy, even between a type and a resource name.
  for (auto& [field, key] : namedFields) {
    auto found = nameAt.find(key->name);
    if (found == nameAt.end()) {
      found = nameAt.emplace(key->name, uint32_t(out.size())).first;
      append16(out, uint32_t(key->name.size()));
      for (char16_t c : key->name) append16(out, c);
    }
    put32(out, field, kNamed | found->second);
  }
  for (auto& [field, resource] : dataFields) {
    // Padding comes before the address is taken, so the recorded address is that of the first data
    // byte.
    padTo(out, 8);
    put32(out, field, rva + uint32_t(out.size()));
    put32(out, field + 4, uint32_t(resource->data.size()));
    put32(out, field + 8, resource->codePage);
    out.insert(out.end(), resource->data.begin(), resource->data.end());
  }
  padTo(out, 8);
  return out;
}
