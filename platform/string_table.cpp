// The texts of the string table, UTF-8. "\n" is a line feed inside a text.
#include "platform/string_table.h"

#include "platform/encoding.h"
#include "platform/message_ids.h"
#include "platform/strings.h"

namespace {

struct StringEntry {
  int id;
  const char* text;
};

const StringEntry kStrings[] = {
    {100, "选择目标文件夹"},
    {101, "正在解压 %s"},
    {102, "正在跳过 %s"},
    {103, "不可预料的压缩文件末端"},
    {104, "文件\"%s\"头损坏"},
    {107, "没有足够的内存"},
    {108, "%s 的未知方式"},
    {109, "无法打开 %s"},
    {110, "无法创建 %s"},
    {111, "无法创建文件夹 %s"},
    {112, "加密文件 %s CRC 失败(密码错误?)"},
    {113, "%s CRC 失败。"},
    {114, "包裹数据中的 %s CRC 失败。"},
    {115, "%s 的密码错误"},
    {116, "文件 %s 写入错误。磁盘可能已满"},
    {117, "文件 %s 读取错误"},
    {118, "文件关闭错误"},
    {119, "必需的压缩卷不存在"},
    {120, "压缩文件格式未知或已经损坏"},
    {121, "正在从 %s 中解压"},
    {123, "下一压缩卷"},
    {124, "压缩文件头损坏。"},
    {125, "关闭"},
    {126, "错误"},
    {127, "执行指定操作时发生错误\n查看信息窗口获取更多细节信息"},
    {128, "字节"},
    {129, "修改于"},
    {130, "文件夹无法访问"},
    {131, "某些文件无法被创建。\n请关闭所有正在运行的应用程序,重新启动 Windows 并再次运行此安装程序"},
    {132, "某些安装文件被破坏。\n请下载一个最新版本或重试安装程序"},
    {133, "所有文件"},
    {134, "已拒绝不安全的文件名 %s"},
    {150, "<style>body{font-family:\"Arial,宋体\";font-size:12;}</style><ul><li>单击 <b>安装</b> 按钮开始解压。</li><br><br>"},
    {151, "<li>使用 <b>浏览</b> 按钮从目录树中选择目标文件夹。它也可以手动输入。"},
    {152, "</lI>"},
    {153, "<br><br>"},
    {154, "<lI>如果指定的目标文件夹不存在，在文件解压前它将被自动创建。"},
    {155, "</lI></ul>"},
};

}  // namespace

const char* stringTableUtf8(int id) {
  for (const StringEntry& entry : kStrings)
    if (entry.id == id) return entry.text;
  return "";
}

bool stringTableAnsi(int id, char* destination, int capacity) {
  if (capacity <= 0) return false;
  destination[0] = 0;
  const char* text = stringTableUtf8(id);
  if (!*text) return true;
  char16_t wide[1024];
  decodeUtf8(text, wide, 1024);
  if (!wideToAnsi(wide, destination, capacity)) {
    destination[0] = 0;
    return false;
  }
  return true;
}
