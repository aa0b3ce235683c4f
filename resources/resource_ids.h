// Ids of the installer module's resources: its icon and picture and the
// control ids of its dialog templates. The resource scripts, the module's
// C++ (sfx/) and the end-to-end tests (tests/e2e/harness/texts.py reads
// this file) all take the numbers from here. Only "#define NAME number"
// lines and comments: the resource compiler reads the file as well.
// Controls without an id (-1) and the system's IDOK / IDCANCEL are not here.
#ifndef QUILLO_RESOURCE_IDS_H
#define QUILLO_RESOURCE_IDS_H

// The icon, and the bitmap that the start and licence dialogs show.
#define QSFX_ICON 100
#define QSFX_BITMAP 101

// STARTDLG
#define QSFX_START_DESTINATION 101
#define QSFX_START_BROWSE 102
#define QSFX_START_TEXT 103
#define QSFX_START_PROGRESS 104
#define QSFX_START_PICTURE 105

// LICENSEDLG
#define QSFX_LICENSE_TEXT 101
#define QSFX_LICENSE_PICTURE 102

// GETPASSWORD1: the password box and the name of what it is for.
#define QSFX_PASSWORD_EDIT 101
#define QSFX_PASSWORD_NAME 102

// REPLACEFILEDLG: the name, the existing file (icon, size, time), the
// archived one, and the answer buttons.
#define QSFX_REPLACE_NAME 101
#define QSFX_REPLACE_OLD_ICON 102
#define QSFX_REPLACE_NEW_ICON 103
#define QSFX_REPLACE_OLD_SIZE 104
#define QSFX_REPLACE_NEW_SIZE 105
#define QSFX_REPLACE_OLD_TIME 106
#define QSFX_REPLACE_NEW_TIME 107
#define QSFX_REPLACE_YES 108
#define QSFX_REPLACE_NO 109
#define QSFX_REPLACE_RENAME 110
#define QSFX_REPLACE_ALL 111
#define QSFX_REPLACE_NONE 112
#define QSFX_REPLACE_CANCEL 113

// RENAMEDLG: the current name (read-only) and the new one.
#define QSFX_RENAME_OLD 101
#define QSFX_RENAME_NEW 102

// ASKNEXTVOL: the volume's name and its browse button.
#define QSFX_VOLUME_NAME 101
#define QSFX_VOLUME_BROWSE 102

#endif
