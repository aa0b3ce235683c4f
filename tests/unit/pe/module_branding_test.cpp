// The resource writer round trip: a module branded with an icon, a picture
// and version texts reads back with exactly those, its marker and its
// relocations intact, and its headers consistent; what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pe/byte_view.h"
#include "pe/module_branding.h"
#include "pe/pe_image.h"
#include "pe/resource_tree.h"
#include "resources/module_marker.h"
#include "support/fake_module.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// An icon image as an .ico holds it: a BITMAPINFOHEADER of double height,
// 32-bit pixels of one colour and the mask.
std::vector<uint8_t> dibIconImage(uint32_t size, uint8_t shade) {
  // Builds the image in file order. For size 32 that is 40 + 4096 + 128 = 4264 bytes.
  std::vector<uint8_t> out(40, 0);
  put32(out, 0, 40);
  put32(out, 4, size);
  put32(out, 8, size * 2);
  put16(out, 12, 1);
  put16(out, 14, 32);
  out.insert(out.end(), size * size * 4, shade);
  // The mask has one bit per pixel, with rows padded to 4 bytes: 4 bytes a row at both 16 and 32
  // pixels.
  out.insert(out.end(), size * ((size + 31) / 32 * 4), 0);
  return out;
}

std::vector<uint8_t> pngIconImage() {
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> out(64, 7);
  std::copy(signature, signature + 8, out.begin());
  return out;
}

std::vector<IconImage> icon() {
  // The three images differ in size and content, so a group entry that leads to the wrong image
  // shows up. The last has width 0, which stands for 256.
  std::vector<IconImage> images(3);
  images[0] = {32, 32, 0, 1, 32, dibIconImage(32, 0x40)};
  images[1] = {16, 16, 0, 1, 32, dibIconImage(16, 0x80)};
  images[2] = {0, 0, 0, 1, 32, pngIconImage()};
  return images;
}

std::vector<uint8_t> bitmapResource() {
  // A picture of 4 by 2 pixels at 24 bits. A row is 12 bytes and needs no padding, so the pixels
  // take 24 bytes.
  std::vector<uint8_t> out(40, 0);
  put32(out, 0, 40);
  put32(out, 4, 4);
  put32(out, 8, 2);
  put16(out, 12, 1);
  put16(out, 14, 24);
  out.insert(out.end(), 24, 0x5A);
  return out;
}

std::vector<VersionString> versionTexts() {
  // One value goes beyond ASCII to check the UTF-16 text, and FileVersion must also turn up as
  // numbers in the fixed part of the version resource. The order matters, since the test compares
  // the strings in sequence.
  return {{u"ProductName", u"Demo 应用"}, {u"FileVersion", u"2.1.0.7"}, {u"CompanyName", u"Example Ltd"}};
}

Branding fullBranding() {
  Branding b;
  b.iconGroupId = 100;
  b.bitmapId = 101;
  b.icon = icon();
  b.bitmap = bitmapResource();
  b.version = versionTexts();
  return b;
}

// Matches only entries whose type and name are both numbers, in whatever language, and returns the
// first. The pointer leads into the given vector, which must outlive it and stay unchanged.
const Resource* find(const std::vector<Resource>& all, uint32_t type, uint32_t id) {
  for (const Resource& r : all)
    if (r.type.name.empty() && r.type.id == type && r.name.name.empty() && r.name.id == id) return &r;
  return nullptr;
}

// Counts a type under all its names, so an image left over under another id is noticed too.
size_t countOf(const std::vector<Resource>& all, uint32_t type) {
  return size_t(std::count_if(all.begin(), all.end(), [&](const Resource& r) { return r.type.id == type; }));
}

// The strings of a VS_VERSIONINFO, walked block by block (length, value
// length, type, key, padding, value, children) without the writer's help.
struct VersionWalk {
  // Only a view: the resource bytes must stay alive during the walk.
  ByteView v;
  std::vector<std::pair<std::u16string, std::u16string>> strings;
  uint32_t fixedSignature = 0;
  uint32_t fileVersionHigh = 0, fileVersionLow = 0;

  // Reads up to the terminating zero unit, or to the end of the data if there is none, and sets
  // end just past the terminator, where the padding begins.
  std::u16string text(size_t at, size_t& end) const {
    std::u16string s;
    while (v.has(at, 2) && v.u16(at)) {
      s.push_back(char16_t(v.u16(at)));
      at += 2;
    }
    end = at + 2;
    return s;
  }
  // Goes through the sibling blocks between at and limit and calls itself for their children.
  // Depth 0 is the root, 1 the StringFileInfo and VarFileInfo blocks, 2 a string table and 3 a
  // single string.
  void block(size_t at, size_t limit, int depth) {
    while (at + 6 <= limit && v.has(at, 6)) {
      size_t length = v.u16(at), valueLength = v.u16(at + 2), type = v.u16(at + 4);
      // A block is at least as long as its three leading fields. Without this check a length of 0
      // would keep the loop on the same block for ever.
      ASSERT_GE(length, 6u);
      size_t end = 0;
      std::u16string key = text(at + 6, end);
      // Values start on a multiple of 4. The root key, VS_VERSION_INFO with its terminator, takes
      // 32 bytes after the 6 of the fields, so it ends at 38 and the value starts at 40.
      size_t value = (end + 3) & ~size_t(3);
      if (depth == 0) {
        // The root's value is the fixed version record: its signature comes first, and the two
        // halves of the file version are at 8 and 12.
        fixedSignature = v.u32(value);
        fileVersionHigh = v.u32(value + 8);
        fileVersionLow = v.u32(value + 12);
        // Only the root has a value ahead of its children, so they start behind that value,
        // rounded up to 4 again.
        block((value + valueLength + 3) & ~size_t(3), at + length, 1);
      } else if (depth == 3) {
        ASSERT_EQ(type, 1u);
        size_t unused;
        strings.push_back({key, text(value, unused)});
      } else if (key != u"VarFileInfo") {
        // Blocks at depths 1 and 2 carry no value, so their children start where a value would.
        // VarFileInfo is passed over because it holds language codes and no strings.
        block(value, at + length, depth + 1);
      }
      // The length of a block does not count the padding after it, so the next sibling is found by
      // rounding up.
      at = (at + length + 3) & ~size_t(3);
    }
  }
};

TEST(ModuleBranding, BrandedModuleReadsBackWithTheNewResourcesAndItsOwn) {
  FakeModuleOptions options;
  // Puts a relocation section behind the resources, which has to move when they grow.
  options.relocations = true;
  const std::vector<uint8_t> original = bytesOf(fakeModuleImage(options));
  std::vector<uint8_t> module = original;
  ASSERT_EQ(brandModule(module, fullBranding()), PeFault::None);

  PeImage image;
  ASSERT_EQ(readPeImage(module, image), PeFault::None);
  std::vector<Resource> all;
  ASSERT_EQ(readResources(image, all), PeFault::None);

  const Resource* marker = find(all, kResourceRcdata, QUILLO_MODULE_MARKER_ID);
  ASSERT_TRUE(marker);
  EXPECT_EQ(std::string(marker->data.begin(), marker->data.end()), QUILLO_MODULE_MARKER_TEXT);
  EXPECT_EQ(marker->language, 0x0804u);

  const Resource* group = find(all, kResourceGroupIcon, 100);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->language, 0x0804u);
  const ByteView g{group->data};
  ASSERT_EQ(g.u16(4), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Entries start at 6, 20 and 34. The id at offset 12 of each is followed to the image
    // resource, so the test does not depend on which ids the writer hands out.
    const uint32_t e = 6 + i * 14;
    EXPECT_EQ(group->data[e], icon()[i].width);
    EXPECT_EQ(g.u16(e + 6), 32u);
    EXPECT_EQ(g.u32(e + 8), icon()[i].data.size());
    const Resource* image = find(all, kResourceIcon, g.u16(e + 12));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->data, icon()[i].data);
  }
  const Resource* bitmap = find(all, kResourceBitmap, 101);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->data, bitmapResource());

  const Resource* version = find(all, kResourceVersion, 1);
  ASSERT_TRUE(version);
  VersionWalk walk;
  walk.v = ByteView{version->data};
  walk.block(0, version->data.size(), 0);
  EXPECT_EQ(walk.fixedSignature, 0xFEEF04BDu);
  EXPECT_EQ(walk.fileVersionHigh, 0x00020001u);
  EXPECT_EQ(walk.fileVersionLow, 0x00000007u);
  std::vector<std::pair<std::u16string, std::u16string>> expected;
  for (const VersionString& s : versionTexts()) expected.push_back({s.key, s.value});
  EXPECT_EQ(walk.strings, expected);

  // The relocations moved up behind the grown resources, their bytes and
  // directory with them; the image size and checksum follow.
  ASSERT_EQ(image.sections.size(), 2u);
  const PeSection& rsrc = image.sections[0];
  const PeSection& reloc = image.sections[1];
  EXPECT_GT(rsrc.rawSize, 0x200u);
  EXPECT_EQ(reloc.rawOffset, rsrc.rawOffset + rsrc.rawSize);
  // In memory the next section starts on a 4 KiB boundary: resources of 0x1A30 bytes would take up
  // 0x2000.
  EXPECT_EQ(reloc.virtualAddress, rsrc.virtualAddress + ((rsrc.virtualSize + 0xFFF) & ~0xFFFu));
  EXPECT_EQ(image.directoryRva(kDirectoryRelocations), reloc.virtualAddress);
  EXPECT_TRUE(std::equal(module.begin() + reloc.rawOffset, module.begin() + reloc.rawOffset + 12,
                         original.end() - 0x200));
  const ByteView file{module};
  // Offset 56 of the optional header is the image size in memory. The relocations are the last
  // section and fill one page, hence the 0x1000.
  EXPECT_EQ(file.u32(image.optionalHeader + 56), reloc.virtualAddress + 0x1000);
  EXPECT_EQ(file.u32(image.checksumOffset()), peChecksumOf(module, image.checksumOffset()));
  // Nothing may follow the last section in the file.
  EXPECT_EQ(module.size(), size_t(reloc.rawOffset) + reloc.rawSize);
}

TEST(ModuleBranding, BrandingAgainReplacesInsteadOfAdding) {
  std::vector<uint8_t> module = bytesOf(fakeModuleImage());
  ASSERT_EQ(brandModule(module, fullBranding()), PeFault::None);
  // Names no picture and only one icon image in place of three. The two images that are no longer
  // used must go, while the picture of the first branding stays.
  Branding second;
  second.iconGroupId = 100;
  second.icon = {icon()[1]};
  second.version = {{u"ProductName", u"Other"}};
  ASSERT_EQ(brandModule(module, second), PeFault::None);
  PeImage image;
  ASSERT_EQ(readPeImage(module, image), PeFault::None);
  std::vector<Resource> all;
  ASSERT_EQ(readResources(image, all), PeFault::None);
  EXPECT_EQ(countOf(all, kResourceIcon), 1u);
  EXPECT_EQ(countOf(all, kResourceGroupIcon), 1u);
  EXPECT_EQ(countOf(all, kResourceVersion), 1u);
  ASSERT_TRUE(find(all, kResourceBitmap, 101));  // not asked: kept
  EXPECT_EQ(find(all, kResourceBitmap, 101)->data, bitmapResource());
}

TEST(ModuleBranding, TimestampAloneKeepsTheResourcesAndSetsTheChecksum) {
  const std::vector<uint8_t> original = bytesOf(fakeModuleImage());
  std::vector<uint8_t> module = original;
  Branding b;
  b.timestamp = 1700000000u;
  ASSERT_EQ(brandModule(module, b), PeFault::None);
  PeImage image;
  ASSERT_EQ(readPeImage(module, image), PeFault::None);
  const ByteView file{module};
  EXPECT_EQ(file.u32(image.timestampOffset()), 1700000000u);
  EXPECT_EQ(file.u32(image.checksumOffset()), peChecksumOf(module, image.checksumOffset()));
  // Nothing else changed.
  for (size_t i = 0; i < module.size(); ++i) {
    // Leaves out the two 4-byte fields that may differ, the timestamp and the checksum.
    if ((i < image.timestampOffset() || i >= image.timestampOffset() + 4) &&
        (i < image.checksumOffset() || i >= image.checksumOffset() + 4)) {
      ASSERT_EQ(module[i], original[i]) << i;
    }
  }
}

TEST(ModuleBranding, ModulesItCannotRewriteAreRefusedAndLeftAsTheyWere) {
  FakeModuleOptions withTail;
  withTail.tail = "appended";
  FakeModuleOptions relocations;
  relocations.relocations = true;
  std::string signedImage = fakeModuleImage();
  // The PE header is at 0x40. Behind its 24 bytes of signature and file header, the data
  // directories start 96 bytes into the optional header, 8 bytes each. Number 4 is the certificate
  // table, and its size is the second half of the entry.
  signedImage[0x40 + 24 + 96 + 4 * 8 + 4] = 8;  // a certificate table's size
  std::string unknownAfter = fakeModuleImage(relocations);
  // Directory 5 is what identifies the section behind the resources as relocations. With it
  // cleared the section is still there, but it can no longer be told what it is or whether it may
  // move.
  for (int i = 0; i < 8; ++i) unknownAfter[0x40 + 24 + 96 + 5 * 8 + i] = 0;  // no relocation directory
  std::string resourcesBroken = fakeModuleImage();
  // The resource section starts at 0x200 in the file, and offset 14 of its root directory is the
  // number of numbered entries.
  resourcesBroken[0x200 + 14] = '\xFF';  // the root claims 255 more entries
  struct Case {
    const char* what;
    std::string image;
    PeFault fault;
  };
  const Case cases[] = {
      {"data after the image", fakeModuleImage(withTail), PeFault::ModuleSigned},
      {"a signature", signedImage, PeFault::ModuleSigned},
      {"an unknown section after the resources", unknownAfter, PeFault::SectionAfterResources},
      {"a damaged resource tree", resourcesBroken, PeFault::ModuleResources},
      {"not an image", std::string(512, 'x'), PeFault::ModuleLayout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> module = bytesOf(c.image);
    EXPECT_EQ(brandModule(module, fullBranding()), c.fault);
    // A refusal must leave the caller's bytes exactly as they were, even when the fault lies as
    // deep as the resource tree.
    EXPECT_EQ(module, bytesOf(c.image));
  }
}

TEST(ResourceTree, NamedEntriesComeBeforeNumberedOnesEachInOrder) {
  // Given out of order on purpose, both the names and the numbers, so the order found below has to
  // come from the writer.
  std::vector<Resource> resources = {
      {{5, {}}, {0, u"STARTDLG"}, 0x804, 0, {1}},
      {{5, {}}, {0, u"LICENSEDLG"}, 0x804, 0, {2}},
      {{5, {}}, {7, {}}, 0x804, 0, {3}},
      {{5, {}}, {3, {}}, 0x804, 0, {4}},
  };
  std::vector<uint8_t> section = writeResources(resources, 0x1000);
  const ByteView tree{section};
  // The root directory is 16 bytes long and has one entry, for type 5. The second half of an entry
  // is an offset whose top bit marks a subdirectory and has to be masked off.
  const uint32_t typeDir = tree.u32(16 + 4) & 0x7FFFFFFF;
  // A directory counts its named entries at offset 12 and its numbered ones at 14.
  ASSERT_EQ(tree.u16(typeDir + 12), 2u);
  ASSERT_EQ(tree.u16(typeDir + 14), 2u);
  auto nameAt = [&](uint32_t entry) {
    // For a named entry the first half is an offset with the top bit set. It leads to a 16-bit
    // length followed by that many UTF-16 units, with no terminator to rely on.
    uint32_t at = tree.u32(typeDir + 16 + entry * 8) & 0x7FFFFFFF;
    std::u16string s;
    for (uint32_t i = 0; i < tree.u16(at); ++i) s.push_back(char16_t(tree.u16(at + 2 + i * 2)));
    return s;
  };
  EXPECT_EQ(nameAt(0), u"LICENSEDLG");
  EXPECT_EQ(nameAt(1), u"STARTDLG");
  // The numbered entries follow the two named ones, so they are entries 2 and 3, and 3 comes
  // before 7.
  EXPECT_EQ(tree.u32(typeDir + 16 + 2 * 8), 3u);
  EXPECT_EQ(tree.u32(typeDir + 16 + 3 * 8), 7u);
}

}  // namespace
