#pragma once
// What the main frame keeps for its file commands: printing, the floppy
// drives' buttons, the Tools menu and the explorer running on a drive's
// image (MainFrameFiles.cpp).
#include <QPointer>
#include <memory>

#include "shell/ToolsFolder.h"
#include "shell/app/PrintDlg.h"

class QAction;
class QMenu;
class QPrinter;
class QProcess;

struct CFrameFiles {
    CFrameFiles();
    ~CFrameFiles();

    // The printer and its set-up are kept from print to print.
    std::unique_ptr<QPrinter> printer;
    PrintSettings print;

    // The drive buttons (32834-32837) and their pop-up menus.
    QAction* driveButtons[4] = {};
    QMenu* driveMenus[4] = {};

    ToolsList tools;
    QMenu* toolsMenu = nullptr;

    // The explorer working on a drive's image: the drive waits for it
    // without its image, and gets it back when it ends.
    QPointer<QProcess> explorer;
    int explorerDrive = -1;
};
