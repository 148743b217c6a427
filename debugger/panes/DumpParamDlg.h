#pragma once
// The two questions of the dump panes' file buttons, each shown below the
// button that asked: the range to save (start, end and length, octal, each
// keeping the others in step), and for a load the address (0: the file's
// own) and, on the BK-0011 and BK-0011M, the RAM pages the two memory
// windows hold meanwhile.
#include <QRect>

#include "debugger/DumpFile.h"
#include "shell/controls/BaseDialog.h"

class CEnterEdit;
class QLineEdit;

class CSvDmpParamDlg : public CBaseDialog {
    Q_OBJECT
public:
    CSvDmpParamDlg(const QRect& button, QWidget* parent = nullptr);
    int Start() const { return m_fields.Start(); }
    int Length() const { return m_fields.Length(); }

protected:
    bool OnInitDialog() override;
    bool UpdateData(bool save) override;
    bool event(QEvent* e) override;

private:
    // A field's text taken by its rule, and all three shown again.
    void Entered(int id);
    void Show();
    CDumpRangeFields m_fields;
    CEnterEdit* m_edits[3] = {};  // 1282 start, 1283 end, 1284 length
    QRect m_button;
};

class CLdDmpParamDlg : public CBaseDialog {
    Q_OBJECT
public:
    // `pagedBoard`: the configuration is a BK-0011 or BK-0011M.
    CLdDmpParamDlg(const QRect& button, bool pagedBoard, QWidget* parent = nullptr);
    uint16_t Address() const { return m_address; }
    int Page0() const { return m_page0; }
    int Page1() const { return m_page1; }

protected:
    bool OnInitDialog() override;
    bool UpdateData(bool save) override;
    bool event(QEvent* e) override;

private:
    CEnterEdit* m_edit = nullptr;  // 1286
    QLineEdit* m_pages[2] = {};    // 1287, 1288
    QRect m_button;
    bool m_paged;
    uint16_t m_address = 0;
    int m_page0 = 5, m_page1 = 1;
};
