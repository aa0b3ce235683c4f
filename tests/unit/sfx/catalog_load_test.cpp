// Loading the message block from an executable file: the marker search with
// its overlapping reads, the stop at the archive marker, the folder of a
// bare name, and the reading direction.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sfx/catalog.h"
#include "support/temp_dir.h"

namespace {

const std::string kMarker = "***messages**";
const std::string kArchive("Jox!\x1a\x07\x00\xcf\x90\x73", 10);

std::string keyOf(char kind, const char* context, const char* text) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", catalogKey(kind, context, text));
  return hex;
}

std::string entryLine(const char* text, const char* translation) {
  return keyOf(kKindString, nullptr, text) + "=\"" + translation + "\"\r\n";
}

// Module-like filler: no marker bytes in it.
std::string filler(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = char("MZ\x90\x00\x03PE\x00\x00L"[i % 10]);
  return s;
}

class CatalogLoad : public ::testing::Test {
 protected:
  ~CatalogLoad() override { clearCatalog(catalog); }

  // Writes the file and loads it; true when a block was found.
  bool load(const std::string& bytes) {
    dir.write("module.exe", bytes);
    return loadCatalog(catalog, dir.path("module.exe").c_str());
  }
  std::string tr(const char* text, const char* context = nullptr, char kind = kKindString) {
    char out[kTranslationCapacity];
    translate(catalog, text, out, sizeof out, context, kind);
    return out;
  }

  TempDir dir;
  MessageCatalog catalog;
};

TEST_F(CatalogLoad, FindsTheBlockBeforeTheArchive) {
  std::string block = kMarker + "\r\n" + entryLine("Yes", "Ja");
  ASSERT_TRUE(load(filler(3000) + block + kArchive + filler(100)));
  EXPECT_EQ(tr("Yes"), "Ja");
  EXPECT_FALSE(catalog.rtl);
}

TEST_F(CatalogLoad, MarkerAcrossReadBoundaries) {
  // Reads of 8,192 bytes overlap by 16: a marker cut by a read is found by
  // the next one. Markers ending exactly at, or just after, a read's end.
  for (size_t at : {size_t(8192 - 13), size_t(8192 - 12), size_t(8192 - 6), size_t(8176 - 1),
                    size_t(8176 + 8176 - 5)}) {
    clearCatalog(catalog);
    std::string bytes = filler(at) + kMarker + "\r\n" + entryLine("Yes", "Ja") + filler(64);
    EXPECT_TRUE(load(bytes)) << at;
    EXPECT_EQ(tr("Yes"), "Ja") << at;
  }
}

TEST_F(CatalogLoad, BlockAfterTheArchiveIsNotFound) {
  std::string block = kMarker + "\r\n" + entryLine("Yes", "Ja");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"archive first", filler(500) + kArchive + filler(500) + block},
      {"archive marker across a read boundary",
       filler(8192 - 3) + kArchive + filler(200) + block + filler(64)},
      {"no block", filler(20000)},
      {"file shorter than one look", kMarker.substr(0, 10)},
      // 64 reads of 8,176 new bytes each are all the search looks at.
      {"block too far away", filler(64 * 8176 + 100) + block + filler(64)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(load(c.bytes)) << c.what;
    EXPECT_EQ(catalog.data, nullptr) << c.what;
    EXPECT_EQ(tr("Yes"), "Yes") << c.what;
  }
}

TEST_F(CatalogLoad, MissingFileLeavesTheCatalogEmpty) {
  EXPECT_FALSE(loadCatalog(catalog, dir.path("absent.exe").c_str()));
  EXPECT_EQ(catalog.data, nullptr);
  EXPECT_FALSE(catalog.rtl);
}

TEST_F(CatalogLoad, DirectionEntry) {
  std::string rtl = kMarker + "\r\n" + keyOf(kKindDialog, "LTR", "LTR") + "=\"RTL\"\r\n";
  ASSERT_TRUE(load(filler(100) + rtl + kArchive));
  EXPECT_TRUE(catalog.rtl);

  std::string ltr = kMarker + "\r\n" + keyOf(kKindDialog, "LTR", "LTR") + "=\"LTR\"\r\n";
  ASSERT_TRUE(load(filler(100) + ltr + kArchive));
  EXPECT_FALSE(catalog.rtl);
}

TEST_F(CatalogLoad, BareNameIsTakenFromTheProgramsFolder) {
  char module[1024];
  DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
  ASSERT_GT(length, 0u);
  std::string folder(module, length);
  folder.erase(folder.rfind('\\') + 1);
  std::string name = "catalog-bare-name-test.bin";
  std::string path = folder + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::string bytes = filler(50) + kMarker + "\r\n" + entryLine("Yes", "Oui");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  bool found = loadCatalog(catalog, name.c_str());
  std::remove(path.c_str());
  EXPECT_TRUE(found);
  EXPECT_EQ(tr("Yes"), "Oui");
}

}  // namespace
