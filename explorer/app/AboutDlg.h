#pragma once
// "О проекте Brelvik": the program's icon, its version line and a page
// that tells what the program does, which disks it knows and what to mind.
#include <QString>

#include "shell/controls/BaseDialog.h"

class CAboutDlg : public CBaseDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    // "Brelvik v1.0.0.0 " and the processor the program is built for.
    static QString VersionText();
    // The page shown in the box.
    static QString PageHtml();

protected:
    bool OnInitDialog() override;
};
