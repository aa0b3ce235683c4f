// Seeds of the module's text targets: install scripts (script, and
// script_plan for what jox inspect and lint make of them), executables
// holding a message block before an archive (catalog) and command lines
// (cmdline). Each target's first byte, where it has one, is its control byte.
#include <cstdio>
#include <string>

#include "crypto/crc32.h"
#include "fuzz/seeds/seed_set.h"

namespace {

Bytes withControl(uint8_t control, const std::string& text) {
  Bytes b;
  b.push_back(control);
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The catalog's key of kind, context and text, as "%08x".
std::string key(char kind, const std::string& context, const std::string& text) {
  std::string all = std::string(1, kind) + context + text;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", ~crc32Update(0xFFFFFFFFu, all.data(), all.size()));
  return hex;
}

std::string entry(char kind, const std::string& context, const std::string& text,
                  const std::string& translation) {
  return key(kind, context, text) + "=\"" + translation + "\"\r\n";
}

void addScripts(SeedSet& set) {
  const std::string full =
      ";The comment of an installer\r\n"
      "Path=Quillo Demo\r\n"
      "SavePath\r\n"
      "Title=Demo \"Setup\"\r\n"
      "Text\r\n{\r\nWelcome to <b>Demo</b>.   \r\nSecond line\r\n}\r\n"
      "License=Terms\r\n{\r\nRead this.\\nAll of it.\r\n}\r\n"
      "Silent=2\r\nOverwrite=1\r\n"
      "Setup=\"%sfxname%\" /quiet\r\n"
      "Presetup=prepare.bat first\r\n"
      "Delete=*.tmp\r\n"
      "Shortcut=D, \"demo.exe\", , \"Demo, the program\", Demo, icon.ico\r\n";
  set.add("script", "full", withControl(0x01, full));
  // What jox inspect and lint read: the same scripts, without a control byte.
  set.add("script_plan", "full", bytesOf(full));
  set.add("script_plan", "mistakes",
          bytesOf(" Path=x\r\nPath =y\r\nTitel=z\r\nSilent=1\r\nSilent=0\r\nDelete=..\\*\r\nDelete=*\r\n"
                  "Shortcut=D,app.exe /q,a,b,c,d,e,f\r\nPresetup=bin\\tool\r\nText\r\n\r\n{\r\nSetup=app.exe\r\n"
                  "a\rXb\r\nLicense\r\n{\r\nnever closed\r\n"));
  set.add("script", "tempmode",
          withControl(0x03, "TempMode=Install to a temporary folder?\\nSure?@Question\r\n"
                            "TempMode=question,caption\r\nSetup=setup.exe\r\n"));
  set.add("script", "unbraced", withControl(0x00, "Text\nrest of the script\nas the text\n"));
  set.add("script", "quotes",
          withControl(0x12, "Shortcut=\"\",\"a,b\",\"say \"\"hi\"\"\",5\" disk,,x\n"
                            "Text=one line\r\nText=two\r\n"));
  set.add("script", "long", withControl(0x02, "Title=" + std::string(5000, 't') + "\r\nText\r\n{\r\n" +
                                                  std::string(4200, 'z') + "\r\n}\r\n"));
  set.add("script", "crlf", withControl(0x40, "a\rXb\r\nc\n\r\n=lead\r\nPath=C:\\x:y/z\r"));
  // Block commands that are never closed, over lines of blanks that add
  // almost nothing to a block: each block must not read on to the end.
  std::string unclosed;
  for (int i = 0; i < 500; ++i) unclosed += i % 5 == 4 ? "License=x\r\n" : "Text\r\n";
  for (int i = 0; i < 40; ++i) unclosed += std::string(300, ' ') + "\n";
  set.add("script", "unclosed_blocks", withControl(0x00, unclosed + std::string(5000, ' ')));
  set.add("script_plan", "unclosed_blocks", bytesOf(unclosed));
}

void addCatalogs(SeedSet& set) {
  const std::string stub = "MZ" + std::string(62, '\0') + "module code and data ";
  const std::string marker = "***messages**\r\n";
  const std::string archive("Jox!\x1a\x07\x01\x00", 8);
  const std::string block =
      marker + "; translations\r\n" + entry('s', "", "extracting %s", "wird entpackt: %s") +
      entry('s', "", "cannot create %s", "kann %s nicht anlegen") +
      entry('s', "", "Install", "Installieren \\\"jetzt\\\"\\n\\ttab\\\\") +
      entry('$', "STARTDLG", "Cancel", "Abbrechen") + entry('$', "STARTDLG", "", "150*120") +
      entry('$', "LICENSEDLG", "", "80*90") + entry('$', "LTR", "LTR", "RTL");
  set.add("catalog", "block", withControl(0x10, stub + block + archive + "archive bytes"));
  set.add("catalog", "small_reads", withControl(0x31, stub + block));
  set.add("catalog", "dialogs", withControl(0xB0, stub + block));
  set.add("catalog", "direction", withControl(0xD0, stub + block));
  // The block past the first read, its marker across the first read's end.
  set.add("catalog", "far", withControl(0x10, std::string(8192 - 20, 'p') + block + archive));
  set.add("catalog", "archive_first", withControl(0x10, stub + archive + block));
  set.add("catalog", "scales",
          withControl(0x30, marker + entry('$', "STARTDLG", "", "4294967295*100") +
                                entry('$', "LICENSEDLG", "", "99999999999999*-5") +
                                entry('$', "ASKNEXTVOL", "", "*") +
                                entry('$', "GETPASSWORD1", "", "400*50")));
  set.add("catalog", "formats",
          withControl(0x10, marker + entry('s', "", "extracting %s",
                                           "%s%s%s%s%s%s %d %x %ls %-5.3s %%") +
                                entry('s', "", "cannot create %s", "%n %*d %")));
}

void addCommandLines(SeedSet& set) {
  set.add("cmdline", "switches",
          bytesOf("setup.exe -s2 -dC:\\Dest -pSecret -sp/quiet -el"));
  set.add("cmdline", "quoted",
          bytesOf("\"C:\\Program Files\\setup.exe\" \"-dC:\\My Apps\" \"-pwith blank\" "
                  "/S1 \"-SP/a /b\" -\"p\"split"));
  set.add("cmdline", "long", bytesOf("x -p" + std::string(300, 'p') + " -d" +
                                     std::string(2000, 'f') + "\t-s"));
  set.add("cmdline", "odd", bytesOf("-s2 /P /D \"unclosed -s1\t\t/EL -elx -e"));
  set.add("cmdline", "unattended",
          bytesOf("setup.exe -u -o+ \"-log=C:\\My Logs\\setup.log\" -s2 /O- /LOG= -ux -o"));
}

}  // namespace

void addSfxTextSeeds(SeedSet& set) {
  addScripts(set);
  addCatalogs(set);
  addCommandLines(set);
}
