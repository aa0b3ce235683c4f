// Handing the installation over to an elevated copy of the module when the
// destination cannot be written. The copy gets "-el -s2", the quoted -d,
// -p and -sp words, and the -o and -log= switches the first copy was given.
// A password never travels on its command line, which other processes can
// read: it is written to a file in the user's temp folder that only the
// user's account may open, and the -p word carries "@" and that file's
// name; the elevated copy reads and deletes the file at once.
#pragma once
#include "sfx/win.h"

struct SfxState;

// Size of the elevated copy's parameter text.
inline constexpr int kElevationParamsCapacity = 4400;

// The parameters: -el -s2 "-d<destination>" "-p<passwordWord>" "-sp<setupParams>",
// then -o+ or -o- for a cmdlineOverwrite (sfx/cmdline.h) that answers, and
// "-log=<logPath>" for a non-empty logPath.
void buildElevationParameters(const char* destination, const char* passwordWord,
                              const char* setupParams, int cmdlineOverwrite, const char* logPath,
                              char* params);

// "@JoxSFXpw" followed by eight hexadecimal digits and ".tmp".
bool isPasswordHandoverWord(const char* text);

// Writes password into a new owner-only file in the temp folder; word
// (kSfxPasswordSize bytes) receives the -p text that names it. False (and
// no file) when the file cannot be made with that protection.
bool writePasswordHandover(const char* password, char* word);
// Deletes the handover file this process wrote, if it is still there.
void discardPasswordHandover();

// In a copy started with -el: when cmdPassword names a handover file, the
// password is read from it and the file deleted; a file that cannot be
// read leaves no password (the user is asked instead).
void takeHandedOverPassword(SfxState& state);

// Starts the elevated copy ("runas") for destination, owned by dialog.
// True when it started; its process handle is then in SfxState.elevatedProcess.
bool startElevatedCopy(HWND dialog, const char* destination);
