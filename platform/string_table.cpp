// The texts of the string table, UTF-8. "\n" is a line feed inside a text.
#include "platform/string_table.h"

#include "platform/encoding.h"
#include "platform/message_ids.h"
#include "platform/strings.h"

namespace {

// The text points at a string literal, so nothing here is allocated or freed.
struct StringEntry {
  int id;
  const char* text;
};

// Lookup goes by id, so the order of the rows is free; of two rows with one id the first would
// win. A text with %s serves as a format, so an edit has to keep its placeholder.
const StringEntry kStrings[] = {
    {kMsgChooseFolder, "选择目标文件夹"},
    {kMsgExtracting, "正在解压 %s"},
    {kMsgSkipping, "正在跳过 %s"},
    {kMsgUnexpectedEnd, "不可预料的压缩文件末端"},
    {kMsgHeaderDamaged, "文件\"%s\"头损坏"},
    {kMsgNoMemory, "没有足够的内存"},
    {kMsgUnknownMethod, "%s 的未知方式"},
    {kMsgCannotOpen, "无法打开 %s"},
    {kMsgCannotCreate, "无法创建 %s"},
    {kMsgCannotCreateFolder, "无法创建文件夹 %s"},
    {kMsgEncryptedCrc, "加密文件 %s CRC 失败(密码错误?)"},
    {kMsgCrcFailed, "%s CRC 失败。"},
    {kMsgPackedCrcFailed, "包裹数据中的 %s CRC 失败。"},
    {kMsgBadPassword, "%s 的密码错误"},
    {kMsgWriteError, "文件 %s 写入错误。磁盘可能已满"},
    {kMsgReadError, "文件 %s 读取错误"},
    {kMsgCloseError, "文件关闭错误"},
    {kMsgVolumeMissing, "必需的压缩卷不存在"},
    {kMsgBadArchive, "压缩文件格式未知或已经损坏"},
    {kMsgExtractingFrom, "正在从 %s 中解压"},
    {kMsgNextVolume, "下一压缩卷"},
    {kMsgMainHeaderDamaged, "压缩文件头损坏。"},
    {kMsgClose, "关闭"},
    {kMsgErrorCaption, "错误"},
    {kMsgSummaryError, "执行指定操作时发生错误\n查看信息窗口获取更多细节信息"},
    {kMsgBytes, "字节"},
    {kMsgModifiedOn, "修改于"},
    {kMsgFolderInaccessible, "文件夹无法访问"},
    {kMsgSummaryCreate, "某些文件无法被创建。\n请关闭所有正在运行的应用程序,重新启动 Windows 并再次运行此安装程序"},
    {kMsgSummaryDamaged, "某些安装文件被破坏。\n请下载一个最新版本或重试安装程序"},
    {kMsgAllFiles, "所有文件"},
    {kMsgUnsafeName, "已拒绝不安全的文件名 %s"},
    {kMsgIntroStart, "<style>body{font-family:\"Arial,宋体\";font-size:12;}</style><ul><li>单击 <b>安装</b> 按钮开始解压。</li><br><br>"},
    {kMsgIntroBrowse, "<li>使用 <b>浏览</b> 按钮从目录树中选择目标文件夹。它也可以手动输入。"},
    {kMsgIntroItemEnd, "</lI>"},
    {kMsgIntroBreak, "<br><br>"},
    {kMsgIntroCreate, "<lI>如果指定的目标文件夹不存在，在文件解压前它将被自动创建。"},
    {kMsgIntroEnd, "</lI></ul>"},
};

}  // namespace

// A linear scan that never gives null; the pointer stays valid for the whole run.
const char* stringTableUtf8(int id) {
  for (const StringEntry& entry : kStrings)
    if (entry.id == id) return entry.text;
  return "";
}

// Converts in two steps, UTF-8 to UTF-16 to the code page. A capacity of 0 or less fails without
// touching destination.
bool stringTableAnsi(int id, char* destination, int capacity) {
  if (capacity <= 0) return false;
  // Terminated first, so an id without a text leaves an empty string and still counts as success.
  destination[0] = 0;
  const char* text = stringTableUtf8(id);
  if (!*text) return true;
  // Room for 1,024 UTF-16 units, which a text added to the table has to fit.
  char16_t wide[1024];
  decodeUtf8(text, wide, 1024);
  if (!wideToAnsi(wide, destination, capacity)) {
    // Drops a partial conversion, so a failure leaves an empty text and not a cut one.
    destination[0] = 0;
    return false;
  }
  return true;
}
