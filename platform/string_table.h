// The texts of the program's string table (kFirstStringId to kLastStringId
// of message_ids.h), the one place the installer's resource script, the
// console tool and the test services take them from. Stored as UTF-8; when
// loaded by stringById they are in the ANSI code page (936 by default).
#pragma once

// UTF-8 text of the id; the empty text for an id without a string.
const char* stringTableUtf8(int id);
// The text of the id in the ANSI code page into destination (capacity
// bytes, terminated); empty for an id without a string. False when it could
// not be converted completely.
bool stringTableAnsi(int id, char* destination, int capacity);
