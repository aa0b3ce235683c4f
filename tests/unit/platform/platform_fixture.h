// Common set-up of the platform tests: scripted services installed, the
// error reporter and the open-file registry fresh, no fault hook.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/file.h"
#include "support/exit_trap.h"
#include "support/scripted_services.h"

class PlatformTest : public ::testing::Test {
 protected:
  PlatformTest() : scoped_(ui) {
    errorReporter().reset();
    resetFileRegistryForTests();
    setFileFaultHookForTests(nullptr);
  }
  ~PlatformTest() override {
    setFileFaultHookForTests(nullptr);
    resetFileRegistryForTests();
    errorReporter().reset();
  }

  ScriptedServices ui;

 private:
  ScopedServices scoped_;
};

// The ANSI (code page 936) bytes of a UTF-8 text.
std::string ansi(const char* utf8);
// The UTF-16 form of a UTF-8 text.
std::u16string wide(const char* utf8);

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif
