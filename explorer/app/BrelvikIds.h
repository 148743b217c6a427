#pragma once
// The numbers of Brelvik's window: control and command ids (the controls'
// object names are these numbers), and its private message numbers.

// Controls of the main dialog.
enum : int {
    IDC_STATIC_PATH = 1000,
    IDC_STATIC_INFO = 1001,
    IDC_CHECK_USEBIN = 1002,
    IDC_CHECK_ANALYSE = 1003,
    IDC_CHECK_LONGBIN = 1004,
    IDC_LIST = 1005,
    IDC_BUTTON_CLOSE = 1006,
    IDC_BUTTON_ABOUT = 1009,
    IDC_OPEN_IMAGE_KEY = 1010,  // F2's accelerator command
    IDC_BUTTON_VIEW = 1011,
    IDC_BUTTON_SPRITE = 1012,
    IDC_BUTTON_ADD = 1013,
    IDC_BUTTON_RENAME = 1014,
    IDC_BUTTON_EXTRACT = 1015,
    IDC_BUTTON_DELETE = 1016,
    IDC_BUTTON_IMAGE = 1021,
};

// Commands of the context menu and the keys.
enum : int {
    ID_RENAME = 32775,
    ID_CHANGE_ADDRESS = 32776,
    ID_DELETE = 32777,
    ID_EXTRACT = 32778,
    ID_VIEW_TEXT = 32779,
    ID_VIEW_SPRITE = 32780,
};

// Controls of the small dialogs.
enum : int {
    IDC_EDIT_RENAME = 1017,
    IDC_PICKER_LIST = 1018,
    IDC_PICKER_TREE = 1019,
    IDC_PICKER_PATH = 1020,
    IDC_EDIT_ADDRESS = 1022,
    IDC_ABOUT_VERSION = 1007,
    IDC_ABOUT_PAGE = 1008,
};

// The private message the dialog posts itself at the end of its set-up:
// open the image its command line names.
enum : unsigned { UM_OPEN_CMDLINE_IMAGE = 1026 };
