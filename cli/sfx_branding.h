// jox sfx --icon, --bitmap and --version-info: the files and texts read and
// checked, then put into the copy of the module the installer is made of.
#pragma once
#include <string>
#include <vector>

#include "pe/module_branding.h"

// The largest picture the start dialog's picture box holds (61 x 203
// dialog units in its 9-point font at 96 dpi), the size of the module's own.
inline constexpr int kPictureMaxWidth = 92;
inline constexpr int kPictureMaxHeight = 304;

struct BrandingRequest {
  std::string icon;                      // file names as given; empty: not asked
  std::string bitmap;
  std::vector<std::string> versionInfo;  // KEY=VALUE, in the order given
};

// Reads and checks what was asked into branding (the module's resource ids
// filled in); false with a one-line message.
bool brandingFrom(const BrandingRequest& request, Branding& branding, std::string& error);

// Rewrites module (named shownModule in messages); false with a message.
bool brandSfxModule(std::vector<uint8_t>& module, const std::string& shownModule, const Branding& branding,
                    std::string& error);
