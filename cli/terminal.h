// The console the jox tool talks to: whether a person is there to answer,
// reading an answer (optionally without echo), and writing text in the
// console's own encoding. One implementation per system (cli/posix,
// cli/win32); everything else in cli/ is portable.
#pragma once
#include <cstdio>
#include <string>

// stderr shows text to a person (progress bar, questions).
bool stderrIsTerminal();
// Questions can be asked: stdin and stderr are both terminals.
bool canAsk();
// Reads one line from the terminal without its line end; false at end of
// input. With echo false the typed characters are not shown.
bool readAnswer(std::string& line, bool echo);
// Writes engine text (ANSI code page) to the stream in the console's
// encoding (UTF-8 on Linux).
void writeConsole(FILE* stream, const std::string& ansiText);
// Width of the terminal on stderr in columns, 80 when unknown.
int terminalColumns();
