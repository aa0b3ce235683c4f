// A read error in the middle of a volume, through the platform's fault
// hook: the run ends as failed with the read error naming the volume, the
// entry being read is not left behind, and what was complete stays.
#include <gtest/gtest.h>

#include <cstring>

#include "extract_harness.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/message_ids.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/system.h"

namespace {

// Reads of the volume named kFaultyVolume fail once this many bytes of it
// have been asked for: past its marker and headers, inside the entry data.
constexpr const char* kFaultyVolume = "r.part2.jox";
constexpr int32_t kGoodBytes = 300;
int32_t gRequested = 0;

bool failInsideVolume(FileOp op, const FileHandle& file, int32_t count, FileFault* fault) {
  const char* name = pointToName(file.fileName);
  if (op != FileOp::Read || std::strcmp(name, kFaultyVolume) != 0) return false;
  gRequested += count;
  if (gRequested <= kGoodBytes) return false;
  fault->ok = false;
  fault->error = ErrorGenFailure;
  return true;
}

class ReadFaultTest : public ExtractTest {
 protected:
  void SetUp() override {
    ExtractTest::SetUp();
    gRequested = 0;
  }
  void TearDown() override {
    setFileFaultHookForTests(nullptr);
    ExtractTest::TearDown();
  }
};

TEST_F(ReadFaultTest, ReadErrorInsideAVolumeFailsTheRunAndRemovesThePartialEntry) {
  const std::string first(100, 'a'), big(3000, 'B');
  WriterOptions o;
  o.volumeSize = 1200;
  std::vector<Bytes> volumes = buildVolumes(o, [&](ArchiveWriter& w) {
    w.addEntry(storedEntry("a.txt", first), reinterpret_cast<const uint8_t*>(first.data()), first.size());
    w.addEntry(storedEntry("big.bin", big), reinterpret_cast<const uint8_t*>(big.data()), big.size());
    w.addEntry(storedEntry("after.txt", "after"), reinterpret_cast<const uint8_t*>("after"), 5);
  });
  ASSERT_GE(volumes.size(), 3u);
  std::vector<std::string> names = volumeNames("r.part1.jox", int(volumes.size()), false);
  std::vector<std::string> engine;
  for (size_t i = 0; i < volumes.size(); ++i) engine.push_back(put(names[i], volumes[i]));
  ASSERT_STREQ(pointToName(engine[1].c_str()), kFaultyVolume);

  setFileFaultHookForTests(&failInsideVolume);
  ExtractRun run = extract(engine[0]);
  setFileFaultHookForTests(nullptr);

  EXPECT_GT(gRequested, kGoodBytes) << "the fault was never reached";
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, Failed);
  char expected[kFormatCapacity];
  formatText(expected, services.stringById(kMsgReadError), engine[1].c_str());
  EXPECT_EQ(services.errors(), std::vector<std::string>{expected});
  EXPECT_EQ(out("a.txt"), first);
  EXPECT_FALSE(outExists("big.bin"));
  EXPECT_FALSE(outExists("after.txt"));
}

}  // namespace
