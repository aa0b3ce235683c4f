// Seeds of the archive and extraction targets: whole archives (or one volume
// of a set) as our writer makes them, covering every kind of header and of
// entry data the reader and the extraction handle. Both targets answer a
// password question with "fuzz"; the archive target presets it for headers.
#include <string>

#include "archive/ext_time.h"
#include "archive/writer.h"
#include "crypto/crc32.h"
#include "fuzz/seeds/seed_set.h"
#include "pack/stream_encoder.h"
#include "support/test_writer.h"

namespace {

constexpr uint64_t kSaltSeed = 0x5EED;
constexpr const char* kPassword = "fuzz";

struct File {
  File(std::string n, Bytes d, bool isFolder = false, std::u16string wide = {}, NameForm form = NameForm::Oem)
      : name(std::move(n)), data(std::move(d)), folder(isFolder), wideName(std::move(wide)), nameForm(form) {}
  std::string name;  // "\" separated
  Bytes data;
  bool folder;
  std::u16string wideName;  // with nameForm other than Oem
  NameForm nameForm;
};

// Fixed times: 2009-06-15 12:34:57.789 modified, a day earlier created and
// a day later accessed.
TimeStamp fixedTime(int dayOffset) {
  TimeStamp t;
  t.year = 2009;
  t.month = 6;
  t.day = 15 + dayOffset;
  t.hour = 12;
  t.minute = 34;
  t.second = 57;
  t.remainder = 7890000;
  return t;
}

TestEntry entryFor(const File& f) {
  TestEntry e;
  e.name = f.name;
  e.wideName = f.wideName;
  e.nameForm = f.nameForm;
  e.hostOs = 2;
  e.unpVersion = f.folder ? 20 : 29;
  e.directory = f.folder;
  e.attributes = f.folder ? 0x10 : 0x20;
  e.unpSize = f.folder ? 0 : f.data.size();
  e.fileCrc = f.folder ? 0 : crc32Of(f.data.data(), f.data.size());
  e.extTime = true;
  e.times[0] = extTimeFrom(fixedTime(0), 3);
  e.times[1] = extTimeFrom(fixedTime(-1), 2);
  e.times[2] = extTimeFrom(fixedTime(1), 1);
  e.dosTime = e.times[0].dosTime;
  return e;
}

struct Plan {
  TestWriterOptions writer;
  int level = 0;  // 0 stores
  CompressOptions compress;
  std::string comment;  // stored as a "CMT" header: ANSI text, or UTF-16LE bytes
  bool commentUtf16 = false;
  bool packComment = false;
  bool encryptData = false;
};

TestWriterOptions baseOptions() {
  TestWriterOptions o;
  o.saltSeed = kSaltSeed;
  return o;
}

// The archive's volumes (one, unless the options split it).
std::vector<Bytes> build(const Plan& plan, const std::vector<File>& files) {
  MemoryVolumeSink sink;
  TestWriter writer(sink, plan.writer);
  if (!writer.begin()) return {};
  if (!plan.comment.empty()) {
    const auto* text = reinterpret_cast<const uint8_t*>(plan.comment.data());
    bool ok;
    if (plan.packComment) {
      StreamEncoder enc({plan.level ? plan.level : 3, FilterMode::None, {}});
      Bytes packed = enc.encodeEntry(text, plan.comment.size(), false);
      ok = writer.addComment(text, plan.comment.size(), plan.commentUtf16, packed.data(), packed.size(),
                             uint8_t(0x30 + (plan.level ? plan.level : 3)), plan.writer.encryptHeaders);
    } else {
      ok =
          writer.addComment(text, plan.comment.size(), plan.commentUtf16, nullptr, 0, 0x30, plan.writer.encryptHeaders);
    }
    if (!ok) return {};
  }
  CompressOptions compress = plan.compress;
  compress.level = plan.level ? plan.level : 1;
  StreamEncoder enc(compress);
  bool started = false;
  for (const File& f : files) {
    TestEntry e = entryFor(f);
    e.encrypt = plan.encryptData && !f.folder;
    bool ok;
    if (f.folder || plan.level == 0 || f.data.empty()) {
      ok = writer.addEntry(e, f.data.data(), f.folder ? 0 : f.data.size());
    } else {
      e.solid = plan.writer.solid && started;
      Bytes packed = enc.encodeEntry(f.data.data(), f.data.size(), e.solid);
      started = true;
      e.method = uint8_t(0x30 + plan.level);
      ok = writer.addEntry(e, packed.data(), packed.size());
    }
    if (!ok) return {};
  }
  if (!writer.finish()) return {};
  return sink.volumes;
}

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<File> smallTree() {
  return {
      {"in\\a.txt", toBytes("hello seed\n")},
      {"in\\sub\\fox.txt", seedText(140, 2)},
      {"in\\empty.txt", {}},
      {"in\\sub", {}, true},
      {"in", {}, true},
  };
}

// The extract target's control byte (see extract_fuzz.cpp).
enum ExtractControl : uint8_t {
  kExtract = 0,
  kTest = 1,
  kWrongPassword = 1 << 1,
  kRefusePassword = 2 << 1,
  kPresetPassword = 3 << 1,
  kMasks = 1 << 3,
  kKeep = 1 << 4,
  kVolumeSet = 1 << 5,
  kWideNames = 1 << 6,
  kOldNames = 1 << 7,
};

// An input of the extract target: the control byte, with a volume set the
// count and the lengths, then the volumes.
Bytes extractInput(uint8_t control, const std::vector<Bytes>& volumes) {
  Bytes out{control};
  if (control & kVolumeSet) {
    out.push_back(uint8_t(volumes.size() - 1));
    for (size_t i = 0; i + 1 < volumes.size(); i++) {
      out.push_back(uint8_t(volumes[i].size()));
      out.push_back(uint8_t(volumes[i].size() >> 8));
    }
  }
  for (const Bytes& v : volumes) out.insert(out.end(), v.begin(), v.end());
  return out;
}

void addBoth(SeedSet& set, const std::string& name, const Bytes& bytes, uint8_t control = kExtract) {
  if (control == kExtract) set.add("archive", name, bytes);
  set.add("extract", name, extractInput(control, {bytes}));
}

void addPlan(SeedSet& set, const std::string& name, const Plan& plan, const std::vector<File>& files,
             uint8_t control = kExtract) {
  std::vector<Bytes> volumes = build(plan, files);
  if (volumes.size() == 1) {
    addBoth(set, name + ".jox", volumes[0], control);
    return;
  }
  // The archive target: each volume on its own, the first, one from the
  // middle and the last; the extract target: the whole set, followed from
  // volume to volume, under ASCII names and names beyond ASCII.
  for (size_t i = 0; i < volumes.size() && control == kExtract; i++) {
    if (i == 0 || i == volumes.size() / 2 || i + 1 == volumes.size())
      set.add("archive", name + ".vol" + std::to_string(i + 1) + ".jox", volumes[i]);
  }
  if (volumes.size() > 16) return;
  const uint8_t names = plan.writer.newNumbering ? 0 : kOldNames;
  set.add("extract", name + ".set.jox", extractInput(control | kVolumeSet | names, volumes));
  set.add("extract", name + ".set_wide.jox", extractInput(control | kVolumeSet | names | kWideNames | kTest, volumes));
}

// A self-relative security descriptor with an owner (the administrators group).
Bytes securityDescriptor() {
  return {1, 0, 0x00, 0x80, 20, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,    0,    0, 0,
          0, 0, 1,    2,    0,  0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
}

// Headers the archive builder never writes: service headers after a file,
// an old comment in the main header, a versioned file with large sizes and
// an end block with every field.
Bytes serviceHeaders() {
  TestWriterOptions o = baseOptions();
  // Old comment block: header (checksum, type, flags, size), unpacked size,
  // version, method "0", the text's checksum, then the text.
  const Bytes text = toBytes("old comment");
  const uint32_t crc = crc32Of(text.data(), text.size());
  o.embeddedComment = {0,
                       0,
                       0x75,
                       0,
                       0,
                       uint8_t(13 + text.size()),
                       0,
                       uint8_t(text.size()),
                       0,
                       15,
                       0x30,
                       uint8_t(crc),
                       uint8_t(crc >> 8)};
  o.embeddedComment.insert(o.embeddedComment.end(), text.begin(), text.end());
  o.endDataCrc = true;
  o.endVolumeNumber = true;
  o.endExtraBytes = 2;
  MemoryVolumeSink sink;
  TestWriter w(sink, o);
  if (!w.begin()) return {};
  File f{"data.bin", seedText(90, 1)};
  TestEntry e = entryFor(f);
  if (!w.addEntry(e, f.data.data(), f.data.size())) return {};
  const Bytes sd = securityDescriptor();
  if (!w.addAcl(sd.data(), sd.size())) return {};
  const Bytes stream = toBytes("alternate stream");
  if (!w.addStream(u":extra:$DATA", stream.data(), stream.size())) return {};
  File v{"data.bin", toBytes("an older version\n")};
  TestEntry ve = entryFor(v);
  ve.versioned = true;
  ve.largeSizes = true;
  if (!w.addEntry(ve, v.data.data(), v.data.size())) return {};
  if (!w.addRawBlock(0x79, 0, {})) return {};
  if (!w.finish()) return {};
  return sink.volumes.empty() ? Bytes{} : sink.volumes[0];
}

// Damage the reader reports: a header with a bad checksum and a packed size
// that runs past the end.
Bytes damagedHeaders() {
  MemoryVolumeSink sink;
  TestWriter w(sink, baseOptions());
  if (!w.begin()) return {};
  File a{"bad_crc.txt", seedText(60)};
  TestEntry ea = entryFor(a);
  ea.badHeadCrc = true;
  if (!w.addEntry(ea, a.data.data(), a.data.size())) return {};
  File b{"too_long.txt", seedText(60, 1)};
  TestEntry eb = entryFor(b);
  eb.packSizeOverride = 5000;
  if (!w.addEntry(eb, b.data.data(), b.data.size())) return {};
  if (!w.finish()) return {};
  return sink.volumes.empty() ? Bytes{} : sink.volumes[0];
}

// One packed entry per standard filter program, so that extraction runs
// the native routines.
Bytes stdFilterEntries() {
  MemoryVolumeSink sink;
  TestWriter w(sink, baseOptions());
  if (!w.begin()) return {};
  const std::vector<StdFilterStream> streams = stdFilterStreams();
  if (streams.empty()) return {};
  for (const StdFilterStream& s : streams) {
    File f{"std\\" + s.name + ".bin", s.unpacked};
    TestEntry e = entryFor(f);
    e.method = 0x33;
    if (!w.addEntry(e, s.packed.data(), s.packed.size())) return {};
  }
  if (!w.finish()) return {};
  return sink.volumes.empty() ? Bytes{} : sink.volumes[0];
}

// A comment whose header declares a size its data does not have (fewer
// bytes, a UTF-16 text of 1 GiB, or none over packed bytes): each must be
// refused as damage without allocating what the header claims.
Bytes commentOfDeclaredSize(const std::string& text, uint64_t declared, bool utf16) {
  MemoryVolumeSink sink;
  TestWriter w(sink, baseOptions());
  if (!w.begin()) return {};
  TestEntry cmt;
  cmt.name = "CMT";
  cmt.unpSize = declared;
  cmt.fileCrc = declared == 0 ? 0 : crc32Of(text.data(), text.size());
  cmt.attributes = utf16 ? 1 : 0;
  if (!w.addService(cmt, reinterpret_cast<const uint8_t*>(text.data()), text.size())) return {};
  File f{"a.txt", toBytes("hello seed\n")};
  if (!w.addEntry(entryFor(f), f.data.data(), f.data.size())) return {};
  if (!w.finish()) return {};
  return sink.volumes.empty() ? Bytes{} : sink.volumes[0];
}

}  // namespace

void addArchiveSeeds(SeedSet& set) {
  const std::vector<File> tree = smallTree();
  const std::string comment = "Title=seed\r\nSetup=a.txt\r\n";
  {
    Plan p;
    p.writer = baseOptions();
    p.comment = comment;
    addPlan(set, "stored", p, tree);
  }
  {
    Plan p;
    p.writer = baseOptions();
    p.writer.solid = true;
    p.level = 3;
    addPlan(set, "solid_lz", p, tree);
  }
  {
    Plan p;
    p.writer = baseOptions();
    p.writer.password = kPassword;
    p.level = 2;
    p.encryptData = true;
    addPlan(set, "encrypted_data", p, tree);
    // The same archive, the password refused, wrong, or given beforehand
    // and only some entries chosen.
    addPlan(set, "encrypted_data_refused", p, tree, kRefusePassword);
    addPlan(set, "encrypted_data_wrong", p, tree, kWrongPassword | kTest);
    addPlan(set, "encrypted_data_masks", p, tree, kPresetPassword | kMasks | kKeep);
  }
  {
    Plan p;
    p.writer = baseOptions();
    p.writer.password = kPassword;
    p.writer.encryptHeaders = true;
    p.level = 3;
    p.encryptData = true;
    p.comment = comment;
    addPlan(set, "encrypted_headers", p, tree);
  }
  {
    // The newer key derivation for headers.
    Plan p;
    p.writer = baseOptions();
    p.writer.password = kPassword;
    p.writer.encryptHeaders = true;
    p.writer.writeEncryptVersion = true;
    p.writer.encryptVersion = 36;
    addPlan(set, "encrypted_headers_v36", p, {{"a.txt", toBytes("hello seed\n")}});
  }
  {
    Plan p;
    p.writer = baseOptions();
    p.writer.solid = true;
    p.level = 5;
    p.compress.ppmd = {true, false, 6, 1};
    p.compress.filters = FilterMode::X86;
    const Bytes longComment = seedText(300, 4);
    p.comment.assign(longComment.begin(), longComment.end());
    p.packComment = true;
    addPlan(set, "ppmd_packed_comment", p, tree);
  }
  {
    // Filtered LZ entries, one per filter.
    Plan p;
    p.writer = baseOptions();
    p.level = 3;
    const FilterMode modes[] = {FilterMode::X86, FilterMode::Delta, FilterMode::Rgb, FilterMode::Audio};
    const char* names[] = {"code.exe", "table.dat", "picture.bmp", "sound.wav"};
    for (int i = 0; i < 4; i++) {
      Plan one = p;
      one.compress.filters = modes[i];
      Bytes data = seedNoise(64, uint32_t(i + 1));
      Bytes ramp(600);
      for (size_t k = 0; k < ramp.size(); k++) ramp[k] = uint8_t(k / 4 + (k % 4) * 50);
      data.insert(data.end(), ramp.begin(), ramp.end());
      addPlan(set, std::string("filter_") + names[i], one, {{names[i], data}});
    }
  }
  {
    // A set of volumes in the new naming, and one in the old.
    Plan p;
    p.writer = baseOptions();
    p.writer.volumeSize = 160;
    p.level = 1;
    p.comment = comment;
    std::vector<File> files = tree;
    files.insert(files.begin(), File("in\\big.txt", seedText(700, 1)));
    addPlan(set, "volumes", p, files);
    p.writer.newNumbering = false;
    p.writer.volumeSize = 400;
    addPlan(set, "volumes_old_names", p, files);
  }
  {
    // An installer module in front of the archive.
    Plan p;
    p.writer = baseOptions();
    p.writer.prefix = toBytes("MZ");
    Bytes module = seedNoise(1022, 13);
    p.writer.prefix.insert(p.writer.prefix.end(), module.begin(), module.end());
    p.comment = comment;
    p.level = 1;
    addPlan(set, "module_prefix", p, tree);
  }
  {
    // Names beyond ASCII, in both Unicode forms, and a UTF-16 comment.
    Plan p;
    p.writer = baseOptions();
    std::vector<File> files = {
        {"caf\x82.txt", toBytes("compressed form\n"), false, u"caf\u00e9.txt", NameForm::Compressed},
        {"", toBytes("utf-8 form\n"), false, u"\u65e5\u672c\\\u8a9e.txt", NameForm::Utf8},
        {"", {}, true, u"\u65e5\u672c", NameForm::Utf8},
    };
    for (char16_t c : std::u16string(u"Title=\u65e5\u672c\u8a9e caf\u00e9\r\n")) {
      p.comment += char(c & 0xFF);
      p.comment += char(c >> 8);
    }
    p.commentUtf16 = true;
    addPlan(set, "unicode_names", p, files);
  }
  addBoth(set, "service_headers.jox", serviceHeaders());
  addBoth(set, "damaged_headers.jox", damagedHeaders());
  addBoth(set, "std_filters.jox", stdFilterEntries());
  set.add("archive", "comment_short.jox", commentOfDeclaredSize("Title=seed", 40, false));
  set.add("archive", "comment_utf16_1gib.jox", commentOfDeclaredSize(std::string("T\0i\0", 4), 0x40000000u, true));
  set.add("archive", "comment_zero_size.jox", commentOfDeclaredSize("abc", 0, false));

  // The variants that repair checksums start from the same inputs, but for
  // the archives with encrypted headers: the writer gives each header a
  // salt of its own, so each costs a key derivation, and their checksums
  // cannot be repaired anyway. The target that encrypts headers itself
  // (with one salt) starts from every archive with plain headers, under
  // both key derivations (flag byte, see archive_crypt_fuzz.cpp); the
  // writer's encrypted ones would push its one key out of the key cache.
  const std::vector<Seed> made = set.seeds;
  for (const Seed& seed : made) {
    const bool encryptedHeaders = seed.name.rfind("encrypted_headers", 0) == 0;
    if (seed.target == "extract" && !encryptedHeaders) set.add("extract_crc", seed.name, seed.bytes);
    if (seed.target != "archive") continue;
    if (!encryptedHeaders) set.add("archive_crc", seed.name, seed.bytes);
    auto flagged = [&](uint8_t flag) {
      Bytes bytes{flag};
      bytes.insert(bytes.end(), seed.bytes.begin(), seed.bytes.end());
      return bytes;
    };
    if (encryptedHeaders) continue;
    set.add("archive_crypt", "v29_" + seed.name, flagged(1));
    set.add("archive_crypt", "v36_" + seed.name, flagged(3));
  }
}
