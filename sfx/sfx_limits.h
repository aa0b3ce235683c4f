// Buffer sizes of the installer's texts, shared by its portable text parsers
// and its state record.
#pragma once

constexpr int kSfxPathSize = 1024;     // destOverride, setupParams, scriptPath, modulePath
constexpr int kSfxPasswordSize = 128;  // cmdPassword, typedPassword
