/*
 * Drives FileHandle against real files in a temporary folder: opening, reading, writing, seeking,
 * closing, deleting, temporary outputs and read-ahead. Failures that a disk will not produce on
 * demand come from a fault hook, which takes them from gScript and logs the calls it sees there.
 * Tests install the hook after opening their file, so the log starts with the calls under test.
 * What the user would see is read from the fixture's ui, and a fatal exit is caught by
 * QUILLO_EXIT_CODE_OF. Many results hang on two flags: createdHere with allowDelete decides
 * whether an unfinished file is removed, and reportErrors whether a failure is returned or ends
 * the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "platform_fixture.h"
#include "support/temp_dir.h"

namespace {

// The fault hook is a plain function: its script lives here.
struct FaultScript {
  std::vector<std::pair<FileOp, int32_t>> calls;
  // Faults to inject, in order; when empty the real call runs.
  std::vector<FileFault> faults;
  // Inject only for calls with a count above this.
  int32_t onlyAbove = -1;
};
// Global because the hook gets no context of its own; the FileTest constructor empties it so that
// no script leaks into the next test.
FaultScript gScript;

bool scriptedFault(FileOp op, const FileHandle&, int32_t count, FileFault* fault) {
  // Logged before the decision, so calls that go on to the real system are counted too.
  gScript.calls.emplace_back(op, count);
  if (gScript.faults.empty() || count <= gScript.onlyAbove) return false;
  *fault = gScript.faults.front();
  // Each fault serves one call. With {failing(0), failing(0)} the first two calls fail and the
  // third is real.
  gScript.faults.erase(gScript.faults.begin());
  return true;
}

class FileTest : public PlatformTest {
 protected:
  FileTest() { gScript = FaultScript{}; }
  // Call this after create or open when the test counts calls or wants its fault to hit a certain
  // one.
  void useFaults() { setFileFaultHookForTests(&scriptedFault); }
  // Builds a call that fails after done bytes; failing(3) on a write of ten stands for a disk that
  // filled up after three.
  FileFault failing(int32_t done, uint32_t error = ErrorDiskFull) {
    FileFault f;
    f.ok = false;
    f.done = done;
    f.passThrough = done;
    f.error = error;
    return f;
  }
  std::string p(const char* name) { return dir.path(name); }
  TempDir dir;
};

// These defaults matter to callers: a new object may delete what it creates and reports its errors
// unless told otherwise.
TEST_F(FileTest, FreshObject) {
  FileHandle f;
  EXPECT_EQ(f.handle, kInvalidHandle);
  EXPECT_FALSE(f.createdHere);
  EXPECT_TRUE(f.allowDelete);
  EXPECT_TRUE(f.reportErrors);
  EXPECT_FALSE(f.shareWrite);
  EXPECT_STREQ(f.fileName, "");
  EXPECT_EQ(f.wideName[0], 0);
  EXPECT_EQ(f.closeCount, 0);
}

TEST_F(FileTest, CreateWriteReadBack) {
  FileHandle f;
  ASSERT_TRUE(f.create(p("a.bin").c_str()));
  EXPECT_TRUE(f.createdHere);
  EXPECT_TRUE(isRegistered(&f));
  f.write("hello world", 11);
  EXPECT_EQ(f.tell(), 11);
  ASSERT_TRUE(f.seek(0, SeekSet));
  char buffer[32] = {};
  // A read at the end of the file is short, not an error: 11 of the 32 bytes asked for, then 0.
  EXPECT_EQ(f.read(buffer, 32), 11);
  EXPECT_STREQ(buffer, "hello world");
  EXPECT_EQ(f.read(buffer, 32), 0);
  // At the end readByte gives 0, the same as for a real zero byte, so a caller must know the
  // length or use read to tell them apart.
  EXPECT_EQ(f.readByte(), 0);
  // An explicit close marks the output as finished. Without it the destructor would delete the
  // file, since it was created here.
  EXPECT_TRUE(f.close());
  EXPECT_FALSE(isRegistered(&f));
  EXPECT_EQ(dir.read("a.bin"), "hello world");

  FileHandle g;
  ASSERT_TRUE(g.open(p("a.bin").c_str()));
  EXPECT_FALSE(g.createdHere);
  EXPECT_EQ(g.readByte(), 'h');
  EXPECT_EQ(g.length(), 11);
  EXPECT_EQ(g.tell(), 1);  // length leaves the position
}

TEST_F(FileTest, FailedOpenChangesNothingAndReportsOnlyWhenAsked) {
  FileHandle f;
  dir.write("x.bin", "x");
  ASSERT_TRUE(f.open(p("x.bin").c_str()));
  std::string before = f.fileName;
  // The object still holds x.bin. A failed open must leave the handle and the name as they were,
  // so the old file stays usable.
  EXPECT_FALSE(f.open(p("missing.bin").c_str()));
  EXPECT_TRUE(f.isOpen());
  EXPECT_EQ(std::string(f.fileName), before);
  EXPECT_TRUE(ui.lines.empty());

  FileHandle g;
  EXPECT_FALSE(g.openReported(p("missing.bin").c_str()));
  EXPECT_EQ(ui.errors(), std::vector<std::string>{ansi("无法打开 ") + p("missing.bin")});
  // openReported shows the message but records no code, unlike createReported in the next test.
  EXPECT_EQ(errorReporter().errorCount, 0);
}

TEST_F(FileTest, FailedCreateRecordsCreateFailed) {
  FileHandle f;
  std::string name = p("no\\such\\folder\\f.bin");
  EXPECT_FALSE(f.createReported(name.c_str()));
  EXPECT_EQ(errorReporter().exitCode, CreateFailed);
  EXPECT_EQ(ui.errors(), std::vector<std::string>{ansi("无法创建 ") + name});
  // Set although nothing was made, so createdHere alone does not prove that a file exists.
  EXPECT_TRUE(f.createdHere);
  EXPECT_STREQ(f.fileName, name.c_str());  // stored even on failure
  EXPECT_FALSE(isRegistered(&f));
}

TEST_F(FileTest, FoldersAreNotFiles) {
  dir.makeDirs("sub");
  FileHandle f;
  EXPECT_FALSE(f.open(p("sub").c_str()));
}

TEST_F(FileTest, WideNameWinsOnlyOnAnNtSystem) {
  std::u16string right = wide(p("right.txt").c_str());
  {
    FileHandle f;
    // The handle is still open when the block ends, so without this the destructor would remove
    // the file before the checks below.
    f.allowDelete = false;
    ASSERT_TRUE(f.create(p("ansi.txt").c_str(), right.c_str()));
  }
  EXPECT_TRUE(dir.exists("right.txt"));
  EXPECT_FALSE(dir.exists("ansi.txt"));
  // Makes the system look older than NT. The same two names now lead to ansi.txt, because the wide
  // one is passed over.
  ui.ntMajor = 0;
  {
    FileHandle f;
    f.allowDelete = false;
    ASSERT_TRUE(f.create(p("ansi.txt").c_str(), right.c_str()));
  }
  EXPECT_TRUE(dir.exists("ansi.txt"));
}

TEST_F(FileTest, ChineseNamesInBothForms) {
  std::string ansiName = dir.path(ansi("中文.txt"));
  {
    FileHandle f;
    f.allowDelete = false;
    ASSERT_TRUE(f.create(ansiName.c_str()));
    f.write("1", 1);
    f.close();
  }
  EXPECT_EQ(dir.read("中文.txt"), "1");
  std::u16string w = wide(dir.path("文件.txt").c_str());
  FileHandle g;
  g.allowDelete = false;
  // With no ANSI name given, the object makes one from the wide name, so that fileName can still
  // be used in messages.
  ASSERT_TRUE(g.create(nullptr, w.c_str()));
  EXPECT_STREQ(g.fileName, dir.path(ansi("文件.txt")).c_str());  // the ANSI name made from the wide one
  g.close();
  EXPECT_TRUE(dir.exists("文件.txt"));
}

TEST_F(FileTest, OverlongNamesFailCleanly) {
  std::string name = p(std::string(3000, 'n').c_str());
  FileHandle f;
  EXPECT_FALSE(f.create(name.c_str()));
  // The stored copy is cut to fit and keeps its terminator, but the call must fail: going on with
  // the cut name would create a different file from the one asked for.
  EXPECT_EQ(textLength(f.fileName), kFileNameCapacity - 1);
  std::u16string w(3000, u'w');
  EXPECT_FALSE(f.open(nullptr, w.c_str()));
  EXPECT_FALSE(f.create(nullptr, w.c_str()));
  EXPECT_EQ(textLength(f.wideName), kFileNameCapacity - 1);
}

TEST_F(FileTest, SeekRules) {
  FileHandle closed;
  EXPECT_TRUE(closed.seek(123, SeekSet));  // nothing open: success, nothing done

  FileHandle f;
  ASSERT_TRUE(f.create(p("s.bin").c_str()));
  std::string hundred(100, 'x');
  f.write(hundred.data(), 100);
  // Offsets are signed and count from the given origin: 100 - 10 = 90 from the end, then 50 - 10 =
  // 40 and 40 + 5 = 45 from the current position.
  ASSERT_TRUE(f.seek(-10, SeekEnd));
  EXPECT_EQ(f.tell(), 90);
  ASSERT_TRUE(f.seek(50, SeekSet));
  ASSERT_TRUE(f.seek(-10, SeekCurrent));
  EXPECT_EQ(f.tell(), 40);
  ASSERT_TRUE(f.seek(5, SeekCurrent));
  EXPECT_EQ(f.tell(), 45);
  ASSERT_TRUE(f.seek(200, SeekSet));  // beyond the end is allowed
  // Moving past the end does not make the file longer by itself.
  EXPECT_EQ(f.length(), 100);

  f.reportErrors = false;
  // The position is 200 here, so this aims at -800. With reporting off, a target before the start
  // just returns false.
  EXPECT_FALSE(f.seek(-1000, SeekCurrent));
  EXPECT_FALSE(f.seek(-1, SeekSet));
  f.reportErrors = true;
  // The same kind of mistake with reporting on ends the run with Failed.
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(f.seek(-5, SeekSet)), Failed);
  EXPECT_TRUE(ui.lines.empty());  // the seek report shows nothing
  EXPECT_FALSE(dir.exists("s.bin"));  // deleted by the fatal exit
}

TEST_F(FileTest, WriteOfZeroBytesMakesNoCall) {
  FileHandle f;
  ASSERT_TRUE(f.create(p("z.bin").c_str()));
  useFaults();
  f.write("abc", 0);
  // The hook logs what it is asked about, so an empty log shows that the write returned before
  // reaching the system.
  EXPECT_TRUE(gScript.calls.empty());
}

TEST_F(FileTest, PartialWriteRetriedRewritesTheWholeBuffer) {
  FileHandle f;
  ASSERT_TRUE(f.create(p("w.bin").c_str()));
  f.write("AB", 2);
  useFaults();
  // The first try stops after 3 of 10 bytes. The retry has to go back to offset 2 and send all
  // ten, giving 2 + 10 = 12. Carrying on behind the partial bytes would leave AB0120123456789.
  gScript.faults = {failing(3)};
  ui.retryAnswers = {true};
  f.write("0123456789", 10);
  EXPECT_EQ(f.tell(), 12);
  f.close();
  EXPECT_EQ(dir.read("w.bin"), "AB0123456789");
  ASSERT_EQ(ui.retryQuestions.size(), 1u);
  EXPECT_EQ(ui.retryQuestions[0], ansi("文件 ") + p("w.bin") + ansi(" 写入错误。磁盘可能已满"));
  // One failed call and one real one: the retry asks for the whole buffer in a single call.
  EXPECT_EQ(gScript.calls.size(), 2u);
}

TEST_F(FileTest, WriteCancelledEndsWithWriteFailedAndDeletesTheOutput) {
  FileHandle f;
  ASSERT_TRUE(f.create(p("w.bin").c_str()));
  useFaults();
  gScript.faults = {failing(0), failing(0)};
  ui.retryAnswers = {true};  // Retry once, then Cancel (empty queue)
  // The first failure is answered with Retry, the second finds no answer left and counts as
  // Cancel. That shows the error text, records WriteFailed and deletes the unfinished output.
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(f.write("abc", 3)), WriteFailed);
  EXPECT_EQ(ui.retryQuestions.size(), 2u);
  EXPECT_EQ(ui.errors(), std::vector<std::string>{ansi("文件 ") + p("w.bin") + ansi(" 写入错误。磁盘可能已满")});
  EXPECT_EQ(errorReporter().exitCode, WriteFailed);
  EXPECT_FALSE(dir.exists("w.bin"));
}

TEST_F(FileTest, UnreportedWriteFailureIsSilent) {
  FileHandle f;
  ASSERT_TRUE(f.create(p("w.bin").c_str()));
  f.reportErrors = false;
  useFaults();
  gScript.faults = {failing(1)};
  // With reporting off, write asks nothing and comes back as if all were well, so the caller has
  // to check the result in another way.
  f.write("abc", 3);
  EXPECT_TRUE(ui.retryQuestions.empty());
  EXPECT_TRUE(ui.lines.empty());
}

TEST_F(FileTest, ReadFailures) {
  dir.write("r.bin", "data");
  FileHandle f;
  ASSERT_TRUE(f.open(p("r.bin").c_str()));
  useFaults();
  // One fault is for read, which gives -1, and one for readByte, which gives 0 just as it does at
  // the end of the file.
  gScript.faults = {failing(0), failing(0)};
  f.reportErrors = false;
  char buffer[8];
  EXPECT_EQ(f.read(buffer, 8), -1);
  EXPECT_EQ(f.readByte(), 0);
  EXPECT_TRUE(ui.lines.empty());
  f.reportErrors = true;
  gScript.faults = {failing(0)};
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(f.read(buffer, 8)), Failed);
  EXPECT_EQ(ui.errors(), std::vector<std::string>{ansi("文件 ") + p("r.bin") + ansi(" 读取错误")});
  EXPECT_TRUE(dir.exists("r.bin"));  // opened, not created: never deleted
  // Regular files get no second try with a smaller request.
  gScript.calls.clear();
  FileHandle g;
  ASSERT_TRUE(g.open(p("r.bin").c_str()));
  g.reportErrors = false;
  gScript.faults = {failing(0)};
  // Well above the 20000 bytes at which a device would get a second try, so the single call is due
  // to the kind of file and not to the size.
  std::vector<char> big(70000);
  EXPECT_EQ(g.read(big.data(), 70000), -1);
  EXPECT_EQ(gScript.calls.size(), 1u);
}

// Only a device gets the smaller second try, and only when the first request was above 20000
// bytes.
TEST_F(FileTest, DeviceReadIsRetriedOnceWith20000Bytes) {
  FileHandle f;
  ASSERT_TRUE(f.open(kWindows ? "NUL" : "\\dev\\zero"));
  EXPECT_TRUE(f.isDevice());
  useFaults();
  // Stands for a second read that succeeds with 20000 bytes, so the outcome does not depend on
  // what the device would really give.
  FileFault ok;
  ok.done = 20000;
  gScript.faults = {failing(0), ok};
  std::vector<char> buffer(65536);
  EXPECT_EQ(f.read(buffer.data(), 65536), 20000);
  ASSERT_EQ(gScript.calls.size(), 2u);
  EXPECT_EQ(gScript.calls[0].second, 65536);
  EXPECT_EQ(gScript.calls[1].second, 20000);

  gScript.calls.clear();
  gScript.faults = {failing(0)};
  f.reportErrors = false;
  EXPECT_EQ(f.read(buffer.data(), 20000), -1);  // not above 20000: no second try
  EXPECT_EQ(gScript.calls.size(), 1u);

  FileHandle regular;
  dir.write("r.bin", "r");
  ASSERT_TRUE(regular.open(p("r.bin").c_str()));
  EXPECT_FALSE(regular.isDevice());
}

TEST_F(FileTest, CloseCountAndSavedPosition) {
  FileHandle f;
  EXPECT_TRUE(f.close());
  // The count goes up even when there was nothing to close. The total at the end is this one, one
  // inside the second block and two after it.
  EXPECT_EQ(f.closeCount, 1);
  ASSERT_TRUE(f.create(p("c.bin").c_str()));
  f.write("0123456789", 10);
  {
    // Puts the position back when its block ends, so it must not outlive the file object it refers
    // to.
    SavedPosition saved(f);
    EXPECT_EQ(saved.position, 10);
    f.seek(3, SeekSet);
  }
  EXPECT_EQ(f.tell(), 10);
  {
    SavedPosition saved(f);
    f.close();
    EXPECT_EQ(f.closeCount, 2);
    // The file is open again when saved goes out of scope, so being open cannot be what decides
    // about restoring. Moving to the old 10 would put the new session in the wrong place.
    EXPECT_TRUE(f.open(p("c.bin").c_str()));
    f.seek(4, SeekSet);
  }
  EXPECT_EQ(f.tell(), 4);  // closed in between: left alone
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(f.close());
  EXPECT_EQ(f.closeCount, 4);
}

TEST_F(FileTest, DeleteRules) {
  FileHandle keep;
  keep.allowDelete = false;
  ASSERT_TRUE(keep.create(p("keep.bin").c_str()));
  // A refusal changes nothing: the file is not even closed.
  EXPECT_FALSE(keep.deleteFile());
  EXPECT_TRUE(keep.isOpen());
  keep.close();
  EXPECT_TRUE(dir.exists("keep.bin"));

  FileHandle gone;
  ASSERT_TRUE(gone.create(p("gone.bin").c_str()));
  EXPECT_TRUE(gone.deleteFile());
  EXPECT_FALSE(gone.isOpen());
  EXPECT_FALSE(dir.exists("gone.bin"));

  { FileHandle created; ASSERT_TRUE(created.create(p("half.bin").c_str())); }
  EXPECT_FALSE(dir.exists("half.bin"));  // created and never closed: removed

  dir.write("opened.bin", "x");
  { FileHandle opened; ASSERT_TRUE(opened.open(p("opened.bin").c_str(), nullptr, true)); }
  EXPECT_TRUE(dir.exists("opened.bin"));
}

TEST_F(FileTest, RegistryHoldsTwoHundredFiftySixFiles) {
  dir.write("many.bin", "m");
  // Registered objects are known by their address, so each one is allocated by itself; a growing
  // vector of plain objects would move them.
  std::vector<std::unique_ptr<FileHandle>> files;
  // One more than the registry holds, so the last open finds no free slot.
  for (int i = 0; i < kFileRegistrySize + 1; ++i) {
    files.push_back(std::make_unique<FileHandle>());
    ASSERT_TRUE(files.back()->open(p("many.bin").c_str())) << i;
  }
  EXPECT_EQ(registeredFileCount(), kFileRegistrySize);
  EXPECT_FALSE(isRegistered(files.back().get()));
  EXPECT_TRUE(FileHandle::closeAll());
  EXPECT_EQ(registeredFileCount(), 0);
  EXPECT_FALSE(files[0]->isOpen());
  EXPECT_FALSE(files[255]->isOpen());
  EXPECT_TRUE(files[256]->isOpen());  // the 257th works but was not registered
  EXPECT_EQ(files[256]->readByte(), 'm');
}

TEST_F(FileTest, ReopenWithoutCloseKeepsOneSlot) {
  dir.write("a.bin", "a");
  dir.write("b.bin", "b");
  FileHandle f;
  ASSERT_TRUE(f.open(p("a.bin").c_str()));
  ASSERT_TRUE(f.open(p("b.bin").c_str()));
  // The second open closes the first file on the way, which closeCount shows, and the object must
  // not take a slot twice.
  EXPECT_EQ(registeredFileCount(), 1);
  EXPECT_EQ(f.readByte(), 'b');
  EXPECT_EQ(f.closeCount, 1);
}

TEST_F(FileTest, CloseFailures) {
  FileHandle f;
  ASSERT_TRUE(f.create(p("c.bin").c_str()));
  sys::closeFile(f.handle);  // the handle goes behind the object's back
  f.reportErrors = false;
  // The system refuses to close a handle that is already gone. The object still forgets the handle
  // and gives up its slot, so a later close or exit does not try the same number again.
  EXPECT_FALSE(f.close());
  EXPECT_FALSE(isRegistered(&f));
  EXPECT_EQ(f.handle, kInvalidHandle);

  FileHandle g;
  g.allowDelete = false;
  ASSERT_TRUE(g.create(p("d.bin").c_str()));
  sys::closeFile(g.handle);
  // With reporting on, the same failure shows its message and ends the run with Failed.
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(g.close()), Failed);
  EXPECT_EQ(ui.errors(), std::vector<std::string>{ansi("文件关闭错误")});
}

TEST_F(FileTest, CloseAllReportsNothingAndKeepsFailedSlots) {
  FileHandle half;
  ASSERT_TRUE(half.create(p("h.bin").c_str()));
  FileHandle broken;
  broken.allowDelete = false;
  ASSERT_TRUE(broken.create(p("b.bin").c_str()));
  // Closed behind the object's back; nothing is opened before closeAll, so
  // the number is not reused.
  sys::closeFile(broken.handle);
  // One failed close makes the whole result false, but the other files are still dealt with: h.bin
  // is closed and removed as an unfinished output.
  EXPECT_FALSE(FileHandle::closeAll());
  EXPECT_TRUE(ui.lines.empty());
  // closeAll turns reporting off on the object itself, and it stays off. Otherwise a failed close
  // would start another fatal exit while files are being closed for one.
  EXPECT_FALSE(broken.reportErrors);
  EXPECT_TRUE(isRegistered(&broken));  // the failed close leaves its slot to closeAll
  EXPECT_FALSE(dir.exists("h.bin"));
  EXPECT_TRUE(dir.exists("b.bin"));
}

TEST_F(FileTest, PreallocateAndTruncate) {
  FileHandle f;
  ASSERT_TRUE(f.create(p("p.bin").c_str()));
  f.preallocate(1000);
  // Reserving space leaves the position where it was, so writing starts at 0 as if nothing had
  // happened.
  EXPECT_EQ(f.tell(), 0);
  EXPECT_EQ(f.length(), 1000);
  f.write("abc", 3);
  // Cuts at the current position: 3 bytes were written, so 1000 shrinks to 3.
  EXPECT_TRUE(f.truncate());
  EXPECT_EQ(f.length(), 3);
  f.preallocate(-5);  // the first seek fails: nothing changes
  EXPECT_EQ(f.length(), 3);
  EXPECT_EQ(f.tell(), 3);
}

TEST_F(FileTest, TimesThroughTheOpenHandle) {
  FileHandle f;
  f.allowDelete = false;
  ASSERT_TRUE(f.create(p("t.bin").c_str()));
  TimeStamp modified;
  modified.fromDos(0x399F5A5Au);
  TimeStamp accessed;
  accessed.fromDos(0x3A210000u);
  TimeStamp unset;
  f.setTimes(&modified, &unset, &accessed);
  // The times are set through the open handle, and must still be there after the file is closed.
  f.close();
  FoundEntry e;
  ASSERT_TRUE(statFile(p("t.bin").c_str(), e));
  EXPECT_EQ(e.rawModified, modified.toFileTime());
  EXPECT_EQ(e.rawAccessed, accessed.toFileTime());
  EXPECT_EQ(e.dosTime, 0x399F5A5Au);

  ASSERT_TRUE(f.open(p("t.bin").c_str(), nullptr, true));
  // Moves the time by an amount of its own, so the check below cannot pass on the value left from
  // before.
  FileTime raw{e.rawModified.ticks + 12345670};
  EXPECT_TRUE(f.setFileTimes(&raw, nullptr, nullptr));
  // A null time means leave it alone, so three nulls change nothing: both values checked below
  // still hold.
  f.setTimes(nullptr, nullptr, nullptr);
  f.close();
  ASSERT_TRUE(statFile(p("t.bin").c_str(), e));
  EXPECT_EQ(e.rawModified, raw);
  EXPECT_EQ(e.rawAccessed, accessed.toFileTime());
}

TEST_F(FileTest, AttributesByTheObjectsNames) {
  FileHandle f;
  f.allowDelete = false;
  ASSERT_TRUE(f.create(p("ro.bin").c_str()));
  f.close();
  // Works on the closed object because it goes by the stored name and needs no handle.
  EXPECT_TRUE(f.setAttributes(AttrReadOnly));
  EXPECT_TRUE(getAttributes(p("ro.bin").c_str()) & AttrReadOnly);
  EXPECT_TRUE(f.setAttributes(0));
  EXPECT_FALSE(getAttributes(p("ro.bin").c_str()) & AttrReadOnly);
}

// A symbolic link at dir/name to target (relative to the link); false where
// the system (or Wine) makes none.
bool makeLink(const TempDir& dir, const char* name, const char* target) {
  // With an error code, create_symlink reports failure through ec and throws nothing, so a system
  // that forbids links leads to false and not to a failed test.
  std::error_code ec;
  std::filesystem::create_symlink(target, dir.native(name), ec);
  // symlink_status looks at the link itself. Plain status would follow it and describe the target.
  return !ec && std::filesystem::is_symlink(std::filesystem::symlink_status(dir.native(name)));
}

TEST_F(FileTest, TemporaryOutputReplacesItsNameOnlyWhenPutThere) {
  dir.write("f.txt", "old");
  FileHandle f;
  ASSERT_TRUE(f.createTemporary(p("f.txt").c_str()));
  const std::string temporary = f.temporaryName;
  // The temporary file lies in the folder of its final name, so putting it there is a rename
  // within one folder.
  EXPECT_EQ(temporary.substr(0, dir.path().size() + 1), dir.path() + "\\");
  EXPECT_NE(temporary, p("f.txt"));
  EXPECT_EQ(std::string(f.fileName), p("f.txt")) << "reports name the file the user knows";
  f.write("new", 3);
  // Until replaceInto is called, readers of f.txt see the old contents.
  EXPECT_EQ(dir.read("f.txt"), "old");
  ASSERT_TRUE(f.replaceInto(p("f.txt").c_str()));
  EXPECT_FALSE(f.isOpen());
  // The flag is cleared once the file is in place; if it stayed set, the finished output would
  // still count as something to delete.
  EXPECT_FALSE(f.createdHere);
  EXPECT_EQ(std::string(f.fileName), p("f.txt"));
  EXPECT_EQ(dir.read("f.txt"), "new");
  EXPECT_FALSE(fileExists(temporary.c_str()));

  // Not put there: the temporary file goes with the object, the old file stays.
  {
    FileHandle g;
    ASSERT_TRUE(g.createTemporary(p("f.txt").c_str()));
    g.write("half", 4);
  }
  EXPECT_EQ(dir.read("f.txt"), "new");
  // Counts the entries in the folder: f.txt alone, so neither attempt left a temporary file
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.native()), {}), 1);
}

TEST_F(FileTest, TemporaryNamesNeverTakeAnExistingFileOrLink) {
  // Every name the next few attempts could pick is taken: by files, and by
  // links to a file outside that must keep its bytes.
  dir.write("outside.txt", "outside");
  // Names have the form ~x, a running number and .tmp. The probe shows the current number and is
  // then removed, so the names that follow can be foretold.
  FileHandle probe;
  ASSERT_TRUE(probe.createTemporary(p("x").c_str()));
  std::string first = pointToName(probe.temporaryName);
  probe.close();
  probe.deleteFile();
  unsigned serial = 0;
  ASSERT_EQ(sscanf(first.c_str(), "~x%u.tmp", &serial), 1) << first;
  bool links = true;
  // Takes the next five names. If the probe got 4, then 5 to 9 are in the way and the next free
  // name is ~x10.tmp.
  for (unsigned k = serial + 1; k < serial + 6; ++k) {
    std::string name = "~x" + std::to_string(k) + ".tmp";
    if (k % 2 || !makeLink(dir, name.c_str(), "outside.txt")) {
      // Reached with an even k only when a link could not be made, which clears the flag; an odd k
      // leaves it as it is.
      links = links && k % 2;
      dir.write(name, "taken");
    }
  }
  FileHandle f;
  ASSERT_TRUE(f.createTemporary(p("x").c_str()));
  EXPECT_EQ(std::string(pointToName(f.temporaryName)), "~x" + std::to_string(serial + 6) + ".tmp");
  f.write("mine", 4);
  f.close();
  // Following a link here would have put "mine" into the outside file.
  EXPECT_EQ(dir.read("outside.txt"), "outside");
  for (unsigned k = serial + 1; k < serial + 6; ++k)
    EXPECT_EQ(dir.read("~x" + std::to_string(k) + ".tmp"), k % 2 ? "taken" : (links ? "outside" : "taken"));
  // An output named like the next temporary name does not grow under its own name.
  const std::string own = "~x" + std::to_string(serial + 7) + ".tmp";
  FileHandle same;
  ASSERT_TRUE(same.createTemporary(p(own.c_str()).c_str()));
  EXPECT_NE(std::string(pointToName(same.temporaryName)), own);
  if (!links) GTEST_SKIP() << "no symbolic links here; only files were in the way";
}

// The temporary name must fit the same 1,024-unit buffer as every name:
// one that fills it exactly (1,023 characters and the terminator) is made,
// one a character longer is refused, never written past the buffer's end
// nor created under a name that no later call could hold.
TEST_F(FileTest, TemporaryNameFillsItsBufferExactlyButNoMore) {
#ifdef _WIN32
  GTEST_SKIP() << "folders this deep are beyond what the ANSI file calls take";
#endif
  for (int extra : {0, 1}) {
    SCOPED_TRACE(extra);
    // The serial the next call starts with, and so its name's length.
    FileHandle probe;
    // Repeated in each round, because the round before has moved the number on and it may have
    // gained a digit.
    ASSERT_TRUE(probe.createTemporary(p("x").c_str()));
    unsigned serial = 0;
    ASSERT_EQ(sscanf(pointToName(probe.temporaryName), "~x%u.tmp", &serial), 1);
    probe.close();
    probe.deleteFile();
    const size_t nameLength = ("~x" + std::to_string(serial + 1) + ".tmp").size();
    // A folder whose path, with the separator after it, leaves exactly
    // that many characters (one fewer with extra) before the terminator.
    const size_t folderLength = size_t(kFileNameCapacity) - 1 - nameLength + size_t(extra) - 1;
    std::string relative = "deep" + std::to_string(extra);
    // Fills the path with nested folders of at most 200 characters each, since file systems limit
    // the length of a single name.
    while (dir.path(relative).size() < folderLength) {
      const size_t room = folderLength - dir.path(relative).size() - 1;
      size_t take = std::min<size_t>(room, 200);
      // A rest of one character would hold a separator and no name after it. With a room of 201,
      // taking 199 in place of 200 leaves two: a separator and a one-letter folder.
      if (room - take == 1) --take;
      relative += "/" + std::string(take, char('a' + relative.size() % 26));
    }
    ASSERT_EQ(dir.path(relative).size(), folderLength);
    dir.makeDirs(relative);
    const std::string final = dir.path(relative + "/f");

    FileHandle f;
    const bool made = f.createTemporary(final.c_str());
    if (extra == 0) {
      ASSERT_TRUE(made);
      EXPECT_EQ(std::strlen(f.temporaryName), size_t(kFileNameCapacity) - 1);
      f.close();
      f.deleteFile();
    } else {
      EXPECT_FALSE(made);
      EXPECT_EQ(lastSystemError(), uint32_t(ErrorFilenameTooLong));
      // The refusal comes before anything is created, so no file under a shortened name is left in
      // the folder.
      EXPECT_TRUE(std::filesystem::is_empty(dir.native(relative)));
    }
  }
}

TEST_F(FileTest, ReplacingALinkOrAHardLinkLeavesWhatItLedTo) {
  dir.write("target.txt", "target");
  dir.write("shared.txt", "shared");
  std::error_code ec;
  std::filesystem::create_hard_link(dir.native("shared.txt"), dir.native("hard.txt"), ec);
  const bool hard = !ec;
  const bool soft = makeLink(dir, "soft.txt", "target.txt");
  for (const char* name : {"soft.txt", "hard.txt"}) {
    // Skips a link that could not be made here. The link itself is looked at, not what it leads
    // to.
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir.native(name)))) continue;
    SCOPED_TRACE(name);
    FileHandle f;
    ASSERT_TRUE(f.createTemporary(p(name).c_str()));
    f.write("replaced", 8);
    // Replacing must swap the name in the folder. Writing through it would change target.txt by
    // way of the soft link and shared.txt by way of the hard one.
    ASSERT_TRUE(f.replaceInto(p(name).c_str()));
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir.native(name))));
    EXPECT_EQ(dir.read(name), "replaced");
  }
  EXPECT_EQ(dir.read("target.txt"), "target");
  EXPECT_EQ(dir.read("shared.txt"), "shared");
  if (!hard || !soft) GTEST_SKIP() << "hard links: " << hard << ", symbolic links: " << soft;
}

TEST_F(FileTest, FailedReplaceDeletesTheTemporaryFileAndKeepsTheError) {
  // A folder with something in it cannot be replaced by a file, which makes replaceInto fail on
  // demand.
  dir.makeDirs("folder/inner");
  FileHandle f;
  ASSERT_TRUE(f.createTemporary(p("folder").c_str()));
  const std::string temporary = f.temporaryName;
  f.write("data", 4);
  EXPECT_FALSE(f.replaceInto(p("folder").c_str()));
  // The temporary file is deleted after the failure, and that clean-up must not wipe out the error
  // the caller wants to show.
  EXPECT_NE(lastSystemError(), uint32_t(ErrorNone));
  EXPECT_FALSE(fileExists(temporary.c_str()));
  EXPECT_TRUE(isDirectoryAttr(getAttributes(p("folder/inner").c_str())));
}

TEST_F(FileTest, TemporaryFileInAMissingFolderFailsAtOnce) {
  FileHandle f;
  EXPECT_FALSE(f.createTemporary(p("missing/f.txt").c_str()));
  // A missing folder will not appear under another number, so the error is passed on at once and
  // no further names are tried.
  EXPECT_EQ(lastSystemError(), uint32_t(ErrorPathNotFound));
  EXPECT_FALSE(f.isOpen());
}


// ---- read-ahead ----------------------------------------------------------------

std::string patternBytes(size_t n) {
  std::string s(n, 0);
  uint32_t v = 7;
  for (char& c : s) {
    v = v * 1103515245u + 12345u;
    // Takes bits 23 to 30, because the low bits of such a generator repeat after a short cycle.
    c = char(v >> 23);
  }
  return s;
}

// One step of a walk through a file: what it did and gave, so that a walk
// with read-ahead can be compared with the same walk without.
struct Step {
  enum Kind { Read, Seek, Tell, Byte, Length, Saved } kind;
  // The number of bytes for Read, the offset for Seek and the absolute position for Saved; the
  // other kinds ignore it.
  int64_t a = 0;
  int origin = SeekSet;
};

// Carries out the steps and writes down each result as text, so two walks can be compared as lists
// and a mismatch shows which step went wrong.
std::vector<std::string> walk(FileHandle& f, const std::vector<Step>& steps) {
  std::vector<std::string> seen;
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::Read: {
        std::string buffer(size_t(s.a), '?');
        int32_t n = f.read(buffer.data(), int32_t(s.a));
        // Only the bytes the read claims to have given are kept; after -1 or 0 the buffer adds
        // nothing.
        seen.push_back("read " + std::to_string(n) + " " + buffer.substr(0, n > 0 ? size_t(n) : 0));
        break;
      }
      case Step::Seek:
        seen.push_back("seek " + std::to_string(f.seek(s.a, s.origin)));
        break;
      case Step::Tell:
        seen.push_back("tell " + std::to_string(f.tell()));
        break;
      case Step::Byte:
        seen.push_back("byte " + std::to_string(f.readByte()));
        break;
      case Step::Length:
        seen.push_back("length " + std::to_string(f.length()));
        break;
      case Step::Saved: {
        // Goes out of scope at the end of this case, before the "at" entry is made, so that entry
        // shows whether the position was restored.
        SavedPosition saved(f);
        f.seek(s.a, SeekSet);
        seen.push_back("saved " + std::to_string(saved.position) + " " + std::to_string(f.readByte()));
        break;
      }
    }
    seen.push_back("at " + std::to_string(f.tell()));
  }
  return seen;
}

TEST_F(FileTest, ReadAheadReadsSeeksAndTellsExactlyLikePlainReads) {
  const std::string data = patternBytes(20000);
  dir.write("a.bin", data);
  using S = Step;
  // Positions run 7, 57, back to 3, 13, 11, 12 and 1012. The read of 4000 then ends at 5012 and so
  // crosses 4096, where the first buffer ends. Near the end, 300 bytes asked for at 19900 give
  // 100.
  const std::vector<Step> steps = {
      {S::Read, 7},           {S::Read, 50},          {S::Tell},
      {S::Seek, 3},           {S::Read, 10},          // back inside the buffer
      {S::Seek, -2, SeekCurrent}, {S::Byte},          {S::Seek, 1000, SeekCurrent},
      {S::Read, 4000},        {S::Read, 200},         // across the buffer's end
      {S::Read, 5000},        {S::Read, 4096},        // as large as the buffer: past it
      {S::Length},            {S::Saved, 17},         {S::Seek, -100, SeekEnd},
      {S::Read, 300},         {S::Read, 10},          // at the end
      {S::Seek, 30000},       {S::Read, 10},          {S::Tell},  // beyond the end
      {S::Seek, 0},           {S::Byte},              {S::Seek, 19999}, {S::Read, 5},
  };
  FileHandle plain, ahead;
  ASSERT_TRUE(plain.open(p("a.bin").c_str()));
  // Set before open, so the first read already goes through the buffer; plain has none and
  // supplies the expected results.
  ahead.readAhead(4096);
  ASSERT_TRUE(ahead.open(p("a.bin").c_str()));
  EXPECT_EQ(walk(ahead, steps), walk(plain, steps));
}

TEST_F(FileTest, ReadAheadServesSmallReadsFromOneSystemRead) {
  dir.write("h.bin", patternBytes(10000));
  FileHandle f;
  f.readAhead(4096);
  ASSERT_TRUE(f.open(p("h.bin").c_str()));
  useFaults();
  char buffer[8192];
  // Headers and their data, read the way the archive reader does.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(f.read(buffer, 7), 7);
    // Each round moves 7 + 13 = 20 bytes, so a hundred rounds end at 2000, still inside the first
    // 4096.
    ASSERT_TRUE(f.seek(f.tell() + 13, SeekSet));
    if (i == 50) {
      // Asked in the middle of the walk to show that finding the length neither drops the buffer
      // nor costs another read.
      EXPECT_EQ(f.length(), 10000);
    }
  }
  EXPECT_EQ(f.tell(), 2000);
  EXPECT_EQ(gScript.calls, (std::vector<std::pair<FileOp, int32_t>>{{FileOp::Read, 4096}}));
  // A request as large as the buffer goes to the system as it is.
  gScript.calls.clear();
  // The buffer still holds 4096 - 2000 = 2096 bytes, which come first. The system is asked for the
  // other 6096 and has 10000 - 4096 = 5904 left, so the result is 8000.
  EXPECT_EQ(f.read(buffer, 8192), 8000);
  EXPECT_EQ(gScript.calls, (std::vector<std::pair<FileOp, int32_t>>{{FileOp::Read, 8192 - 2096}}));
}

TEST_F(FileTest, ReadAheadGivesWayToWritesAndToAnotherFile) {
  dir.write("u.bin", "0123456789abcdef");
  FileHandle f;
  f.readAhead(4096);
  ASSERT_TRUE(f.open(p("u.bin").c_str(), nullptr, true));
  char buffer[16] = {};
  ASSERT_EQ(f.read(buffer, 4), 4);
  EXPECT_EQ(f.length(), 16);
  // The system has already read to the end at 16 while the caller stands at 4. XY must land at 4
  // and 5, and the next read must not serve the old bytes.
  f.write("XY", 2);  // at the logical position, not behind the buffered bytes
  EXPECT_EQ(f.tell(), 6);
  ASSERT_EQ(f.read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "678");
  ASSERT_TRUE(f.seek(20, SeekSet));
  f.write("Z", 1);
  // A single byte written at 20 makes the length 21, so the length must not come from what was
  // known before the write.
  EXPECT_EQ(f.length(), 21);
  ASSERT_TRUE(f.seek(8, SeekSet));
  // Cuts at the caller's position, 8, wherever the system's own position is after the reads.
  ASSERT_TRUE(f.truncate());
  EXPECT_EQ(f.length(), 8);
  f.close();
  EXPECT_EQ(dir.read("u.bin"), "0123XY67");

  // Opening another file drops what was read of the first.
  dir.write("v.bin", "second");
  ASSERT_TRUE(f.open(p("u.bin").c_str()));
  ASSERT_EQ(f.read(buffer, 2), 2);
  // Two bytes of u.bin were used and the rest is still buffered; serving those would mix the two
  // files.
  ASSERT_TRUE(f.open(p("v.bin").c_str()));
  EXPECT_EQ(f.length(), 6);
  ASSERT_EQ(f.read(buffer, 16), 6);
  EXPECT_EQ(std::string(buffer, 6), "second");
}

TEST_F(FileTest, ReadAheadFailuresAreThoseOfTheRead) {
  dir.write("r.bin", patternBytes(100));
  FileHandle f;
  f.readAhead(4096);
  ASSERT_TRUE(f.open(p("r.bin").c_str()));
  useFaults();
  gScript.faults = {failing(0)};
  f.reportErrors = false;
  char buffer[8];
  EXPECT_EQ(f.read(buffer, 8), -1);
  // Goes back to a known place, as the test does not rely on where a failed read leaves the
  // position.
  ASSERT_TRUE(f.seek(0, SeekSet));
  EXPECT_EQ(f.read(buffer, 8), 8);  // the next read works again
  f.reportErrors = true;
  // The last read ended at 8, so this leads to 8 + 4092 = 4100, outside anything buffered. The
  // next read must ask the system and so meets the fault; a read inside the buffer would not.
  ASSERT_TRUE(f.seek(4096 - 4, SeekCurrent));
  gScript.faults = {failing(0)};
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(f.read(buffer, 8)), Failed);
  EXPECT_EQ(ui.errors(), std::vector<std::string>{ansi("文件 ") + p("r.bin") + ansi(" 读取错误")});
}

}  // namespace
