// The driver's handling of single entries: where unsafe names land, CRC
// verdicts, times and attributes, selection rules and the entries that are
// never written.
#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/crc32.h"
#include "extract_harness.h"
#include "platform/dir.h"
#include "platform/errors.h"
#include "platform/message_ids.h"
#include "platform/strings.h"
#include "support/hostile_filters.h"
#include "support/memory_unpack_io.h"
#include "unpack/lz_decoder.h"

namespace {

// Builds small archives in memory, often with one header field set against the data, puts them in
// the scratch folder and runs the extraction on them. The outcome is read from the exit code and
// count of the run, the announced entries and errors recorded by services, and the files left on
// disk. Recorded lines pile up over the runs of a test, so a test that extracts repeatedly clears
// them before it compares again. Expected error texts are formatted from the same string ids,
// which keeps the tests free of their wording.
std::string message(ScriptedServices& s, int id, const std::string& argument = "") {
  char text[kFormatCapacity];
  formatText(text, s.stringById(id), argument.c_str());
  return text;
}

// The two lists go together by index and must be equally long. Header and data are passed
// separately, so an entry can declare a size or CRC that its data does not have.
Bytes archiveOf(const std::vector<WriterEntry>& entries, const std::vector<std::string>& contents,
                const WriterOptions& options = {}) {
  return buildArchive(options, [&](ArchiveWriter& w) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string& c = contents[i];
      w.addEntry(entries[i], reinterpret_cast<const uint8_t*>(c.data()), c.size());
    }
  });
}

class EntryTest : public ExtractTest {};

TEST_F(EntryTest, UnsafeNamesLandInsideTheDestination) {
  struct Case {
    const char* stored;
    NameForm form;
    // Also used as the content of the entry, so a file that ended up in the place of another case
    // would be recognized by what it holds.
    const char* landsAt;
  };
  const Case cases[] = {
      {"..\\..\\x.txt", NameForm::Oem, "x.txt"},
      {"C:\\c.txt", NameForm::Oem, "c.txt"},
      {"\\\\server\\share\\f.txt", NameForm::Oem, "f.txt"},
      {"\\rooted.txt", NameForm::Oem, "rooted.txt"},
      {"a\\..\\..\\b.txt", NameForm::Oem, "b.txt"},
      {"..\\..\\wide.txt", NameForm::Utf8, "wide.txt"},
      {"D:\\\\srv\\share\\w2.txt", NameForm::Compressed, "w2.txt"},
  };
  std::vector<WriterEntry> entries;
  std::vector<std::string> contents;
  for (const Case& c : cases) {
    WriterEntry e = storedEntry(c.stored, c.landsAt);
    e.nameForm = c.form;
    // Widening character by character is enough here because the names are plain ASCII.
    for (const char* p = c.stored; *p; ++p) e.wideName += char16_t(*p);
    entries.push_back(e);
    contents.push_back(c.landsAt);
  }
  std::string archive = put("in/names.jox", archiveOf(entries, contents));
  ExtractRun run = extract(archive);
  EXPECT_EQ(run.exitCode, Clean);
  for (const Case& c : cases) EXPECT_EQ(out(c.landsAt), c.landsAt) << c.stored;
  std::set<std::string> expected = {"in", "in/names.jox", "out"};
  for (const Case& c : cases) expected.insert(std::string("out/") + c.landsAt);
  // Compares everything in the scratch folder, so a file that escaped into a folder beside "out"
  // would be found as well.
  EXPECT_EQ(tree(), expected);
}

TEST_F(EntryTest, NamesWithoutAPlaceOfTheirOwnAreNotWritten) {
  // ".." (the UTF-16 form keeps it) and names that are only separators and
  // dots would name the destination or its parent.
  std::vector<WriterEntry> entries;
  std::vector<std::string> contents;
  for (const char* stored : {"..", "\\.\\", "a\\.."}) {
    WriterEntry e = storedEntry(stored, "data");
    e.nameForm = NameForm::Utf8;
    for (const char* p = stored; *p; ++p) e.wideName += char16_t(*p);
    entries.push_back(e);
    contents.push_back("data");
  }
  // The same test for a folder entry, which could otherwise create the parent or change its
  // attributes.
  WriterEntry folder = folderEntry("..");
  entries.push_back(folder);
  contents.push_back("");
  entries.push_back(storedEntry("ok.txt", "ok"));
  contents.push_back("ok");
  std::string archive = put("in/dots.jox", archiveOf(entries, contents));
  ExtractRun run = extract(archive);
  // Of the five entries just ok.txt counts: the three files and the folder are passed over without
  // ending the run.
  EXPECT_EQ(run.extracted, 1);
  EXPECT_EQ(out("ok.txt"), "ok");
  EXPECT_EQ(tree(), (std::set<std::string>{"in", "in/dots.jox", "out", "out/ok.txt"}));
}

TEST_F(EntryTest, CrcFailureLeavesNoFileAndDataDamaged) {
  WriterEntry bad = storedEntry("bad.txt", "payload");
  // Flipping one bit of the recorded value makes the check fail while the data itself stays
  // intact.
  bad.fileCrc ^= 1;
  std::string archive = put("a.jox", archiveOf({storedEntry("good.txt", "fine"), bad}, {"fine", "payload"}));
  ExtractRun run = extract(archive);
  EXPECT_EQ(run.exitCode, DataDamaged);
  EXPECT_EQ(out("good.txt"), "fine");
  EXPECT_FALSE(outExists("bad.txt"));
  EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgCrcFailed, "bad.txt")}));
  EXPECT_EQ(services.afterErrorCalls, 1);
}

// A filter that makes 0x3FFF0 bytes of every one-byte block: an entry that
// declares 1,000 bytes gets no more, and since its stream makes more it is
// damaged, even with the CRC of the bytes written; without a recorded size
// there is nothing to exceed.
TEST_F(EntryTest, OutputBeyondTheDeclaredSizeIsDamage) {
  const Bytes stream = hostile::expandingBlocks(40);
  // Runs the decoder directly, without a session, to learn which bytes a given declared size lets
  // through. Their CRCs then go into the headers below.
  auto firstBytes = [&](uint64_t n) {
    MemoryUnpackIo io(stream);
    LzDecoder d(io);
    d.initWindow();
    d.expectedSize = n;
    d.decode(29, false);
    return io.output;
  };
  const Bytes capped = firstBytes(1000);
  ASSERT_EQ(capped.size(), 1000u);
  // A limit of 2^40 is far above what the stream makes, so nothing is cut off: 40 blocks of
  // 262,128 bytes give 10,485,120.
  const Bytes whole = firstBytes(uint64_t(1) << 40);
  ASSERT_EQ(whole.size(), 40u * 0x3FFF0);
  // The CRC of the bytes written, and that of all the stream makes (which
  // used to pass with a file of 10 MB for the 1,000 bytes declared).
  for (const Bytes* crcOf : {&capped, &whole}) {
    // Extracting and testing must reach the same verdict, so each CRC is tried with both commands.
    for (char command : {'X', 'T'}) {
      std::string archive = put("big.jox", hostile::archiveOf(stream, 1000, crc32Of(crcOf->data(), crcOf->size())));
      ExtractRequest r;
      r.archives = {archive};
      r.dest = dir.path("out");
      r.command = command;
      services.lines.clear();
      ExtractRun run = runExtraction(r);
      EXPECT_EQ(run.exitCode, DataDamaged) << command << crcOf->size();
      EXPECT_FALSE(outExists("f.bin")) << command << crcOf->size();
      EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgCrcFailed, "f.bin")}))
          << command << crcOf->size();
    }
  }

  // The same stream with its size marked as unknown and the CRC of the full output: now all of it
  // is accepted and written.
  std::string unknown =
      put("unknown.jox", hostile::archiveOf(stream, 0, crc32Of(whole.data(), whole.size()), true));
  services.lines.clear();
  ExtractRun run = extract(unknown);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(out("f.bin").size(), whole.size());
}

// An entry that gives fewer bytes than it declares is damaged, even when
// those bytes match its CRC: a stored entry of 1 TiB holding 16 bytes used
// to extract "all OK". An unrecorded size promises no length.
TEST_F(EntryTest, OutputShorterThanTheDeclaredSizeIsDamage) {
  const std::string content = "sixteen bytes!!\n";
  struct Case {
    uint64_t declared;
    bool unknown;
    int exitCode;
  };
  // The content has 16 bytes. The first case declares vastly more, the second just one more (17),
  // and the third leaves the size open and has to succeed.
  for (const Case& c : {Case{uint64_t(1) << 40, false, DataDamaged}, Case{content.size() + 1, false, DataDamaged},
                        Case{0, true, 0}}) {
    for (char command : {'X', 'T'}) {
      WriterEntry e = storedEntry("f.txt", content);
      e.unpSize = c.declared;
      e.unpSizeUnknown = c.unknown;
      std::string archive = put("short.jox", archiveOf({e}, {content}));
      ExtractRequest r;
      r.archives = {archive};
      r.dest = dir.path("out");
      r.command = command;
      services.lines.clear();
      ExtractRun run = runExtraction(r);
      EXPECT_EQ(run.exitCode, c.exitCode) << command << " " << c.declared;
      // Testing writes no file whatever the verdict, so the check makes sense for extraction
      // alone.
      if (command == 'X') {
        EXPECT_EQ(outExists("f.txt"), c.exitCode == 0) << c.declared;
      }
      if (c.exitCode != 0) {
        EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgCrcFailed, "f.txt")}))
            << command << " " << c.declared;
      }
      std::error_code ec;
      // A file left by this round would otherwise be taken for the output of the next one.
      std::filesystem::remove_all(dir.native("out"), ec);
    }
  }
}

TEST_F(EntryTest, WrongPasswordNamesTheEncryptedEntry) {
  WriterOptions o;
  o.password = "right";
  WriterEntry e = storedEntry("secret.txt", "top secret data");
  e.encrypt = true;
  std::string archive = put("e.jox", archiveOf({e}, {"top secret data"}, o));
  ExtractRun run = extract(archive, {"*"}, "wrong");
  EXPECT_EQ(run.exitCode, DataDamaged);
  EXPECT_FALSE(outExists("secret.txt"));
  // The wrong key shows when the decrypted bytes miss their CRC. For an encrypted entry that gets
  // a message of its own, different from the plain CRC failure.
  EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgEncryptedCrc, "secret.txt")}));
}

TEST_F(EntryTest, RefusedPasswordEndsTheArchiveWithoutTheNothingExtractedMessage) {
  WriterOptions o;
  o.password = "pw";
  WriterEntry e = storedEntry("secret.txt", "x");
  e.encrypt = true;
  std::string archive = put("e.jox", archiveOf({e, storedEntry("after.txt", "y")}, {"x", "y"}, o));
  // No password is passed and none is scripted, so the question for secret.txt goes unanswered.
  ExtractRun run = extract(archive);
  EXPECT_TRUE(run.passwordRefused);
  EXPECT_EQ(run.exitCode, Warned);
  ASSERT_EQ(services.passwordQuestions.size(), 1u);
  EXPECT_EQ(services.passwordQuestions[0], (std::pair<int, std::string>{1, "secret.txt"}));
  EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgBadPassword, "secret.txt")}));
  // after.txt is not encrypted and could be read, but the refusal ends the whole archive.
  EXPECT_FALSE(outExists("after.txt"));
}

TEST_F(EntryTest, ReadOnlyFileGetsItsTimesBeforeItsAttribute) {
  WriterEntry e = storedEntry("ro.txt", "locked");
  // Read-only (0x01) plus archive (0x20). Once the first is set the file can no longer be opened
  // for writing, so the times have to be applied before it.
  e.attributes = 0x21;
  e.dosTime = 0x5A8C4A2Du;  // 2025-04-12 09:17:26
  e.extTime = true;
  // DOS times advance in steps of two seconds, and the flag supplies the odd one: 09:17:26 becomes
  // 09:17:27, with 0.1234567 s on top.
  e.times[0] = {true, 0, true, 1234567, 3};                   // + 1 s, remainder
  e.times[2] = {true, 0x5A8D0000u, false, 0, 0};               // access: 2025-04-13 00:00:00
  std::string archive = put("ro.jox", archiveOf({e}, {"locked"}));
  ExtractRun run = extract(archive);
  EXPECT_EQ(run.exitCode, Clean);
  // Looked at before the file is read, which may change its access time.
  FoundEntry found;
  ASSERT_TRUE(statFile(dir.path("out\\ro.txt").c_str(), found));
  EXPECT_EQ(out("ro.txt"), "locked");
  EXPECT_NE(found.attributes & AttrReadOnly, 0u);
  TimeStamp expected;
  expected.fromDos(0x5A8C4A2Du);
  expected.second += 1;
  expected.remainder = 1234567;
  EXPECT_EQ(found.modified.toFileTime(), expected.toFileTime());
  TimeStamp access;
  access.fromDos(0x5A8D0000u);
  EXPECT_EQ(found.accessed.toFileTime(), access.toFileTime());
}

TEST_F(EntryTest, TimeModesZeroKeepTheExtractionTime) {
  WriterEntry e = storedEntry("t.txt", "t");
  std::string archive = put("t.jox", archiveOf({e}, {"t"}));
  ExtractRequest r;
  r.archives = {archive};
  r.dest = dir.path("out");
  r.timeModes = 0;
  EXPECT_EQ(runExtraction(r).exitCode, Clean);
  FoundEntry found;
  ASSERT_TRUE(statFile(dir.path("out\\t.txt").c_str(), found));
  // With no stored time applied the file carries the clock's time at extraction, hence a lower
  // bound on the year instead of an exact value.
  EXPECT_GT(found.modified.year, 2008);
}

TEST_F(EntryTest, EntriesThatAreNeverWritten) {
  WriterEntry label = storedEntry("LABEL", "");
  // 0x08 is the DOS attribute of a volume label, which names a disk and is no file.
  label.attributes = 0x08;
  WriterEntry versioned = storedEntry("v.txt;2", "old");
  versioned.versioned = true;
  WriterEntry unknown = storedEntry("packed.bin", "zz");
  // Compressed data of this version cannot be unpacked. The same version number on oldStored does
  // no harm, because stored data needs no decoder.
  unknown.unpVersion = 20;
  unknown.method = 0x33;
  WriterEntry oldStored = storedEntry("old.txt", "old writer");
  oldStored.unpVersion = 20;
  std::string archive = put("n.jox", archiveOf({label, versioned, unknown, oldStored},
                                               {"", "old", "zz", "old writer"}));
  ExtractRun run = extract(archive);
  EXPECT_EQ(run.exitCode, Warned);
  EXPECT_EQ(run.extracted, 1);
  EXPECT_EQ(out("old.txt"), "old writer");
  EXPECT_EQ(tree(), (std::set<std::string>{"n.jox", "out", "out/old.txt"}));
  EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgUnknownMethod, "packed.bin")}));
  // The versioned entry is not even announced; the unsupported one is.
  EXPECT_EQ(services.linesOf(ScriptedLine::Entry), (std::vector<std::string>{"packed.bin", "old.txt"}));
}

TEST_F(EntryTest, VersionedEntryNeedsAMaskThatNamesItExactly) {
  WriterEntry versioned = storedEntry("v.txt", "old");
  versioned.versioned = true;
  std::string archive = put("v.jox", archiveOf({versioned}, {"old"}));
  // A wildcard that fits the name does not reach a versioned entry. The full name does, whatever
  // its case.
  EXPECT_EQ(extract(archive, {"*.txt"}).extracted, 0);
  EXPECT_EQ(extract(archive, {"V.TXT"}).extracted, 1);
  EXPECT_EQ(out("v.txt"), "old");
}

TEST_F(EntryTest, NothingExtractedIsAWarning) {
  std::string archive = put("s.jox", archiveOf({storedEntry("a.txt", "a")}, {"a"}));
  ExtractRun run = extract(archive, {"nomatch*"});
  EXPECT_EQ(run.exitCode, Warned);
  EXPECT_EQ(run.extracted, 0);
  // The warning shows in the exit code alone: nothing is announced and no error is reported.
  EXPECT_TRUE(services.lines.empty());
}

TEST_F(EntryTest, SkippedEntriesOfASolidArchiveAreAnnouncedAndDecoded) {
  auto build = [](bool solid) {
    WriterOptions o;
    o.solid = solid;
    return archiveOf({storedEntry("a.txt", "aaa"), storedEntry("b.txt", "bbb"), storedEntry("c.txt", "ccc")},
                     {"aaa", "bbb", "ccc"}, o);
  };
  std::string plain = put("plain.jox", build(false));
  EXPECT_EQ(extract(plain, {"b.txt"}).extracted, 1);
  EXPECT_EQ(services.linesOf(ScriptedLine::Entry), (std::vector<std::string>{"b.txt"}));
  services.lines.clear();
  std::filesystem::remove_all(dir.native("out"));
  std::string solid = put("solid.jox", build(true));
  EXPECT_EQ(extract(solid, {"b.txt"}).exitCode, Clean);
  // Entries outside the mask are announced with "skip", those behind the wanted one included. In
  // the plain archive above they leave no line.
  EXPECT_EQ(services.linesOf(ScriptedLine::Entry),
            (std::vector<std::string>{"skip a.txt", "b.txt", "skip c.txt"}));
  EXPECT_EQ(tree(), (std::set<std::string>{"plain.jox", "solid.jox", "out", "out/b.txt"}));
}

TEST_F(EntryTest, ContinuationOfASplitEntryAloneIsAnnouncedButNotWritten) {
  WriterEntry tail = storedEntry("tail.bin", "the end");
  // Marks the entry as the rest of one that began in an earlier volume. Its beginning is not
  // there, so a file written from it would be incomplete.
  tail.extraFlags = SplitBefore;
  std::string archive = put("t.jox", archiveOf({tail, storedEntry("next.txt", "n")}, {"the end", "n"}));
  ExtractRun run = extract(archive);
  EXPECT_EQ(run.exitCode, Clean);
  EXPECT_FALSE(outExists("tail.bin"));
  EXPECT_EQ(out("next.txt"), "n");
  EXPECT_EQ(services.linesOf(ScriptedLine::Entry), (std::vector<std::string>{"tail.bin", "next.txt"}));
}

TEST_F(EntryTest, StopBlocksAndAvServiceEndTheArchiveAtTheNextFile) {
  Bytes stopByService = buildArchive({}, [](ArchiveWriter& w) {
    w.addEntry(storedEntry("first.txt", "1"), reinterpret_cast<const uint8_t*>("1"), 1);
    WriterEntry s;
    s.name = "AV";
    w.addService(s, nullptr, 0);
    w.addEntry(storedEntry("second.txt", "2"), reinterpret_cast<const uint8_t*>("2"), 1);
  });
  Bytes stopByBlock = buildArchive({}, [](ArchiveWriter& w) {
    w.addEntry(storedEntry("first.txt", "1"), reinterpret_cast<const uint8_t*>("1"), 1);
    w.addRawBlock(0x76, 0, {});
    w.addEntry(storedEntry("second.txt", "2"), reinterpret_cast<const uint8_t*>("2"), 1);
  });
  // Both archives have one file before the stop and one behind it, so a count of 1 shows that the
  // first was kept and the second not reached.
  for (const Bytes& bytes : {stopByService, stopByBlock}) {
    std::filesystem::remove_all(dir.native("out"));
    std::string archive = put("stop.jox", bytes);
    ExtractRun run = extract(archive);
    EXPECT_EQ(run.exitCode, Clean);
    EXPECT_EQ(run.extracted, 1);
    EXPECT_FALSE(outExists("second.txt"));
  }
}

TEST_F(EntryTest, TestingChecksEveryCrcAndWritesNothing) {
  WriterEntry bad = storedEntry("bad.txt", "payload");
  bad.fileCrc ^= 1;
  std::string archive = put("a.jox", archiveOf({storedEntry("good.txt", "fine"), folderEntry("dir"), bad},
                                               {"fine", "", "payload"}));
  ExtractRequest r;
  r.archives = {archive};
  r.dest = dir.path("out");
  r.command = 'T';
  ExtractRun run = runExtraction(r);
  EXPECT_EQ(run.exitCode, DataDamaged);
  // The count covers every entry gone through, the folder and the damaged file included; the
  // failure shows in the exit code.
  EXPECT_EQ(run.extracted, 3);
  // Not even the destination folder is created.
  EXPECT_EQ(tree(), (std::set<std::string>{"a.jox"}));
  EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgCrcFailed, "bad.txt")}));
}

TEST_F(EntryTest, StoredEntryWritesOnlyItsUnpackedSize) {
  WriterEntry e = storedEntry("short.txt", "abc");
  // The header declares 3 bytes and the CRC of "abc", while 6 bytes are packed. The surplus is
  // dropped before the CRC is compared, so the entry passes.
  std::string packed = "abcdef";
  std::string archive = put("s.jox", archiveOf({e}, {packed}));
  EXPECT_EQ(extract(archive).exitCode, Clean);
  EXPECT_EQ(out("short.txt"), "abc");
}

TEST_F(EntryTest, FoldersGetAttributesAndAFileInTheWayGoesOnlyWithAYes) {
  std::string archive = put("f.jox", archiveOf({folderEntry("d")}, {""}));
  dir.write("out/d", "a file where the folder goes");
  services.overwriteAnswers.push_back({'N', ""});
  ExtractRun refused = extract(archive);
  EXPECT_EQ(refused.exitCode, CreateFailed);
  // Refusing to replace the file makes the folder impossible, which is an error here and not a
  // skipped entry.
  EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgCannotCreateFolder, dir.path("out\\d"))}));
  EXPECT_EQ(out("d"), "a file where the folder goes");

  services.lines.clear();
  services.overwriteAnswers.push_back({'Y', ""});
  ExtractRun replaced = extract(archive);
  EXPECT_EQ(replaced.exitCode, Clean);
  EXPECT_TRUE(isDirectoryAttr(getAttributes(dir.path("out\\d").c_str())));

  // An existing folder is no error: its attributes and times are set.
  EXPECT_EQ(extract(archive).exitCode, Clean);
  // One question for the refused run and one for the replaced run. The third run found a folder
  // there and asked nothing.
  EXPECT_EQ(services.overwriteQuestions.size(), 2u);
}


TEST_F(EntryTest, StreamsAreSkippedWhereTheFileSystemHasNone) {
  // Neither Linux nor Wine keeps named streams: an "STM" header must not
  // turn into a file whose name holds the colon.
  std::string streamName;
  // Service data holds the stream name as UTF-16 with the low byte first, so each ASCII character
  // is followed by a zero byte: 6 characters give 12 bytes.
  for (char c : std::string(":extra")) {
    streamName += c;
    streamName += '\0';
  }
  Bytes bytes = buildArchive({}, [&](ArchiveWriter& w) {
    w.addEntry(storedEntry("host.txt", "host"), reinterpret_cast<const uint8_t*>("host"), 4);
    WriterEntry stm = storedEntry("STM", "stream data");
    stm.serviceData.assign(streamName.begin(), streamName.end());
    w.addService(stm, reinterpret_cast<const uint8_t*>("stream data"), 11);
    // A file behind the stream shows that extraction goes on after passing over it.
    w.addEntry(storedEntry("after.txt", "after"), reinterpret_cast<const uint8_t*>("after"), 5);
  });
  std::string archive = put("s.jox", bytes);
  ExtractRun run = extract(archive);
  EXPECT_EQ(run.exitCode, Clean);
  EXPECT_EQ(tree(), (std::set<std::string>{"s.jox", "out", "out/host.txt", "out/after.txt"}));
  EXPECT_EQ(out("host.txt"), "host");
}

}  // namespace
