// Private state of the LZ decoder.
#pragma once
#include <cstdint>

#include "unpack/aligned_buffer.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_stack.h"
#include "unpack/huffman.h"
#include "unpack/lz_tables.h"
#include "unpack/lz_window.h"
#include "unpack/ppmd_model.h"

class UnpackIo;

enum class BlockMode : uint8_t { Lz, Ppm };

class LzDecoderCore {
 public:
  explicit LzDecoderCore(UnpackIo& io);

  void initWindow();
  void decode(int method, bool solid);

  void fullReset();
  void partialReset();
  bool readBlockHeader();
  // Runs symbols until the entry's data ends or something stops the decoder.
  void decodeLoop();
  // Stop: flush and end the call. Return: end it without a further flush
  // (output beyond expectedSize). Continue: the block kind changed.
  enum class LoopExit { Stop, Return, Continue };
  LoopExit runLz();
  bool decodePpmEscape();  // after the escape byte; false: stop the loop
  bool readFilterFromBits();
  bool readFilterFromPpm();
  // False, with nothing copied, when the copy would reach output that the
  // flush cannot pass yet (a filter block still incomplete with the window
  // full up to it): the data is damaged and the loop stops.
  bool copyMatch(uint32_t length, uint32_t distance);
  // A literal now would fill the window's last free byte in front of output
  // held back that way: writePos would meet flushPos and the whole window
  // would read as written, lost.
  bool windowFull() const { return win.flushPos != win.writePos && win.freeSpace() <= 1; }
  void flushWindow() { filters.flushWindow(win); }

  StreamBitReader reader;           // packed input; bytePos may pass inputEnd only on bad data
  AlignedBuffer windowBuffer;
  LzWindow win;                     // window and output; writePos < kWindowSize between symbols
  uint32_t recentDistances[4] = {}; // most recent first
  uint32_t lastMatchDistance = 0;   // for symbol 258
  uint32_t lastMatchLength = 0;     // 0: symbol 258 copies nothing
  bool haveTables = false;          // the tables may serve the next entry of a solid stream
  uint8_t previousLengths[lz::kTableLengths] = {};  // new lengths are coded relative to these
  BlockMode blockMode = BlockMode::Lz;
  int32_t escapeSymbol = 2;         // PPM byte that introduces an escape sequence
  int32_t lowOffsetRepeats = 0;     // further long distances that reuse lastLowOffset
  uint32_t lastLowOffset = 0;
  DecodeTable codeLengthTable;
  DecodeTable symbolTable;
  DecodeTable distanceTable;
  DecodeTable lowOffsetTable;
  DecodeTable repeatLengthTable;
  PpmModel ppm;
  FilterStack filters;
  AlignedBuffer recordBuffer;       // one filter record as read from the stream
};
