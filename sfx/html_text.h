// The text conversions of the HTML viewer, free of system calls: deciding
// whether a text is HTML, turning plain text into HTML, building the
// document loaded into the browser, and the plain-text rendering used when
// no browser is available. Texts are ANSI (code page 936 at run time); every
// byte these scans look at is below 0x40, which is never a trail byte there.
#pragma once
#include <cstddef>

// Room every in-place conversion here needs: six bytes per text byte plus
// 256 (and the terminator).
inline size_t htmlWorkCapacity(size_t textLength) { return textLength * 6 + 256 + 1; }

// True when the text holds a closing tag: "</" with a ">" 2 to 19 bytes
// after the "<".
bool looksLikeHtml(const char* text);

// In place: a style sheet, then the text with blank-line runs turned into
// "<br>" and repeated blanks into "&nbsp;". buffer holds capacity bytes,
// htmlWorkCapacity(length) being always enough; output that would not fit
// is cut. Without memory for its work copy the text stays as it was.
void plainToHtml(char* buffer, size_t capacity);

// A new heap text (release with releaseHtmlText) of the plain rendering:
// tags dropped (</p> and <br> become line breaks, <style> elements vanish)
// and, for HTML, line breaks folded into blanks and entities dropped. Null
// when memory is refused.
char* htmlToPlain(const char* text);
void releaseHtmlText(char* text);

// Room buildHtmlDocument needs for a text of textLength bytes.
inline size_t htmlDocumentCapacity(size_t textLength) { return htmlWorkCapacity(textLength) + 256; }

// The document for the browser, written into block of capacity bytes
// (htmlDocumentCapacity of the text's length is enough): "<html>", with utf8
// a head declaring the utf-8 charset, then the text (after its own "<html>"
// tag if it starts with one, else the text and "</html>"); a text that does
// not look like HTML then goes through plainToHtml as a whole.
void buildHtmlDocument(const char* text, bool utf8, char* block, size_t capacity);
// The charset head buildHtmlDocument writes; the "u" of utf is at
// kCharsetHeadUtfOffset from the start of the block.
extern const char kHtmlCharsetHead[];
extern const size_t kCharsetHeadUtfOffset;
