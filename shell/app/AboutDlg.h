#pragma once
// The About box: version and build texts over three tabbed pages (terms of
// use with links, useful links, the author's thanks).
#include <QString>

#include "shell/controls/BaseDialog.h"

class QTabWidget;

class CAboutDlg : public CBaseDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    QTabWidget* Tabs() const { return m_tabs; }

    // "Movra v1.0.0.0 " and the processor the program is built for.
    static QString VersionText();
    // "Compiled: 17 Dec 2026, 09:40:12, GCC (12.2.0)".
    static QString BuildText(const char* date = __DATE__, const char* time = __TIME__);

protected:
    bool OnInitDialog() override;

private:
    QTabWidget* m_tabs = nullptr;
};
