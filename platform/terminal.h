// The console the jox tool talks to: whether a person is there to answer,
// reading an answer (optionally without echo), the program's own path, the
// interrupt key, and text in the console's encoding. One implementation per
// system (platform/posix, platform/win32), used by the jox tool.
#pragma once
#include <cstdio>
#include <string>

// stderr shows text to a person (progress bar, questions).
bool stderrIsTerminal();
// Questions can be asked: stdin and stderr are both terminals.
bool canAsk();
// Reads one line from stdin without its line end, converted to the engine's
// ANSI code page; false at end of input, on an interrupt, or when the text
// cannot be converted. With echo false the typed characters are not shown.
bool readAnswer(std::string& ansiLine, bool echo);
// Writes engine text (ANSI code page) to the stream in the console's
// encoding (UTF-8 on Linux).
void writeConsole(FILE* stream, const std::string& ansiText);
// The same for UTF-8 text (names as listed): as it is on Linux; on
// Windows in the console's characters, or in the ANSI code page when the
// stream is not a console.
void writeConsoleUtf8(FILE* stream, const std::string& utf8Text);
// An engine path (ANSI, "\" separators) as the console shows paths of
// this system (UTF-8 and "/" on Linux).
std::string displayPath(const std::string& ansiPath);
// Width of the terminal on stderr in columns, 80 when unknown.
int terminalColumns();

// A command-line argument as an engine name pair ("\" separators): the ANSI
// form (empty when the code page cannot hold it) and the UTF-16 form; both
// empty when the argument is not text of this system (on Linux: not UTF-8).
void argumentToEngine(const std::string& argument, std::string& ansi, std::u16string& wide);
// An argument that is plain text (a password), in the ANSI code page; false
// when the code page cannot hold it or it is not text of this system.
bool argumentToAnsi(const std::string& argument, std::string& ansi);
// A command-line argument that is text, not a name, in UTF-16 as it stands
// (no separator changed); false when it is not valid text of the command
// line's encoding (UTF-8 on Linux, the ANSI code page on Windows).
bool argumentToWide(const std::string& argument, std::u16string& wide);

// The running executable's path as an engine path; empty when unknown.
std::string executablePath();

// The interrupt key (Ctrl+C), and on Linux every signal whose default would
// end the process (TERM, HUP, QUIT, PIPE), asks the engine to stop instead
// of killing the process, so that half-written output is removed on the way
// out.
void installInterruptHandler();
bool interruptRequested();
