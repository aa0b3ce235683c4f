// Which installer module jox sfx puts in front of the archive, and whether a
// file is one. No path of the machine that built jox is compiled in: the
// module is found from the command line, the environment or jox's own place.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Why image is not the installer module (a 32-bit Windows program that
// carries the module's marker resource); None when it is one.
enum class ModuleFault { None, NotWindows, SixtyFourBit, OtherProcessor, Library, CutShort, NoMarker };
ModuleFault moduleImageFault(std::span<const uint8_t> image);

// Where jox looks when no --module is given, in this order: JOX_SFX_MODULE;
// quillo-sfx.exe beside jox (where cmake --install puts both); in a build
// tree, ../sfx/ (jox.exe of the Windows tree) and ../../win32/sfx/ (jox of
// a Linux tree beside the Windows tree under build/), relative to jox's folder.
struct ModuleCandidate {
  std::string path;  // an engine path ("\" separators)
  bool fromEnvironment = false;
};
std::vector<ModuleCandidate> moduleCandidates();

// The module's bytes: from given (the --module argument) when not empty,
// else from the first candidate that exists. Whatever is taken must be the
// module; otherwise false with a message for the user.
bool loadSfxModule(const std::string& given, std::vector<uint8_t>& module, std::string& error);
