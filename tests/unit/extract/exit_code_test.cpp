// How a whole run ends: the exit codes of its archives and entries merged,
// and archives cut short at every byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "archive/packed_stream.h"
#include "archive/reader.h"
#include "extract_harness.h"
#include "platform/errors.h"
#include "platform/system.h"

namespace {

Bytes good() { return buildStoredArchive({{"good.txt", "good"}}); }

Bytes crcFailure() {
  return buildArchive({}, [](TestWriter& w) {
    TestEntry e = storedEntry("bad.txt", "bad");
    e.fileCrc ^= 0xFF;
    w.addEntry(e, reinterpret_cast<const uint8_t*>("bad"), 3);
  });
}

Bytes unknownMethod() {
  return buildArchive({}, [](TestWriter& w) {
    TestEntry e = storedEntry("m.bin", "mm");
    e.unpVersion = 15;
    e.method = 0x35;
    w.addEntry(e, reinterpret_cast<const uint8_t*>("mm"), 2);
    w.addEntry(storedEntry("fine.txt", "f"), reinterpret_cast<const uint8_t*>("f"), 1);
  });
}

Bytes damagedHeader() {
  return buildArchive({}, [](TestWriter& w) {
    TestEntry e = storedEntry("h.txt", "h");
    e.badHeadCrc = true;
    w.addEntry(e, reinterpret_cast<const uint8_t*>("h"), 1);
  });
}

// "blocker" is a file in the destination, so blocker\x.txt cannot be made.
Bytes blocked() { return buildStoredArchive({{"blocker\\x.txt", "x"}}); }

class ExitCodeTest : public ExtractTest {};

TEST_F(ExitCodeTest, CodesOfAWholeRunMerge) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> archives;  // empty bytes: the file does not exist
    int expected;
  };
  const Bytes none;
  const Case cases[] = {
      {"clean", {{"a.jox", good()}}, Clean},
      {"damaged header, entry still used", {{"a.jox", damagedHeader()}}, Warned},
      {"unknown method then a good entry", {{"a.jox", unknownMethod()}}, Warned},
      {"not an archive, .jox name", {{"a.jox", toBytes("plain text, no marker")}, {"b.jox", good()}}, Warned},
      {"not an archive, other name: only nothing extracted", {{"a.txt", toBytes("plain text")}}, Warned},
      {"missing archive, then a good one", {{"missing.jox", none}, {"b.jox", good()}}, ArchiveUnopened},
      {"missing archive, then a CRC failure", {{"missing.jox", none}, {"b.jox", crcFailure()}}, DataDamaged},
      {"CRC failure, then a missing archive", {{"a.jox", crcFailure()}, {"missing.jox", none}}, ArchiveUnopened},
      {"warning, then a CRC failure", {{"a.jox", unknownMethod()}, {"b.jox", crcFailure()}}, DataDamaged},
      {"CRC failure, then a warning", {{"a.jox", crcFailure()}, {"b.jox", unknownMethod()}}, DataDamaged},
      {"create failure, then a CRC failure", {{"a.jox", blocked()}, {"b.jox", crcFailure()}}, DataDamaged},
      {"CRC failure, then a create failure", {{"a.jox", crcFailure()}, {"b.jox", blocked()}}, CreateFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.native());
    std::filesystem::create_directories(dir.native());
    dir.write("out/blocker", "a file");
    ExtractRequest r;
    r.dest = dir.path("out");
    for (const auto& [name, bytes] : c.archives) {
      r.archives.push_back(bytes.empty() ? dir.path(name) : put(name, bytes));
    }
    ExtractRun run = runExtraction(r);
    EXPECT_FALSE(run.exited);
    EXPECT_EQ(run.exitCode, c.expected);
  }
}

TEST_F(ExitCodeTest, CancelInsideAnEntryEndsTheRunAndRemovesThatFile) {
  const std::string big(1 << 20, 'c');
  std::string archive = put("c.jox", buildArchive({}, [&](TestWriter& w) {
    w.addEntry(storedEntry("first.txt", "done"), reinterpret_cast<const uint8_t*>("done"), 4);
    w.addEntry(storedEntry("big.bin", big), reinterpret_cast<const uint8_t*>(big.data()), big.size());
  }));
  // Past the break check's first 100 ms every block looks at the cancel
  // state; the Cancel comes while big.bin is half written.
  breakCheck();
  sleepMilliseconds(250);  // well past 100 ms, whatever the tick's steps and lag
  services.onPump = [](ScriptedServices& s) {
    if (s.progressCalls >= 6) s.cancel = 1;
  };
  ExtractRun run = extract(archive);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, Cancelled);
  EXPECT_EQ(services.linesOf(ScriptedLine::Entry), (std::vector<std::string>{"first.txt", "big.bin"}));
  EXPECT_EQ(tree(), (std::set<std::string>{"c.jox", "out", "out/first.txt"}));
  EXPECT_EQ(out("first.txt"), "done");
  EXPECT_TRUE(services.errors().empty()) << "no error is shown after a Cancel";
}

// Block starts of an archive, and its length: a cut there leaves whole
// blocks only.
std::set<size_t> blockBoundaries(const std::string& path, const char* password) {
  std::set<size_t> bounds;
  char buffer[128] = {};
  if (password) std::snprintf(buffer, sizeof buffer, "%s", password);
  ArchiveReader reader(buffer);
  if (!reader.openArchive(path.c_str(), nullptr)) return bounds;
  for (;;) {
    int64_t at = reader.tell();
    bounds.insert(size_t(at));
    if (reader.readHeader() <= 0) break;
    reader.seekToNext();
  }
  bounds.insert(size_t(reader.length()));
  return bounds;
}

TEST_F(ExitCodeTest, ArchiveCutAtEveryByte) {
  struct Variant {
    const char* what;
    TestWriterOptions options;
  };
  TestWriterOptions plain;
  TestWriterOptions encrypted;
  encrypted.password = "pw";
  encrypted.encryptHeaders = true;
  encrypted.saltSeed = 7;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"one.txt", "first file"}, {"dir\\two.txt", std::string(40, '2')}, {"three.txt", "3"}};
  for (const Variant& v : {Variant{"plain", plain}, Variant{"encrypted headers", encrypted}}) {
    SCOPED_TRACE(v.what);
    const bool encryptedEntries = !v.options.password.empty();
    // With encrypted headers all headers share one salt and only one.txt's
    // data has another: both keys stay in the key cache, so the many runs
    // stay fast.
    Bytes whole = buildArchive(v.options, [&](TestWriter& w) {
      if (!encryptedEntries) {
        const std::string comment = "Title=cut";
        w.addComment(reinterpret_cast<const uint8_t*>(comment.data()), comment.size(), false);
        w.addEntry(folderEntry("dir"), nullptr, 0);
      }
      for (const auto& [name, content] : files) {
        if (encryptedEntries && name == "three.txt") continue;
        TestEntry e = storedEntry(name, content);
        e.encrypt = encryptedEntries && name == "one.txt";
        w.addEntry(e, reinterpret_cast<const uint8_t*>(content.data()), content.size());
      }
    });
    std::string full = put("whole.jox", whole);
    std::set<size_t> bounds = blockBoundaries(full, encryptedEntries ? "pw" : nullptr);
    ASSERT_GE(bounds.size(), 4u) << ::testing::PrintToString(bounds) << " of " << whole.size();
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
      SCOPED_TRACE(cut);
      std::filesystem::remove_all(dir.native("out"));
      services.lines.clear();
      std::string archive = put("cut.jox", Bytes(whole.begin(), whole.begin() + long(cut)));
      ExtractRequest r;
      r.archives = {archive};
      r.dest = dir.path("out");
      r.password = encryptedEntries ? "pw" : "";
      ExtractRun run = runExtraction(r);
      if (run.exitCode == Clean) {
        EXPECT_TRUE(bounds.count(cut)) << "clean end inside a block";
      }
      if (cut == whole.size()) {
        EXPECT_EQ(run.exitCode, Clean);
      }
      // Whatever was written is whole; nothing lies outside the destination.
      // (A header cut short can read its attribute bytes as its name: such
      // an entry lands inside the destination like any other.)
      for (const std::string& name : tree()) {
        if (name == "whole.jox" || name == "cut.jox") continue;
        ASSERT_EQ(name.rfind("out", 0), 0u) << name;
        for (const auto& [stored, content] : files) {
          std::string relative = stored;
          for (char& c : relative)
            if (c == '\\') c = '/';
          if (name == "out/" + relative) {
            EXPECT_EQ(out(relative), content);
          }
        }
      }
    }
  }
}

}  // namespace
