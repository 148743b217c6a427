#pragma once
// The breakpoint pane: the debugger's breakpoints in list order (state,
// address, type, conditions, what stopped the machine), the buttons that
// add an address or memory breakpoint (+A, +M), delete the selected ones
// (DEL, or the Delete key) and switch them on or off (E/D, or a double
// click on a row); and the two small dialogs that ask for a new one.
#include <QTableWidget>
#include <functional>

#include "shell/controls/BaseDialog.h"
#include "shell/controls/Controls.h"
#include "debugger/panes/DebugPane.h"

class CDebugger;
class QCheckBox;
class QPushButton;

class CBPTListCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CBPTListCtrl(QWidget* parent = nullptr);
    void SetDebugger(CDebugger* debugger) { m_debugger = debugger; }
    // The rows made again from the debugger's list.
    void UpdateList();
    // The selected rows, in ascending order.
    std::vector<int> SelectedRows() const;

signals:
    void deleteKey();
    void rowDoubleClicked(int row);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    CDebugger* m_debugger = nullptr;
};

// Asks for the address of a new address breakpoint, below the button that
// opened it.
class CAddAddrBP : public CBaseDialog {
    Q_OBJECT
public:
    CAddAddrBP(const QRect& button, QWidget* parent = nullptr);
    uint16_t Address() const { return m_address; }

protected:
    bool OnInitDialog() override;
    bool UpdateData(bool save) override;
    // The address box and the OK and Cancel buttons, below `extra`.
    void BuildForm(int editId, QWidget* extra);
    CEnterEdit* m_edit = nullptr;
    QRect m_button;
    uint16_t m_address = 0;
};

// Asks for the address and the access conditions of a memory breakpoint.
class CAddMemBP : public CAddAddrBP {
    Q_OBJECT
public:
    CAddMemBP(const QRect& button, QWidget* parent = nullptr);
    // BPT_READ, BPT_WRITE and BPT_BYTE as checked.
    int Flags() const { return m_flags; }

protected:
    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

private:
    QCheckBox* m_byte = nullptr;
    QCheckBox* m_read = nullptr;
    QCheckBox* m_write = nullptr;
    int m_flags = 0;
};

class CBreakpointView : public CDebugPane {
    Q_OBJECT
public:
    explicit CBreakpointView(QWidget* parent = nullptr);
    void SetDebugger(CDebugger& debugger);
    CBPTListCtrl* List() const { return m_list; }
    // How the pane runs its dialogs (a test answers them instead).
    std::function<int(QDialog&)> runDialog;

    void OnAddAddress();
    void OnAddMemory();
    void OnDelete();
    void OnToggle();

signals:
    // The listing's marks are to be drawn again (message 1128).
    void listingChanged();

protected:
    bool OnInitDialog() override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    int Run(QDialog& d);
    QRect ButtonRect(int id) const;
    CDebugger* m_debugger = nullptr;
    CBPTListCtrl* m_list = nullptr;
};
