// jox sfx --icon, --bitmap and --version-info: what the installer's module
// carries afterwards (still the module, with the author's resources), and
// the clear refusals (exit 2, no installer) of files and texts it cannot take.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/sfx_module.h"
#include "jox_runner.h"
#include "pe/byte_view.h"
#include "pe/pe_image.h"
#include "pe/resource_tree.h"
#include "resources/resource_ids.h"
#include "support/fake_module.h"
#include "support/temp_dir.h"

namespace {

// Builds a bitmap file: 54 bytes of headers, a palette for up to 8 bits per pixel, then the pixel
// rows. Only the headers matter to the tests, so palette and pixels are plain filler.
std::string bmp(int32_t width, int32_t height, uint16_t bits) {
  // Four bytes for each of the 2^bits colours: 8 bits give 4 << 8 = 1024 bytes.
  const uint32_t palette = bits <= 8 ? 4u << bits : 0;
  // Rows are padded to whole 32-bit units. At 80 pixels of 8 bits a row is (640 + 31) / 32 * 4 =
  // 80 bytes, so 240 rows take 19200.
  const uint32_t pixels = (uint32_t(width) * bits + 31) / 32 * 4 * uint32_t(height);
  // Sized once (growing a small vector trips a false bounds warning of GCC at -O3).
  std::vector<uint8_t> out(54 + palette + pixels, 0x44);
  // Header fields not set below must read as zero, not as filler.
  std::fill(out.begin(), out.begin() + 54, 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 10, 54 + palette);
  put32(out, 14, 40);
  put32(out, 18, uint32_t(width));
  put32(out, 22, uint32_t(height));
  put16(out, 26, 1);
  put16(out, 28, bits);
  return {out.begin(), out.end()};
}

std::string ico() {
  // The image is a 40-byte header, 16 x 16 pixels of 4 bytes and a mask of 16 rows padded to 4
  // bytes each: 40 + 1024 + 64 = 1128.
  const uint32_t imageSize = 40 + 16 * 16 * 4 + 16 * 4;
  std::vector<uint8_t> out(22 + imageSize, 0x21);
  std::fill(out.begin(), out.begin() + 22 + 40, 0);
  put16(out, 2, 1);   // an icon
  put16(out, 4, 1);   // one image
  out[6] = out[7] = 16;
  put16(out, 10, 1);
  put16(out, 12, 32);
  put32(out, 14, imageSize);
  // The image data starts right behind the 6-byte directory and its single 16-byte entry.
  put32(out, 18, 22);
  put32(out, 22, 40);
  put32(out, 26, 16);
  // An icon's header counts the colour rows and the mask rows together, so a height of 16 is
  // stored as 32.
  put32(out, 30, 32);
  put16(out, 34, 1);
  put16(out, 36, 32);
  return {out.begin(), out.end()};
}

class JoxBrandingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing program gives this
    // one message.
    ASSERT_FALSE(joxBinary().empty()) << "the jox program is not built";
    dir.write("payload/a.txt", "a");
    FakeModuleOptions relocations;
    relocations.relocations = true;
    dir.write("module.exe", fakeModuleImage(relocations));
    // Within the accepted limits of 92 x 304 pixels and 8 bits, so the tests can use it as the
    // good picture.
    dir.write("side.bmp", bmp(80, 240, 8));
    dir.write("app.ico", ico());
  }
  JoxResult sfx(std::vector<std::string> options) {
    std::vector<std::string> args = {"sfx", "-o", "setup.exe", "-m0", "--module", "module.exe"};
    args.insert(args.end(), options.begin(), options.end());
    // The folder to pack comes last, after the options under test. All names are relative because
    // jox runs inside the temporary folder.
    args.push_back("payload/");
    return runJox(dir.native().string(), args);
  }
  TempDir dir;
};

TEST_F(JoxBrandingTest, TheInstallerCarriesTheAuthorsResourcesAndStaysAnInstaller) {
  // Arguments reach jox in the command line's encoding (consoleText).
  JoxResult r = sfx({"--icon", "app.ico", "--bitmap", "side.bmp", "--version-info", consoleText("ProductName=Demo 应用"),
                     "--version-info", "FileVersion=1.2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string installer = dir.read("setup.exe");
  const std::vector<uint8_t> bytes(installer.begin(), installer.end());
  EXPECT_EQ(moduleImageFault(bytes), ModuleFault::None);
  PeImage image;
  ASSERT_EQ(readPeImage(bytes, image), PeFault::None);
  std::vector<Resource> all;
  ASSERT_EQ(readResources(image, all), PeFault::None);
  // Finds a resource by numeric type and name. The pointer refers into all, so that vector must
  // not change while it is in use, and it is null when nothing matches; hence the ASSERT before
  // each dereference.
  auto has = [&](uint32_t type, uint32_t id) {
    for (const Resource& res : all)
      if (res.type.id == type && res.name.id == id) return &res;
    return static_cast<const Resource*>(nullptr);
  };
  ASSERT_TRUE(has(kResourceGroupIcon, QSFX_ICON));
  ASSERT_TRUE(has(kResourceBitmap, QSFX_BITMAP));
  // A bitmap resource leaves out the 14-byte file header: 40 + 1024 + 19200 = 20264 bytes, against
  // 20278 in side.bmp.
  EXPECT_EQ(has(kResourceBitmap, QSFX_BITMAP)->data.size(), 40u + 4 * 256 + 80 * 240);
  ASSERT_TRUE(has(kResourceVersion, 1));
  const std::vector<uint8_t>& version = has(kResourceVersion, 1)->data;
  const std::u16string product = u"Demo 应用";
  // Version texts are stored as UTF-16, so the search runs over the raw bytes of the code units,
  // without a terminating zero. These are in host order, which matches the resource on a
  // little-endian machine.
  const std::vector<uint8_t> needle(reinterpret_cast<const uint8_t*>(product.data()),
                                    reinterpret_cast<const uint8_t*>(product.data() + product.size()));
  EXPECT_NE(std::search(version.begin(), version.end(), needle.begin(), needle.end()), version.end());
  // The archive follows the grown module and reads as before.
  JoxResult test = runJox(dir.native().string(), {"test", "setup.exe"});
  EXPECT_EQ(test.exitCode, 0) << test.err;
  // The image checksum covers the whole installer.
  const ByteView file{bytes};
  // The checksum's own field is left out of the sum, so peChecksumOf needs its offset as well as
  // the bytes.
  EXPECT_EQ(file.u32(image.checksumOffset()), peChecksumOf(bytes, image.checksumOffset()));
}

TEST_F(JoxBrandingTest, FilesAndTextsItCannotTakeAreRefused) {
  dir.write("deep.bmp", bmp(20, 20, 32));
  // One pixel wider than the limit of 92, with an accepted depth, so that only the width can be
  // refused.
  dir.write("wide.bmp", bmp(93, 20, 24));
  dir.write("fake.ico", "just text, not an icon");
  struct Case {
    std::vector<std::string> options;
    const char* message;
  };
  // Each message is looked for as a part of the error output, so a row may stop early, as the one
  // that ends at the first of the accepted keys does. The text of 257 characters is one above the
  // limit.
  const Case cases[] = {
      {{"--bitmap", "deep.bmp"}, "the picture deep.bmp must have 1, 4, 8 or 24 bits per pixel"},
      {{"--bitmap", "wide.bmp"}, "the picture wide.bmp must be from 1 x 1 to 92 x 304 pixels"},
      {{"--bitmap", "app.ico"}, "app.ico is not a Windows bitmap (.bmp)"},
      {{"--bitmap", "missing.bmp"}, "cannot read the picture missing.bmp"},
      {{"--icon", "fake.ico"}, "fake.ico is not an icon file (.ico)"},
      {{"--icon", "side.bmp"}, "side.bmp is not an icon file (.ico)"},
      {{"--version-info", "Product=Demo"}, "--version-info: Product is not one of ProductName"},
      {{"--version-info", "ProductName"}, "--version-info takes KEY=VALUE, not ProductName"},
      {{"--version-info", "ProductName="}, "the value of ProductName must be text of 1 to 256 characters"},
      {{"--version-info", "ProductName=" + std::string(257, 'x')}, "the value of ProductName must be text"},
#ifndef _WIN32
      // Not UTF-8 (on Windows the command line is in the ANSI code page).
      {{"--version-info", "CompanyName=ab\xff\xfe"}, "the value of CompanyName must be text"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    JoxResult r = sfx(c.options);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(consoleText(c.message)), std::string::npos) << r.err;
    // The cases share one folder, so an installer left by one of them would also fail the cases
    // after it.
    EXPECT_FALSE(dir.exists("setup.exe"));
  }
}

}  // namespace
