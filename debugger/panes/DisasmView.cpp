/*
 * Shows a page of disassembled instructions and lets the user scroll it, type over instructions
 * and toggle breakpoints. The CDisasmListing holds the rows: the list control passes it keys,
 * wheel steps, edits and double clicks and copies its rows into the table items, while the
 * delegate paints straight from it. An address typed in or sent by message goes through SetAddress
 * and is followed by a redraw; scrolling runs the other way, the listing's new start being posted
 * back to the pane for the address box. AttachDebugger makes the listing and may run before or
 * after OnInitDialog, so both sides test for null.
 */
#include "debugger/panes/DisasmView.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "base/NumberText.h"
#include "config/Config.h"
#include "debugger/Debugger.h"
#include "debugger/Disassembler.h"
#include "shell/controls/HostMessages.h"
#include "shell/controls/MessageEvent.h"

namespace {

// Takes 0xRRGGBB: 0xE02030 gives red 0xE0, green 0x20 and blue 0x30. Bits above the lowest 24 are
// masked off.
QColor Rgb(uint32_t rgb) { return QColor(int(rgb >> 16) & 0xFF, int(rgb >> 8) & 0xFF, int(rgb) & 0xFF); }
QString Q(const std::wstring& s) { return QString::fromStdWString(s); }

// These are the table's column numbers, so their order must match the labels and widths set in
// CDisasmView::OnInitDialog.
enum Column { kIcon, kAddress, kInstruction, kCode };

// The icon column's pictures, 16 x 16: a red disc for an address
// breakpoint, a blue square for a memory breakpoint (hollow when switched
// off), and a yellow arrow for the PC.
void DrawMark(QPainter& p, const QRect& cell, CDisasmListing::Mark mark, bool pc) {
    // Centred by height and fixed in pixels: 2 + 14 = 16, which fits the icon column's 20 pixels
    // at 96 dpi.
    const QRectF box(cell.left() + 2, cell.center().y() - 7, 14, 14);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    using M = CDisasmListing::Mark;
    switch (mark) {
    case M::Address:
    case M::AddressOff:
        p.setPen(QPen(QColor(0xC0, 0, 0), 1.5));
        p.setBrush(mark == M::Address ? QBrush(QColor(0xE0, 0x20, 0x20)) : Qt::NoBrush);
        // Drawn one pixel inside the box, so that the 1.5 pixel outline, half of which falls
        // outside the shape, is not cut.
        p.drawEllipse(box.adjusted(1, 1, -1, -1));
        break;
    case M::Memory:
    case M::MemoryOff:
        p.setPen(QPen(QColor(0, 0, 0xA0), 1.5));
        p.setBrush(mark == M::Memory ? QBrush(QColor(0x30, 0x60, 0xE0)) : Qt::NoBrush);
        p.drawRect(box.adjusted(2, 2, -2, -2));
        break;
    case M::None: break;
    }
    // Drawn after the breakpoint mark and therefore over it when the PC stands on a breakpoint.
    // The path runs round a shaft 6 pixels high and 7 long, then a head 14 high that ends in a
    // point at the right edge.
    if (pc) {
        QPainterPath arrow;
        const qreal y = box.center().y();
        arrow.moveTo(box.left(), y - 3);
        arrow.lineTo(box.left() + 7, y - 3);
        arrow.lineTo(box.left() + 7, y - 7);
        arrow.lineTo(box.right(), y);
        arrow.lineTo(box.left() + 7, y + 7);
        arrow.lineTo(box.left() + 7, y + 3);
        arrow.lineTo(box.left(), y + 3);
        arrow.closeSubpath();
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(0xFF, 0xE0, 0x00));
        p.drawPath(arrow);
    }
    p.restore();
}

// Draws the rows of the listing from its model: the colours of the
// disassembler's tags, the marks, the selection in yellow while the list
// has the focus.
class CDisasmDelegate : public QStyledItemDelegate {
public:
    // The list is the delegate's parent and deletes it, which keeps m_list valid for the
    // delegate's whole life; setItemDelegate itself takes no ownership.
    explicit CDisasmDelegate(CDisasmCtrl& list) : QStyledItemDelegate(&list), m_list(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        const QRect cell = option.rect;
        // The yellow depends on the focus as well as on the row, so a change of focus needs a
        // repaint even when no row has changed.
        const bool marked = row == m_list.SelectedRow() && m_list.hasFocus();
        // Filled before the listing is tested, so a row the listing does not have comes out blank
        // and keeps no old pixels.
        p->fillRect(cell, marked ? QColor(0xFF, 0xFF, 0x00) : option.palette.color(QPalette::Base));
        const CDisasmListing* listing = m_list.Listing();
        if (!listing || row >= int(listing->Rows().size())) return;
        const CDisasmListing::Row& r = listing->Rows()[size_t(row)];
        const QRect text = cell.adjusted(4, 0, -4, 0);
        p->save();
        p->setFont(option.font);
        const QFontMetrics fm(option.font);
        switch (index.column()) {
        case kIcon: DrawMark(*p, cell, r.mark, r.pc); break;
        case kAddress:
            p->setPen(Rgb(CDisasmListing::kAddressColor));
            p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(Q(WordToOctalString(r.address)), Qt::ElideRight, text.width()));
            break;
        case kInstruction: {
            int x = text.left();
            p->setPen(Rgb(CDisasmListing::kInstructionColor));
            // Each piece starts where the last one ended: with x at 24 and a piece 30 pixels wide,
            // the next begins at 54. A negative colour keeps the pen of the piece before, at first
            // the instruction colour. Text beyond the right edge is clipped, without the dots the
            // other columns get.
            for (const auto& [color, piece] : CDisasmListing::Pieces(r.text)) {
                if (x >= text.right()) break;
                if (color >= 0) p->setPen(Rgb(CDisasmListing::kTagColors[color]));
                const QString s = Q(piece);
                p->drawText(QRect(x, text.top(), text.right() - x, text.height()), Qt::AlignLeft | Qt::AlignVCenter,
                            s);
                x += fm.horizontalAdvance(s);
            }
            break;
        }
        case kCode:
            p->setPen(Qt::black);
            p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(Q(CDisasmListing::CodeText(r)), Qt::ElideRight, text.width()));
            break;
        default: break;
        }
        p->restore();
    }

private:
    CDisasmCtrl& m_list;
};

}  // namespace

// ---------------------------------------------------------------- list ---

CDisasmCtrl::CDisasmCtrl(QWidget* parent) : CMultiEditListCtrl(parent) {
    setObjectName(QStringLiteral("1037"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The table holds only as many rows as fit, so it has nothing to scroll itself; moving through
    // memory is the listing's work, by OnKey and OnWheel.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setShowGrid(true);
    setWordWrap(false);
    setItemDelegate(new CDisasmDelegate(*this));
    // Only the instruction is typed over, and it is no number.
    SetNumericOnly(false);
    onNotify = [this](const NMMULTIEDIT& nm) { return OnNotify(nm); };
}

// Counts whole rows: a viewport 205 pixels high with rows of 20 gives 10. A row height of 0 gives
// 0 and avoids the division.
int CDisasmCtrl::RowsPerPage() const {
    const int h = verticalHeader()->defaultSectionSize();
    return h > 0 ? viewport()->height() / h : 0;
}

// Fits the table to the page height and redraws it. Rows are made anew only when their number
// changes, and the current row is restored if it still exists: going from 12 rows to 8 keeps row 5
// but drops row 9. Without a listing the table is emptied.
void CDisasmCtrl::BuildRows() {
    const int keep = currentRow();
    const int count = m_listing ? RowsPerPage() : 0;
    if (rowCount() != count) {
        DeleteAllRows();
        for (int i = 0; i < count; ++i) InsertRow(i);
        for (int c = 0; c < columnCount(); ++c) SetColumnEditable(c == kInstruction, c);
        if (keep >= 0 && keep < count) setCurrentCell(keep, kAddress);
    }
    Redraw();
}

// Has the listing disassemble the page again and then shows it. After a key, wheel step, edit or
// breakpoint toggle ShowRows is called alone, which relies on the listing having brought its own
// rows up to date.
void CDisasmCtrl::Redraw() {
    if (!m_listing) return;
    m_listing->Build(rowCount());
    ShowRows();
}

// The items carry the plain texts (the editor starts from the instruction's,
// without its colour tags); the delegate draws the rows.
void CDisasmCtrl::ShowRows() {
    const auto& rows = m_listing->Rows();
    // Stops at the shorter of the two, since the table and the listing need not have the same
    // number of rows.
    for (int i = 0; i < rowCount() && i < int(rows.size()); ++i) {
        const CDisasmListing::Row& r = rows[size_t(i)];
        SetCellText(Q(WordToOctalString(r.address)), i, kAddress);
        SetCellText(Q(StripColorTags(r.text)), i, kInstruction);
        SetCellText(Q(CDisasmListing::CodeText(r)), i, kCode);
    }
    // Marks, PC and colours are not in the items, so a change in them alone would cause no repaint
    // without this.
    viewport()->update();
}

int CDisasmCtrl::OnNotify(const NMMULTIEDIT& nm) {
    // An edit is committed only once its editor has accepted it; the list's
    // selection changes never come here.
    if (nm.code == NM_MULTIEDIT_COMMIT && nm.column == kInstruction && m_listing) {
        // When Assemble returns false the cell goes on showing the listing's instruction, because
        // the delegate paints from the listing and not from the typed text.
        if (m_listing->Assemble(nm.row, nm.text.toStdWString())) ShowRows();
    }
    return 0;
}

void CDisasmCtrl::resizeEvent(QResizeEvent* e) {
    CMultiEditListCtrl::resizeEvent(e);
    // A new height may change how many rows fit; when it does not, BuildRows only redraws.
    BuildRows();
}

void CDisasmCtrl::keyPressEvent(QKeyEvent* e) {
    // With an editor open every key goes to the base class. Otherwise the listing gets the four
    // movement keys first, with the current row, and when OnKey returns false the key falls
    // through to the table's normal handling.
    if (m_listing && !Editor()) {
        std::optional<CDisasmListing::Key> key;
        switch (e->key()) {
        case Qt::Key_Up: key = CDisasmListing::Key::Up; break;
        case Qt::Key_Down: key = CDisasmListing::Key::Down; break;
        case Qt::Key_PageUp: key = CDisasmListing::Key::PageUp; break;
        case Qt::Key_PageDown: key = CDisasmListing::Key::PageDown; break;
        default: break;
        }
        if (key && m_listing->OnKey(*key, currentRow())) {
            ShowRows();
            emit scrolled(m_listing->Start());
            return;
        }
    }
    CMultiEditListCtrl::keyPressEvent(e);
}

void CDisasmCtrl::wheelEvent(QWheelEvent* e) {
    // The raw wheel angle is passed on; a usual mouse wheel gives 120 for one notch, positive when
    // turned away from the user.
    if (m_listing && m_listing->OnWheel(e->angleDelta().y())) {
        ShowRows();
        emit scrolled(m_listing->Start());
    }
    // Accepted even when nothing moved, so that the wheel does not go on to scroll a parent
    // widget.
    e->accept();
}

// What happens depends on the column: the icon toggles a breakpoint, the instruction opens its
// editor, and the address and code columns do nothing.
void CDisasmCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    const QModelIndex at = indexAt(e->position().toPoint());
    if (!at.isValid() || !m_listing) return;
    if (at.column() == kIcon) {
        if (m_listing->ToggleBreakpoint(at.row())) {
            ShowRows();
            emit breakpointsChanged();
        }
    } else if (at.column() == kInstruction) {
        OpenEditor(at.row(), kInstruction);
    }
}

void CDisasmCtrl::focusInEvent(QFocusEvent* e) {
    CMultiEditListCtrl::focusInEvent(e);
    // Gives the movement keys a row to start from; with no current cell OnKey would be passed -1.
    if (currentRow() < 0 && rowCount() > 0) setCurrentCell(0, kAddress);
    viewport()->update();
}

// ---------------------------------------------------------------- pane ---

CDisasmView::CDisasmView(QWidget* parent) : CDebugPane(parent) {
    setObjectName(QStringLiteral("302"));
}

CDisasmView::~CDisasmView() = default;

bool CDisasmView::OnInitDialog() {
    if (!CDebugPane::OnInitDialog()) return false;
    auto* top = new QHBoxLayout;
    m_address = new CEnterEdit(1036, this);
    m_address->setObjectName(QStringLiteral("1036"));
    m_address->setMaxLength(6);
    m_address->setFont(MonoFont());
    // Room for seven digits although six can be typed, with 12 pixels more for the frame and
    // margins.
    m_address->setFixedWidth(QFontMetrics(MonoFont()).horizontalAdvance(QStringLiteral("0000000")) + 12);
    SetTip(m_address, QStringLiteral("Здесь задаётся адрес дампа в восьмеричной форме."));
    top->addWidget(m_address);
    const struct {
        int id;
        const char* text;
        const char* tip;
    } groups[4] = {
        {1313, "MMG", "Команды MTPI, MFPI, MTPD, MFPD."},
        {1314, "EIS", "Команды MUL, DIV, ASH, ASHC."},
        {1315, "FIS", "Команды FMUL, FDIV, FADD, FSUB."},
        {1316, "FPU", "Команды математического сопроцессора\nс опкодами 0170000..0177777."},
    };
    // Same order as the groups above and as the array in OnGroupSwitched. One index picks both box
    // and setting, so reordering one of them alone would tie boxes to the wrong settings.
    const int32_t* settings[4] = {&g_Config.enableMMGInstructions, &g_Config.enableEISInstructions,
                                  &g_Config.enableFISInstructions, &g_Config.enableFPUInstructions};
    for (int i = 0; i < 4; ++i) {
        m_groups[i] = new QCheckBox(QString::fromLatin1(groups[i].text), this);
        m_groups[i]->setObjectName(QString::number(groups[i].id));
        m_groups[i]->setChecked(*settings[i] != 0);
        SetTip(m_groups[i], QString::fromUtf8(groups[i].tip));
        // The signal is clicked, which setChecked does not send, so only the user's action runs
        // OnGroupSwitched.
        connect(m_groups[i], &QCheckBox::clicked, this, [this] { OnGroupSwitched(); });
        top->addWidget(m_groups[i]);
    }
    m_summary = new QLabel(QStringLiteral("Сводка"), this);
    m_summary->setObjectName(QStringLiteral("1334"));
    m_summary->setAlignment(Qt::AlignCenter);
    top->addWidget(m_summary, 1);
    ShowCpuOptions();

    m_list = new CDisasmCtrl(this);
    m_list->setFont(MonoFont());
    const QFontMetrics fm(MonoFont());
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
    m_list->setColumnCount(4);
    m_list->setHorizontalHeaderLabels(
        {QStringLiteral(" "), QStringLiteral("Адрес"), QStringLiteral("Команда"), QStringLiteral("Машинный код")});
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int dpi = logicalDpiX();
    const int widths[4] = {20, 50, 200, 150};
    for (int c = 0; c < 4; ++c) m_list->setColumnWidth(c, widths[c] * dpi / 96);
    // The font may need more than the scaled 50 pixels: with digits 9 pixels wide the column
    // becomes 7 * 9 + 8 = 71 at 96 dpi.
    m_list->setColumnWidth(kAddress, std::max(m_list->columnWidth(kAddress), fm.horizontalAdvance("0000000") + 8));
    m_list->horizontalHeader()->setStretchLastSection(true);
    // Null if no debugger has been attached yet; AttachDebugger then supplies the listing.
    m_list->Attach(m_listing.get());
    // Posted, not called directly: the signal comes from inside the list's key or wheel handler,
    // and the address box is updated from the event loop after that handler has returned. The
    // event queue deletes the event, so it must be made with new.
    connect(m_list, &CDisasmCtrl::scrolled, this, [this](uint16_t a) {
        QCoreApplication::postEvent(this, new CMessageEvent(WM_DISASM_SCROLLED, a));
    });
    connect(m_list, &CDisasmCtrl::breakpointsChanged, this, &CDisasmView::breakpointsChanged);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    // The setting is passed back to itself for the sake of SetAddress's other half, which fills
    // the address box.
    SetAddress(g_Config.startDisasmAddress);
    return true;
}

// Assigning the new listing destroys any earlier one, while the list still points to it, so the
// list has to be given the new pointer before it next draws.
void CDisasmView::AttachDebugger(CDebugger& debugger, CPlatform& platform) {
    m_debugger = &debugger;
    m_listing = std::make_unique<CDisasmListing>(debugger, platform);
    if (m_list) {
        m_list->Attach(m_listing.get());
        m_list->BuildRows();
    }
}

// Gives 0 when there is no list, no listing or no selected row. The row is checked against the
// listing, which may have fewer rows than the table.
uint16_t CDisasmView::SelectedAddress() const {
    if (!m_list || !m_listing) return 0;
    const int row = m_list->SelectedRow();
    const auto& rows = m_listing->Rows();
    return row >= 0 && row < int(rows.size()) ? rows[size_t(row)].address : 0;
}

// Stores the start address and shows it, without redrawing the rows; a caller that needs new rows
// calls Redraw afterwards.
void CDisasmView::SetAddress(uint16_t address) {
    g_Config.startDisasmAddress = address;
    if (m_address) m_address->setText(Q(WordToOctalString(address)));
}

void CDisasmView::Redraw() {
    if (m_list) m_list->Redraw();
}

// The tip is a snapshot of the settings at this moment, so it must be made again after they
// change. It reports the emulate settings, which are separate from the enable settings behind the
// check boxes.
void CDisasmView::ShowCpuOptions() {
    if (!m_summary) return;
    auto yes = [](bool on) { return on ? QStringLiteral("Да") : QStringLiteral("Нет"); };
    // The first arg fills %1 and the second fills %2 to %6 in one go, so its five texts must stay
    // in the order of the lines.
    SetTip(m_summary, QStringLiteral("CPU: %1\nБаг бита С: %2\nТочное поведение регистра 177702: %3\nEIS: %4\n"
                                     "FIS: %5\nFPU instr: %6")
                          .arg(g_Config.emulateCPU1801VM1G ? QStringLiteral("1801ВМ1Г") : QStringLiteral("1801ВМ1А"))
                          .arg(yes(g_Config.emulateCBug), yes(g_Config.emulate177702Behavior),
                               yes(g_Config.emulateEISInstructionsSet), yes(g_Config.emulateFISInstructionsSet),
                               yes(g_Config.emulateFPUInstructionsSet)));
}

// Stores all four boxes, whichever was clicked. The order counts: settings first, then the
// instruction table, then the redraw, so that the rows shown come from the new table. The focus
// then returns to the list for the movement keys.
void CDisasmView::OnGroupSwitched() {
    int32_t* settings[4] = {&g_Config.enableMMGInstructions, &g_Config.enableEISInstructions,
                            &g_Config.enableFISInstructions, &g_Config.enableFPUInstructions};
    for (int i = 0; i < 4; ++i) *settings[i] = m_groups[i]->isChecked() ? 1 : 0;
    if (m_debugger) m_debugger->BuildInstructionTable(true);
    Redraw();
    if (m_list) m_list->setFocus();
}

bool CDisasmView::event(QEvent* e) {
    const unsigned t = unsigned(e->type());
    // Keeps Qt's own events away from the cast below, which is unchecked: whatever is sent with a
    // type in this range has to be a CMessageEvent. Messages in the range without a case here go
    // to the base class.
    if (t < WM_BPT_REFRESH || t > WM_SETTINGS_APPLY) return CDebugPane::event(e);
    const auto* m = static_cast<CMessageEvent*>(e);
    switch (t) {
    case WM_SHOW_ADDRESS:
        SetAddress(uint16_t(m->wParam));
        Redraw();
        break;
    case WM_ADDRESS_ENTERED:
        if (m_address) {
            // SetAddress writes the parsed address back into the box, which then shows the address
            // in use and not the text as typed.
            SetAddress(LeadingOctalWord(m_address->text().toStdWString()));
            Redraw();
        }
        break;
    // No redraw here, as the list had already shown the new rows when it sent the signal.
    case WM_DISASM_SCROLLED: SetAddress(uint16_t(m->wParam)); break;
    case WM_DISASM_REDRAW: Redraw(); break;
    default: return CDebugPane::event(e);
    }
    return true;
}

void CDisasmView::focusInEvent(QFocusEvent* e) {
    CDebugPane::focusInEvent(e);
    // Hands the focus to the list, which takes the keys and shows its selected row in yellow only
    // while it has the focus.
    if (m_list) m_list->setFocus();
}
