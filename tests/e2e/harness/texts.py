"""Texts of the module's string table and dialog templates that the cases
look for (as windriver reads them, in Unicode), and the control ids of the
templates as resources/resource_ids.h gives them to the module."""
import re
from pathlib import Path


def _resource_ids():
    """NAME -> number of every "#define QSFX_NAME number" line of the
    module's resource header, without the QSFX_ prefix."""
    header = Path(__file__).resolve().parents[3] / "resources" / "resource_ids.h"
    ids = {}
    for line in header.read_text(encoding="utf-8").splitlines():
        m = re.fullmatch(r"#define QSFX_(\w+) (\d+)", line.strip())
        if m:
            ids[m.group(1)] = int(m.group(2))
    return ids


_IDS = _resource_ids()

CLOSE = "关闭"                      # kMsgClose: the Install button after errors
ERROR = "错误"                      # kMsgErrorCaption: of the error message boxes
NOT_ACCESSIBLE = "文件夹无法访问"     # kMsgFolderInaccessible
SOME_NOT_CREATED = "某些文件无法被创建"  # kMsgSummaryCreate (first line)
SOME_DAMAGED = "某些安装文件被破坏"      # kMsgSummaryDamaged (first line)
CRC_FAILED = "CRC 失败"             # kMsgCrcFailed: "%s CRC 失败。"
CANNOT_CREATE = "无法创建"          # kMsgCannotCreate: "无法创建 %s"
EXTRACTING = "正在解压"             # kMsgExtracting: "正在解压 %s"
NEXT_VOLUME_PICKER = "下一压缩卷"     # kMsgNextVolume: title of the next volume's file dialog
CHOOSE_DESTINATION = "选择目标文件夹"  # kMsgChooseFolder: title of the folder browser

START_CAPTION = "Quillo 自解压文件"   # STARTDLG without a Title command
PASSWORD = "输入密码"               # GETPASSWORD1
REPLACE = "确认文件替换"             # REPLACEFILEDLG
RENAME = "重命名"                   # RENAMEDLG
NEXT_VOLUME = "需要下一压缩卷"        # ASKNEXTVOL
LICENSE = "许可"                    # LICENSEDLG

# The same in English, from the shipped translation (examples/messages/en.txt).
EN_START_CAPTION = "Quillo self-extractor"
EN_PASSWORD = "Enter password"
EN_REPLACE = "Confirm file replace"
EN_RENAME = "Rename"
EN_NEXT_VOLUME = "Next volume needed"
EN_ERROR = "Error"
EN_CLOSE = "Close"
EN_CHOOSE_DESTINATION = "Choose the destination folder"
EN_EXTRACTING = "Extracting"
EN_SOME_DAMAGED = "Some installation files are damaged"
EN_INTRO = "Click Install to start extracting."

# Control ids: the system's buttons, then those of our templates.
IDOK, IDCANCEL, IDNO, IDYES = 1, 2, 7, 6
DEST_BOX, BROWSE, TEXT_AREA, PROGRESS, PICTURE = (_IDS["START_" + n] for n in
                                                  ("DESTINATION", "BROWSE", "TEXT", "PROGRESS", "PICTURE"))
REPLACE_YES, REPLACE_NO, REPLACE_RENAME, REPLACE_ALL, REPLACE_NONE, REPLACE_CANCEL = (
    _IDS["REPLACE_" + n] for n in ("YES", "NO", "RENAME", "ALL", "NONE", "CANCEL"))
REPLACE_NAME = _IDS["REPLACE_NAME"]
REPLACE_TIMES = (_IDS["REPLACE_OLD_TIME"], _IDS["REPLACE_NEW_TIME"])
PASSWORD_EDIT, PASSWORD_NAME = _IDS["PASSWORD_EDIT"], _IDS["PASSWORD_NAME"]
RENAME_OLD, RENAME_NEW = _IDS["RENAME_OLD"], _IDS["RENAME_NEW"]
VOLUME_NAME, VOLUME_BROWSE = _IDS["VOLUME_NAME"], _IDS["VOLUME_BROWSE"]
LICENSE_TEXT = _IDS["LICENSE_TEXT"]
# The system's open-file dialog: the file name box, the file types box and
# the Open button (found by its caption: a list view inside has id 1 too).
FILE_NAME, FILE_TYPES = 1148, 1136
FILE_OPEN = "打开(O)"
# The system's folder browser: its caption and the static that shows our title.
FOLDER_PICKER, FOLDER_PICKER_TITLE = "选择文件夹", 14146
