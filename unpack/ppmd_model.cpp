// Placeholder so that the library links until the model lands: it refuses
// every PPM block, so an entry that needs one fails its CRC check.
#include "unpack/ppmd_model.h"

PpmModel::PpmModel() = default;
PpmModel::~PpmModel() = default;
bool PpmModel::startBlock(StreamBitReader&, int32_t&) { return false; }
int PpmModel::decodeByte() { return -1; }
