#include "explorer/app/BrelvikApp.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <cstdio>
#include <cstring>
#include <string>

#include "diskimage/host/LinuxFloppyDrive.h"
#include "explorer/app/BrelvikDlg.h"
#include "explorer/app/ToolsParam.h"

QIcon BrelvikIcon() {
    // A 3.5" floppy: the body, the shutter and the label.
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x20, 0x40, 0x90));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(4, 4, 56, 56, 4, 4);
    p.setBrush(QColor(0xC0, 0xC0, 0xC8));
    p.drawRect(18, 4, 26, 18);
    p.setBrush(QColor(0x20, 0x40, 0x90));
    p.drawRect(34, 7, 6, 12);
    p.setBrush(Qt::white);
    p.drawRect(12, 30, 40, 26);
    p.setPen(QColor(0x20, 0x40, 0x90));
    QFont f;
    f.setBold(true);
    f.setPixelSize(16);
    p.setFont(f);
    p.drawText(QRect(12, 30, 40, 26), Qt::AlignCenter, QStringLiteral("БК"));
    return QIcon(pm);
}

int CBrelvikApp::Run(int argc, char** argv) {
    // Movra asks every program of its Tools folder this way; no window.
    if (argc >= 2 && std::strcmp(argv[1], "--tools-param") == 0) {
        std::string line;
        const int code = ToolsParamCommand(argc >= 3 ? argv[2] : nullptr, line);
        if (code == 0) std::printf("%s\n", line.c_str());
        return code;
    }
    // The rest of the command line is the image or drive to open, as one
    // text (a path with blanks needs no quotes).
    QString tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += QLatin1Char(' ');
        tail += QString::fromLocal8Bit(argv[i]);
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quendrel prod."));
    QApplication::setApplicationName(QStringLiteral("Brelvik"));
    QApplication::setWindowIcon(BrelvikIcon());
    InstallLinuxFloppyDrives();
    CBrelvikDlg dlg(tail);
    CBaseDialog::SetMainWindow(&dlg);
    dlg.DoModal();
    CBaseDialog::SetMainWindow(nullptr);
    return 0;
}
