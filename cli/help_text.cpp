/*
 * Keeps the help of the jox command line as string tables and renders it as plain text or as a
 * roff manual page. makeHelp joins the option tables and the descriptions into one list of
 * commands, which allCommandHelp builds on first use and keeps. commandHelpText, toolHelpText and
 * manPage read that list, so a changed description or option reaches them together. The masks,
 * exit codes and environment variables sit in tables of their own beside it. Line breaks inside
 * the strings matter: the plain text keeps them, while the manual page refills paragraphs and
 * keeps only the preformatted blocks.
 */
#include "cli/help_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Shared by index: [0] is -p and [1] is --password-file, and kPackOptions and makeHelp pick them
// by these numbers. A new entry belongs at the end, since one put in front would silently change
// what those commands show.
const OptionHelp kPasswordOptions[] = {
    {"-p, --password P",
     "the password; -p - reads it from standard input (typed without echo on\n"
     "a terminal); without one it is asked for on a terminal when needed",
     "jox extract -p - setup.exe -d out < secret.txt"},
    {"--password-file FILE",
     "the password is the first line of FILE; JOX_PASSWORD gives it too (a\n"
     "password on the command line is visible to other processes: prefer these)",
     "jox test --password-file ~/.jox-pass setup.exe"},
};

// makeHelp appends these to every command as its last step. They must stay out of the other
// tables, or a command would list them twice.
const OptionHelp kCommonOptions[] = {
    {"--ansi-cp N, --oem-cp N",
     "code pages of names without a Unicode form (default 936; JOX_ANSI_CP\n"
     "and JOX_OEM_CP give them too)",
     "jox list --ansi-cp 1252 --oem-cp 850 old.jox"},
    {"-h, --help", "this help (also: jox help COMMAND)", "jox help extract"},
};

// The options of pack, in the order they are printed; sfx reuses them through sfxOptions. Short
// letters are not uniform across commands: here -v is the volume size, so --verbose has no short
// form, while test and extract use -v for it. In the wording of the --volume-size entry, 700m
// means 700 * 1048576 = 734003200 bytes. For --ppmd, the steps of 3 above 16 do land on the upper
// limit: 16 + 16 * 3 = 64.
const OptionHelp kPackOptions[] = {
    {"-m, --method N", "0 stores; 1 (fastest) to 5 (best) compress; default 3", "jox pack -m 5 app.jox build/"},
    {"--solid", "one compression stream for all files (smaller, slower to reach one file)",
     "jox pack --solid docs.jox docs/"},
    kPasswordOptions[0],
    kPasswordOptions[1],
    {"-f, --force", "replace an existing output (never one of the inputs)", "jox pack -f app.jox build/"},
    {"--encrypt-headers", "encrypt the names and headers too (needs a password)",
     "jox pack -p - --encrypt-headers private.jox private/"},
    {"-v, --volume-size N",
     "split into volumes of N bytes (k, m, g: binary multiples): NAME.part1.jox,\n"
     "NAME.part2.jox, ...",
     "jox pack -v 700m big.jox media/"},
    {"--old-volume-names", "name volumes OUT.jox, OUT.j00, OUT.j01, ... instead",
     "jox pack -v 10m --old-volume-names set.jox data/"},
    {"-c, --comment FILE", "the archive comment (UTF-8 text is stored as UTF-16)",
     "jox pack -c notes.txt app.jox build/"},
    {"--filters MODE", "data filters: auto (by content), none, x86, delta, rgb or audio",
     "jox pack --filters x86 tools.jox bin/"},
    {"--ppmd[=ORDER:MiB]",
     "PPMd text compression, model order 2..64 and memory 1..256 MiB, default\n"
     "6:16 (orders above 16 go in steps of 3: 19, 22, ... 64); -m 4 and 5\n"
     "choose it for text themselves",
     "jox pack --ppmd=8:64 logs.jox logs/"},
    {"--follow-links", "store what every link names, inside the folders or not",
     "jox pack --follow-links app.jox build/"},
    {"--no-links", "leave every link out, without a warning", "jox pack --no-links app.jox build/"},
    {"--strict", "the first file or folder skipped ends the pack (exit 2, no archive)",
     "jox pack --strict app.jox build/"},
    {"-q, --quiet", "no progress line and no closing line (warnings and errors still show)",
     "jox pack -q app.jox build/"},
    {"--verbose", "a line for each file as it is packed (-v is the volume size here)",
     "jox pack --verbose app.jox build/"},
    {"--mtime DATE",
     "a reproducible archive: the same bytes from the same tree on every machine\n"
     "and run. Modification times after DATE (@SECONDS since 1970, YYYY-MM-DD or\n"
     "YYYY-MM-DDTHH:MM:SS, UTC) become DATE, times are stored as UTC, creation\n"
     "and access times are left out; jox sfx gives the module's header the same\n"
     "date. SOURCE_DATE_EPOCH gives DATE too. Encrypted archives take random salts\n"
     "and are never the same twice",
     "jox pack --mtime 2024-05-01T12:00:00 app.jox build/"},
    {"--all-times", "with a DATE, keep the creation and access times too (clamped the same way)",
     "jox pack --mtime 2024-05-01 --all-times app.jox build/"},
};

// Copies the table into a vector because makeHelp appends the common options to each command's own
// list. The copies hold pointers to string literals, so no text is duplicated and nothing needs
// freeing.
std::vector<OptionHelp> packOptions() {
  return std::vector<OptionHelp>(std::begin(kPackOptions), std::end(kPackOptions));
}

// Puts the options special to sfx first and then those of pack, so an option added to kPackOptions
// appears in the help of both commands without further work.
std::vector<OptionHelp> sfxOptions() {
  std::vector<OptionHelp> options = {
      {"-o, --output OUT.exe", "the installer to write (further volumes beside it)",
       "jox sfx -o MyApp-setup.exe payload/"},
      {"--module FILE",
       "the installer module: a 32-bit Windows program carrying the module's\n"
       "marker (anything else is refused, exit 2); without it the file\n"
       "JOX_SFX_MODULE names, else quillo-sfx.exe beside jox, else in a build\n"
       "tree ../sfx/ or ../../win32/sfx/ from jox's folder",
       "jox sfx --module quillo-sfx.exe -o setup.exe payload/"},
      {"--script FILE", "the install script (Title, Text, Path, Setup, ...): the archive comment",
       "jox sfx --script setup.txt -o setup.exe payload/"},
      {"--messages FILE|NAME",
       "translations of the installer's texts: a translation file (see jox\n"
       "messages), a block it made (FILE.msg), or a translation shipped with jox\n"
       "by its name (en: English)",
       "jox sfx --messages en -o setup.exe payload/"},
      {"--icon FILE.ico", "the installer's icon in the shell and its dialogs' captions",
       "jox sfx --icon myapp.ico -o setup.exe payload/"},
      {"--bitmap FILE.bmp",
       "the start dialog's picture: an uncompressed Windows bitmap of 1, 4, 8 or\n"
       "24 bits per pixel, at most 92 x 304 pixels",
       "jox sfx --bitmap side.bmp -o setup.exe payload/"},
      {"--version-info KEY=VALUE",
       "a text of the installer's version resource (file properties), KEY one of\n"
       "ProductName, FileVersion, CompanyName, FileDescription, LegalCopyright;\n"
       "give it once per key. FileVersion's leading numbers are also the fixed\n"
       "file and product version",
       "jox sfx --version-info ProductName=MyApp --version-info FileVersion=2.1.0.7 -o setup.exe payload/"},
  };
  // The archive comment of an installer is its install script, given with --script, so -c is left
  // out. The test compares the whole names string: rewording that entry in kPackOptions without
  // changing it here would bring -c back into the help of sfx.
  for (const OptionHelp& o : kPackOptions)
    if (std::strcmp(o.names, "-c, --comment FILE") != 0) options.push_back(o);
  return options;
}

// Shared by test and extract. pack has its own entry with the same wording and another example, so
// a change of the text has to be made in both places.
const OptionHelp kQuiet = {"-q, --quiet", "no progress line and no closing line (warnings and errors still show)",
                           "jox test -q setup.exe"};
// Used by extract; test spells out the same option inline in makeHelp so that its example shows
// jox test.
const OptionHelp kVerbose = {"-v, --verbose", "a line for each entry", "jox extract -v setup.exe -d out"};

// Builds the complete list once for allCommandHelp. The order of the push_back calls is the order
// of the commands in jox --help and in the manual page. Each initializer follows the field order
// of CommandHelp: name, form, description, options and, where masks apply, true for takesMasks.
std::vector<CommandHelp> makeHelp() {
  std::vector<CommandHelp> all;
  // A description ends without a newline, as the renderers add their own. A blank line inside it
  // starts a new paragraph, which manPage finds by searching for two newlines in a row.
  all.push_back({"pack", "OUT.jox INPUT... [options]",
                 "Packs files and folders (with their contents) into an archive. A folder\n"
                 "named with a trailing / is packed without its own name. The output is\n"
                 "written under a temporary name and renamed when complete.\n\n"
                 "Symbolic links inside the folders are stored as the file or folder they\n"
                 "name when that lies inside the folders being packed; a link that leads out\n"
                 "of them, one that leads nowhere, a link back into a folder it is in (a\n"
                 "loop) and a second link to a folder packed through a link already are\n"
                 "skipped with a warning. Pipes, sockets and devices are skipped with a\n"
                 "warning, and so are files and folders that cannot be read (with the\n"
                 "system's reason). The pack goes on and ends with exit code 1. Data that\n"
                 "does not compress is stored as it is.\n\n"
                 "On a terminal one line shows the progress: bytes read of the total, the\n"
                 "speed and the file at hand.",
                 packOptions()});
  // The form names the main options of sfx by hand, so it needs the same change when one of them
  // is renamed in sfxOptions.
  all.push_back({"sfx", "-o OUT.exe [--module FILE] [--script FILE] [--messages FILE|NAME] INPUT... [options]",
                 "Makes an installer: the installer module, an optional message block and an\n"
                 "archive of the inputs, whose comment is the install script. The inputs\n"
                 "and the pack options are those of jox pack.\n\n"
                 "The script gets the checks of jox lint: warnings are printed, the installer\n"
                 "and the exit code stay as they are.",
                 sfxOptions()});
  // The closing true makes commandHelpText add the mask rules. list, test and extract set it; the
  // other commands leave takesMasks at its default of false.
  all.push_back({"list", "ARCHIVE [--json] [-p P] [MASK...]",
                 "Lists the entries (all, or those the masks select). ARCHIVE may be an\n"
                 "installer; the first volume of a set finds the others. An archive that\n"
                 "ends without its end block (cut short) is listed as far as it goes and\n"
                 "reported with exit code 1.",
                 {{"--json",
                   "one JSON object: the archive's flags (\"complete\": false when it ends\n"
                   "without its end block) and comment, and its entries with sizes,\n"
                   "attributes, times, CRC, method and flags",
                   "jox list --json setup.exe > entries.json"},
                  kPasswordOptions[0], kPasswordOptions[1]},
                 true});
  all.push_back({"test", "ARCHIVE [-p P] [MASK...]",
                 "Decodes the entries (all, or those the masks select) and checks their CRCs\n"
                 "without writing anything. On a terminal one line shows the progress,\n"
                 "and a wrong password typed there is asked for again (three tries in all).",
                 {kPasswordOptions[0], kPasswordOptions[1], kQuiet,
                  {"-v, --verbose", "a line for each entry", "jox test -v setup.exe"}},
                 true});
  all.push_back({"extract", "ARCHIVE [-d DIR] [-p P] [--overwrite ask|all|skip] [MASK...]",
                 "Extracts the entries (all, or those the masks select) with their folders,\n"
                 "times and attributes. ARCHIVE may be an installer; the first volume of a\n"
                 "set finds the others. Each file is written under a temporary name and\n"
                 "takes its own only when complete and its CRC is right. On a terminal one\n"
                 "line shows the progress, and a wrong password typed there is asked for\n"
                 "again (three tries in all).",
                 {{"-d, --dest DIR", "extract below DIR (made when missing); default: here",
                   "jox extract setup.exe -d /opt/myapp"},
                  kPasswordOptions[0], kPasswordOptions[1],
                  {"--overwrite MODE",
                   "existing files: ask (on a terminal; kept otherwise), all (replace),\n"
                   "skip (keep)",
                   "jox extract --overwrite all setup.exe -d out"},
                  kQuiet, kVerbose},
                 true});
  // The form shows no password option, yet both are listed below it: the comment belongs to an
  // archive whose headers may be encrypted.
  all.push_back({"comment", "ARCHIVE",
                 "Prints the archive comment (an installer's script).",
                 {kPasswordOptions[0], kPasswordOptions[1]}});
  // The exit codes quoted here are plain text, not taken from kCodes. When a number or its meaning
  // changes there, this description and that of lint need the same change.
  all.push_back({"inspect", "INSTALLER [--json] [-p P]",
                 "Shows what the installer would do, without running it: its title, the\n"
                 "destination it proposes, what it asks, the files and folders it creates,\n"
                 "what Delete removes, the shortcuts, the programs Presetup and Setup run,\n"
                 "elevation and the message block. The script is read as the installer\n"
                 "reads it; variables stay as their names (%APPDATA%), and so do the folders\n"
                 "only Windows knows (%ProgramFiles%, %TEMP%, the Desktop). Warnings of\n"
                 "jox lint follow. INSTALLER may also be a plain archive with a comment.\n"
                 "Exit codes as for jox list: 0 read cleanly, 3 damaged, 6 not opened, ...",
                 {{"--json", "the same as one JSON object (see the user guide)",
                   "jox inspect MyApp-setup.exe --json"},
                  kPasswordOptions[0], kPasswordOptions[1]}});
  // For a script, exit code 1 means that lint found something to warn about, which is narrower
  // than the general meaning of 1 in kCodes.
  all.push_back({"lint", "SCRIPT [-p P]",
                 "Warns about what is likely a mistake in an install script: a line that names\n"
                 "no command because of a blank (\" Path=\", \"Path =\"), an unknown command, a\n"
                 "command inside a Text or License block, a block without its closing brace,\n"
                 "a Delete mask that reaches outside the destination or matches everything, a\n"
                 "Shortcut with a wrong number of fields, a Silent value that never takes\n"
                 "effect. SCRIPT may also be an installer or an archive: its comment is\n"
                 "checked, and Setup, Presetup and Shortcut programs are looked for in its\n"
                 "payload. jox sfx runs the same checks. Warnings never change anything.\n"
                 "Exit codes: 0 no warning, 1 warnings, 2 the file cannot be read (or a usage\n"
                 "error), and for an archive the codes of jox list (3 damaged, 6 not opened).",
                 {kPasswordOptions[0], kPasswordOptions[1]}});
  // One entry covers two subcommands, so the text of each option starts with the subcommand it
  // belongs to. The default code page quoted here also stands in kCommonOptions and has to agree
  // with it.
  all.push_back({"messages", "make LANG.txt -o LANG.msg [-f] | dump INSTALLER",
                 "Translations of the installer's texts. make reads a translation file (UTF-8:\n"
                 "language = and direction = settings, then [strings] with the string table's\n"
                 "texts, a section per dialog such as [STARTDLG] with caption =, scale = and\n"
                 "its controls, and [keys] for raw keys; each entry KEY = \"TEXT\", KEY the\n"
                 "original text in quotes or its id) and writes the message block jox sfx\n"
                 "--messages puts into an installer, with the keys the installer looks up.\n"
                 "Every bad line is reported with its number (exit 2): an unknown id or text,\n"
                 "a text translated twice, a translation that takes other arguments than its\n"
                 "original, one the code page cannot hold or longer than the installer shows.\n\n"
                 "dump shows the block an installer (or a block file) carries as a\n"
                 "translation file, which make reads back into the same block; exit 1 when\n"
                 "there is none. Texts are in the code page of --ansi-cp (default 936).\n\n"
                 "jox ships an English translation, examples/messages/en.txt, installed in\n"
                 "share/quillo-sfx/messages/; jox sfx --messages en takes it.",
                 {{"-o, --output LANG.msg", "make: the block to write (written aside, renamed when complete)",
                   "jox messages make de.txt -o de.msg"},
                  {"-f, --force", "make: replace an existing output", "jox messages make -f de.txt -o de.msg"}}});
  // Appending after the list is complete puts --ansi-cp and --help last under every command, and a
  // command added above gets them without naming them.
  for (CommandHelp& c : all) c.options.insert(c.options.end(), std::begin(kCommonOptions), std::end(kCommonOptions));
  return all;
}

// Preformatted: the columns are aligned with spaces, so the lines must not be refilled. The final
// newline is needed too, because manPage puts .fi directly after this text and a roff request
// counts only at the start of a line.
const char kMasks[] =
    "A mask selects entries by their names in the archive; without one every\n"
    "entry is selected. Case does not matter (README.TXT and readme.txt are the\n"
    "same), and / and \\ both separate folders. * stands for any run of\n"
    "characters and ? for any one character, within a name.\n"
    "  *.txt        every .txt file, in every folder: a mask without a folder\n"
    "               is matched against the name part at any depth\n"
    "  docs         the folder docs and everything below it\n"
    "  docs/*.txt   the .txt files in docs and in its subfolders\n"
    "  docs/a.txt   that one file\n"
    "  *.*          every name, also one without a dot\n"
    "The installer's own temporary files (__jox_...) are never selected.\n";

// A meaning may span lines but has no newline at its end, since both renderers add one.
// toolHelpText aligns the further lines itself, so they carry no indentation here.
struct CodeHelp {
  int code;
  const char* meaning;
};
// Printed in this order by toolHelpText and manPage. These entries only document the codes;
// changing a number here does not change what a command returns.
const CodeHelp kCodes[] = {
    {0, "done without problems"},
    {1, "warning: something was skipped or refused, nothing was extracted, or the\n"
        "archive ends without its end block"},
    {2, "failure, or a usage error"},
    {3, "damaged data: a CRC check failed (a wrong password shows the same way)"},
    {5, "a write error (disk full?)"},
    {6, "the archive could not be opened (missing or unreadable)"},
    {8, "not enough memory"},
    {9, "a file or folder could not be created"},
    {10, "the file is not an archive"},
    {11, "a password is needed and none was given, with no terminal to ask"},
    {255, "cancelled: Ctrl+C or a signal"},
};

// Already indented and aligned, so it is printed as it stands, and like kMasks it must end with a
// newline for the .fi that follows in manPage. Several variables are also described under their
// options, and the two wordings have to agree.
const char kEnvironment[] =
    "  JOX_PASSWORD      the password, when no -p or --password-file is given\n"
    "  JOX_ANSI_CP, JOX_OEM_CP  code pages of names without a Unicode form\n"
    "  JOX_SFX_MODULE    the installer module of jox sfx without --module\n"
    "  SOURCE_DATE_EPOCH the DATE of --mtime for pack and sfx when it is not given\n"
    "  LC_ALL, LC_MESSAGES, LANG  the first one set chooses the language of\n"
    "                    the messages: Simplified Chinese for a zh locale,\n"
    "                    English otherwise\n";

// Appends text to out with indent spaces before each line, and ends each line with a newline
// whether or not text does. With an indent of 2, both "a\nb" and "a\nb\n" become "  a\n  b\n". An
// empty text adds nothing.
void appendIndented(std::string& out, const char* text, size_t indent) {
  const std::string pad(indent, ' ');
  for (const char* p = text; *p;) {
    const char* end = std::strchr(p, '\n');
    const size_t n = end ? size_t(end - p) : std::strlen(p);
    out += pad;
    out.append(p, n);
    out += '\n';
    // Steps over the newline only if there was one; on the last line without it, p must stop at
    // the terminator, not behind it.
    p += n + (end ? 1 : 0);
  }
}

// Roff text: backslashes and hyphens escaped, no line starting with a dot.
std::string roff(const std::string& text) {
  std::string out;
  // True at the start because callers often put the result at the start of a line. Where it
  // follows a macro such as .B, a needless \& would print nothing and so do no harm.
  bool lineStart = true;
  for (char c : text) {
    // A dot or an apostrophe at the start of a line marks a roff request, and the line would
    // vanish from the page. The zero-width \& in front makes it ordinary text.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    // \e prints a backslash instead of starting an escape. \- gives a real minus sign, so that
    // options copied from the page work; a bare hyphen may be typeset as a different character.
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

}  // namespace

// The static local is built on the first call and lives until the program ends, so references and
// pointers into the list stay valid for callers. Nothing changes the list after makeHelp returns.
const std::vector<CommandHelp>& allCommandHelp() {
  static const std::vector<CommandHelp> all = makeHelp();
  return all;
}

// Matches the whole name, case included. The result points into the shared list: callers must not
// free it and have to check for null before passing it to commandHelpText.
const CommandHelp* commandHelp(const std::string& name) {
  for (const CommandHelp& c : allCommandHelp())
    if (name == c.name) return &c;
  return nullptr;
}

// Writes the description unindented, then each option as its names, its text indented by 6 and its
// example. An example has to fit on one line, because only the option text goes through
// appendIndented.
std::string commandHelpText(const CommandHelp& help) {
  std::string out = std::string("usage: jox ") + help.name + " " + help.form + "\n\n";
  out += help.description;
  out += "\n\nOptions:\n";
  for (const OptionHelp& o : help.options) {
    out += "  ";
    out += o.names;
    out += '\n';
    appendIndented(out, o.text, 6);
    out += "      example: ";
    out += o.example;
    out += '\n';
  }
  // The masks are printed once at the end, and only for commands that select entries; toolHelpText
  // and manPage show them regardless of the command.
  if (help.takesMasks) {
    out += "\nMasks:\n";
    appendIndented(out, kMasks, 2);
  }
  return out;
}

// Lists each command by its usage line alone and leaves the descriptions and options to
// commandHelpText, which the closing hints point to. The sentence on ARCHIVE and volumes stands in
// manPage as well and has to be changed in both.
std::string toolHelpText() {
  std::string out =
      "usage: jox COMMAND [options] ...\n"
      "\n";
  for (const CommandHelp& c : allCommandHelp()) {
    std::string form = std::string("  jox ") + c.name + " " + c.form;
    out += form + "\n";
  }
  out +=
      "\n"
      "  jox help COMMAND, jox COMMAND --help   the options of a command, with examples\n"
      "  jox --version                          the version of jox\n"
      "  jox --man                              this help as a manual page (roff)\n"
      "\n"
      "ARCHIVE may be a plain archive or an installer; the first volume of a set\n"
      "finds the others.\n"
      "\nMasks:\n";
  appendIndented(out, kMasks, 2);
  out += "\nExit codes:\n";
  for (const CodeHelp& c : kCodes) {
    // "%5d  " gives 5 + 2 = 7 characters, which with the terminator fills the 8 bytes exactly. A
    // code of more than five digits would be cut off by snprintf.
    char number[8];
    std::snprintf(number, sizeof number, "%5d  ", c.code);
    std::string text = c.meaning;
    out += number;
    size_t at = 0;
    // Further lines of a meaning get 7 spaces, the width of the number column, so they line up
    // under the first. Code 1 prints as "    1  warning: ..." and its second line starts below the
    // "w". A change of the format above needs the same change here.
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      out += text.substr(at, end - at) + "\n       ";
    out += text.substr(at) + "\n";
  }
  out += "\nEnvironment:\n";
  out += kEnvironment;
  return out;
}

// Requests and macros are written out literally, while descriptions, options and the other table
// texts pass through roff. Text added from a table needs that call, or its hyphens and leading
// dots would be misread.
std::string manPage() {
  std::string out =
      ".\\\" Made by jox --man from the texts of jox --help; not edited by hand.\n"
      ".TH JOX 1 \"\" \"Quillo SFX\" \"User Commands\"\n"
      ".SH NAME\n"
      "jox \\- pack, list, test and extract archives and make installers\n"
      ".SH SYNOPSIS\n";
  for (const CommandHelp& c : allCommandHelp()) {
    // The name goes in without roff, which is fine while command names are plain letters. The form
    // takes the next line, so it is not bold, and .br keeps the commands from running together in
    // one filled paragraph.
    out += ".B jox " + std::string(c.name) + "\n";
    out += roff(c.form) + "\n.br\n";
  }
  out += ".B jox help\nCOMMAND\n.br\n.B jox \\-\\-version\n";
  out +=
      ".SH DESCRIPTION\n"
      "ARCHIVE may be a plain archive or an installer; the first volume of a set finds the others.\n";
  for (const CommandHelp& c : allCommandHelp()) {
    // The quotes keep the two words together as one heading argument.
    out += ".SH \"JOX " + std::string(c.name) + "\"\n";
    const std::string description = c.description;
    size_t at = 0;
    // Cuts the description at blank lines and gives each part its own .PP. For "A\n\nB" the first
    // cut is at 1, the next search starts at 1 + 2 = 3 and runs to the end, and the break then
    // leaves the loop. A description of one paragraph passes through once.
    for (size_t end; at <= description.size(); at = end + 2) {
      end = description.find("\n\n", at);
      if (end == std::string::npos) end = description.size();
      out += ".PP\n" + roff(description.substr(at, end - at)) + "\n";
      if (end == description.size()) break;
    }
    for (const OptionHelp& o : c.options) {
      // .TP takes the next line as the tag, so the names must stay on one line; a newline in them
      // would push the rest into the body. The .br starts "Example:" on a new line instead of
      // letting it flow on from the text.
      out += ".TP\n.B " + roff(o.names) + "\n" + roff(o.text) + "\n.br\nExample:\n.B " + roff(o.example) + "\n";
    }
  }
  // .nf turns filling off so that the aligned columns survive, and .fi turns it on again for the
  // section that follows.
  out += ".SH MASKS\n.nf\n" + roff(kMasks) + ".fi\n";
  out += ".SH \"EXIT STATUS\"\n";
  for (const CodeHelp& c : kCodes) out += ".TP\n.B " + std::to_string(c.code) + "\n" + roff(c.meaning) + "\n";
  out += ".SH ENVIRONMENT\n.nf\n" + roff(kEnvironment) + ".fi\n";
  return out;
}
