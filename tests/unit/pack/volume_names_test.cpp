// The first volume's name jox gives a set, and the names the reader's
// next-volume rule derives from it: the counter is the ".partN" jox adds,
// never a version number or other digits of the name.
#include <gtest/gtest.h>

#include "archive/volume.h"
#include "archive/records.h"
#include "pack/archive_builder.h"
#include "platform/strings.h"

namespace {

TEST(VolumeNames, TheCounterIsThePartNumberWhateverDigitsTheNameHolds) {
  struct Case {
    const char* out;
    const char* first;
    const char* third;  // the third volume, by the reader's rule
  };
  const Case cases[] = {
      {"setup.jox", "setup.part1.jox", "setup.part3.jox"},
      {"setup.exe", "setup.part1.exe", "setup.part3.jox"},
      {"MyApp-2.0-setup.exe", "MyApp-2.0-setup.part1.exe", "MyApp-2.0-setup.part3.jox"},
      {"MyApp-2.1-setup.jox", "MyApp-2.1-setup.part1.jox", "MyApp-2.1-setup.part3.jox"},
      {"build7\\v3\\app64.sfx", "build7\\v3\\app64.part1.sfx", "build7\\v3\\app64.part3.jox"},
      {"rel.2\\setup", "rel.2\\setup.part1", "rel.2\\setup.part3"},
      {"v1.2", "v1.2.part1", "v1.2.part3"},
      {"track.mp3", "track.mp3.part1", "track.mp3.part3"},
      {"setup.part1.exe", "setup.part1.exe", "setup.part3.jox"},
      {"Setup.PART01.EXE", "Setup.PART01.EXE", "Setup.PART03.jox"},
      {"setup.part3.exe", "setup.part3.part1.exe", "setup.part3.part3.jox"},
  };
  ArchiveBuildOptions options;
  options.volumeSize = 4096;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const std::string first = firstVolumeName(c.out, options);
    EXPECT_EQ(first, c.first);
    EXPECT_TRUE(volumeNamesFollow(first));
    char name[kNameCapacity];
    copyTerminated(name, first.c_str(), kNameCapacity);
    nextVolumeName(name, false);
    nextVolumeName(name, false);
    EXPECT_STREQ(name, c.third);
  }
  // Without volumes, or in the old scheme, the name is the first volume's.
  EXPECT_EQ(firstVolumeName("MyApp-2.0-setup.exe", ArchiveBuildOptions{}), "MyApp-2.0-setup.exe");
  options.oldVolumeNames = true;
  EXPECT_EQ(firstVolumeName("MyApp-2.0-setup.exe", options), "MyApp-2.0-setup.exe");
}

}  // namespace
