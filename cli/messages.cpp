/*
 * Gives jox its wording in English or Chinese, along two paths. say() takes an id, finds its
 * format string in kTexts or the installer's string table, and formats the arguments into it.
 * translateBuilderMessage() takes an English sentence that is already complete, recognises it by a
 * pattern in kBuilderPatterns, and rebuilds it in Chinese from the pieces it captured. Both paths
 * depend on gLanguage, so the language has to be chosen before the first message. The remaining
 * functions expose the table and the conversions of a text, so that wordings can be walked and
 * compared.
 */
#include "cli/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/message_ids.h"
#include "platform/string_table.h"
#include "platform/system.h"

namespace {

// One message in both languages. say() hands the same arguments to whichever wording is current,
// so the two must take the same conversions in the same order and of the same types.
// kTxtPackSummary, for example, has %lld, %lld, %llu, %zu in both; swapping two of them in one
// language would make vsnprintf read the wrong arguments there.
struct Text {
  // The lookup key. Rows are searched from the top and the first hit is used, so a second row with
  // the same id would have no effect.
  int id;
  // A printf format, not plain text: a literal percent sign has to be doubled. It is also what a
  // Chinese user sees when no Chinese text is found, so it must not be left null.
  const char* english;
  // Null: the installer's string table holds the Chinese text of this id.
  const char* chinese;
};

// Both languages of everything jox says. The engine's ids come first with
// their English wording; their Chinese is the installer's.
const Text kTexts[] = {
    {kMsgExtracting, "extracting %s", nullptr},
    {kMsgSkipping, "skipping %s", nullptr},
    {kMsgUnexpectedEnd, "unexpected end of archive", nullptr},
    {kMsgHeaderDamaged, "the header of file \"%s\" is damaged", nullptr},
    {kMsgNoMemory, "not enough memory", nullptr},
    {kMsgUnknownMethod, "unknown method for %s", nullptr},
    {kMsgCannotOpen, "cannot open %s", nullptr},
    {kMsgCannotCreate, "cannot create %s", nullptr},
    {kMsgCannotCreateFolder, "cannot create folder %s", nullptr},
    {kMsgEncryptedCrc, "CRC failed in the encrypted file %s (wrong password?)", nullptr},
    {kMsgCrcFailed, "CRC failed in %s", nullptr},
    {kMsgPackedCrcFailed, "CRC failed for %s in the packed data", nullptr},
    {kMsgBadPassword, "wrong password for %s", nullptr},
    {kMsgWriteError, "write error in file %s; the disk may be full", nullptr},
    {kMsgReadError, "read error in file %s", nullptr},
    {kMsgCloseError, "file close error", nullptr},
    {kMsgVolumeMissing, "a required volume is missing", nullptr},
    {kMsgBadArchive, "the archive format is not recognised or the archive is damaged", nullptr},
    {kMsgExtractingFrom, "extracting from %s", nullptr},
    {kMsgNextVolume, "next volume", nullptr},
    {kMsgMainHeaderDamaged, "the archive header is damaged", nullptr},
    {kMsgErrorCaption, "error", nullptr},
    {kMsgUnsafeName, "refused the unsafe name %s", nullptr},
    // The installer shows nothing for these (its string table has no text);
    // jox says why it ends with the damage code.
    {kMsgServiceHeaderCrc, "the header of a service block is damaged", "服务块头损坏"},
    {kMsgServiceDataCrc, "the data of the %s service block is damaged", "服务块 %s 的数据损坏"},

    {kTxtTesting, "testing %s", "正在测试 %s"},
    {kTxtTestingFrom, "testing from %s", "正在从 %s 中测试"},
    {kTxtEndBlockMissing, "%s ends without its end block: it may have been cut short",
     "%s 缺少结束块:压缩文件可能被截断"},
    {kTxtSummaryExtracted, "%d extracted", "已解压 %d 项"},
    {kTxtSummaryTested, "%d tested", "已测试 %d 项"},
    {kTxtSummaryFailed, ", %d failed", ",%d 项失败"},
    {kTxtSummaryAllOk, ", all OK", ",全部正常"},
    {kTxtPackSummary, "%lld files, %lld folders, %llu bytes in %zu volume(s):",
     "%lld 个文件,%lld 个文件夹,%llu 字节,共 %zu 个压缩卷:"},
    {kTxtListSummary, " entries: %zu, %llu bytes, %llu packed", " 共 %zu 项,%llu 字节,压缩后 %llu 字节"},
    {kTxtListSolid, ", solid", ",固实"},
    {kTxtListWithComment, ", with a comment", ",带注释"},
    {kTxtReasonAccessDenied, "access denied", "拒绝访问"},
    {kTxtReasonReadOnly, "read-only file system", "只读文件系统"},
    {kTxtReasonDiskFull, "disk full", "磁盘已满"},
    {kTxtReasonNoSuchFile, "no such file", "文件不存在"},
    {kTxtReasonPathMissing, "a folder of the path is missing or is a file", "路径中的文件夹不存在或是一个文件"},
    {kTxtReasonInTheWay, "something of that name is in the way", "已有同名的文件或文件夹"},
    {kTxtReasonNameTooLong, "name too long", "名称过长"},
    {kTxtReasonInvalidName, "invalid name", "名称无效"},
    {kTxtReasonTooManyFiles, "too many open files", "打开的文件过多"},
    {kTxtReasonNoMemory, "not enough memory", "没有足够的内存"},
    {kTxtKeptNoTerminal, "%s exists and was kept (no terminal to ask; use --overwrite all or skip)",
     "%s 已存在,已保留(没有终端可以询问;请用 --overwrite all 或 skip)"},
    {kTxtReplaceQuestion,
     "%s exists (%lld bytes in the archive). Replace? [y]es [n]o [A]ll [N]one [r]ename [c]ancel: ",
     "%s 已存在(压缩文件中为 %lld 字节)。替换吗? [y]是 [n]否 [A]全部是 [N]全部否 [r]重命名 [c]取消: "},
    {kTxtNewName, "new name: ", "新名称: "},
    {kTxtNeedsPassword, "%s needs a password and none was given (no terminal to ask; use -p, --password-file or "
                        "JOX_PASSWORD)",
     "%s 需要密码,但没有给出密码(没有终端可以询问;请用 -p、--password-file 或 JOX_PASSWORD)"},
    {kTxtHeadersNeedPassword,
     "the archive headers of %s need a password and none was given (no terminal to ask; use -p, "
     "--password-file or JOX_PASSWORD)",
     "%s 的压缩文件头需要密码,但没有给出密码(没有终端可以询问;请用 -p、--password-file 或 JOX_PASSWORD)"},
    {kTxtPasswordFor, "password for %s: ", "%s 的密码: "},
    {kTxtPasswordForHeaders, "password for the archive headers of %s: ", "%s 的压缩文件头的密码: "},
    {kTxtWrongPasswordAgain, "wrong password; tries left: %d", "密码错误;还可以再试 %d 次"},
    {kTxtVolumeMissingNoAsk, "volume %s is missing (no terminal to ask)", "压缩卷 %s 不存在(没有终端可以询问)"},
    {kTxtVolumeQuestion, "volume %s is missing. Press Enter to try again, type another path, or q to stop: ",
     "压缩卷 %s 不存在。按回车键重试,输入另一个路径,或输入 q 停止: "},
    {kTxtRetryQuestion, " Retry? [y/N]: ", " 重试吗? [y/N]: "},
    {kTxtPasswordPrompt, "password: ", "密码: "},
    {kTxtUnknownCommand, "unknown command %s", "未知命令 %s"},
    {kTxtUnknownOption, "unknown option %s", "未知选项 %s"},
    {kTxtOptionTakesNoValue, "option %s takes no value", "选项 %s 不带值"},
    {kTxtOptionNeedsValue, "option %s needs a value", "选项 %s 需要一个值"},
    {kTxtBadCodePage, "bad code page %s", "代码页 %s 无效"},
    {kTxtCodePageMissing, "code page %d or %d is not available", "代码页 %d 或 %d 不可用"},
    {kTxtNoPasswordTyped, "no password was typed", "没有输入密码"},
    {kTxtNoPasswordOnInput, "-p - found no password on the first line of standard input",
     "-p - 在标准输入的第一行没有找到密码"},
    {kTxtPasswordTwice, "give the password by -p or by --password-file, not both",
     "请用 -p 或 --password-file 之一给出密码,不要同时使用"},
    {kTxtCannotReadPasswordFile, "cannot read the password file %s", "无法读取密码文件 %s"},
    {kTxtPasswordFileEmpty, "the password file %s has no password on its first line", "密码文件 %s 的第一行没有密码"},
    {kTxtPasswordNotAnsi, "the password cannot be written in the ANSI code page", "密码无法用 ANSI 代码页表示"},
    {kTxtPasswordTooLong, "the password is longer than 127 bytes", "密码超过 127 字节"},
    {kTxtNeedsArchive, "%s needs an archive", "%s 需要一个压缩文件"},
    {kTxtOverwriteTakes, "--overwrite takes ask, all or skip, not %s", "--overwrite 的值应为 ask、all 或 skip,而不是 %s"},
    {kTxtCannotUseArchiveName, "cannot use the archive name %s", "无法使用压缩文件名 %s"},
    {kTxtMaskNotAnsi, "the mask %s cannot be written in the ANSI code page", "通配符 %s 无法用 ANSI 代码页表示"},
    {kTxtDestinationNotAnsi, "the destination %s cannot be written in the ANSI code page",
     "目标文件夹 %s 无法用 ANSI 代码页表示"},
    {kTxtCannotUseDestination, "cannot use the destination %s", "无法使用目标文件夹 %s"},
    {kTxtCommentNeedsOne, "comment needs exactly one archive", "comment 只需要一个压缩文件"},
    {kTxtPackNeedsOperands, "pack needs an output name and at least one input", "pack 需要一个输出名称和至少一个输入"},
    {kTxtOutputNotAnsi, "the output name cannot be written in the ANSI code page", "输出名称无法用 ANSI 代码页表示"},
    {kTxtLevelRange, "-m takes a level from 0 to 5, not %s", "-m 的级别应为 0 到 5,而不是 %s"},
    {kTxtEncryptHeadersNeedPassword, "--encrypt-headers needs a password (--password or JOX_PASSWORD)",
     "--encrypt-headers 需要密码(--password 或 JOX_PASSWORD)"},
    {kTxtBadVolumeSize, "bad volume size %s (a number with an optional k, m or g)",
     "压缩卷大小 %s 无效(一个数字,可带 k、m 或 g)"},
    {kTxtVolumeTooSmall, "volumes must be at least 1k", "压缩卷至少为 1k"},
    {kTxtCannotReadComment, "cannot read the comment file %s", "无法读取注释文件 %s"},
    {kTxtFiltersTake, "--filters takes auto, none, x86, delta, rgb or audio, not %s",
     "--filters 的值应为 auto、none、x86、delta、rgb 或 audio,而不是 %s"},
    {kTxtPpmdTakes, "--ppmd takes ORDER:MiB with an order from 2 to 64 and 1 to 256 MiB, not %s",
     "--ppmd 的值应为 阶数:MiB,阶数 2 到 64,内存 1 到 256 MiB,而不是 %s"},
    {kTxtPpmdNeedsLevel, "--ppmd needs a compression level (-m 1 to 5)", "--ppmd 需要压缩级别(-m 1 到 5)"},
    {kTxtLinksExclusive, "--follow-links and --no-links exclude each other", "--follow-links 和 --no-links 不能同时使用"},
    {kTxtCannotUseInput, "cannot use the input name %s", "无法使用输入名称 %s"},
    {kTxtCannotUseOutput, "cannot use the output name %s", "无法使用输出名称 %s"},
    {kTxtSfxNeedsOutput, "sfx needs -o OUT.exe", "sfx 需要 -o OUT.exe"},
    {kTxtSfxNeedsInput, "sfx needs at least one input", "sfx 需要至少一个输入"},
    {kTxtScriptAndComment, "--script and --comment both give the comment; use one",
     "--script 和 --comment 都给出注释;请只用一个"},
    {kTxtCannotReadScript, "cannot read the script %s", "无法读取脚本 %s"},
    {kTxtCannotReadMessages, "cannot read the messages file %s", "无法读取消息文件 %s"},
    {kTxtCannotReadModule, "cannot read the module %s", "无法读取模块 %s"},
    {kTxtNoModuleFound, "no installer module found (looked for %s); give --module FILE or set JOX_SFX_MODULE",
     "没有找到安装程序模块(查找了 %s);请用 --module 给出文件或设置 JOX_SFX_MODULE"},
    {kTxtModuleNeedsName, "--module needs a file name", "--module 需要文件名"},
    {kTxtModuleNotWindows, "the module %s is not a Windows program", "模块 %s 不是 Windows 程序"},
    {kTxtModuleSixtyFourBit, "the module %s is a 64-bit Windows program; the installer module is a 32-bit one",
     "模块 %s 是 64 位 Windows 程序;安装程序模块是 32 位的"},
    {kTxtModuleOtherProcessor, "the module %s is a Windows program for another processor",
     "模块 %s 是用于其他处理器的 Windows 程序"},
    {kTxtModuleLibrary, "the module %s is a Windows library, not a program", "模块 %s 是 Windows 库,不是程序"},
    {kTxtModuleCutShort, "the module %s is cut short: its sections end past the end of the file",
     "模块 %s 不完整:它的节超出了文件末尾"},
    {kTxtModuleNoMarker, "the module %s is a 32-bit Windows program, but not the installer module (no module marker)",
     "模块 %s 是 32 位 Windows 程序,但不是安装程序模块(没有模块标记)"},
    {kTxtInterrupted, "interrupted", "已中断"},
    {kTxtHelpHint, "jox %s --help shows the options", "jox %s --help 列出选项"},
    {kTxtPlanNeedsOne, "inspect needs exactly one installer", "inspect 只需要一个安装程序"},
    {kTxtLintNeedsOne, "lint needs exactly one script or installer", "lint 只需要一个脚本或安装程序"},
    {kTxtLintLine, "%s:%d: warning: %s [%s]",
     "%s:%d: 警告: %s [%s]"},
    {kTxtLintMore, "%s: %zu more warnings",
     "%s: 另有 %zu 条警告"},
    {kTxtLintLoneCr, "this line ends in a CR without LF: the installer drops the byte after it, the first of the next line",
     "此行以不带 LF 的 CR 结束: 安装程序会丢掉它后面的字节,即下一行的第一个字节"},
    {kTxtLintLicenseReplaced, "this License block is replaced by the one on line %d: only the last License is shown",
     "此 License 块被第 %d 行的替换: 只显示最后一个 License"},
    {kTxtLintBraceNotNext, "the %s block's opening brace (line %d) is not on the line right after the command: the lines before it and the brace are text",
     "%s 块的左花括号(第 %d 行)不在命令的下一行: 它之前的行和花括号本身都成为文字"},
    {kTxtLintUnclosedBlock, "the %s block has no closing brace: it runs to the end of the script",
     "%s 块没有右花括号: 它一直延续到脚本末尾"},
    {kTxtLintBlockTooLong, "the %s block is longer than 65,531 bytes: it is cut at line %d",
     "%s 块超过 65,531 字节: 在第 %d 行被截断"},
    {kTxtLintBlankInName, "\"%s\" names no command because of the blank around %s: the line does nothing",
     "\"%s\" 因为 %s 旁边的空格而不是命令: 此行不起作用"},
    {kTxtLintUnknown, "%s is not a command: the line does nothing",
     "%s 不是命令: 此行不起作用"},
    {kTxtLintUnknownNear, "%s is not a command (did you mean %s?): the line does nothing",
     "%s 不是命令(是否想写 %s?): 此行不起作用"},
    {kTxtLintCommandInBlock, "%s inside a block is read as a command as well as being text of the block",
     "块中的 %s 既是块的文字,也会作为命令执行"},
    {kTxtLintProgramEmpty, "%s names no program: nothing is run",
     "%s 没有指定程序: 不运行任何程序"},
    {kTxtLintProgramTooLong, "%s is 1,014 bytes or longer: the module never runs it",
     "%s 长达 1,014 字节或更长: 模块从不运行它"},
    {kTxtLintPresetupBeforeExtraction, "Presetup runs before the files are extracted: %s is in the payload but not yet in the destination, so a first install does not run it",
     "Presetup 在解压文件之前运行: %s 在安装内容中,但尚未在目标文件夹中,所以首次安装不会运行它"},
    {kTxtLintPresetupNotInPayload, "%s is not in the payload: Presetup runs it only if it is already in the destination",
     "%s 不在安装内容中: 只有它已在目标文件夹中时 Presetup 才运行它"},
    {kTxtLintSetupNotInPayload, "%s is not in the payload: the shell looks for it on the search path",
     "%s 不在安装内容中: 系统会在搜索路径中查找它"},
    {kTxtLintDeleteEmpty, "Delete has no mask",
     "Delete 没有通配符"},
    {kTxtLintDeleteParent, "the mask %s reaches outside the destination through \"..\"",
     "通配符 %s 通过 \"..\" 伸到目标文件夹之外"},
    {kTxtLintDeleteRooted, "the mask %s is written as a path of its own, but Delete joins it to the destination: it does not reach what the path names",
     "通配符 %s 写成了独立的路径,但 Delete 会把它接在目标文件夹后面: 它不会删除该路径所指的内容"},
    {kTxtLintDeleteEverything, "the mask %s matches everything in the destination, folders included",
     "通配符 %s 匹配目标文件夹中的所有内容,包括文件夹"},
    {kTxtLintShortcutFields, "Shortcut has %d fields: the module reads kind, target, folder, description, name and icon, and drops the rest",
     "Shortcut 有 %d 个字段: 模块只读取类型、目标、文件夹、说明、名称和图标,其余丢弃"},
    {kTxtLintShortcutNoTarget, "Shortcut has no target (its second field): the link points nowhere",
     "Shortcut 没有目标(第二个字段): 快捷方式不指向任何文件"},
    {kTxtLintShortcutTargetMissing, "the Shortcut target %s is not in the payload",
     "Shortcut 的目标 %s 不在安装内容中"},
    {kTxtLintSilentAfterOne, "Silent=1 on line %d is final: this Silent never takes effect",
     "第 %d 行的 Silent=1 是最终的: 此 Silent 永远不起作用"},
    {kTxtLintSilentReplaced, "the Silent on line %d replaces this one before anything reads it: it never takes effect",
     "第 %d 行的 Silent 在此值被读取之前就替换了它: 此值永远不起作用"},
    {kTxtPlanInstaller, "Installer: %s", "安装程序: %s"},
    {kTxtPlanNoScript, "Script: none (the module's own texts, destination the current folder)", "脚本: 无(模块自带的文字,目标为当前文件夹)"},
    {kTxtPlanTitle, "Title: %s", "标题: %s"},
    {kTxtPlanModuleCaption, "the module's own caption %s", "模块自带的标题 %s"},
    {kTxtPlanDestination, "Destination: %s (%s)", "目标文件夹: %s(%s)"},
    {kTxtPlanDestCurrent, "the folder the installer is started from", "启动安装程序时的当前文件夹"},
    {kTxtPlanDestRelative, "relative to the folder the installer is started from", "相对于启动安装程序时的当前文件夹"},
    {kTxtPlanDestAsWritten, "as written", "按原样"},
    {kTxtPlanDestProgramFiles, "below the Program Files folder", "在 Program Files 文件夹下"},
    {kTxtPlanDestTemp, "a new folder below TEMP, removed after the installation", "TEMP 下的新文件夹,安装后删除"},
    {kTxtPlanAlsoOffers, "  the list also offers:%s", "  列表中还有:%s"},
    {kTxtPlanSavePath, "  SavePath: a destination chosen in an earlier run is proposed instead", "  SavePath: 改为建议上次选择的目标文件夹"},
    {kTxtPlanText, "Text: %s (%zu bytes, shown as HTML)", "文字: %s(%zu 字节,以 HTML 显示)"},
    {kTxtPlanStartSilent, "Start: installs without showing its dialog (silent mode 1)", "开始: 不显示对话框直接安装(静默模式 1)"},
    {kTxtPlanStartWaits, "Start: waits for Install; the destination can be changed", "开始: 等待单击“安装”;可以更改目标文件夹"},
    {kTxtPlanStartAtOnce, "Start: installs at once with its dialog shown (silent mode %d)", "开始: 显示对话框并立即安装(静默模式 %d)"},
    {kTxtPlanAsks, "Asks:", "询问:"},
    {kTxtPlanLicense, "  license: %s, %zu bytes of text; declining cancels", "  许可: %s,%zu 字节文字;拒绝即取消"},
    {kTxtPlanNoCaption, "(no caption)", "(无标题)"},
    {kTxtPlanTempQuestion, "  temp-mode question (line %d): %s%s; no cancels", "  临时模式问题(第 %d 行): %s%s;回答“否”即取消"},
    {kTxtPlanUnder, " under %s", ",标题 %s"},
    {kTxtPlanPasswordHeaders, "  password: yes (encrypted headers)", "  密码: 需要(加密的文件头)"},
    {kTxtPlanPasswordFiles, "  password: yes (encrypted files)", "  密码: 需要(加密的文件)"},
    {kTxtPlanReplaceAll, "  existing files: replaced without asking", "  已有的文件: 不询问直接替换"},
    {kTxtPlanReplaceSkip, "  existing files: kept without asking", "  已有的文件: 不询问直接保留"},
    {kTxtPlanReplaceAsk, "  existing files: asks before replacing each", "  已有的文件: 替换前逐个询问"},
    {kTxtPlanElevation, "Elevation: %s; asked only when the destination cannot be written%s", "提升权限: %s;仅在目标文件夹无法写入时请求%s"},
    {kTxtPlanNoManifest, "no manifest found", "没有找到清单"},
    {kTxtPlanManifest, "manifest asks for %s", "清单要求 %s"},
    {kTxtPlanLikely, " (likely here)", "(此处很可能)"},
    {kTxtPlanMessages, "Messages: %s, %d texts, %s", "消息: %s,%d 条译文,%s"},
    {kTxtPlanNoLanguage, "a block naming no language", "未注明语言的消息块"},
    {kTxtPlanRtl, "right to left", "从右到左"},
    {kTxtPlanLtr, "left to right", "从左到右"},
    {kTxtPlanNoMessages, "Messages: none (the module's own texts, Simplified Chinese)", "消息: 无(模块自带的简体中文文字)"},
    {kTxtPlanPresetup, "Presetup (before extraction):", "Presetup(解压之前):"},
    {kTxtPlanDelete, "Delete (in the destination, before extraction):", "Delete(在目标文件夹中,解压之前):"},
    {kTxtPlanFromPayload, " (from the payload:%s)", "(来自安装内容:%s)"},
    {kTxtPlanFiles, "Files (files: %zu, folders: %zu, bytes: %llu):", "文件(文件: %zu,文件夹: %zu,字节: %llu):"},
    {kTxtPlanFolder, "      folder", "      文件夹"},
    {kTxtPlanShortcuts, "Shortcuts (after extraction):", "快捷方式(解压之后):"},
    {kTxtPlanDescription, ", description %s", ",说明 %s"},
    {kTxtPlanIcon, ", icon %s", ",图标 %s"},
    {kTxtPlanTargetNotInPayload, ", target not in the payload", ",目标不在安装内容中"},
    {kTxtPlanSetup, "Setup (after a clean installation):", "Setup(安装无错误完成之后):"},
    {kTxtPlanOmitted, "(%zu more commands not listed)", "(另有 %zu 条命令未列出)"},
    {kTxtPlanLine, "  line %d: ", "  第 %d 行: "},
    {kTxtPlanTooLong, "%s (not run: too long)", "%s(不运行: 太长)"},
    {kTxtPlanParameters, " with parameters %s", ",参数 %s"},
    {kTxtPlanVerb, ", verb %s", ",动作 %s"},
    {kTxtPlanWaited, ", waited for", ",等待其结束"},
    {kTxtPlanNotWaited, ", not waited for", ",不等待"},
    {kTxtPlanNotInPayload, ", not in the payload", ",不在安装内容中"},
    {kTxtPlanWarning, "warning: line %d: %s [%s]", "警告: 第 %d 行: %s [%s]"},
    {kTxtPlanMoreWarnings, "%zu more warnings", "另有 %zu 条警告"},
    {kTxtTrNotUtf8, "the line is not UTF-8 text",
     "该行不是 UTF-8 文本"},
    {kTxtTrNotALine, "not a line of a translation file: KEY = \"TEXT\", [SECTION], a setting or a comment (#)",
     "不是翻译文件的行:应为 KEY = \"TEXT\"、[SECTION]、设置或注释(#)"},
    {kTxtTrUnknownSection, "unknown section [%s]: [strings], [keys] or a dialog (STARTDLG, LICENSEDLG, GETPASSWORD1, REPLACEFILEDLG, RENAMEDLG, ASKNEXTVOL)",
     "未知的节 [%s]:应为 [strings]、[keys] 或对话框(STARTDLG、LICENSEDLG、GETPASSWORD1、REPLACEFILEDLG、RENAMEDLG、ASKNEXTVOL)"},
    {kTxtTrEntryBeforeSection, "before the first section only language = and direction = are allowed",
     "第一个节之前只允许 language = 和 direction ="},
    {kTxtTrDirection, "direction takes ltr or rtl",
     "direction 应为 ltr 或 rtl"},
    {kTxtTrScale, "scale takes WIDTH*HEIGHT in percent, each from 50 to 400",
     "scale 应为 宽*高(百分比),各为 50 到 400"},
    {kTxtTrNeedsQuotes, "the translation goes in double quotes",
     "译文应放在双引号中"},
    {kTxtTrNoClosingQuote, "the quoted text has no closing quote",
     "引号中的文本缺少结束引号"},
    {kTxtTrUnknownEscape, "unknown escape %s (\\n \\r \\t \\\" \\\\ are known)",
     "未知的转义 %s(可用 \\n \\r \\t \\\" \\\\)"},
    {kTxtTrAfterQuote, "text after the closing quote",
     "结束引号之后还有文本"},
    {kTxtTrControlCharacter, "a control character in the text (write \\n, \\r or \\t)",
     "文本中含有控制字符(请写 \\n、\\r 或 \\t)"},
    {kTxtTrNotInCodePage, "the text cannot be written in code page %d",
     "该文本无法用代码页 %d 表示"},
    {kTxtTrOriginalNotInCodePage, "the module's original text cannot be written in code page %d, so its key is unknown (the module's texts need code page 936)",
     "模块的原文无法用代码页 %d 表示,因此不知道它的键(模块的文本需要代码页 936)"},
    {kTxtTrTooLong, "the text takes %d bytes; the installer shows at most %d",
     "该文本占 %d 字节;安装程序最多显示 %d 字节"},
    {kTxtTrUnknownStringId, "the module's string table has no string %s",
     "模块的字符串表中没有字符串 %s"},
    {kTxtTrUnknownString, "not a text of the module's string table (a raw key goes under [keys])",
     "不是模块字符串表中的文本(原始键请放在 [keys] 下)"},
    {kTxtTrUnknownControl, "%s has no control %s with a text",
     "%s 中没有带文本的控件 %s"},
    {kTxtTrUnknownDialogText, "not the caption or a control text of %s",
     "不是 %s 的标题或控件文本"},
    {kTxtTrBadKey, "a key under [keys] is 8 lower-case hexadecimal digits",
     "[keys] 下的键应为 8 位小写十六进制数字"},
    {kTxtTrDuplicate, "translates the same text as line %d",
     "与第 %d 行翻译的是同一文本"},
    {kTxtTrConversions, "the translation must take the arguments of the original (%s) in that order, not (%s): the installer would show the original",
     "译文必须按顺序使用原文的参数(%s),而不是(%s):否则安装程序会显示原文"},
    {kTxtTrBlockTooLarge, "the block would take %zu bytes; the installer reads at most %d",
     "消息块将占 %zu 字节;安装程序最多读取 %d 字节"},
    {kTxtTrProblem, "%s:%d: %s",
     "%s:%d: %s"},
    {kTxtTrFileProblem, "%s: %s",
     "%s: %s"},
    {kTxtMessagesNeedsAction, "messages needs make or dump",
     "messages 需要 make 或 dump"},
    {kTxtMessagesMakeNeeds, "messages make needs one translation file and -o OUT.msg",
     "messages make 需要一个翻译文件和 -o OUT.msg"},
    {kTxtMessagesDumpNeeds, "messages dump needs exactly one installer or block file",
     "messages dump 只需要一个安装程序或消息块文件"},
    {kTxtMessagesNoBlock, "%s carries no message block",
     "%s 不含消息块"},
    {kTxtMessagesNotFound, "no messages file %s, and no shipped translation of that name (looked for %s)",
     "没有消息文件 %s,也没有该名称的随附翻译(查找了 %s)"},
    {kTxtMessagesWritten, "%s: %d texts",
     "%s:%d 条文本"},
    {kTxtCannotReadIcon, "cannot read the icon %s", "无法读取图标 %s"},
    {kTxtCannotReadBitmap, "cannot read the picture %s", "无法读取图片 %s"},
    {kTxtIconNotIcon, "%s is not an icon file (.ico)", "%s 不是图标文件(.ico)"},
    {kTxtIconDamaged, "the icon %s is damaged: an image is cut short or is neither a bitmap nor a PNG",
     "图标 %s 已损坏: 某个图像不完整,或既不是位图也不是 PNG"},
    {kTxtBitmapNotBitmap, "%s is not a Windows bitmap (.bmp)", "%s 不是 Windows 位图(.bmp)"},
    {kTxtBitmapDepth, "the picture %s must have 1, 4, 8 or 24 bits per pixel", "图片 %s 必须是每像素 1、4、8 或 24 位"},
    {kTxtBitmapCompressed, "the picture %s is compressed; save it uncompressed", "图片 %s 是压缩的;请以不压缩的形式保存"},
    {kTxtBitmapSize, "the picture %s must be from 1 x 1 to %d x %d pixels (the start dialog's picture box)",
     "图片 %s 的大小必须在 1 x 1 到 %d x %d 像素之间(开始对话框的图片框)"},
    {kTxtBitmapDamaged, "the picture %s is cut short: its palette or pixels lie beyond the end of the file",
     "图片 %s 不完整: 它的调色板或像素超出了文件末尾"},
    {kTxtVersionInfoForm, "--version-info takes KEY=VALUE, not %s", "--version-info 的值应为 KEY=VALUE,而不是 %s"},
    {kTxtVersionInfoKey,
     "--version-info: %s is not one of ProductName, FileVersion, CompanyName, FileDescription, LegalCopyright",
     "--version-info: %s 不是 ProductName、FileVersion、CompanyName、FileDescription、LegalCopyright 之一"},
    {kTxtVersionInfoValue, "--version-info: the value of %s must be text of 1 to 256 characters",
     "--version-info: %s 的值必须是 1 到 256 个字符的文字"},
    {kTxtModuleLayout, "the module %s cannot be rewritten: its sections are not laid out as a linker writes them",
     "无法改写模块 %s: 它的节不是链接器通常的布局"},
    {kTxtModuleSigned,
     "the module %s is signed or carries appended data: give an unsigned module and sign the installer afterwards",
     "模块 %s 已签名或带有附加数据: 请给出未签名的模块,并在之后为安装程序签名"},
    {kTxtModuleResources, "the module %s has a damaged resource tree", "模块 %s 的资源树已损坏"},
    {kTxtModuleSectionAfterResources,
     "the module %s cannot be rewritten: a section other than the relocations follows its resources",
     "无法改写模块 %s: 它的资源之后有重定位以外的节"},
    {kTxtBadMtime, "--mtime takes @SECONDS, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS (UTC, 1980 to 2107), not %s",
     "--mtime 的值应为 @秒数、YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS(UTC,1980 到 2107),而不是 %s"},
    {kTxtBadSourceDateEpoch, "SOURCE_DATE_EPOCH must be the seconds since 1970 of a time from 1980 to 2107, not %s",
     "SOURCE_DATE_EPOCH 必须是 1980 到 2107 之间某一时刻自 1970 年起的秒数,而不是 %s"},
    {kTxtCannotStampChecksum, "cannot write the image checksum into %s (the installer is complete otherwise)",
     "无法把映像校验和写入 %s(安装程序其余部分完整)"},
    {kTxtModuleResourcesTooLarge, "the icon and picture are too large for the module %s", "图标和图片对模块 %s 来说太大"},
};

// The packer's messages (pack/ words them in English): "%s" stands for a
// name or a number, the rest must match as it is. More particular patterns
// come before the general ones they would also match.
struct Pattern {
  // Here "%s" is just a hole for matches(); no other conversion has a meaning and a percent sign
  // without the s is compared literally. A row without a hole matches one exact sentence, so a
  // change of the packer's wording must be repeated here.
  const char* english;
  // The holes are filled by position, first run into first "%s", so a translation has to mention
  // the parts in the English order. It cannot swap them the way a free sentence could.
  const char* chinese;
};
// The first row that matches is used. "skipped the folder src: Permission denied" also fits
// "skipped %s: %s", with "the folder src" as its first run; the folder row stands above it, so the
// run is just src. A new row belongs above every more general one. The table serves a second
// purpose as a dictionary: captured parts are looked up in it too, which is why plain system
// errors stand at its end.
const Pattern kBuilderPatterns[] = {
    {"skipped the link %s: it leads nowhere (%s)", "已跳过链接 %s:它指向不存在的目标(%s)"},
    {"skipped the link %s: it leads out of the folders being packed (--follow-links stores it)",
     "已跳过链接 %s:它指向要打包的文件夹之外(--follow-links 会存储它)"},
    {"skipped the link %s: its folder is packed already through another link",
     "已跳过链接 %s:它的文件夹已经通过另一个链接打包"},
    {"skipped %s: not a file or folder (a pipe, socket or device)", "已跳过 %s:不是文件或文件夹(管道、套接字或设备)"},
    {"skipped %s: it leads back into a folder it is in (a loop)", "已跳过 %s:它指回所在的文件夹(循环)"},
    {"skipped %s: path too long", "已跳过 %s:路径过长"},
    {"skipped the folder %s: %s", "已跳过文件夹 %s:%s"},
    {"skipped %s: %s", "已跳过 %s:%s"},
    {"%s grew while it was read: stored as its first %s bytes", "%s 在读取时变大:只存储了前 %s 字节"},
    {"%s shrank while it was read: stored as its first %s bytes", "%s 在读取时变小:只存储了前 %s 字节"},
    {"folders nested too deeply: %s", "文件夹嵌套过深:%s"},
    {"name cannot be read in folder %s", "无法读取文件夹 %s 中的名称"},
    {"cannot read the name %s", "无法读取名称 %s"},
    {"cannot find %s: %s", "找不到 %s:%s"},
    {"not a folder: %s", "不是文件夹:%s"},
    {"the output %s is also an input: %s", "输出 %s 同时也是输入:%s"},
    {"%s exists (-f replaces it)", "%s 已存在(-f 会替换它)"},
    {"file too large for memory: %s", "文件太大,内存放不下:%s"},
    {"not enough memory for %s", "没有足够的内存处理 %s"},
    {"name too long: %s", "名称过长:%s"},
    {"cannot write the comment", "无法写入注释"},
    {"cannot create %s", "无法创建 %s"},
    {"cannot write %s", "无法写入 %s"},
    {"cannot rename the output to %s", "无法将输出重命名为 %s"},
    {"the output is not complete", "输出不完整"},
    {"nothing to pack", "没有要打包的内容"},
    {"encrypted headers need a password", "加密文件头需要密码"},
    {"level must be 0 to 5", "级别应为 0 到 5"},
    {"cannot number the volumes of %s (name the output NAME.exe or NAME.jox)",
     "无法为 %s 的压缩卷编号(请将输出命名为 NAME.exe 或 NAME.jox)"},
    {"the module file is empty", "模块文件为空"},
    {"the module contains an archive marker; the installer would not find its archive",
     "模块中含有压缩文件标记;安装程序将找不到它的压缩文件"},
    {"the module contains the start of an archive marker; the installer would stop looking for the messages there",
     "模块中含有压缩文件标记的开头;安装程序会在那里停止查找消息"},
    {"the module contains a message-block marker; the installer would never see the messages given",
     "模块中含有消息块标记;安装程序将看不到给出的消息"},
    {"the messages file has no ***messages** marker", "消息文件没有 ***messages** 标记"},
    {"the messages file contains an archive marker; the installer would stop reading it there",
     "消息文件中含有压缩文件标记;安装程序会在那里停止读取"},
    {"the module is too large: the installer would not find the message block behind it",
     "模块太大:安装程序将找不到其后的消息块"},
    {"module and messages exceed 524,272 bytes: the installer would not find its archive",
     "模块和消息超过 524,272 字节:安装程序将找不到它的压缩文件"},
    // The system's wording of common failures, as the %s of the patterns
    // above holds it.
    {"Permission denied", "权限不够"},
    {"No such file or directory", "没有那个文件或目录"},
    {"Not a directory", "不是目录"},
    {"Too many levels of symbolic links", "符号链接的层数过多"},
    {"No space left on device", "设备上没有空间"},
    {"Read-only file system", "只读文件系统"},
    {"File name too long", "文件名过长"},
    {"Input/output error", "输入/输出错误"},
};

// Read anew at each lookup, so a change affects the next text asked for and leaves strings already
// built as they are. There is no locking: set it before other threads ask for texts.
Language gLanguage = Language::English;

// A linear search from the top of the table. The result points into static data and stays valid
// for the whole run.
const Text* find(int id) {
  for (const Text& t : kTexts)
    if (t.id == id) return &t;
  // An id outside the table is an ordinary case, not an error: callers turn null into an empty
  // string or go on to the installer's string table.
  return nullptr;
}

// Matches text against a pattern whose "%s" take any run of characters
// (the shortest that lets the rest match); the runs go to args.
bool matches(const char* pattern, const char* text, std::vector<std::string>& args) {
  // Each level of the recursion deals with one hole: it compares the literal text before it, tries
  // run lengths for the hole, and leaves the remaining pattern to the next level.
  const char* hole = std::strstr(pattern, "%s");
  // With no hole left the rest must be equal to its end. This anchors the match: "nothing to pack"
  // does not match a longer sentence that begins with the same words.
  if (!hole) return std::strcmp(pattern, text) == 0;
  // Zero when the pattern starts with a hole, as in "%s exists (-f replaces it)"; the comparison
  // below then succeeds at once.
  const size_t literal = size_t(hole - pattern);
  // strncmp stops at the terminator of a text shorter than the literal and reports a difference,
  // so text + literal below stays within the string.
  if (std::strncmp(pattern, text, literal) != 0) return false;
  const char* rest = text + literal;
  // Runs captured by the outer levels lie below this index and must survive; this level replaces
  // or removes just what lies from here on.
  const size_t size = args.size();
  // Tries the empty run first and lengthens it by a byte at a time. The loop has no condition of
  // its own because the position at the terminator must be tried as well: a hole at the end of a
  // pattern matches there, having taken the whole remainder.
  for (const char* end = rest; ; ++end) {
    // Drops the run of the previous attempt, so that the failed guesses do not pile up in args.
    args.resize(size);
    args.emplace_back(rest, size_t(end - rest));
    // For "skipped %s: %s" and "skipped a: b: c" the first hole tries "", where ": " does not fit
    // "a: ", then "a", where it does. The second hole then grows until the text is used up,
    // leaving the runs "a" and "b: c". The shortest first run wins, so the split falls at the
    // first ": ".
    if (matches(hole + 2, end, args)) return true;
    // Tested after the attempt, not before, so that the terminator itself gets its turn; leaving
    // here also keeps end from moving beyond it.
    if (!*end) break;
  }
  // A failed match hands args back as it came, so that the level above can try its next run on a
  // clean list.
  args.resize(size);
  return false;
}

// The counterpart of matches(): puts the captured runs into another pattern. Inserted text is not
// scanned again, so a file name that itself contains "%s" comes out unchanged. No printf is
// involved, and other percent signs are copied as they stand.
std::string fill(const char* pattern, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (const char* p = pattern; *p; ++p) {
    // Reading p[1] is fine even at the last character, since it is then the terminator and fails
    // the comparison.
    if (p[0] == '%' && p[1] == 's') {
      // A hole with no run left for it produces nothing; surplus runs are ignored.
      if (next < args.size()) out += args[next++];
      // Steps onto the s, and the loop's own increment then moves past it.
      ++p;
    } else {
      // Copying byte by byte does not harm UTF-8 text: the byte of "%" does not occur inside a
      // multi-byte character.
      out += *p;
    }
  }
  return out;
}

const char* chineseOfBuiltPart(const std::string& english) {
  for (const Pattern& p : kBuilderPatterns)
    if (english == p.english) return p.chinese;
  // Null tells the caller to keep the part as it is, which is the usual outcome for names and
  // numbers.
  return nullptr;
}

}  // namespace

// Takes the values as parameters and reads no environment itself, so the choice can be made for
// any three values. Null and empty both count as unset.
Language languageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    // The first value that is set decides, whatever it says: LC_ALL=C with LANG=zh_CN.UTF-8 gives
    // English, because LANG is not looked at any more. The test is a case-sensitive prefix, so
    // zh_CN and zh_TW both choose Chinese.
    if (value && value[0]) return std::strncmp(value, "zh", 2) == 0 ? Language::Chinese : Language::English;
  }
  // Reached when none of the three is set.
  return Language::English;
}

// Replaces whatever language was in force, so a call to setLanguage() that is meant to last has to
// come after this one.
void chooseLanguageFromEnvironment() {
  // Left uninitialised: a buffer is read only if getEnvVar reported success for it. The buffers
  // have to live until languageOfLocale returns, since found points into them.
  char values[3][128];
  // The order matters, as it is also the precedence: the usual one for locale variables, with
  // LC_ALL over LC_MESSAGES over LANG.
  const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // An entry that stays null marks a variable that gave no value, which languageOfLocale passes
  // over.
  const char* found[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; ++i)
    if (getEnvVar(names[i], values[i], int(sizeof values[i]))) found[i] = values[i];
  gLanguage = languageOfLocale(found[0], found[1], found[2]);
}

// Sets the language directly, without regard to the environment. Texts fetched earlier keep their
// old language, so callers that show both should fetch them again.
void setLanguage(Language language) { gLanguage = language; }

Language currentLanguage() { return gLanguage; }

// Independent of the current language. An unknown id gives an empty string instead of null, so the
// result can be used as a format or have its first byte read without a check.
const char* englishTextOf(int id) {
  const Text* t = find(id);
  return t ? t->english : "";
}

// Also independent of the current language. Ids missing from kTexts are not rejected here: they go
// to the string table just like the rows whose Chinese is null.
const char* chineseTextOf(int id) {
  const Text* t = find(id);
  // The table's own Chinese goes first. That lets a row supply a text for an id for which the
  // installer's table has none, as kMsgServiceHeaderCrc does.
  if (t && t->chinese) return t->chinese;
  // textOf() reads the first byte of this result without testing for null, so the string table has
  // to answer with a string, empty if need be.
  return stringTableUtf8(id);
}

// The single place where the current language decides which wording is used; say() goes through
// it.
const char* textOf(int id) {
  if (gLanguage == Language::Chinese) {
    const char* chinese = chineseTextOf(id);
    // An empty Chinese text counts as missing, and the English one is used. A message therefore
    // appears in the wrong language rather than as a blank line, and is empty only if both lookups
    // find nothing.
    if (chinese[0]) return chinese;
  }
  return englishTextOf(id);
}

// The arguments are not checked against the format, which is found at run time. They have to fit
// the table's conversions exactly: a size_t for %zu, a long long for %lld, and c_str() of a
// std::string for %s.
std::string say(int id, ...) {
  // Bounds the result: with the terminator included, at most 2,047 bytes of text come back and the
  // rest is cut off. Long paths count towards this limit.
  char buffer[2048];
  va_list args;
  va_start(args, id);
  // Names and other outside text may be passed as arguments but must not become the format.
  // Unknown ids give an empty format, so the result is an empty string.
  std::vsnprintf(buffer, sizeof buffer, textOf(id), args);
  va_end(args);
  // The conversion to std::string copies the text before the local buffer goes away.
  return buffer;
}

// Works backwards from the finished sentence, since the packer supplies text and not an id.
// "cannot find a.txt: No such file or directory" is split into "a.txt" and "No such file or
// directory"; the second part has a row of its own and is replaced, and fill() puts both into the
// Chinese pattern.
std::string translateBuilderMessage(const std::string& english) {
  // The packer's messages are English already, so no matching is done in that case.
  if (gLanguage != Language::Chinese) return english;
  for (const Pattern& p : kBuilderPatterns) {
    // A fresh list for each row, so it holds the runs of the matching row alone, in the order of
    // its holes.
    std::vector<std::string> args;
    if (!matches(p.english, english.c_str(), args)) continue;
    // Parts are translated one by one after the match, because the match itself needs the English
    // wording. The replacement is a single lookup, not another round of pattern matching.
    for (std::string& a : args)
      if (const char* known = chineseOfBuiltPart(a)) a = known;
    // Returning from the first match is what gives the order of the table its meaning.
    return fill(p.chinese, args);
  }
  // A sentence that no pattern recognises is passed on in English, so nothing the packer reports
  // is lost.
  return english;
}

// Reduces a format to its conversions, each followed by a blank: "%s:%d: %s" gives "%s %d %s ".
// Two texts take the same arguments in the same order if these strings are equal, which makes a
// plain string comparison enough. The check is strict: %d and %5d differ.
std::string conversionsOf(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') continue;
    // start stays on the percent sign while p passes over digits, flags and length letters. strchr
    // would also find the terminator in its list, so the loop below tests *p first; otherwise it
    // would run past the end of the text.
    const char* start = p++;
    while (*p && std::strchr("0123456789.-+ #lhzj", *p)) ++p;
    // The text ended inside a conversion, as with a percent sign at its very end. Nothing is
    // recorded, and breaking out keeps the outer loop's increment from stepping over the
    // terminator.
    if (!*p) break;
    // p is on the conversion letter, hence the + 1: for "%zu" it stands 2 bytes after start and 3
    // bytes are taken. A doubled percent sign is recorded too, as "%%". In "5% off" the blank
    // counts as a flag and "% o" is recorded, which is how printf would read it.
    out.append(start, size_t(p - start + 1));
    out += ' ';
  }
  return out;
}

// Computed from the array, so adding a row needs no change here. Valid indexes for tableIdAt() run
// from 0 to one less than this.
int tableSize() { return int(sizeof kTexts / sizeof kTexts[0]); }

// The index is not checked and must be below tableSize(). It is a position in the table, unrelated
// to the id found there, so it serves for walking the rows and not for looking up a message.
int tableIdAt(int index) { return kTexts[index].id; }
