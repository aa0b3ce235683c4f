"""Texts of the module's string table and dialog templates that the cases
look for (as windriver reads them, in Unicode)."""

CLOSE = "关闭"                      # 125: the Install button after errors
ERROR = "错误"                      # 126: caption of the error message boxes
NOT_ACCESSIBLE = "文件夹无法访问"     # 130
SOME_NOT_CREATED = "某些文件无法被创建"  # 131 (first line)
SOME_DAMAGED = "某些安装文件被破坏"      # 132 (first line)
CRC_FAILED = "CRC 失败"             # 113: "%s CRC 失败。"
CANNOT_CREATE = "无法创建"          # 110: "无法创建 %s"
EXTRACTING = "正在解压"             # 101: "正在解压 %s"
NEXT_VOLUME_PICKER = "下一压缩卷"     # 123: title of the next volume's file dialog
CHOOSE_DESTINATION = "选择目标文件夹"  # 100: title of the folder browser

START_CAPTION = "Quillo 自解压文件"   # STARTDLG without a Title command
PASSWORD = "输入密码"               # GETPASSWORD1
REPLACE = "确认文件替换"             # REPLACEFILEDLG
RENAME = "重命名"                   # RENAMEDLG
NEXT_VOLUME = "需要下一压缩卷"        # ASKNEXTVOL
LICENSE = "许可"                    # LICENSEDLG

# Control ids.
IDOK, IDCANCEL, IDNO, IDYES = 1, 2, 7, 6
DEST_BOX, BROWSE, TEXT_AREA, PROGRESS = 101, 102, 103, 104
REPLACE_YES, REPLACE_NO, REPLACE_RENAME, REPLACE_ALL, REPLACE_NONE, REPLACE_CANCEL = 108, 109, 110, 111, 112, 113
# The system's open-file dialog: the file name box, the file types box and
# the Open button (found by its caption: a list view inside has id 1 too).
FILE_NAME, FILE_TYPES = 1148, 1136
FILE_OPEN = "打开(O)"
# The system's folder browser: its caption and the static that shows our title.
FOLDER_PICKER, FOLDER_PICKER_TITLE = "选择文件夹", 14146
