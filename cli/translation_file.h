// The translation file of jox messages: the readable form of a message
// block. UTF-8 text, one setting or translation per line:
//
//   # a comment (also ";"); blank lines are ignored
//   language = English            the block's language (first line of the block)
//   direction = ltr               or rtl: the dialogs' layout
//   [strings]                     the module's string table
//   100 = "Choose the folder"     by id ...
//   "关闭" = "Close"              ... or by the original text
//   [STARTDLG]                    a dialog, by its template name
//   caption = "Setup"             its caption
//   scale = 120*100               its size (and its controls'), in percent
//   1 = "Install"                 a control by id, or by its original text
//   [keys]                        entries by their raw key
//   56f78aec = "My App Setup"
//
// Inside quotes \n \r \t \" and \\ stand for a line feed, a carriage
// return, a tab, a quote and a backslash. Texts go into the block in the
// ANSI code page, which also makes the keys of the originals.
#pragma once
#include <string>
#include <vector>

#include "cli/message_block.h"

struct TranslationProblem {
  int line = 0;  // 0: the file as a whole
  std::string message;
};

// Reads a translation file into block (entries in the file's order). False
// with every problem found when the file cannot be used.
bool parseTranslation(const std::string& utf8, MessageBlock& block, std::vector<TranslationProblem>& problems);

// The readable form of block, which parseTranslation reads back into the
// same entries: settings, [strings] by id, each dialog's texts (a control by
// id when it has one, the original as a comment), and [keys] for keys that
// are no text of the module.
std::string translationText(const MessageBlock& block);
