// The archive builder's choices per entry: data the coder cannot shrink is
// stored (at once when samples show it), compressible entries keep exactly
// the packed bytes the stream encoder gives them, and a file that changes
// while it is read is stored as read, with a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "crypto/crc32.h"
#include "pack/archive_builder.h"
#include "pack/store_probe.h"
#include "pack/stream_encoder.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "support/corpus.h"
#include "support/scripted_services.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ReadEntry {
  std::string name;
  uint8_t method = 0;
  bool solid = false;
  uint64_t unpSize = 0;
  uint32_t crc = 0;
  Bytes packed;
};

class ArchiveBuilderTest : public ::testing::Test {
 protected:
  ArchiveBuilderTest() : scope_(services_) { errorReporter().reset(); }
  ~ArchiveBuilderTest() override {
    setFileFaultHookForTests(nullptr);
    errorReporter().reset();
  }

  void put(const std::string& relative, const Bytes& bytes) { dir.write(relative, std::string(bytes.begin(), bytes.end())); }

  // Each call writes out.jox afresh, replacing the one before.
  BuildResult pack(const std::vector<std::string>& inputs, ArchiveBuildOptions options, bool expectOk = true) {
    options.replaceExisting = true;
    std::vector<BuildInput> list;
    for (const std::string& i : inputs) {
      char16_t wide[1024];
      decodeUtf8(dir.path(i).c_str(), wide, 1024);
      BuildInput b;
      b.wideName = wide;
      char ansi[1024];
      if (wideToAnsi(wide, ansi, 1024)) b.name = ansi;
      list.push_back(b);
    }
    BuildResult result;
    EXPECT_EQ(buildArchive(list, options, dir.path("out.jox").c_str(), result), expectOk) << result.error;
    return result;
  }

  // The file entries of out.jox with their packed bytes, in archive order.
  std::vector<ReadEntry> entries() {
    std::vector<ReadEntry> out;
    ArchiveReader reader(nullptr);
    EXPECT_TRUE(reader.openArchive(dir.path("out.jox").c_str(), nullptr));
    while (reader.readHeader() > 0) {
      if (reader.currentType == FileBlock && !reader.isDirectory()) {
        const EntryHeader& h = reader.fileHeader;
        ReadEntry e;
        e.name = h.name;
        e.method = h.method;
        e.solid = h.has(Solid);
        e.unpSize = h.unpSize;
        e.crc = h.fileCrc;
        e.packed.resize(size_t(h.packSize));
        reader.seek(int64_t(reader.nextBlockPos - int64_t(h.packSize)), SeekSet);
        EXPECT_EQ(reader.read(e.packed.data(), int32_t(e.packed.size())), int32_t(e.packed.size()));
        out.push_back(std::move(e));
      }
      reader.seekToNext();
    }
    return out;
  }

  TempDir dir;

 private:
  ScriptedServices services_;
  ScopedServices scope_;
};

// What the probe calls incompressible, and what it must not: every kind of
// data that compresses, including random bytes repeated (matches far apart)
// and a file that is random only in part.
TEST(StoreProbeTest, TellsRandomFromCompressibleData) {
  const Bytes noise = corpus::pseudoRandom(3 << 20, 7);
  Bytes repeated;
  for (int i = 0; i < 16; ++i) repeated.insert(repeated.end(), noise.begin(), noise.begin() + (64 << 10));
  Bytes halfNoise(noise.begin(), noise.begin() + (1 << 20));
  const Bytes text = corpus::englishText(1 << 20);
  halfNoise.insert(halfNoise.end(), text.begin(), text.end());
  struct Case {
    const char* what;
    Bytes data;
    bool incompressible;
  };
  const Case cases[] = {
      {"random 4 KiB", Bytes(noise.begin(), noise.begin() + 4096), true},
      {"random 100 KiB", Bytes(noise.begin(), noise.begin() + (100 << 10)), true},
      {"random 3 MiB", noise, true},
      {"random, too short to judge", Bytes(noise.begin(), noise.begin() + 1000), false},
      {"text", text, false},
      {"x86 code", corpus::x86Code(256 << 10), false},
      {"bitmap", corpus::bmp24(256, 256, 3), false},
      {"audio", corpus::wav16(2, 65536, 5), false},
      {"zeros", Bytes(1 << 20, 0), false},
      {"64 KiB of noise repeated", repeated, false},
      {"noise, then text", halfNoise, false},
  };
  for (const Case& c : cases) EXPECT_EQ(looksIncompressible(c.data.data(), c.data.size()), c.incompressible) << c.what;
}

// Entries that would grow are stored at every level: large noise at once
// (the coder never sees it, so a solid stream goes on past it), short data
// after a trial. Compressible entries keep the very bytes the stream encoder
// gave them before the stored ones were taken out of the coder's way.
TEST_F(ArchiveBuilderTest, EntriesThatWouldGrowAreStored) {
  enum Kind { Compressible, Noise, Short };
  struct InFile {
    std::string name;
    Bytes data;
    Kind kind;
  };
  const std::vector<InFile> files = {
      {"in/a_text.txt", corpus::englishText(60000), Compressible},
      {"in/b_noise.bin", corpus::pseudoRandom(300000, 11), Noise},
      {"in/c_code.bin", corpus::x86Code(80000), Compressible},
      {"in/d_one.bin", Bytes{'x'}, Short},
      {"in/e_small_noise.bin", corpus::pseudoRandom(100, 12), Short},
      {"in/f_table.bin", corpus::recordTable(4000, 3), Compressible},
  };
  for (const InFile& f : files) put(f.name, f.data);

  for (int level : {1, 3, 5}) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE("level " + std::to_string(level) + (solid ? " solid" : ""));
      ArchiveBuildOptions options;
      options.level = level;
      options.solid = solid;
      BuildResult result = pack({"in"}, options);
      EXPECT_TRUE(result.warnings.empty());
      std::vector<ReadEntry> got = entries();
      ASSERT_EQ(got.size(), files.size());

      // The packed bytes as before: one encoder over every entry in
      // archive order (noise included when not solid); in a solid stream
      // over the entries that stay in it.
      CompressOptions compress;
      compress.level = level;
      StreamEncoder encoder(compress);
      bool started = false;
      for (size_t i = 0; i < files.size(); ++i) {
        const InFile& f = files[i];
        SCOPED_TRACE(f.name);
        EXPECT_EQ(got[i].unpSize, f.data.size());
        EXPECT_EQ(got[i].crc, crc32Of(f.data.data(), f.data.size()));
        const bool continues = solid && started;
        if (f.kind == Noise || (f.kind == Short && !continues)) {
          if (!solid && f.kind == Short) encoder.encodeEntry(f.data.data(), f.data.size(), false);
          EXPECT_EQ(got[i].method, 0x30);
          EXPECT_FALSE(got[i].solid);
          EXPECT_EQ(got[i].packed, f.data) << "stored as it is";
          continue;
        }
        // Inside a solid stream a short entry stays coded: storing it would
        // make the next entry start the stream afresh.
        EXPECT_EQ(got[i].method, 0x30 + level);
        EXPECT_EQ(got[i].solid, continues);
        if (f.kind == Compressible) {
          EXPECT_LT(got[i].packed.size(), f.data.size());
        }
        EXPECT_EQ(got[i].packed, encoder.encodeEntry(f.data.data(), f.data.size(), continues));
        started = true;
      }
    }
  }
}

// A file that shrinks or grows while it is read: the entry holds what was
// read, its size and CRC match the stored bytes, and a warning says so.
TEST_F(ArchiveBuilderTest, FileChangedWhileReadIsStoredAsRead) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not let another handle cut a file open for reading";
#endif
  struct Case {
    const char* what;
    bool grow;
    const char* word;
  };
  const Case cases[] = {{"shrinks", false, "shrank"}, {"grows", true, "grew"}};
  static const Case* current = nullptr;
  static std::filesystem::path target;
  static bool changed = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes data = corpus::englishText(40000);
    put("in/changing.txt", data);
    target = dir.native("in/changing.txt");
    current = &c;
    changed = false;
    // At the first read of the file, another program changes it.
    setFileFaultHookForTests([](FileOp op, const FileHandle& file, int32_t, FileFault*) {
      const std::string name = file.fileName;
      if (op != FileOp::Read || changed || name.find("changing.txt") == std::string::npos) return false;
      changed = true;
      if (current->grow) {
        std::ofstream(target, std::ios::binary | std::ios::app) << "more text written meanwhile";
      } else {
        std::filesystem::resize_file(target, 10000);
      }
      return false;
    });
    ArchiveBuildOptions options;
    options.level = 0;
    BuildResult result = pack({"in"}, options);
    setFileFaultHookForTests(nullptr);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find(c.word), std::string::npos) << result.warnings[0];
    std::vector<ReadEntry> got = entries();
    ASSERT_EQ(got.size(), 1u);
    const size_t expected = c.grow ? data.size() : 10000;
    EXPECT_EQ(got[0].unpSize, expected);
    ASSERT_EQ(got[0].packed.size(), expected);
    EXPECT_EQ(got[0].crc, crc32Of(got[0].packed.data(), got[0].packed.size()));
    EXPECT_TRUE(std::equal(got[0].packed.begin(), got[0].packed.end(), data.begin()));
  }

  // With --strict the change ends the build, and nothing is left behind.
  std::filesystem::remove(dir.native("out.jox"));
  const Bytes data = corpus::englishText(40000);
  put("in/changing.txt", data);
  current = &cases[0];
  changed = false;
  setFileFaultHookForTests([](FileOp op, const FileHandle& file, int32_t, FileFault*) {
    const std::string name = file.fileName;
    if (op != FileOp::Read || changed || name.find("changing.txt") == std::string::npos) return false;
    changed = true;
    std::filesystem::resize_file(target, 10000);
    return false;
  });
  ArchiveBuildOptions options;
  options.level = 0;
  options.strict = true;
  BuildResult strict = pack({"in"}, options, false);
  setFileFaultHookForTests(nullptr);
  EXPECT_NE(strict.error.find("shrank"), std::string::npos) << strict.error;
  EXPECT_FALSE(dir.exists("out.jox"));
}

}  // namespace
