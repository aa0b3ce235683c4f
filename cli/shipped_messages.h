// The message block jox sfx --messages takes: a block file as it is, a
// translation file (translation_file.h) made into a block, or one of the
// translations shipped with jox, by name ("en"). The shipped ones are found
// the way the module is (cli/sfx_module.h): no path of the building machine
// is compiled in, only places relative to jox itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Where jox looks for the shipped translation NAME, in this order (engine
// paths): share/quillo-sfx/messages/NAME.txt of the prefix jox is installed
// in (../share/... from its folder, where cmake --install puts it);
// messages/NAME.txt beside jox; in a build tree, the source tree's
// examples/messages/NAME.txt (../../../ from jox's folder).
std::vector<std::string> shippedMessageCandidates(const std::string& name);

// A name that can only mean a shipped translation: letters, digits, "-"
// and "_", no folder, no extension.
bool isShippedMessageName(const std::string& value);

// The block bytes of --messages VALUE. False with the lines to print
// (already in the run's language) when it cannot be used.
bool messageBlockFromArgument(const std::string& value, std::vector<uint8_t>& block, std::vector<std::string>& errors);

// Makes the block of a translation file's bytes, named shownName in the
// problems. False with one line per problem.
bool blockFromTranslationFile(const std::vector<uint8_t>& bytes, const std::string& shownName,
                              std::vector<uint8_t>& block, std::vector<std::string>& errors, int* texts = nullptr);
