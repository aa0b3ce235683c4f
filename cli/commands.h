// The jox commands. Each takes the arguments after its name and returns the
// process exit code (an ExitCode value; 2 for usage errors).
#pragma once
#include <span>
#include <string>

class ConsoleServices;

int runPack(std::span<const std::string> args, ConsoleServices& console);
int runSfx(std::span<const std::string> args, ConsoleServices& console);
int runList(std::span<const std::string> args, ConsoleServices& console);
int runTest(std::span<const std::string> args, ConsoleServices& console);
int runExtract(std::span<const std::string> args, ConsoleServices& console);
int runComment(std::span<const std::string> args, ConsoleServices& console);
int runPlan(std::span<const std::string> args, ConsoleServices& console);
int runLint(std::span<const std::string> args, ConsoleServices& console);
int runMessages(std::span<const std::string> args, ConsoleServices& console);
