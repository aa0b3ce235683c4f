// The message catalog as text: an optional block of translations stored in
// the executable before the archive. Every string-table text, dialog caption
// and control text is looked up by the CRC-32 key of its kind, context and
// text; the block can also switch dialogs to right-to-left layout and scale
// a dialog ("$" + template name + empty text = "H*V" percentages).
//
// The block: a line "***messages**", then lines KEY="text" with KEY eight
// lower-case hex digits; escapes \n \r \t \" \\ inside it.
//
// Nothing here touches the system: the module (sfx/catalog.h) finds the
// executable, reads it through a CatalogRead and applies the results to its
// dialogs.
#pragma once
#include <cstdint>

inline constexpr int kCatalogMaxBlock = 65536;
// Room the output of translate needs for a found translation (255 bytes
// and the terminator).
inline constexpr int kTranslationCapacity = 256;

class MessageCatalog {
 public:
  // The converted block (line separators turned into 0x0C, escapes
  // resolved), zero-terminated; null when the executable holds no block.
  char* data = nullptr;
  uint32_t size = 0;
  bool rtl = false;
};

// Kinds of keys.
inline constexpr char kKindString = 's';  // string-table texts, no context
inline constexpr char kKindDialog = '$';  // captions and control texts

// CRC-32 of kind, context (may be null) and text, one after the other.
uint32_t catalogKey(char kind, const char* context, const char* text);

// Reads up to size bytes at position of the executable into buffer: the
// number read, 0 at the end, negative on a failure.
using CatalogRead = int32_t (*)(void* source, int64_t position, char* buffer, int32_t size);

// Offset of the message marker in source, -1 when there is none before the
// archive (or the source cannot be read). The search reads 8 KiB at a time,
// at most 64 times, overlapping by 16 bytes.
int64_t findMessageBlock(CatalogRead read, void* source);

// Finds and takes the block of source into catalog (emptied first); false
// when there is none or no memory for it. The direction is not set.
bool readCatalogBlock(MessageCatalog& catalog, CatalogRead read, void* source);

// Takes over a raw block (starting at its marker) of size bytes: copies at
// most kCatalogMaxBlock of them and converts the copy. False without memory.
bool setCatalogBlock(MessageCatalog& catalog, const char* block, uint32_t size);
// Frees the block; the catalog is empty again.
void clearCatalog(MessageCatalog& catalog);

// Writes the translation of text into output (which may be text itself), or
// the text unchanged when there is none. output holds outputCapacity bytes,
// at least kTranslationCapacity; an untranslated text longer than that is
// cut. context may be null.
void translate(const MessageCatalog& catalog, const char* text, char* output, int outputCapacity,
               const char* context, char kind);

// The string-table texts are formats: their translation is taken only when
// sameConversions holds, else the text stays as it is. Otherwise as
// translate with kind "s" and no context.
void translateString(const MessageCatalog& catalog, const char* text, char* output,
                     int outputCapacity);
// translation asks for the same arguments as original: the same number of
// conversions, of the same kinds (whole number, long whole number, text), in
// the same order. A conversion that the formatters do not share or that
// takes no plain argument (%n, %*d, %S, %ls, %f, "% d", a lone "%") never
// matches. "%%" is a percent sign, not a conversion.
bool sameConversions(const char* original, const char* translation);

// The block turns the dialogs right to left: "LTR" (context "LTR") is
// translated to "RTL".
bool translatesToRtl(const MessageCatalog& catalog);

// The scale entry of the dialog templateName: true, with the horizontal and
// vertical percentages, when the dialog is to be scaled. An entry with a
// factor outside 50 to 400 % is ignored (both factors 100).
bool catalogScale(const MessageCatalog& catalog, const char* templateName, uint32_t& horizontal,
                  uint32_t& vertical);
// a * factor / 100, kept within the range of an int.
int scaleCoordinate(int64_t a, uint32_t factor);
