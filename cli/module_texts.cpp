/*
 * Holds the module's Chinese dialog captions and control texts as constant tables, and gives them
 * out whole or by template name. Each dialog entry only points at its control table, so everything
 * handed out stays valid for the whole run.
 */
#include "cli/module_texts.h"

#include <cstring>

#include "resources/resource_ids.h"

namespace {

// Windows' own IDOK and IDCANCEL values.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kNoId = -1;

// The same texts as resources/dialogs.rc; a unit test keeps the two equal.
const ModuleControlText kStart[] = {
    {kNoId, "目标文件夹(&D)"},
    {QSFX_START_BROWSE, "浏览(&W)..."},
    {kNoId, "安装进度"},
    {kIdOk, "安装"},
    {kIdCancel, "取消"},
};

const ModuleControlText kLicense[] = {
    {kIdOk, "接受"},
    {kIdCancel, "拒绝"},
};

const ModuleControlText kPassword[] = {
    {kNoId, "为加密文件输入密码(&E):"},
    {kIdOk, "确定"},
    {kIdCancel, "取消"},
};

// An id need not be unique within a table: kNoId stands here three times, so labels must be told
// apart by something other than their id.
const ModuleControlText kReplace[] = {
    {kNoId, "下列文件已经存在"},
    {kNoId, "你是否确实要将已经存在的文件:"},
    {kNoId, "替换为:"},
    {QSFX_REPLACE_YES, "是(&Y)"},
    {QSFX_REPLACE_ALL, "全部选是(&A)"},
    {QSFX_REPLACE_RENAME, "重命名(&R)"},
    {QSFX_REPLACE_NO, "否(&N)"},
    {QSFX_REPLACE_NONE, "全部选否(&L)"},
    {QSFX_REPLACE_CANCEL, "取消(&C)"},
};

const ModuleControlText kRename[] = {
    {kIdOk, "确定"},
    {kIdCancel, "取消"},
    {kNoId, "重命名文件:"},
    {kNoId, "为:"},
};

const ModuleControlText kNextVolume[] = {
    {kNoId, "你必须有下列压缩分卷才能继续解压:"},
    {QSFX_VOLUME_BROWSE, "浏览(&B)..."},
    {kNoId, "插入带有此压缩分卷的磁盘然后单击“确定”按钮重试,或单击“取消”按钮中断解压。"},
    {kIdOk, "确定"},
    {kIdCancel, "取消"},
};

const ModuleDialog kDialogs[] = {
    {"STARTDLG", "Quillo 自解压文件", kStart},
    {"LICENSEDLG", "许可", kLicense},
    {"GETPASSWORD1", "输入密码", kPassword},
    {"REPLACEFILEDLG", "确认文件替换", kReplace},
    {"RENAMEDLG", "重命名", kRename},
    {"ASKNEXTVOL", "需要下一压缩卷", kNextVolume},
};

}  // namespace

std::span<const ModuleDialog> moduleDialogs() { return kDialogs; }

// The comparison is byte for byte, so "startdlg" finds nothing; name must not be null.
const ModuleDialog* findModuleDialog(const char* name) {
  for (const ModuleDialog& d : kDialogs)
    if (std::strcmp(d.name, name) == 0) return &d;
  return nullptr;
}
