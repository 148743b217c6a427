#pragma once
// The disassembly pane: the start address field, the listing (icon,
// address, instruction and machine-code columns; breakpoints toggled in the
// icon column; instructions typed over in place), the four instruction
// group switches and the CPU options' summary.
//
// The rows themselves are CDisasmListing's: the list only draws them.
#include <QCheckBox>
#include <QLabel>
#include <QStyledItemDelegate>
#include <memory>

#include "debugger/DisasmListing.h"
#include "shell/controls/Controls.h"
#include "debugger/panes/DebugPane.h"
#include "shell/controls/MultiEditListCtrl.h"

class CDebugger;
class CPlatform;

class CDisasmCtrl : public CMultiEditListCtrl {
    Q_OBJECT
public:
    explicit CDisasmCtrl(QWidget* parent = nullptr);
    // Until the pane connects the debugger nothing is listed.
    void Attach(CDisasmListing* listing) { m_listing = listing; }
    CDisasmListing* Listing() const { return m_listing; }
    // As many rows as fit whole, computed and shown.
    void BuildRows();
    // The rows computed again and drawn.
    void Redraw();
    // The row of the selection mark, -1 for none.
    int SelectedRow() const { return currentRow(); }
    // The whole rows the list shows.
    int RowsPerPage() const;

signals:
    // The start address moved (keys, wheel): message 1127's address.
    void scrolled(uint16_t address);
    // A breakpoint was toggled in the icon column.
    void breakpointsChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void ShowRows();
    int OnNotify(const NMMULTIEDIT& nm);
    CDisasmListing* m_listing = nullptr;
};

class CDisasmView : public CDebugPane {
    Q_OBJECT
public:
    explicit CDisasmView(QWidget* parent = nullptr);
    ~CDisasmView() override;

    // The main frame connects the debugger (and its machine).
    void AttachDebugger(CDebugger& debugger, CPlatform& platform);
    CDisasmCtrl* List() const { return m_list; }
    CDisasmListing* Listing() const { return m_listing.get(); }
    // The address of the selection mark's row; 0 without a selection.
    uint16_t SelectedAddress() const;
    // The start address stored, shown in the field and listed.
    void SetAddress(uint16_t address);
    void Redraw();
    // The CPU emulation options as the summary's tip.
    void ShowCpuOptions();

signals:
    void breakpointsChanged();

protected:
    bool OnInitDialog() override;
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void OnGroupSwitched();

    std::unique_ptr<CDisasmListing> m_listing;
    CDebugger* m_debugger = nullptr;
    CEnterEdit* m_address = nullptr;
    CDisasmCtrl* m_list = nullptr;
    QCheckBox* m_groups[4] = {};
    QLabel* m_summary = nullptr;
};
