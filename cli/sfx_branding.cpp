/*
 * Turns the requested icon, bitmap and version texts into a Branding, then applies that to the
 * module image held in memory. brandingFrom stops at the first fault and leaves one message in
 * error, so branding may be partly filled when it returns false. brandSfxModule is the second step
 * and works on the finished result. Both pass faults through textOfFault, which picks the message
 * for the user.
 */
#include "cli/sfx_branding.h"

#include "cli/command_line.h"
#include "cli/messages.h"
#include "pe/bitmap_file.h"
#include "platform/terminal.h"
#include "resources/resource_ids.h"

namespace {

constexpr const char* kVersionKeys[] = {"ProductName", "FileVersion", "CompanyName", "FileDescription",
                                        "LegalCopyright"};
constexpr size_t kMaxVersionValue = 256;

// The argument's text; false when it is not text or not 1 to max characters.
bool versionText(const std::string& argument, size_t max, std::u16string& out) {
  // Counts characters rather than UTF-16 units: the low half of a surrogate pair adds nothing, so
  // one emoji stored as two units counts as 1. A value at the limit of 256 can therefore take up
  // to 512 units. An empty value gives 0 and is refused.
  if (!argumentToWide(argument, out)) return false;
  size_t characters = 0;
  for (char16_t c : out) characters += (c >= 0xDC00 && c <= 0xDFFF) ? 0 : 1;
  return characters >= 1 && characters <= max;
}

// BitmapSize has no case here because its message also needs the two size limits; brandingFrom
// handles it first. A fault without a case gets the general module layout text.
int textOfFault(PeFault fault) {
  switch (fault) {
    case PeFault::IconNotIcon: return kTxtIconNotIcon;
    case PeFault::IconDamaged: return kTxtIconDamaged;
    case PeFault::BitmapNotBitmap: return kTxtBitmapNotBitmap;
    case PeFault::BitmapDepth: return kTxtBitmapDepth;
    case PeFault::BitmapCompressed: return kTxtBitmapCompressed;
    case PeFault::BitmapDamaged: return kTxtBitmapDamaged;
    case PeFault::ModuleSigned: return kTxtModuleSigned;
    case PeFault::ModuleResources: return kTxtModuleResources;
    case PeFault::SectionAfterResources: return kTxtModuleSectionAfterResources;
    case PeFault::ResourcesTooLarge: return kTxtModuleResourcesTooLarge;
    default: return kTxtModuleLayout;
  }
}

}  // namespace

bool brandingFrom(const BrandingRequest& request, Branding& branding, std::string& error) {
  branding.iconGroupId = QSFX_ICON;
  branding.bitmapId = QSFX_BITMAP;
  std::vector<uint8_t> bytes;
  if (!request.icon.empty()) {
    if (!readWholeFile(request.icon, bytes)) {
      error = say(kTxtCannotReadIcon, request.icon.c_str());
      return false;
    }
    if (PeFault fault = readIconFile(bytes, branding.icon); fault != PeFault::None) {
      error = say(textOfFault(fault), request.icon.c_str());
      return false;
    }
  }
  if (!request.bitmap.empty()) {
    if (!readWholeFile(request.bitmap, bytes)) {
      error = say(kTxtCannotReadBitmap, request.bitmap.c_str());
      return false;
    }
    BitmapShape shape;
    PeFault fault = readBitmapFile(bytes, {kPictureMaxWidth, kPictureMaxHeight}, branding.bitmap, shape);
    if (fault == PeFault::BitmapSize) {
      error = say(kTxtBitmapSize, request.bitmap.c_str(), kPictureMaxWidth, kPictureMaxHeight);
      return false;
    }
    if (fault != PeFault::None) {
      error = say(textOfFault(fault), request.bitmap.c_str());
      return false;
    }
  }
  for (const std::string& item : request.versionInfo) {
    // Only the first '=' splits the item, so "ProductName=A=B" gives the value "A=B". An item that
    // starts with '=' has no key and is refused.
    size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) {
      error = say(kTxtVersionInfoForm, item.c_str());
      return false;
    }
    std::string key = item.substr(0, eq);
    bool known = false;
    // The comparison is exact, so "productname" is refused.
    for (const char* k : kVersionKeys) known = known || key == k;
    if (!known) {
      error = say(kTxtVersionInfoKey, key.c_str());
      return false;
    }
    VersionString entry;
    // Widening char by char is enough, since the key has just matched one of the plain ASCII
    // names.
    entry.key.assign(key.begin(), key.end());
    if (!versionText(item.substr(eq + 1), kMaxVersionValue, entry.value)) {
      error = say(kTxtVersionInfoValue, key.c_str());
      return false;
    }
    // A key given again replaces its earlier value in place.
    bool replaced = false;
    for (VersionString& s : branding.version)
      if (s.key == entry.key) {
        s.value = entry.value;
        replaced = true;
      }
    if (!replaced) branding.version.push_back(std::move(entry));
  }
  return true;
}

bool brandSfxModule(std::vector<uint8_t>& module, const std::string& shownModule, const Branding& branding,
                    std::string& error) {
  PeFault fault = brandModule(module, branding);
  if (fault == PeFault::None) return true;
  error = say(textOfFault(fault), shownModule.c_str());
  return false;
}
