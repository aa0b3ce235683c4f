// The message catalog: an optional block of translations stored in the
// executable before the archive. Every string-table text, dialog caption and
// control text is looked up by the CRC-32 key of its kind, context and text;
// the block can also switch dialogs to right-to-left layout and scale a
// dialog ("$" + template name + empty text = "H*V" percentages).
//
// The block: a line "***messages**", then lines KEY="text" with KEY eight
// lower-case hex digits; escapes \n \r \t \" \\ inside it.
#pragma once
#include "sfx/win.h"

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

// Loads the block from fileName (a bare name is taken from the executable's
// folder) and sets the direction: the executable has a dialog resource
// "RTL", or "LTR" (context "LTR") translates to "RTL". Any failure leaves
// the catalog empty; true when a block was found.
bool loadCatalog(MessageCatalog& catalog, const char* fileName);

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

// The localisation hook every dialog procedure calls first, for every
// message, with its template name: WM_SETFONT applies right-to-left layout,
// WM_INITDIALOG scales the dialog and translates its caption and the texts
// of its controls. Uses the catalog of SfxState.
void catalogDialogHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                       const char* templateName);
// The same with an explicit catalog.
void localizeDialog(const MessageCatalog& catalog, HWND dialog, UINT message, WPARAM wParam,
                    LPARAM lParam, const char* templateName);
