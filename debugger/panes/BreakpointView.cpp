/*
 * Shows the debugger's breakpoints as a five-column table and changes them through buttons, the
 * Delete key and double clicks. Rows are plain positions: the table is filled in the order
 * BreakpointRows gives, and selected row numbers go straight back to the functions that delete or
 * toggle, so the table has to be refilled after a change before a row number is used again. The
 * two dialogs keep the entered address and flags as members, which the pane reads once Run has
 * returned IDOK. The list exists only after OnInitDialog, and the debugger may be set before or
 * after that, hence the null tests.
 */
#include "debugger/panes/BreakpointView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "base/Host.h"
#include "base/NumberText.h"
#include "debugger/BreakpointList.h"
#include "debugger/Debugger.h"
#include "shell/controls/HostMessages.h"
#include "shell/controls/MessageEvent.h"

namespace {
QString Q(const std::wstring& s) { return QString::fromStdWString(s); }
}  // namespace

// ---------------------------------------------------------------- list ---

CBPTListCtrl::CBPTListCtrl(QWidget* parent) : QTableWidget(parent) {
    setObjectName(QStringLiteral("1324"));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    verticalHeader()->hide();
    setWordWrap(false);
    setColumnCount(5);
    setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("Адрес"), QStringLiteral("Тип"),
                               QStringLiteral("Условия"), QStringLiteral("Состояние")});
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Widths are meant for 96 dpi and scaled to the screen: at 144 dpi the address column gets 60
    // * 144 / 96 = 90 pixels. Multiplying first keeps the integer division from losing more than a
    // fraction of a pixel.
    const int widths[5] = {20, 60, 150, 100, 400};
    for (int c = 0; c < 5; ++c) setColumnWidth(c, widths[c] * logicalDpiX() / 96);
}

// Cells are rewritten in place, so the selection stays with the row number, not with the
// breakpoint that was shown there; OnDelete has to set it anew.
void CBPTListCtrl::UpdateList() {
    if (!m_debugger) return;
    const std::vector<BreakpointRowText> rows = BreakpointRows(*m_debugger);
    setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const BreakpointRowText& r = rows[size_t(i)];
        const std::wstring* texts[5] = {&r.mark, &r.address, &r.type, &r.conditions, &r.state};
        for (int c = 0; c < 5; ++c) {
            // A cell that setRowCount has just added has no item yet. The table owns the items
            // given to it and deletes those of rows cut off by a smaller count.
            QTableWidgetItem* it = item(i, c);
            if (!it) {
                it = new QTableWidgetItem;
                setItem(i, c, it);
            }
            // Every cell is written, so a row that now holds another
            // breakpoint keeps nothing of the one before.
            it->setText(Q(*texts[c]));
        }
    }
}

std::vector<int> CBPTListCtrl::SelectedRows() const {
    std::vector<int> rows;
    // Qt promises no order for selectedRows(), hence the sort below.
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Delete only raises a signal, because the pane does the deleting; every other key keeps its usual
// effect in the table.
void CBPTListCtrl::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Delete) {
        emit deleteKey();
        return;
    }
    QTableWidget::keyPressEvent(e);
}

// The base handler is not called, so the table's own double-click signals are not sent. A click
// below the last row has an invalid index and does nothing.
void CBPTListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    const QModelIndex at = indexAt(e->position().toPoint());
    if (at.isValid()) emit rowDoubleClicked(at.row());
}

void CBPTListCtrl::focusInEvent(QFocusEvent* e) {
    QTableWidget::focusInEvent(e);
    // Without a current cell the arrow keys would have no row to start from.
    if (currentRow() < 0 && rowCount() > 0) setCurrentCell(0, 0);
    viewport()->update();
}

// ------------------------------------------------------------- dialogs ---

CAddAddrBP::CAddAddrBP(const QRect& button, QWidget* parent) : CBaseDialog(parent), m_button(button) {
    setObjectName(QStringLiteral("322"));
    setWindowTitle(QStringLiteral("Точка останова"));
}

// Runs once per dialog, from OnInitDialog, with the id of that dialog's address box. The widgets,
// `extra` included, end up owned by the dialog through Qt's parent links.
void CAddAddrBP::BuildForm(int editId, QWidget* extra) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Адрес:"), this));
    m_edit = new CEnterEdit(editId, this);
    m_edit->setObjectName(QString::number(editId));
    // Six octal digits hold any 16-bit address, the highest being 177777.
    m_edit->setMaxLength(6);
    m_edit->setText(Q(WordToOctalString(m_address)));
    row->addWidget(m_edit);
    layout->addLayout(row);
    if (extra) layout->addWidget(extra);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    layout->addWidget(buttons);
    // Below the button that asked for it.
    if (m_button.isValid()) move(m_button.bottomLeft());
    // With the whole text selected, the first digit typed replaces the address shown.
    m_edit->setFocus();
    m_edit->selectAll();
}

bool CAddAddrBP::OnInitDialog() {
    if (!CBaseDialog::OnInitDialog()) return false;
    BuildForm(1328, nullptr);
    return true;
}

// Only saving does anything, since BuildForm has already put m_address into the box. The result is
// true whatever was typed, so no text is refused here.
bool CAddAddrBP::UpdateData(bool save) {
    if (save && m_edit) m_address = LeadingOctalWord(m_edit->text().toStdWString());
    return true;
}

CAddMemBP::CAddMemBP(const QRect& button, QWidget* parent) : CAddAddrBP(button, parent) {
    setObjectName(QStringLiteral("323"));
}

bool CAddMemBP::OnInitDialog() {
    // Calls CBaseDialog's method and skips CAddAddrBP's, which would build a form without the
    // check boxes; BuildForm below then runs a single time.
    if (!CBaseDialog::OnInitDialog()) return false;
    auto* boxes = new QWidget(this);
    auto* row = new QHBoxLayout(boxes);
    row->setContentsMargins(0, 0, 0, 0);
    m_byte = new QCheckBox(QStringLiteral("Байт"), boxes);
    m_read = new QCheckBox(QStringLiteral("Чтение"), boxes);
    m_write = new QCheckBox(QStringLiteral("Запись"), boxes);
    m_byte->setObjectName(QStringLiteral("1330"));
    m_read->setObjectName(QStringLiteral("1331"));
    m_write->setObjectName(QStringLiteral("1332"));
    for (QCheckBox* b : {m_byte, m_read, m_write}) row->addWidget(b);
    BuildForm(1329, boxes);
    return true;
}

// The check boxes are read without a null test, so saving is allowed only after OnInitDialog. Read
// and byte checked give BPT_READ | BPT_BYTE; nothing checked gives 0.
bool CAddMemBP::UpdateData(bool save) {
    CAddAddrBP::UpdateData(save);
    if (save) {
        m_flags = (m_read->isChecked() ? BPT_READ : 0) | (m_write->isChecked() ? BPT_WRITE : 0) |
                  (m_byte->isChecked() ? BPT_BYTE : 0);
    }
    return true;
}

// ---------------------------------------------------------------- pane ---

CBreakpointView::CBreakpointView(QWidget* parent) : CDebugPane(parent) {
    setObjectName(QStringLiteral("253"));
}

// Before OnInitDialog the pointer is only stored, and OnInitDialog hands it to the list. The
// debugger is not owned and must outlive its use here.
void CBreakpointView::SetDebugger(CDebugger& debugger) {
    m_debugger = &debugger;
    if (m_list) {
        m_list->SetDebugger(m_debugger);
        m_list->UpdateList();
    }
}

bool CBreakpointView::OnInitDialog() {
    if (!CDebugPane::OnInitDialog()) return false;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* buttons = new QHBoxLayout;
    // The id becomes the button's object name, by which ButtonRect finds it again, so 1325 and
    // 1326 must stay the same as in OnAddAddress and OnAddMemory.
    const struct {
        int id;
        const char* text;
        const char* tip;
        void (CBreakpointView::*run)();
    } commands[4] = {
        {1325, "+A", "Добавить обычную точку останова.", &CBreakpointView::OnAddAddress},
        {1326, "+M", "Добавить точку останова на доступ к памяти.", &CBreakpointView::OnAddMemory},
        {1327, "DEL", "Удалить выделенные точки останова.", &CBreakpointView::OnDelete},
        {1333, "E/D", "Включить/выключить выделенные точки останова.", &CBreakpointView::OnToggle},
    };
    for (const auto& c : commands) {
        auto* b = new QPushButton(QString::fromLatin1(c.text), this);
        b->setObjectName(QString::number(c.id));
        b->setAutoDefault(false);
        SetTip(b, QString::fromUtf8(c.tip));
        connect(b, &QPushButton::clicked, this, c.run);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_list = new CBPTListCtrl(this);
    m_list->setFont(MonoFont());
    m_list->SetDebugger(m_debugger);
    connect(m_list, &CBPTListCtrl::deleteKey, this, &CBreakpointView::OnDelete);
    // Toggles the clicked row alone, even when other rows are selected.
    connect(m_list, &CBPTListCtrl::rowDoubleClicked, this, [this](int row) {
        if (m_debugger && ToggleBreakpointRows(*m_debugger, {row})) m_list->UpdateList();
    });
    layout->addWidget(m_list, 1);
    m_list->UpdateList();
    return true;
}

// A runDialog that is set replaces the modal loop entirely; its result is compared with IDOK just
// like DoModal's.
int CBreakpointView::Run(QDialog& d) {
    if (runDialog) return runDialog(d);
    auto* base = dynamic_cast<CBaseDialog*>(&d);
    return base ? base->DoModal() : d.exec();
}

// Screen coordinates, because the dialog is placed as a window of its own. An unknown id gives an
// invalid rectangle, and BuildForm then leaves the dialog where it is.
QRect CBreakpointView::ButtonRect(int id) const {
    auto* b = findChild<QPushButton*>(QString::number(id));
    return b ? QRect(b->mapToGlobal(QPoint(0, 0)), b->size()) : QRect();
}

void CBreakpointView::OnAddAddress() {
    if (!m_debugger) return;
    CAddAddrBP d(ButtonRect(1325), this);
    if (Run(d) != IDOK) return;
    m_debugger->AddAddressBreakpoint(d.Address());
    if (m_list) m_list->UpdateList();
}

void CBreakpointView::OnAddMemory() {
    if (!m_debugger) return;
    CAddMemBP d(ButtonRect(1326), this);
    if (Run(d) != IDOK) return;
    AddMemoryBreakpointOnce(*m_debugger, d.Address(), d.Flags());
    if (m_list) m_list->UpdateList();
}

void CBreakpointView::OnDelete() {
    if (!m_debugger || !m_list) return;
    const std::vector<int> selected = m_list->SelectedRows();
    if (selected.empty()) return;
    // Returns the row to select next, or a negative number when there is none.
    const int next = DeleteBreakpointRows(*m_debugger, selected);
    m_list->UpdateList();
    // The refilled table still has the old row numbers selected, which may now show other
    // breakpoints, so the selection is dropped before the next row is chosen.
    m_list->clearSelection();
    if (next >= 0) {
        m_list->setCurrentCell(next, 0);
        m_list->selectRow(next);
    }
    emit listingChanged();
}

void CBreakpointView::OnToggle() {
    if (!m_debugger || !m_list) return;
    if (!ToggleBreakpointRows(*m_debugger, m_list->SelectedRows())) return;
    m_list->UpdateList();
    emit listingChanged();
}

bool CBreakpointView::event(QEvent* e) {
    if (unsigned(e->type()) == WM_BPT_REFRESH) {
        // A hidden pane skips the work, as showEvent refills the list when it appears again. The
        // message counts as handled either way.
        if (isVisible() && m_list) m_list->UpdateList();
        static_cast<CMessageEvent*>(e)->result = 0;
        return true;
    }
    return CDebugPane::event(e);
}

void CBreakpointView::showEvent(QShowEvent* e) {
    CDebugPane::showEvent(e);
    if (m_list) m_list->UpdateList();
}

void CBreakpointView::focusInEvent(QFocusEvent* e) {
    CDebugPane::focusInEvent(e);
    // The pane passes the focus on so that the arrow and Delete keys reach the list at once.
    if (m_list) m_list->setFocus();
}
