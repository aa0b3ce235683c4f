// Small Windows images made in the tests: the least a file needs to be taken
// for the installer module (or to be refused as one), without the Windows
// tree. The real module is checked by the win32 tree's own tests.
#pragma once
#include <cstdint>
#include <string>

struct FakeModuleOptions {
  uint16_t machine = 0x014C;  // i386; 0x8664 for a 64-bit image
  bool pe32Plus = false;      // the 64-bit optional header
  bool library = false;       // a DLL rather than a program
  uint32_t markerId;          // the marker resource's id (default: the module's)
  std::string markerText;     // its bytes (default: the module's)
  std::string tail;           // bytes after the image (an appended payload)
  bool relocations = false;   // a relocation section after the resources, as the linker writes it
  FakeModuleOptions();
};

// A Windows image with one resource section holding RCDATA markerId.
std::string fakeModuleImage(const FakeModuleOptions& options = {});
