#include "pack/archive_builder.h"

#include <algorithm>
#include <memory>
#include <new>

#include "archive/ext_time.h"
#include "archive/records.h"
#include "archive/volume.h"
#include "archive/writer.h"
#include "crypto/crc32.h"
#include "pack/store_probe.h"
#include "unpack/stream_format.h"
#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/output_files.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "pack/output_volumes.h"
#include "platform/system.h"

namespace {

constexpr uint8_t kHostWindows = 2;
constexpr uint32_t kFileAttributeMask = AttrReadOnly | AttrHidden | AttrSystem | AttrArchive | AttrNormal;
constexpr uint32_t kFolderAttributeMask = AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory;
// Deeper trees than this are taken for a loop (a link back to a parent).
constexpr int kMaxDepth = 128;

std::string ansiOf(const std::u16string& wide) {
  char buffer[kPathCapacity];
  if (!wideToAnsi(wide.c_str(), buffer, kPathCapacity)) return std::string();
  return buffer;
}

std::u16string wideOf(const char* ansi, const char16_t* wide) {
  if (wide && wide[0]) return wide;
  char16_t buffer[kPathCapacity];
  if (!ansiToWide(ansi, buffer, kPathCapacity)) return std::u16string();
  return buffer;
}

// Shown to the user in error lines: the ANSI form of a path, or its UTF-16
// form re-encoded when the code page cannot hold it.
std::string shownName(const std::string& ansi, const std::u16string& wide) {
  if (!ansi.empty()) return ansi;
  std::string out;
  for (char16_t c : wide) out += c < 0x80 ? char(c) : '?';
  return out;
}

bool isValidUtf8(const std::vector<uint8_t>& bytes, bool& hasNonAscii) {
  hasNonAscii = false;
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t c = bytes[i];
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    if (c == 0xC0 || c == 0xC1) return false;
    for (size_t k = 1; k < n; ++k)
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    if (n > 1) hasNonAscii = true;
    i += n;
  }
  return true;
}

// The little-endian UTF-16 form of checked UTF-8 text, by the engine's codec.
std::vector<uint8_t> utf8ToUtf16Bytes(const std::vector<uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  // No UTF-8 byte gives more than one unit.
  std::vector<char16_t> wide(bytes.size() + 1);
  decodeUtf8(text.c_str(), wide.data(), int(wide.size()));
  const size_t units = std::char_traits<char16_t>::length(wide.data());
  std::vector<uint8_t> out(units * 2);
  wideToBytes(wide.data(), out.data(), int(units));
  return out;
}

// DOS times hold the years 1980 to 2107 only.
TimeStamp clampForDos(TimeStamp t) {
  if (t.year < 1980) {
    t.year = 1980;
    t.month = 1;
    t.day = 1;
    t.hour = t.minute = t.second = 0;
    t.remainder = 0;
  } else if (t.year > 2107) {
    t.year = 2107;
    t.month = 12;
    t.day = 31;
    t.hour = 23;
    t.minute = 59;
    t.second = 59;
    t.remainder = 9999999;
  }
  return t;
}

struct Item {
  std::string path;        // engine path, ANSI (may be empty when the code page cannot hold it)
  std::u16string widePath;
  std::u16string stored;   // name inside the archive, "\" separated
  bool folder = false;
  uint64_t size = 0;
  uint32_t attributes = 0;
  TimeStamp modified, created, accessed;
};

// A folder as the system knows it, whatever path leads there.
struct NodeId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const NodeId& other) const { return volume == other.volume && index == other.index; }
};

// An input as the walk takes it: its path without trailing separators,
// and whether the folder's contents go to the archive root.
struct InputPath {
  std::string path;
  std::u16string wide;
  std::u16string part;  // its own name
  bool contentsOnly = false;
};

enum class Outcome { Done, Skipped, Fatal };

// The system's wording of the last failure.
std::string systemReason() {
  char text[256];
  lastSystemErrorText(text, int(sizeof text));
  return text;
}

class Builder {
 public:
  Builder(const ArchiveBuildOptions& options, BuildResult& result) : options_(options), result_(result) {}

  // Every input folder is a root before any is walked: a link in one may
  // name something in another.
  void addRoot(const BuildInput& input);
  bool collect(const BuildInput& input);
  bool write(const char* outName);
  // Remembers the output's name and the identities of the files already
  // under its volume names; false when one is in the way without -f, or
  // is one of the inputs.
  bool setOutput(const std::string& name, const std::vector<BuildInput>& inputs);

 private:
  bool fail(const std::string& message) {
    if (result_.error.empty()) result_.error = message;
    return false;
  }
  // A file or folder left out or packed otherwise than found: a warning,
  // or the end of the build with --strict. False when the build ends.
  bool warn(const std::string& message) {
    if (options_.strict) return fail(message);
    result_.warnings.push_back(message);
    return true;
  }
  bool inputPath(const BuildInput& input, InputPath& out);
  void addItem(const FoundEntry& found, const std::string& path, const std::u16string& widePath,
               const std::u16string& stored);
  Outcome walk(const std::string& folder, const std::u16string& wideFolder, const std::u16string& prefix,
               int depth);
  bool leadsInside(const std::string& path, const std::u16string& wide) const;
  Outcome readWhole(const Item& item, std::unique_ptr<uint8_t[]>& data, size_t& size);
  bool isOutput(const std::string& path, const std::u16string& wide) const;
  bool isExistingOutput(const std::string& path, const std::u16string& wide) const;
  bool fillEntry(const Item& item, WriterEntry& entry);
  bool addComment(ArchiveWriter& writer);

  const ArchiveBuildOptions& options_;
  BuildResult& result_;
  std::vector<Item> items_;
  // The output itself is never packed into itself.
  std::string outputFull_;
  std::string outputPart_;
  std::string outputShown_;
  // Files under the output's volume names before the build (replaced with
  // -f): compared by device and file number, so that no other name of one
  // (a link, another path) packs it into its own replacement.
  std::vector<FileIdentity> existingOutputs_;
  // Input folders with their links resolved.
  std::vector<std::u16string> roots_;
  // The folders the walk is in: a link to one of them is a loop.
  std::vector<NodeId> openFolders_;
  // Folders entered through a link: each is packed through one link only,
  // so that links to links cannot multiply a tree.
  std::vector<NodeId> linkedFolders_;
};

void Builder::addItem(const FoundEntry& found, const std::string& path, const std::u16string& widePath,
                      const std::u16string& stored) {
  Item item;
  item.path = path;
  item.widePath = widePath;
  item.stored = stored;
  item.folder = found.isDirectory;
  item.size = found.isDirectory ? 0 : found.size;
  item.attributes = found.attributes & (found.isDirectory ? kFolderAttributeMask : kFileAttributeMask);
  if (found.isDirectory) item.attributes |= AttrDirectory;
  item.modified = found.modified;
  item.created = found.created;
  item.accessed = found.accessed;
  applyTimePolicy(options_.times, item.modified, item.created, item.accessed);
  items_.push_back(std::move(item));
}

Outcome Builder::walk(const std::string& folder, const std::u16string& wideFolder, const std::u16string& prefix,
                     int depth) {
  if (depth > kMaxDepth) {
    fail("folders nested too deeply: " + shownName(folder, wideFolder));
    return Outcome::Fatal;
  }
  std::string mask = folder + "\\*";
  std::u16string wideMask = wideFolder + u"\\*";
  if (wideMask.size() >= kPathCapacity || mask.size() >= kPathCapacity)
    return warn("skipped " + shownName(folder, wideFolder) + ": path too long") ? Outcome::Skipped : Outcome::Fatal;
  FindIterator it;
  it.setMask(mask.c_str());
  // The search runs on the UTF-16 form, which also holds names the ANSI
  // code page cannot.
  copyTerminated(it.wideMask, wideMask.c_str(), kFoundNameCapacity);

  struct Found {
    std::u16string wide;
    std::string ansi;
    std::unique_ptr<FoundEntry> entry;
  };
  std::vector<Found> found;
  auto entry = std::make_unique<FoundEntry>();
  while (it.next(*entry)) {
    Found f;
    f.wide = wideOf(entry->name, entry->wideName);
    f.ansi = f.wide.empty() ? std::string(entry->name) : ansiOf(f.wide);
    f.entry = std::move(entry);
    found.push_back(std::move(f));
    entry = std::make_unique<FoundEntry>();
  }
  if (entry->searchFailed) {
    const std::string message = "skipped the folder " + shownName(folder, wideFolder) + ": " + systemReason();
    return warn(message) ? Outcome::Skipped : Outcome::Fatal;
  }
  // Archives come out the same on every run and every system.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.wide < b.wide; });
  for (Found& f : found) {
    if (f.wide.empty()) {
      fail("name cannot be read in folder " + shownName(folder, wideFolder));
      return Outcome::Fatal;
    }
    const std::string shown = shownName(f.ansi, f.wide);
    NodeInfo node;
    if (!queryNode(f.ansi.c_str(), f.wide.c_str(), node)) {
      if (!warn("skipped " + shown + ": " + systemReason())) return Outcome::Fatal;
      continue;
    }
    if (node.link) {
      if (options_.links == LinkMode::Skip) continue;
      if (node.kind == NodeKind::Missing) {
        if (!warn("skipped the link " + shown + ": it leads nowhere (" + systemReason() + ")")) return Outcome::Fatal;
        continue;
      }
      if (options_.links == LinkMode::Inside && !leadsInside(f.ansi, f.wide)) {
        if (!warn("skipped the link " + shown + ": it leads out of the folders being packed (--follow-links stores it)"))
          return Outcome::Fatal;
        continue;
      }
    }
    if (node.kind == NodeKind::Special) {
      if (!warn("skipped " + shown + ": not a file or folder (a pipe, socket or device)")) return Outcome::Fatal;
      continue;
    }
    if (!f.entry->isDirectory && (isOutput(f.ansi, f.wide) || isExistingOutput(f.ansi, f.wide))) continue;
    std::u16string part = pointToName(f.wide.c_str());
    std::u16string stored = prefix + part;
    if (f.entry->isDirectory) {
      const NodeId id{node.volume, node.index};
      if (std::find(openFolders_.begin(), openFolders_.end(), id) != openFolders_.end()) {
        if (!warn("skipped " + shown + ": it leads back into a folder it is in (a loop)")) return Outcome::Fatal;
        continue;
      }
      if (node.link) {
        if (std::find(linkedFolders_.begin(), linkedFolders_.end(), id) != linkedFolders_.end()) {
          if (!warn("skipped the link " + shown + ": its folder is packed already through another link"))
            return Outcome::Fatal;
          continue;
        }
        linkedFolders_.push_back(id);
      }
      // A folder's entry follows its contents: creating the files inside
      // would change the folder's times, and a read-only folder would refuse them.
      openFolders_.push_back(id);
      Outcome inner = walk(f.ansi, f.wide, stored + u"\\", depth + 1);
      openFolders_.pop_back();
      if (inner == Outcome::Fatal) return inner;
      if (inner == Outcome::Skipped) continue;
    }
    addItem(*f.entry, f.ansi, f.wide, stored);
  }
  return Outcome::Done;
}

bool Builder::leadsInside(const std::string& path, const std::u16string& wide) const {
  char16_t target[kPathCapacity];
  if (!resolvedPath(path.c_str(), wide.c_str(), target, kPathCapacity)) return false;
  const std::u16string resolved = target;
  for (const std::u16string& root : roots_) {
    if (resolved.compare(0, root.size(), root) != 0) continue;
    if (resolved.size() == root.size() || isSeparator(root.back()) || isSeparator(resolved[root.size()])) return true;
  }
  return false;
}

bool Builder::inputPath(const BuildInput& input, InputPath& out) {
  out.path = input.name;
  out.wide = input.wideName.empty() ? wideOf(out.path.c_str(), nullptr) : input.wideName;
  if (out.wide.empty()) return fail("cannot read the name " + input.name);
  // "dir\" packs what is in dir; "dir" packs dir itself under its name.
  out.contentsOnly = isSeparator(out.wide.back());
  while (out.wide.size() > 1 && isSeparator(out.wide.back())) out.wide.pop_back();
  while (out.path.size() > 1 && isSeparator(out.path.back())) out.path.pop_back();
  if (out.path.empty()) out.path = ansiOf(out.wide);
  out.part = pointToName(out.wide.c_str());
  // ".", ".." and roots have no name of their own: their contents are packed.
  if (out.part.empty() || out.part == u"." || out.part == u".." || (out.wide.size() == 1 && isSeparator(out.wide[0])))
    out.contentsOnly = true;
  return true;
}

void Builder::addRoot(const BuildInput& input) {
  InputPath in;
  if (!inputPath(input, in)) {
    result_.error.clear();
    return;
  }
  char16_t resolved[kPathCapacity];
  if (isDirectoryAttr(getAttributes(in.path.c_str(), in.wide.c_str())) &&
      resolvedPath(in.path.c_str(), in.wide.c_str(), resolved, kPathCapacity))
    roots_.push_back(resolved);
}

bool Builder::collect(const BuildInput& input) {
  InputPath in;
  if (!inputPath(input, in)) return false;
  const std::string& path = in.path;
  const std::u16string& wide = in.wide;
  const std::string shown = shownName(input.name, input.wideName);

  // A name the user gives is taken for what it names, a link included.
  NodeInfo node;
  if (!queryNode(path.c_str(), wide.c_str(), node) || node.kind == NodeKind::Missing)
    return fail("cannot find " + shown + ": " + systemReason());
  if (node.kind == NodeKind::Special) return warn("skipped " + shown + ": not a file or folder (a pipe, socket or device)");

  FoundEntry found;
  if (in.contentsOnly) {
    if (node.kind != NodeKind::Folder) return fail("not a folder: " + shown);
  } else {
    if (!statFile(path.c_str(), found, wide.c_str())) return fail("cannot find " + shown + ": " + systemReason());
    if (node.kind != NodeKind::Folder) {
      // Named as an input, the output would be destroyed by its own build.
      if (isOutput(path, wide) || isExistingOutput(path, wide))
        return fail("the output " + outputShown_ + " is also an input: " + shown);
      addItem(found, path, wide, in.part);
      return true;
    }
  }
  openFolders_.push_back(NodeId{node.volume, node.index});
  Outcome outcome = walk(path, wide, in.contentsOnly ? std::u16string() : in.part + u"\\", 0);
  openFolders_.pop_back();
  if (outcome == Outcome::Fatal) return false;
  if (outcome == Outcome::Done && !in.contentsOnly) addItem(found, path, wide, in.part);
  return true;
}

bool Builder::setOutput(const std::string& name, const std::vector<BuildInput>& inputs) {
  char full[kFoundNameCapacity];
  fullPathName(name.c_str(), full);
  outputFull_ = full;
  outputPart_ = pointToName(full);
  outputShown_ = name;
  // The volumes of an earlier set under these names, as far as they go.
  char volume[kNameCapacity];
  copyTerminated(volume, name.c_str(), kNameCapacity);
  FileIdentity identity;
  for (int i = 0; i < 100000 && fileIdentityOf(volume, nullptr, identity); ++i) {
    existingOutputs_.push_back(identity);
    if (options_.volumeSize == 0) break;
    nextVolumeName(volume, options_.oldVolumeNames);
  }
  if (existingOutputs_.empty()) return true;
  for (const BuildInput& input : inputs) {
    std::string path = input.name;
    while (path.size() > 1 && isSeparator(path.back())) path.pop_back();
    if (isExistingOutput(path, input.wideName))
      return fail("the output " + name + " is also an input: " + shownName(input.name, input.wideName));
  }
  if (!options_.replaceExisting) return fail(name + " exists (-f replaces it)");
  return true;
}

bool Builder::isExistingOutput(const std::string& path, const std::u16string& wide) const {
  if (existingOutputs_.empty()) return false;
  FileIdentity identity;
  if (!fileIdentityOf(path.c_str(), wide.c_str(), identity)) return false;
  for (const FileIdentity& o : existingOutputs_)
    if (o == identity) return true;
  return false;
}

bool Builder::isOutput(const std::string& path, const std::u16string& wide) const {
  if (outputFull_.empty() || path.empty()) return false;
  if (compareText(pointToName(path.c_str()), outputPart_.c_str()) != 0) return false;
  char full[kFoundNameCapacity];
  fullPathName(path.c_str(), full);
  return compareText(full, outputFull_.c_str()) == 0;
}

Outcome Builder::readWhole(const Item& item, std::unique_ptr<uint8_t[]>& data, size_t& size) {
  const std::string shown = shownName(item.path, item.widePath);
  const auto skip = [this](const std::string& message) { return warn(message) ? Outcome::Skipped : Outcome::Fatal; };
  FileHandle file;
  file.reportErrors = false;
  if (!file.open(item.path.c_str(), item.widePath.c_str())) return skip("skipped " + shown + ": " + systemReason());
  int64_t length = file.length();
  if (length < 0) return skip("skipped " + shown + ": " + systemReason());
  if (uint64_t(length) > SIZE_MAX / 2) {
    fail("file too large for memory: " + shown);
    return Outcome::Fatal;
  }
  size = size_t(length);
  data.reset(new (std::nothrow) uint8_t[size ? size : 1]);
  if (!data) {
    fail("not enough memory for " + shown);
    return Outcome::Fatal;
  }
  size_t done = 0;
  if (options_.progress) options_.progress->file(shown);
  while (done < size) {
    // Reads of a few MiB let the progress move within a large file.
    size_t chunk = std::min<size_t>(size - done, size_t(4) << 20);
    int32_t n = file.read(data.get() + done, int32_t(chunk));
    if (n < 0) return skip("skipped " + shown + ": " + systemReason());
    if (n == 0) break;
    if (options_.progress) options_.progress->read(uint64_t(n));
    done += size_t(n);
  }
  // The entry holds what was read, its size and CRC those of the bytes
  // stored; a file changed meanwhile is reported, as its contents in the
  // archive are not what it holds now.
  uint8_t extra = 0;
  const bool grew = done == size && file.read(&extra, 1) > 0;
  file.close();
  if (done < size || grew) {
    const std::string message = shown + (grew ? " grew" : " shrank") + " while it was read: stored as its first " +
                                std::to_string(done) + " bytes";
    size = done;
    if (!warn(message)) return Outcome::Fatal;
  }
  size = done;
  return Outcome::Done;
}

bool Builder::fillEntry(const Item& item, WriterEntry& entry) {
  entry.wideName = item.stored;
  if (isPlainAscii(item.stored.c_str())) {
    for (char16_t c : item.stored) entry.name += char(c);
    entry.nameForm = NameForm::Oem;
  } else {
    std::string ansi = ansiOf(item.stored);
    if (!ansi.empty()) {
      // Both forms are exact: the OEM name for readers without Unicode,
      // the compressed UTF-16 form beside it.
      char oem[kPathCapacity];
      ansiToOem(ansi.c_str(), oem, kPathCapacity);
      entry.name = oem;
      entry.nameForm = NameForm::Compressed;
    } else {
      entry.nameForm = NameForm::Utf8;
    }
  }
  if (entry.wideName.size() >= size_t(kNameCapacity) ||
      entry.name.size() + entry.wideName.size() * 3 > size_t(kNameFieldLimit))
    return fail("name too long: " + shownName(item.path, item.widePath));

  TimeStamp modified = item.modified.isSet() ? clampForDos(item.modified) : TimeStamp();
  if (!modified.isSet()) modified.fromDos(0x00210000);  // 1980-01-01
  ExtTimeValue m = extTimeFrom(modified, 3);
  entry.dosTime = m.dosTime;
  entry.extTime = true;
  entry.times[0] = m;
  if (item.created.isSet()) entry.times[1] = extTimeFrom(clampForDos(item.created), 3);
  if (item.accessed.isSet()) entry.times[2] = extTimeFrom(clampForDos(item.accessed), 3);
  entry.hostOs = kHostWindows;
  entry.attributes = item.attributes;
  entry.unpVersion = stream::kVersion29;
  entry.directory = item.folder;
  entry.encrypt = !options_.password.empty() && !item.folder;
  return true;
}

bool Builder::addComment(ArchiveWriter& writer) {
  std::vector<uint8_t> text = options_.comment;
  if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) text.erase(text.begin(), text.begin() + 3);
  if (text.empty()) return true;
  bool nonAscii = false;
  bool utf16 = false;
  // UTF-8 text is stored as UTF-16, which the installer turns into its own
  // code page; anything else is taken as text in the ANSI code page already.
  if (isValidUtf8(text, nonAscii) && nonAscii) {
    text = utf8ToUtf16Bytes(text);
    utf16 = true;
  }
  // Without encrypted headers the comment stays readable without the
  // password: the installer reads its script before anything is asked.
  const bool encrypt = options_.encryptHeaders;
  if (options_.level == 0 || text.size() < 64) {
    if (writer.addComment(text.data(), text.size(), utf16, nullptr, 0, kStoredMethod, encrypt)) return true;
  } else {
    CompressOptions compress;
    compress.level = options_.level;
    compress.filters = FilterMode::None;
    StreamEncoder encoder(compress);
    std::vector<uint8_t> packed = encoder.encodeEntry(text.data(), text.size(), false);
    if (writer.addComment(text.data(), text.size(), utf16, packed.data(), packed.size(),
                          methodOfLevel(options_.level), encrypt))
      return true;
  }
  return fail("cannot write the comment");
}

bool Builder::write(const char* outName) {
  WriterOptions wo;
  wo.solid = options_.solid;
  wo.volumeSize = options_.volumeSize;
  wo.newNumbering = !options_.oldVolumeNames;
  wo.password = options_.password;
  wo.encryptHeaders = options_.encryptHeaders && !options_.password.empty();
  wo.prefix = options_.prefix;

  OutputVolumeSink sink(outName, options_.oldVolumeNames, options_.replaceExisting);
  bool ok = false;
  {
    ArchiveWriter writer(sink, wo);
    CompressOptions compress;
    compress.level = options_.level < 1 ? 1 : options_.level;
    compress.filters = options_.filters;
    compress.ppmd = options_.ppmd;
    std::unique_ptr<StreamEncoder> encoder;
    if (options_.level > 0) encoder = std::make_unique<StreamEncoder>(compress);
    bool streamStarted = false;

    if (options_.progress) {
      uint64_t total = 0;
      for (const Item& item : items_) total += item.folder ? 0 : item.size;
      options_.progress->started(total);
    }
    ok = writer.begin();
    if (!ok) fail("cannot create " + std::string(outName));
    if (ok && options_.hasComment) ok = addComment(writer);
    for (const Item& item : items_) {
      if (!ok) break;
      WriterEntry entry;
      if (!fillEntry(item, entry)) {
        ok = false;
        break;
      }
      if (item.folder) {
        entry.method = kStoredMethod;
        entry.unpSize = 0;
        entry.fileCrc = 0;
        ok = writer.addEntry(entry, nullptr, 0);
        ++result_.folders;
      } else {
        std::unique_ptr<uint8_t[]> data;
        size_t size = 0;
        const Outcome read = readWhole(item, data, size);
        if (read == Outcome::Fatal) {
          ok = false;
          break;
        }
        if (read == Outcome::Skipped) continue;
        entry.unpSize = size;
        entry.fileCrc = crc32Of(data.get(), size);
        // Data the coder cannot shrink is stored: at once when samples show
        // it, else when the packed form comes out no smaller. A stored entry
        // leaves the coder's state alone on both sides, so a solid stream
        // goes on past it.
        std::vector<uint8_t> packed;
        bool store = !encoder || size == 0 || looksIncompressible(data.get(), size);
        if (!store) {
          const bool solid = options_.solid && streamStarted;
          packed = encoder->encodeEntry(data.get(), size, solid);
          // Inside a solid stream the coder has taken the entry into its
          // window already; storing it would make the next entry start a
          // new stream, which costs far more than the few bytes it grew.
          if (packed.size() >= size && !solid) {
            store = true;
          } else {
            streamStarted = true;
            entry.method = methodOfLevel(options_.level);
            entry.solid = solid;
            ok = writer.addEntry(entry, packed.data(), packed.size());
          }
        }
        if (store) {
          entry.method = kStoredMethod;
          ok = writer.addEntry(entry, data.get(), size);
        }
        ++result_.files;
        result_.bytesIn += size;
      }
      if (!ok) fail("cannot write " + std::string(outName));
    }
    if (ok) ok = writer.finish();
    if (!ok) fail("cannot write " + std::string(outName));
  }
  std::string error;
  if (ok && !sink.commit(error)) ok = fail(error);
  // Nothing of a failed build stays: neither the volumes written so far nor
  // the one being written, and no earlier file under an output name is touched.
  if (!ok) sink.discard();
  if (ok) result_.volumes = sink.names;
  return ok;
}

}  // namespace

namespace {

bool hasDigit(const char* text) {
  for (const char* p = text; *p; ++p)
    if (isDecimalDigit(*p)) return true;
  return false;
}

// The name already ends in ".part1" (with any leading zeros), before its
// extension or at its end: the user named the first volume.
bool namesFirstVolume(const std::string& name) {
  const char* part = pointToName(name.c_str());
  std::string text = part;
  const char* dot = pointToExtension(part);
  if (dot && !hasDigit(dot)) text.resize(size_t(dot - part));
  size_t at = text.size();
  while (at > 0 && isDecimalDigit(text[at - 1])) --at;
  if (at == text.size() || at < 5 || compareNoCase(text.substr(at - 5, 5).c_str(), ".part") != 0) return false;
  size_t one = at;
  while (one + 1 < text.size() && text[one] == '0') ++one;
  return text.substr(one) == "1";
}

}  // namespace

std::string firstVolumeName(const std::string& outName, const ArchiveBuildOptions& options) {
  if (options.volumeSize == 0 || options.oldVolumeNames || namesFirstVolume(outName)) return outName;
  // The counter goes before an extension without digits (setup.exe becomes
  // setup.part1.exe); other digits in the name (a version number) are left
  // as they are. An extension with digits would itself be taken for the
  // counter, so the counter follows it.
  const char* dot = pointToExtension(pointToName(outName.c_str()));
  if (!dot || dot[1] == 0 || hasDigit(dot)) return outName + ".part1";
  size_t at = size_t(dot - outName.c_str());
  return outName.substr(0, at) + ".part1" + outName.substr(at);
}

bool volumeNamesFollow(const std::string& first) {
  // The reader finds each following volume by its own rule: the second
  // volume must be the first with its counter at 2, whatever else the name holds.
  char next[kNameCapacity];
  copyTerminated(next, first.c_str(), kNameCapacity);
  nextVolumeName(next, false);
  const char* part = pointToName(first.c_str());
  std::string lower = part;
  for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  size_t counter = lower.rfind(".part");
  if (counter == std::string::npos) return false;
  size_t prefix = size_t(part - first.c_str()) + counter + 5;
  std::string text = next;
  if (text.compare(0, prefix, first, 0, prefix) != 0) return false;
  size_t digits = prefix;
  while (digits < text.size() && isDecimalDigit(text[digits])) ++digits;
  if (digits == prefix) return false;
  int value = 0;
  for (size_t i = prefix; i < digits; ++i) value = value * 10 + (text[i] - '0');
  return value == 2;
}

bool buildArchive(const std::vector<BuildInput>& inputs, const ArchiveBuildOptions& options, const char* outName,
                  BuildResult& result) {
  result = BuildResult();
  if (inputs.empty()) {
    result.error = "nothing to pack";
    return false;
  }
  if (options.encryptHeaders && options.password.empty()) {
    result.error = "encrypted headers need a password";
    return false;
  }
  if (options.level < 0 || options.level > 5) {
    result.error = "level must be 0 to 5";
    return false;
  }
  Builder builder(options, result);
  std::string first = firstVolumeName(outName, options);
  if (options.volumeSize != 0 && !options.oldVolumeNames && !volumeNamesFollow(first)) {
    result.error = "cannot number the volumes of " + first + " (name the output NAME.exe or NAME.jox)";
    return false;
  }
  if (!builder.setOutput(first, inputs)) return false;
  for (const BuildInput& input : inputs) builder.addRoot(input);
  for (const BuildInput& input : inputs) {
    if (!builder.collect(input)) return false;
  }
  return builder.write(first.c_str());
}
