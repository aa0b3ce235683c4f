// The texts of the installer module that a message block can translate: its
// string table (platform/string_table.h) and the captions and control texts
// of its six dialog templates, as resources/dialogs.rc holds them. jox
// messages computes the keys of a translation file from these and names the
// keys of a block it shows by them.
#pragma once
#include <span>

// A control's text in a dialog template; id -1 for a control without one.
struct ModuleControlText {
  int id;
  const char* text;  // UTF-8, as in the template ("&" marks included)
};

struct ModuleDialog {
  const char* name;     // the template name, the context of its keys
  const char* caption;  // UTF-8
  std::span<const ModuleControlText> controls;  // the controls that have a text
};

// The six templates, in the order of the resource script.
std::span<const ModuleDialog> moduleDialogs();
// The template of that name (case as given), or null.
const ModuleDialog* findModuleDialog(const char* name);
