// createOutput and the replace question: every answer, the folder case and
// missing parents; the short-alias fix where the file system has none.
#include <gtest/gtest.h>

#include "extract/options.h"
#include "extract/output_file.h"
#include "extract_harness.h"
#include "support/exit_trap.h"
#include "platform/dir.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace {

// Runs createOutput in a scratch folder, with the answers to the replace question scripted in
// services. A typical case writes a file in the way, queues an answer and calls create, then
// checks the return value, the recorded questions and the name buffer, which a rename answer
// rewrites. A created file grows under a temporary name, so its content is looked up under the
// final name after replaceInto.
class OutputFileTest : public ExtractTest {
 protected:
  // The size is 2^32 + 5, so a question that carries just the low 32 bits shows 5. The name is
  // copied into a member buffer because createOutput may rewrite it and the tests pass the result
  // on to replaceInto.
  bool create(const std::string& relative, FileHandle* file, bool* skipped = nullptr) {
    copyTerminated(name, dir.path(relative).c_str(), int(sizeof name));
    wide[0] = 0;
    return createOutput(options, file, name, wide, 0x399F0000u, 0x100000005ll, 0, skipped);
  }
  ExtractOptions options;
  char name[1024];
  char16_t wide[1024];
};

TEST_F(OutputFileTest, AbsentDestinationIsCreatedWithoutAQuestion) {
  FileHandle f;
  EXPECT_TRUE(create("new.txt", &f));
  EXPECT_TRUE(f.isOpen());
  EXPECT_TRUE(services.overwriteQuestions.empty());
}

TEST_F(OutputFileTest, MissingParentFoldersAreMade) {
  FileHandle f;
  EXPECT_TRUE(create("a/b/c.txt", &f));
  f.write("x", 1);
  EXPECT_TRUE(f.replaceInto(name, nullptr));
  EXPECT_EQ(dir.read("a/b/c.txt"), "x");
}

TEST_F(OutputFileTest, OutputGrowsBesideItsNameAndReplacesTheOldFileOnlyWhenPutThere) {
  dir.write("sub/f.txt", "old");
  services.overwriteAnswers = {{'Y', ""}};
  FileHandle f;
  ASSERT_TRUE(create("sub/f.txt", &f));
  EXPECT_NE(std::string(f.temporaryName), dir.path("sub/f.txt"));
  // pointToName points into its argument, so this range is the folder part of the temporary name.
  // It has to be the folder of the final file.
  EXPECT_EQ(std::string(f.temporaryName, pointToName(f.temporaryName)), dir.path("sub") + "\\");
  f.write("new", 3);
  EXPECT_EQ(dir.read("sub/f.txt"), "old");
  ASSERT_TRUE(f.replaceInto(name, nullptr));
  EXPECT_EQ(dir.read("sub/f.txt"), "new");
  // The whole tree is compared, so a temporary file left behind after the replacement would show
  // up.
  EXPECT_EQ(tree(), (std::set<std::string>{"sub", "sub/f.txt"}));
}

TEST_F(OutputFileTest, ReplaceAnswersAreActedOn) {
  struct Case {
    const char* what;
    OverwriteAnswer answer;
    bool created;
    bool skipped;
    const char* createdAs;  // relative; null: not created
  };
  const Case cases[] = {
      {"yes replaces a read-only file", {'Y', ""}, true, false, "sub/f.txt"},
      {"no leaves it", {'N', ""}, false, true, nullptr},
      {"rename to a bare name stays in the folder", {'R', "renamed.txt"}, true, false, "sub/renamed.txt"},
      {"an unknown letter asks again", {'A', ""}, true, false, "sub/f.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("sub/f.txt", "old");
    setAttributesByName(dir.path("sub/f.txt").c_str(), nullptr, AttrReadOnly);
    services.overwriteQuestions.clear();
    services.overwriteAnswers = {c.answer};
    // The unknown letter leads to a second question, which needs an answer of its own behind the
    // first.
    if (c.answer.letter == 'A') services.overwriteAnswers.push_back({'Y', ""});
    FileHandle f;
    bool skipped = false;
    // The scripted question clears attributes after a yes, as the real ones do.
    if (c.answer.letter == 'Y' || c.answer.letter == 'A') clearAttributes(dir.path("sub/f.txt").c_str(), nullptr);
    EXPECT_EQ(create("sub/f.txt", &f, &skipped), c.created);
    EXPECT_EQ(skipped, c.skipped);
    ASSERT_FALSE(services.overwriteQuestions.empty());
    EXPECT_EQ(services.overwriteQuestions[0].name, dir.path("sub/f.txt"));
    EXPECT_EQ(services.overwriteQuestions[0].dosTime, 0x399F0000u);
    EXPECT_EQ(services.overwriteQuestions[0].size, 5);  // the low 32 bits
    if (c.createdAs) {
      // After a rename the caller learns the new place through this buffer: "renamed.txt" has
      // become "sub/renamed.txt".
      EXPECT_EQ(std::string(name), dir.path(c.createdAs));
    }
    if (f.isOpen()) {
      EXPECT_TRUE(f.replaceInto(name, nullptr));
    }
    // The no and rename rounds leave the old file in place and still read-only. The attribute has
    // to go before the next round writes the file again.
    clearAttributes(dir.path("sub/f.txt").c_str(), nullptr);
  }
}

TEST_F(OutputFileTest, RenameToAPathCreatesItThere) {
  dir.write("f.txt", "old");
  services.overwriteAnswers = {{'R', dir.path("other/place/new.txt")}};
  wide[0] = u'x';
  FileHandle f;
  EXPECT_TRUE(create("f.txt", &f));
  EXPECT_TRUE(f.replaceInto(name, nullptr));
  EXPECT_TRUE(dir.exists("other/place/new.txt"));
  EXPECT_EQ(dir.read("f.txt"), "old");
  EXPECT_EQ(wide[0], 0);
}

TEST_F(OutputFileTest, CancelEndsTheProgramWithCancelled) {
  dir.write("f.txt", "old");
  services.overwriteAnswers = {{'C', ""}};
  FileHandle f;
  // Cancel does not come back as a false result: the program exits inside the call, and the macro
  // yields the exit code.
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(create("f.txt", &f)), Cancelled);
  EXPECT_EQ(dir.read("f.txt"), "old");
}

TEST_F(OutputFileTest, WithoutAFileObjectAYesDeletesTheFileInTheWay) {
  dir.write("d", "file where a folder goes");
  services.overwriteAnswers = {{'Y', ""}};
  // With a null file there is nothing to open, so success here means that the name has been made
  // free.
  EXPECT_TRUE(create("d", nullptr));
  EXPECT_FALSE(dir.exists("d"));
}

TEST_F(OutputFileTest, NoShortAliasesToFreeHere) {
  // Where 8.3 aliases exist (Windows) the fix needs an alias that differs
  // from the long name; a plain short name like this one has none.
  dir.write("plain.txt", "p");
  EXPECT_FALSE(freeShortName(dir.path("plain.txt").c_str(), nullptr));
  EXPECT_FALSE(freeShortName(dir.path("absent.txt").c_str(), nullptr));
  EXPECT_EQ(dir.read("plain.txt"), "p");
}

}  // namespace
