// hostile_archives OUTDIR: writes the hostile archives whose peak memory and
// time scripts/bounds.sh measures, with the project's own block writer and
// hand-built LZ, PPM and filter streams. Each line of OUTDIR/cases.tsv
// names one archive:
//
//   case  archive  command  output-bytes  ppmd-MiB  units  unit  what
//
// command is the jox command that reads it (test or extract), output-bytes
// the bytes a sound run produces at most (the declared sizes, capped by what
// the data can really give), ppmd-MiB the model heap the archive asks for
// (part of its memory bound), units the amount of work in the archive
// (MiB of output, entries, folders, records) that time is divided by.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "pack/bit_writer.h"
#include "pack/ppmd_encoder.h"
#include "pack/vm_assembler.h"
#include "support/archive_fixtures.h"
#include "support/hostile_streams.h"
#include "support/lz_stream_builder.h"

namespace {


std::string outDir;
std::ofstream manifest;

// The work a case stands for: time per unit must not grow with the count.
struct Work {
  uint64_t count = 1;
  const char* unit = "run";
};

void save(const std::string& name, const char* command, uint64_t outputBytes, int ppmdMiB, Work work,
          const char* what, const Bytes& archive) {
  writeBytes(outDir + "/" + name + ".jox", archive);
  manifest << name << '\t' << name << ".jox\t" << command << '\t' << outputBytes << '\t' << ppmdMiB << '\t'
           << work.count << '\t' << work.unit << '\t' << what << '\n';
  std::printf("%-22s %10zu bytes\n", name.c_str(), archive.size());
}

Bytes oneEntry(const WriterEntry& entry, const Bytes& packed) {
  return buildArchive({}, [&](ArchiveWriter& w) { w.addEntry(entry, packed.data(), packed.size()); });
}

void lzBomb(const std::string& name, uint64_t outputTarget, uint64_t declared, const char* what) {
  uint64_t produced = 0;
  Bytes stream = lzRepeatStream(outputTarget / 258, &produced);
  uint64_t size = declared ? declared : produced;
  uint32_t crc = declared ? 0 : crcOfRun('x', produced);
  const uint64_t output = size < produced ? size : produced;
  save(name, "test", output, 0, output >> 20 ? Work{output >> 20, "MiB"} : Work{}, what, oneEntry(lzEntry("bomb.bin", size, crc), stream));
}

// Data that does not repeat, for entries whose content does not matter.
std::string noise(size_t size) {
  std::string s(size, 0);
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = char('a' + (x >> 16) % 26);
  }
  return s;
}

// A filter record defining filter `number` (1 more than the definitions so
// far) with code over `length` bytes starting at the record's position.
Bytes defineFilter(uint32_t number, uint32_t length, const Bytes& code) {
  RecordWriter r;
  r.number(number);
  r.number(0);
  r.number(length);
  r.number(uint32_t(code.size()));
  r.bytes(code);
  return r.finish();
}

// A record that runs the last definition again over the same length.
Bytes repeatFilter() {
  RecordWriter r;
  r.number(0);
  return r.finish();
}

Bytes endlessLoop() {
  vmasm::Assembler a;
  vmasm::Assembler::LabelId top = a.newLabel();
  a.bind(top);
  a.jump(vmasm::Jmp, top);
  return a.finish();
}

// A program of `bytes` bytes of code that does nothing but parse into many
// instructions.
Bytes bigProgram(size_t bytes) {
  vmasm::Assembler probe;
  for (int i = 0; i < 1000; ++i) probe.emit(vmasm::Nop, false);
  size_t per1000 = probe.finish().size();
  vmasm::Assembler a;
  size_t count = bytes * 1000 / per1000;
  for (size_t i = 0; i < count; ++i) a.emit(vmasm::Nop, false);
  Bytes code = a.finish();
  while (code.size() > bytes) {
    vmasm::Assembler shorter;
    count -= (code.size() - bytes) * 1000 / per1000 + 1;
    for (size_t i = 0; i < count; ++i) shorter.emit(vmasm::Nop, false);
    code = shorter.finish();
  }
  return code;
}

// `definitions` new filters, each over the 4 bytes after its record, then
// `repeats` records running the last one again; every block is "abcd".
void filterFlood(const std::string& name, uint32_t definitions, uint32_t repeats, const Bytes& code,
                 const char* what) {
  LzStreamBuilder b;
  b.header();
  std::string out;
  for (uint32_t i = 0; i < definitions + repeats; ++i) {
    Bytes record = i < definitions ? defineFilter(i + 1, 4, code) : repeatFilter();
    b.filterRecord(i < definitions ? 0xA0 : 0x00, record);
    b.literals("abcd");
    out += "abcd";
  }
  b.endOfEntry();
  // The programs change nothing, or run out of steps and leave the block
  // as it was: the output is the literals.
  save(name, "test", out.size(), 0, Work{definitions + repeats, "record"}, what,
       oneEntry(lzEntry("filtered.bin", out.size(), crc32Of(out.data(), out.size())), b.finishPadded()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hostile_archives OUTDIR\n");
    return 2;
  }
  outDir = argv[1];
  manifest.open(outDir + "/cases.tsv");
  if (!manifest) {
    std::fprintf(stderr, "hostile_archives: cannot write %s/cases.tsv\n", outDir.c_str());
    return 1;
  }

  save("baseline", "test", 5, 0, {}, "one stored 5-byte entry: the process's own footprint",
       buildStoredArchive({{"small.txt", "small"}}));

  // Huge declared sizes over 1 KB of data.
  {
    std::string data = noise(1024);
    WriterEntry stored = storedEntry("huge.bin", data);
    stored.unpSize = uint64_t(1) << 40;
    stored.largeSizes = true;
    save("huge-declared-stored", "extract", data.size(), 0, {}, "stored entry declaring 1 TiB, 1 KiB of data",
         oneEntry(stored, toBytes(data)));
    LzStreamBuilder b;
    b.header();
    b.literals(data);
    b.endOfEntry();
    save("huge-declared-lz", "extract", data.size(), 0, {}, "LZ entry declaring 1 TiB, 1 KiB of literals",
         oneEntry(lzEntry("huge.bin", uint64_t(1) << 40, 0), b.finishPadded()));
  }

  // LZ streams of one bit per 258 bytes: time must follow the output.
  lzBomb("lz-bomb-64m", 64ull << 20, 0, "LZ repeats, 32 KiB packed to 64 MiB");
  lzBomb("lz-bomb-256m", 256ull << 20, 0, "LZ repeats, 128 KiB packed to 256 MiB");
  lzBomb("lz-bomb-1g", 1ull << 30, 0, "LZ repeats, 512 KiB packed to 1 GiB");
  lzBomb("lz-bomb-4g", 4ull << 30, 0, "LZ repeats, 2 MiB packed to 4 GiB");
  lzBomb("lz-bomb-declared-1k", 1ull << 30, 1024, "LZ stream of 1 GiB in an entry declaring 1 KiB");

  // Many tiny entries, in 100 folders; a tenth of them shows how time grows.
  for (int count : {10000, 100000}) {
    Bytes archive = buildArchive({}, [count](ArchiveWriter& w) {
      for (int i = 0; i < count; ++i) {
        std::string name = "d" + std::to_string(i % 100) + "\\f" + std::to_string(i);
        std::string content(1, char('a' + i % 26));
        w.addEntry(storedEntry(name, content), reinterpret_cast<const uint8_t*>(content.data()), 1);
      }
    });
    std::string what = (count == 10000 ? std::string("10,000") : std::string("100,000")) +
                       " stored 1-byte entries in 100 folders";
    save("entries-" + std::to_string(count / 1000) + "k", "extract", uint64_t(count), 0, Work{uint64_t(count), "entry"},
         what.c_str(), archive);
  }

  // A name of 64 KB (components of 100 bytes).
  {
    std::string name;
    while (name.size() + 101 < 65400) name += std::string(100, 'n') + "\\";
    name += "file.txt";
    save("name-64k", "extract", 4, 0, {}, "one entry whose name is 65,400 bytes",
         buildStoredArchive({{name, "long"}, {"after.txt", "after"}}));
  }
  // Folders 250 and 1,000 deep, each level a folder entry, a file at the
  // bottom.
  for (int levels : {250, 1000}) {
    Bytes archive = buildArchive({}, [levels](ArchiveWriter& w) {
      std::string path;
      for (int depth = 0; depth < levels; ++depth) {
        path += (depth ? "\\d" : "d");
        w.addEntry(folderEntry(path), nullptr, 0);
      }
      w.addEntry(storedEntry(path + "\\deep.txt", "deep"), reinterpret_cast<const uint8_t*>("deep"), 4);
    });
    std::string what = std::to_string(levels) + " nested folder entries and a file at the bottom";
    save("folders-" + std::to_string(levels) + "-deep", "extract", 4, 0, Work{uint64_t(levels), "folder"},
         what.c_str(), archive);
  }

  // PPM blocks asking for the largest model heap: over little text, and
  // over 32 MiB of words in random order, which fill the heap (the model
  // restarts when it is full).
  for (size_t size : {size_t(40000), size_t(32) << 20}) {
    std::string text;
    uint32_t x = 2463534242u;
    while (text.size() < size) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      text += std::to_string(x % 100000) + (x % 7 ? " " : "\n");
    }
    BitWriter bits;
    PpmBlockEncoder ppm;
    PpmBlockParams params;
    params.order = 8;
    params.memoryMiB = 256;
    if (!ppm.beginBlock(bits, params)) {
      std::fprintf(stderr, "hostile_archives: PPM block refused\n");
      return 1;
    }
    ppm.encodeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ppm.endEntry();
    Bytes packed = bits.finish();
    packed.resize(packed.size() + 64, 0);
    const bool small = size < (1 << 20);
    save(small ? "ppmd-256m" : "ppmd-256m-full", "test", text.size(), 256,
         small ? Work{} : Work{text.size() >> 20, "MiB"},
         small ? "PPM block asking for a 256 MiB model, 40 KB of numbers"
               : "PPM block asking for a 256 MiB model, 32 MiB of numbers filling it",
         oneEntry(lzEntry("text.txt", text.size(), crc32Of(text.data(), text.size())), packed));
  }

  // Filter records at their limits.
  filterFlood("filters-1025-loops", 1025, 0, endlessLoop(),
              "1,025 definitions of an endless loop, each run over 4 bytes");
  filterFlood("filters-1025x32k", 1025, 0, bigProgram(32 << 10),
              "1,025 definitions of 32 KiB of code each");
  {
    vmasm::Assembler nothing;
    Bytes code = nothing.finish();
    filterFlood("filters-pending-32k", 1, 32 << 10, code, "32,768 records running one empty program");
    filterFlood("filters-pending-256k", 1, 256 << 10, code, "262,144 records running one empty program");
  }
  return 0;
}
