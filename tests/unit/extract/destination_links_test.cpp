// Outputs never go through what already stands in the destination: links
// to outside files and folders, hard links, the archive's own files; and a
// file an entry was to replace survives when that entry turns out damaged.
#include <gtest/gtest.h>

#include <filesystem>

#include "extract_harness.h"
#include "platform/dir.h"
#include "platform/errors.h"
#include "platform/strings.h"

namespace fs = std::filesystem;

namespace {

Bytes archiveOf(const std::vector<WriterEntry>& entries, const std::vector<std::string>& contents,
                const WriterOptions& options = {}) {
  return buildArchive(options, [&](ArchiveWriter& w) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string& c = contents[i];
      w.addEntry(entries[i], reinterpret_cast<const uint8_t*>(c.data()), c.size());
    }
  });
}

// Names in out/ that are none of the given ones (a temporary file left
// behind shows up here).
std::vector<std::string> strays(const TempDir& dir, const std::set<std::string>& expected) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir.native("out"), ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().lexically_relative(dir.native("out")).generic_string();
    if (!expected.count(name)) found.push_back(name);
  }
  return found;
}

class DestinationLinksTest : public ExtractTest {
 protected:
  // A symbolic link at out/<relative> to target (relative to the link);
  // false where the system (or Wine) makes none.
  bool link(const std::string& relative, const std::string& target, bool folder) {
    dir.makeDirs("out");
    std::error_code ec;
    if (folder)
      fs::create_directory_symlink(target, dir.native("out/" + relative), ec);
    else
      fs::create_symlink(target, dir.native("out/" + relative), ec);
    return !ec && fs::is_symlink(fs::symlink_status(dir.native("out/" + relative)));
  }
  fs::file_time_type timeOf(const std::string& relative) { return fs::last_write_time(dir.native(relative)); }
  fs::perms permsOf(const std::string& relative) { return fs::status(dir.native(relative)).permissions(); }
};

TEST_F(DestinationLinksTest, LinksToOutsideAreReplacedOrRefusedNeverFollowed) {
  dir.write("outside/target.txt", "outside file");
  dir.makeDirs("outside/folder");
  const fs::file_time_type folderTime = timeOf("outside/folder");
  const fs::perms folderPerms = permsOf("outside/folder");
  const fs::perms targetPerms = permsOf("outside/target.txt");
  if (!link("file.txt", "../outside/target.txt", false) || !link("sub", "../outside/folder", true) ||
      !link("linked", "../outside/folder", true))
    GTEST_SKIP() << "no symbolic links here";

  WriterEntry readOnly = storedEntry("file.txt", "from the archive");
  readOnly.attributes = AttrReadOnly | AttrArchive;
  WriterEntry folder = folderEntry("linked");
  folder.attributes = AttrHidden | AttrDirectory;
  folder.dosTime = 0x00210000;  // 1980-01-01
  std::string archive = put("in/a.jox", archiveOf({readOnly, storedEntry("sub\\inner.txt", "inner"), folder,
                                                   storedEntry("linked\\in.txt", "in")},
                                                  {"from the archive", "inner", "", "in"}));
  services.overwriteAnswers.push_back({'A', ""});
  ExtractRun run = extract(archive);

  // The entry below a linked folder is refused (reported), not written there.
  EXPECT_EQ(run.exitCode, CreateFailed);
  EXPECT_FALSE(dir.exists("outside/folder/inner.txt"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.native("out/sub"))));
  // The link to a file is replaced by the file; its target keeps its bytes and mode.
  EXPECT_EQ(dir.read("outside/target.txt"), "outside file");
  EXPECT_EQ(permsOf("outside/target.txt"), targetPerms);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.native("out/file.txt"))));
  EXPECT_EQ(out("file.txt"), "from the archive");
  // The link at a folder entry's name gives way to a real folder; the
  // outside folder keeps its attributes and times and gets nothing.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.native("out/linked"))));
  EXPECT_TRUE(fs::is_directory(dir.native("out/linked")));
  EXPECT_EQ(out("linked/in.txt"), "in");
  EXPECT_EQ(permsOf("outside/folder"), folderPerms);
  EXPECT_EQ(timeOf("outside/folder"), folderTime);
  EXPECT_TRUE(fs::is_empty(dir.native("outside/folder")));
  EXPECT_EQ(strays(dir, {"file.txt", "sub", "linked", "linked/in.txt"}), std::vector<std::string>{});
}

TEST_F(DestinationLinksTest, LinkedFolderKeptByTheAnswerIsLeftAlone) {
  dir.makeDirs("outside/folder");
  const fs::file_time_type folderTime = timeOf("outside/folder");
  const fs::perms folderPerms = permsOf("outside/folder");
  if (!link("linked", "../outside/folder", true)) GTEST_SKIP() << "no symbolic links here";
  WriterEntry folder = folderEntry("linked");
  folder.attributes = AttrReadOnly | AttrDirectory;
  folder.dosTime = 0x00210000;
  std::string archive = put("in/a.jox", archiveOf({folder}, {""}));
  ExtractRun run = extract(archive);  // the replace question is answered "N"
  EXPECT_EQ(run.exitCode, CreateFailed);
  EXPECT_EQ(services.overwriteQuestions.size(), 1u);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.native("out/linked"))));
  EXPECT_EQ(permsOf("outside/folder"), folderPerms);
  EXPECT_EQ(timeOf("outside/folder"), folderTime);
}

TEST_F(DestinationLinksTest, HardLinkIsReplacedNotRewritten) {
  dir.write("outside/shared.txt", "shared bytes");
  dir.makeDirs("out");
  std::error_code ec;
  fs::create_hard_link(dir.native("outside/shared.txt"), dir.native("out/hard.txt"), ec);
  if (ec) GTEST_SKIP() << "no hard links here";
  std::string archive = put("in/a.jox", buildStoredArchive({{"hard.txt", "new content"}}));
  services.overwriteAnswers.push_back({'Y', ""});
  ExtractRun run = extract(archive);
  EXPECT_EQ(run.exitCode, Clean);
  EXPECT_EQ(out("hard.txt"), "new content");
  EXPECT_EQ(dir.read("outside/shared.txt"), "shared bytes");
  EXPECT_EQ(fs::hard_link_count(dir.native("outside/shared.txt")), 1u);
}

TEST_F(DestinationLinksTest, DamagedEntryLeavesTheFileItWasToReplace) {
  const std::string content(4000, 'n');
  Bytes bytes = buildStoredArchive({{"good.txt", content}, {"next.txt", "next"}});
  std::string text(bytes.begin(), bytes.end());
  size_t at = text.find(content);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 1000] ^= 0x55;
  std::string archive = put("in/a.jox", bytes);
  dir.write("out/good.txt", "the good old file");
  dir.write("out/next.txt", "old next");
  services.overwriteAnswers.push_back({'A', ""});
  ExtractRun run = extract(archive);
  EXPECT_EQ(run.exitCode, DataDamaged);
  EXPECT_EQ(out("good.txt"), "the good old file");
  EXPECT_EQ(out("next.txt"), "next");
  EXPECT_EQ(strays(dir, {"good.txt", "next.txt"}), std::vector<std::string>{});
}

TEST_F(DestinationLinksTest, EntryNamingTheArchiveOrOneOfItsVolumesIsRefused) {
  struct Case {
    const char* what;
    bool volumes;     // a set of volumes, else one file
    bool entryFirst;  // the entry comes before the filler (so in the first volume)
    bool namesLast;   // it names the last volume, else the first
  };
  const Case cases[] = {
      {"the archive itself", false, true, false},
      {"a volume not opened yet", true, true, true},
      {"the first volume, met in a later one", true, false, false},
  };
  const std::string filler(2500, 'f');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.native("out"));
    errorReporter().reset();
    // Built once to learn the number of volumes (the name's length does not
    // change it), then with the name of the volume the entry is to hit.
    auto build = [&](const std::string& entryName) {
      WriterOptions o;
      if (c.volumes) o.volumeSize = 1200;
      return buildVolumes(o, [&](ArchiveWriter& w) {
        auto add = [&](const std::string& name, const std::string& content) {
          w.addEntry(storedEntry(name, content), reinterpret_cast<const uint8_t*>(content.data()), content.size());
        };
        if (c.entryFirst) add(entryName, "overwritten");
        add("filler.bin", filler);
        if (!c.entryFirst) add(entryName, "overwritten");
      });
    };
    size_t count = build("v.part1.jox").size();
    ASSERT_EQ(count > 1, c.volumes);
    std::vector<std::string> names = c.volumes ? volumeNames("v.part1.jox", int(count), false)
                                               : std::vector<std::string>{"v.jox"};
    std::vector<Bytes> volumes = build(c.namesLast ? names.back() : names.front());
    ASSERT_EQ(volumes.size(), count);
    std::vector<std::string> engineNames;
    for (size_t i = 0; i < count; ++i) engineNames.push_back(put("out/" + names[i], volumes[i]));
    services.overwriteAnswers.clear();
    services.overwriteAnswers.push_back({'A', ""});
    ExtractRun run = extract(engineNames[0]);
    EXPECT_EQ(run.exitCode, CreateFailed);
    EXPECT_EQ(out("filler.bin"), filler);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(readBytes(dir.native("out/" + names[i]).string()), volumes[i]) << names[i];
  }
}

// The entries of one folder are checked for links on their way once; a
// folder beside it (one whose name begins like it too), or below it, is
// checked for itself, and the folder entries behind their files still get
// their attributes and times.
TEST_F(DestinationLinksTest, FoldersWrittenIntoAreCheckedOnceAndTheirNeighboursStill) {
  dir.makeDirs("outside/folder");
  dir.makeDirs("out/a");
  if (!link("a\\linked", "../../outside/folder", true) || !link("a\\l", "../../outside/folder", true))
    GTEST_SKIP() << "no symbolic links here";
  WriterEntry inner = folderEntry("a\\c");
  inner.attributes = AttrReadOnly | AttrDirectory;
  inner.dosTime = 0x00210000;  // 1980-01-01
  WriterEntry outer = folderEntry("a");
  outer.dosTime = 0x00210000;
  const std::vector<std::string> names = {"a\\c\\x.txt", "a\\c\\y.txt", "a\\linked\\z.txt",
                                          "a\\c\\deep\\w.txt", "a\\l2\\t.txt",      "a\\l\\s.txt",
                                          "a\\c\\u.txt"};
  std::vector<WriterEntry> entries;
  for (const std::string& n : names) entries.push_back(storedEntry(n, n));
  entries.push_back(inner);
  entries.push_back(outer);
  std::vector<std::string> contents = names;
  contents.push_back("");
  contents.push_back("");
  std::string archive = put("in/a.jox", archiveOf(entries, contents));
  ExtractRun run = extract(archive);

  EXPECT_EQ(run.exitCode, CreateFailed);
  EXPECT_TRUE(fs::is_empty(dir.native("outside/folder")));
  for (const char* kept : {"a/c/x.txt", "a/c/y.txt", "a/c/deep/w.txt", "a/l2/t.txt", "a/c/u.txt"})
    EXPECT_TRUE(dir.exists(std::string("out/") + kept)) << kept;
  EXPECT_EQ(out("a/c/deep/w.txt"), "a\\c\\deep\\w.txt");
  EXPECT_EQ(strays(dir, {"a", "a/c", "a/c/x.txt", "a/c/y.txt", "a/c/deep", "a/c/deep/w.txt", "a/c/u.txt",
                         "a/l2", "a/l2/t.txt", "a/linked", "a/l"}),
            std::vector<std::string>{});
  FoundEntry found;
  TimeStamp expected;
  expected.fromDos(0x00210000);
  for (const char* folder : {"out\\a\\c", "out\\a"}) {
    ASSERT_TRUE(statFile(dir.path(folder).c_str(), found)) << folder;
    EXPECT_EQ(found.modified.toFileTime(), expected.toFileTime()) << folder;
  }
  ASSERT_TRUE(statFile(dir.path("out\\a\\c").c_str(), found));
  EXPECT_NE(found.attributes & AttrReadOnly, 0u);
}

}  // namespace
