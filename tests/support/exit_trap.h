// Intercepts exitWith in tests: while an ExitTrap lives, the final process
// exit throws ExitCalled instead (after closeAll and fatalExitHook ran, as in
// production). Catch it with EXPECT_EXIT_CODE or a try block in test code.
#pragma once
#include <cstdint>

struct ExitCalled {
  int32_t code;
};

class ExitTrap {
 public:
  ExitTrap();
  ~ExitTrap();
  ExitTrap(const ExitTrap&) = delete;
  ExitTrap& operator=(const ExitTrap&) = delete;
};

// Runs the statement, which must end through exitWith; the code it ended with,
// or -1000 when it returned normally.
#define QUILLO_EXIT_CODE_OF(statement)             \
  ([&]() -> int32_t {                              \
    ExitTrap quilloTrap_;                          \
    try {                                          \
      statement;                                   \
    } catch (const ExitCalled& quilloExit_) {      \
      return quilloExit_.code;                     \
    }                                              \
    return -1000;                                  \
  }())
