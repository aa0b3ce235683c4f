// Command-line option parsing for the jox commands: long options with
// "--name value" or "--name=value", short options with "-m 3" or "-m3",
// options anywhere between the operands, and "--" ending the options.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class OptionKind {
  Flag,           // no value
  Value,          // a value, in the same argument ("=v", "-mv") or the next one
  OptionalValue,  // a value only in the same argument ("--ppmd=6:16")
};

struct OptionDef {
  int id;
  const char* longName;  // without the leading "--"; may be null
  char shortName;        // 0 when there is none
  OptionKind kind;
};

struct ParsedOption {
  int id = 0;
  bool hasValue = false;
  std::string value;
};

struct ParsedArgs {
  std::vector<ParsedOption> options;
  std::vector<std::string> operands;

  bool has(int id) const;
  // The last value given for the option (later options override earlier
  // ones); null when the option was not given.
  const ParsedOption* last(int id) const;
};

// False with a one-line message in `error` for an unknown option or a
// missing value.
bool parseArgs(std::span<const std::string> args, std::span<const OptionDef> defs, ParsedArgs& out,
               std::string& error);

// "123", "64k", "10m", "2g" (binary multiples); false for anything else,
// zero included.
bool parseByteSize(const std::string& text, int64_t& size);
// A decimal number within [low, high].
bool parseIntInRange(const std::string& text, int low, int high, int& value);
