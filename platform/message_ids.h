// Ids of the string table the engine and the installer fetch texts by
// (stringById). The texts are in platform/string_table.cpp (the console tool
// and the tests) and, the same again, in resources/strings.rc (the
// installer's resource script); a unit test keeps the two equal. Ids marked
// "no text" have no string on purpose: reports made with them show nothing.
#pragma once

enum MessageId : int {
  kMsgChooseFolder = 100,       // folder browser title
  kMsgExtracting = 101,         // "%s" entry notice
  kMsgSkipping = 102,           // "%s" entry notice
  kMsgUnexpectedEnd = 103,
  kMsgHeaderDamaged = 104,      // "%s"
  kMsgNoMemory = 107,
  kMsgUnknownMethod = 108,      // "%s"
  kMsgCannotOpen = 109,         // "%s"
  kMsgCannotCreate = 110,       // "%s"
  kMsgCannotCreateFolder = 111, // "%s"
  kMsgEncryptedCrc = 112,       // "%s"
  kMsgCrcFailed = 113,          // "%s"
  kMsgPackedCrcFailed = 114,    // "%s"
  kMsgBadPassword = 115,        // "%s"
  kMsgWriteError = 116,         // "%s"
  kMsgReadError = 117,          // "%s"
  kMsgCloseError = 118,
  kMsgVolumeMissing = 119,
  kMsgBadArchive = 120,
  kMsgExtractingFrom = 121,     // "%s"
  kMsgNextVolume = 123,
  kMsgMainHeaderDamaged = 124,
  kMsgClose = 125,
  kMsgErrorCaption = 126,
  kMsgSummaryError = 127,
  kMsgBytes = 128,
  kMsgModifiedOn = 129,
  kMsgFolderInaccessible = 130,
  kMsgSummaryCreate = 131,
  kMsgSummaryDamaged = 132,
  kMsgAllFiles = 133,
  kMsgUnsafeName = 134,         // "%s": an entry whose name would leave or be the destination
  kMsgIntroStart = 150,
  kMsgIntroBrowse = 151,
  kMsgIntroItemEnd = 152,
  kMsgIntroBreak = 153,
  kMsgIntroCreate = 154,
  kMsgIntroEnd = 155,

  // No text in the string table.
  kMsgSeekError = 516,
  kMsgNothingExtracted = 835,
  kMsgSecurityFailed = 996,
  kMsgOutputIsDevice = 1030,
  kMsgBadName = 1110,
  kMsgServiceHeaderCrc = 1135,
  kMsgServiceMethod = 1136,
  kMsgServiceDataCrc = 1137,
};

inline constexpr int kFirstStringId = 100;
inline constexpr int kLastStringId = 155;
