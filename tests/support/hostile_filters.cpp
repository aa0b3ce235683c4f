/*
 * Produces packed streams that ask a decoder for extreme work or memory, such as programs that
 * never end, blocks that stay unfilled and models restarted again and again. Most makers write
 * filter records and a few literals through a stream builder and return the padded bytes.
 * archiveOf wraps such a stream as the single entry of an archive.
 */
#include "support/hostile_filters.h"

#include "pack/ppmd_encoder.h"
#include "pack/vm_assembler.h"
#include "support/archive_fixtures.h"
#include "support/lz_stream_builder.h"

namespace hostile {
namespace {

// Record flags: filter number, block length.
constexpr uint32_t kNumbered = 0x80;
constexpr uint32_t kLength = 0x20;

// The field order is fixed, and the flags given to filterRecord must match the fields written
// here. Empty code leaves out both the code and its size, which is how a record runs a program
// defined earlier.
Bytes record(uint32_t number, uint32_t start, uint32_t length, const Bytes& code) {
  RecordWriter w;
  w.number(number);
  w.number(start);
  w.number(length);
  if (!code.empty()) {
    w.number(uint32_t(code.size()));
    w.bytes(code);
  }
  return w.finish();
}

Bytes endlessCode() {
  vmasm::Assembler a;
  // The label is bound before the increment and the jump returns to it unconditionally, so the
  // program has no way out.
  auto top = a.newLabel();
  a.bind(top);
  a.inc(vmasm::reg(0));
  a.jump(vmasm::Jmp, top);
  return a.finish();
}

}  // namespace

Bytes endlessLoops(uint32_t count) {
  const Bytes code = endlessCode();
  LzStreamBuilder b;
  b.header();
  for (uint32_t n = 1; n <= count; n++) {
    b.filterRecord(kNumbered | kLength, record(n, 0, 1, code));
    b.literal('a');
  }
  b.endOfEntry();
  return b.finishPadded();
}

Bytes waitingRecords(uint32_t count) {
  LzStreamBuilder b;
  b.header();
  // The entry holds a single literal, far short of the start at 0x300000, so the blocks are still
  // waiting when it ends. This first record defines the program; a count of 0 still writes it.
  b.filterRecord(kNumbered | kLength, record(1, 0x300000, 1, {0x00}));
  for (uint32_t i = 1; i < count; i++) b.filterRecord(kNumbered | kLength, record(1, 0x300000, 1, {}));
  b.literal('a');
  b.endOfEntry();
  return b.finishPadded();
}

Bytes largePrograms(uint32_t count, uint32_t codeSize) {
  vmasm::Assembler a;
  // Counts six bits for each instruction, with one byte of codeSize left out: 1000 gives 999 * 8 /
  // 6 = 1332 instructions. codeSize must be at least 1, as 0 would wrap.
  for (uint32_t i = 0; i < (codeSize - 1) * 8 / 6; i++) a.emit(vmasm::Nop, false);
  const Bytes code = a.finish();
  LzStreamBuilder b;
  b.header();
  for (uint32_t n = 1; n <= count; n++) {
    b.filterRecord(kNumbered | kLength, record(n, 0, 1, code));
    b.literal('a');
  }
  b.endOfEntry();
  return b.finishPadded();
}

Bytes expandingBlocks(uint32_t blocks, uint32_t resultSize) {
  vmasm::Assembler a;
  // The whole program is one store of resultSize, while the block it runs on is a single byte.
  a.mov(vmasm::memAt(0x3C01C), vmasm::imm(resultSize));
  const Bytes code = a.finish();
  LzStreamBuilder b;
  b.header();
  for (uint32_t i = 0; i < blocks; i++) {
    // The first record defines the program, the others run it again.
    b.filterRecord(kNumbered | kLength, record(1, 0, 1, i == 0 ? code : Bytes{}));
    b.literal('a');
  }
  b.endOfEntry();
  return b.finishPadded();
}

Bytes blockLongerThanTheWindow(uint32_t matches) {
  LzStreamBuilder b;
  b.header();
  // The length is the largest 32-bit value, while the output is 1 + 258 * matches bytes: 1000
  // matches give 258001, so the block stays unfilled.
  b.filterRecord(kNumbered | kLength, record(1, 0, 0xFFFFFFFFu, {0x00}));
  b.literal('a');
  for (uint32_t i = 0; i < matches; i++) b.match(258, 1);
  b.endOfEntry();
  return b.finishPadded();
}

Bytes ppmRestarts(uint32_t count, int mibA, int mibB) {
  LzStreamBuilder b;
  PpmBlockEncoder ppm;
  for (uint32_t i = 0; i < count; i++) {
    PpmBlockParams p;
    p.order = 2;
    // Even rounds use mibA and odd ones mibB, so two different values change the model's memory at
    // each restart.
    p.memoryMiB = i % 2 ? mibB : mibA;
    p.restart = true;
    // A block that cannot be started gives up the whole stream and returns an empty vector.
    if (!ppm.beginBlock(b.bits, p)) return {};
  }
  ppm.endEntry();
  return b.finishPadded();
}

// Size and CRC are taken as given and not compared with the stream, so a test can state values
// that the stream does not produce.
Bytes archiveOf(const Bytes& stream, uint64_t unpSize, uint32_t fileCrc, bool sizeUnknown) {
  WriterEntry e;
  e.name = "f.bin";
  e.unpSize = unpSize;
  e.unpSizeUnknown = sizeUnknown;
  e.fileCrc = fileCrc;
  e.method = 0x33;
  e.unpVersion = 29;
  return buildArchive({}, [&](ArchiveWriter& w) { w.addEntry(e, stream.data(), stream.size()); });
}

}  // namespace hostile
