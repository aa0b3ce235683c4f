/*
 * Turns a command line into operands and options by matching each argument against a table of
 * definitions, and turns option values into numbers. parseArgs() stops at the first bad argument
 * with a message in error; what it had stored in out by then stays there. Options keep their order
 * and may repeat, and the lookups let the last one win. The number parsers write their result only
 * on success.
 */
#include "cli/args.h"

#include <cstring>

#include "cli/messages.h"

bool ParsedArgs::has(int id) const { return last(id) != nullptr; }

// The pointer leads into the options vector, so it holds only until that vector changes.
const ParsedOption* ParsedArgs::last(int id) const {
  const ParsedOption* found = nullptr;
  for (const ParsedOption& o : options) {
    if (o.id == id) found = &o;
  }
  return found;
}

namespace {

const OptionDef* findLong(std::span<const OptionDef> defs, const std::string& name) {
  for (const OptionDef& d : defs) {
    if (d.longName && name == d.longName) return &d;
  }
  return nullptr;
}

const OptionDef* findShort(std::span<const OptionDef> defs, char c) {
  for (const OptionDef& d : defs) {
    // A shortName of 0 marks an option that has only a long name.
    if (d.shortName != 0 && d.shortName == c) return &d;
  }
  return nullptr;
}

}  // namespace

bool parseArgs(std::span<const std::string> args, std::span<const OptionDef> defs, ParsedArgs& out,
               std::string& error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is shorter than two characters and so counts as an operand, as does everything
    // after "--".
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      out.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    ParsedOption parsed;
    const OptionDef* def = nullptr;
    std::string shown;
    bool inlineValue = false;
    std::string value;
    if (a[1] == '-') {
      std::string name = a.substr(2);
      // Splits at the first equals sign, so "--name=a=b" has the value "a=b", and "--name=" has an
      // empty value that still counts as given.
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        inlineValue = true;
        value = name.substr(eq + 1);
        name.resize(eq);
      }
      def = findLong(defs, name);
      shown = "--" + name;
    } else {
      def = findShort(defs, a[1]);
      shown = a.substr(0, 2);
      if (a.size() > 2) {
        inlineValue = true;
        value = a.substr(2);
        // Short flags cannot be joined: "-ab" is refused as a whole when a is a flag.
        if (def && def->kind == OptionKind::Flag) {
          error = say(kTxtUnknownOption, a.c_str());
          return false;
        }
      }
    }
    if (!def) {
      error = say(kTxtUnknownOption, shown.c_str());
      return false;
    }
    parsed.id = def->id;
    switch (def->kind) {
      case OptionKind::Flag:
        if (inlineValue) {
          error = say(kTxtOptionTakesNoValue, shown.c_str());
          return false;
        }
        break;
      // Only a value attached to the option counts; the next argument is left alone, since it
      // could be an operand.
      case OptionKind::OptionalValue:
        parsed.hasValue = inlineValue;
        parsed.value = value;
        break;
      case OptionKind::Value:
        if (inlineValue) {
          parsed.value = value;
        } else if (i + 1 < args.size()) {
          // Takes the next argument whatever it looks like, even with a leading dash, and moves i
          // past it.
          parsed.value = args[++i];
        } else {
          error = say(kTxtOptionNeedsValue, shown.c_str());
          return false;
        }
        parsed.hasValue = true;
        break;
    }
    out.options.push_back(std::move(parsed));
  }
  return true;
}

bool parseByteSize(const std::string& text, int64_t& size) {
  if (text.empty()) return false;
  int64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Keeps value * 10 + 9 within INT64_MAX, so the next line cannot overflow whichever digit
    // follows.
    if (value > (INT64_MAX - 9) / 10) return false;
    value = value * 10 + (text[i] - '0');
  }
  if (i == 0) return false;
  int shift = 0;
  if (i < text.size()) {
    if (i + 1 != text.size()) return false;
    switch (text[i]) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: return false;
    }
  }
  // Compares before shifting, so the result cannot overflow. "8g" gives 8 << 30 = 8589934592, and
  // zero is refused with or without a suffix.
  if (value == 0 || value > (INT64_MAX >> shift)) return false;
  size = value << shift;
  return true;
}

bool parseIntInRange(const std::string& text, int low, int high, int& value) {
  // Nine digits reach at most 999999999, which fits an int, so the loop needs no overflow check.
  // Signs are refused, so a negative number never parses.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  value = v;
  return true;
}
