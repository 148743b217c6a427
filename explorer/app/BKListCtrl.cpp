/*
 * Shows either a folder of disk images or the catalogue of one opened image in the same table, and
 * turns keys, mouse and drops into calls to the owner. SetColumns chooses the mode and must run
 * before rows are added. In the catalogue a row number is also the entry index in the manager.
 * Three states live side by side there: the current row (focus), the Qt selection, and a mark kept
 * in the first cell, which lets a row stay selected when the focus leaves it. Each newly selected
 * row updates the owner's command states.
 */
#include "explorer/app/BKListCtrl.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>

#include "explorer/app/BrelvikIds.h"

namespace {

// Both roles are stored in the first cell of a row only. In folder mode this one holds the item
// data, with its kind in the upper 16 bits; in the catalogue it holds the row number.
constexpr int kDataRole = Qt::UserRole;
constexpr int kMarkRole = Qt::UserRole + 1;

// Red is in the lowest byte: 0x0000FF gives pure red.
QColor FromBGR(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

QString Str(unsigned id) { return QString::fromWCharArray(ExplorerStringOrNotice(id).c_str()); }

struct Column {
    unsigned title;
    // Pixels at 96 dpi; SetColumns scales them to the screen.
    int width;
    Qt::Alignment align;
};

// The order must match the columns of a BKListRow, and ShowItems right-aligns cells 2 to 4 on its
// own account, so a moved column has to be changed there as well.
const Column kCatalogColumns[] = {
    {IDS_COLUMN_NAME, 200, Qt::AlignLeft},   {IDS_COLUMN_TYPE, 70, Qt::AlignLeft},
    {IDS_COLUMN_BLOCKS, 50, Qt::AlignRight}, {IDS_COLUMN_ADDRESS, 60, Qt::AlignRight},
    {IDS_COLUMN_SIZE, 80, Qt::AlignRight},   {IDS_COLUMN_ATTRIBUTES, 70, Qt::AlignLeft},
};
const Column kFolderColumns[] = {
    {IDS_COLUMN_NAME, 200, Qt::AlignLeft},
    {IDS_COLUMN_SIZE, 70, Qt::AlignLeft},
    {IDS_COLUMN_OS_TYPE, 70, Qt::AlignLeft},
    {IDS_COLUMN_SYSTEM, 76, Qt::AlignLeft},
};

// The context menu: command, text, and the command whose state enables it.
const struct {
    int command;
    const char* text;
    // May differ from the command itself: a menu entry can follow the state of the button that
    // does the same job.
    int stateOf;
} kContextMenu[] = {
    {ID_CHANGE_ADDRESS, "Изменить адрес\tAlt+A", ID_CHANGE_ADDRESS},
    {ID_VIEW_TEXT, "Просмотр как Текст\tF3", IDC_BUTTON_VIEW},
    {ID_VIEW_SPRITE, "Просмотр как Спрайт\tF4", IDC_BUTTON_SPRITE},
    {ID_RENAME, "Переименовать\tF6", IDC_BUTTON_RENAME},
    {ID_EXTRACT, "Извлечь\tF7", IDC_BUTTON_EXTRACT},
    {ID_DELETE, "Удалить\tF8", IDC_BUTTON_DELETE},
};

}  // namespace

CBKListCtrl::CBKListCtrl(QWidget* parent) : QTableWidget(parent) {
    // A fixed-pitch face one point larger than the control's own, and a
    // heavy one for directories and logical disks.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::TypeWriter);
    // The point size is -1 for a font set in pixels, which then keeps its size.
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() + 1);
    m_normalFont = f;
    m_boldFont = f;
    m_boldFont.setWeight(QFont::Black);
    setFont(m_normalFont);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    // Leaves Tab free to move to the next control of the dialog instead of the next cell.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    // The row height comes from the heavier font, so both kinds of row fit.
    verticalHeader()->setDefaultSectionSize(QFontMetrics(m_boldFont).height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    // Every change of selection, by key, mouse or code, arrives here unless the selection model's
    // signals are blocked, as ShowItems does for a while.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&) { OnSelectionChanged(selected); });
}

void CBKListCtrl::SetColumns(Mode mode) {
    clear();
    setRowCount(0);
    m_nMode = mode;
    // setColumnCount below cuts the table to the standard columns, so an extra column from before
    // is gone and its flag must go with it.
    m_bExtraColumn = false;
    m_bAllMarked = false;
    m_nAnchor = 0;
    const Column* cols = mode == Mode::Catalog ? kCatalogColumns : kFolderColumns;
    const int n = mode == Mode::Catalog ? int(std::size(kCatalogColumns)) : int(std::size(kFolderColumns));
    setColumnCount(n);
    // A width of 200 becomes 250 at 120 dpi.
    const double scale = logicalDpiX() / 96.0;
    for (int i = 0; i < n; ++i) {
        auto* h = new QTableWidgetItem(Str(cols[i].title));
        h->setTextAlignment(cols[i].align | Qt::AlignVCenter);
        setHorizontalHeaderItem(i, h);
        setColumnWidth(i, int(cols[i].width * scale));
    }
}

void CBKListCtrl::SetExtraColumn(unsigned titleId) {
    // The previous extra column is removed first, so repeated calls leave at most one, and an id
    // of 0 just takes it away.
    if (m_bExtraColumn) {
        setColumnCount(columnCount() - 1);
        m_bExtraColumn = false;
    }
    if (titleId == 0) return;
    const int col = columnCount();
    setColumnCount(col + 1);
    // An id whose lower 16 bits are 0 but which is not 0 itself, such as 0x10000, still adds the
    // column, with an empty title.
    const wchar_t* title = (titleId & 0xFFFF) ? ExplorerString(titleId) : nullptr;
    auto* h = new QTableWidgetItem(title ? QString::fromWCharArray(title) : QString());
    h->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHorizontalHeaderItem(col, h);
    setColumnWidth(col, int(108 * logicalDpiX() / 96.0));
    m_bExtraColumn = true;
}

void CBKListCtrl::DeleteAllItems() {
    setRowCount(0);
    m_bAllMarked = false;
}

// --- image-folder mode ---

void CBKListCtrl::AddFolderItem(const QStringList& texts, uint32_t data) {
    const int row = rowCount();
    insertRow(row);
    const bool bold = (data >> 16) == kKindUp || (data >> 16) == kKindFolder;
    for (int c = 0; c < columnCount(); ++c) {
        auto* item = new QTableWidgetItem(c < texts.size() ? texts[c] : QString());
        // Cells without a text still get an item, so a short list leaves no gaps in the row.
        if (bold) {
            item->setFont(m_boldFont);
            item->setForeground(FromBGR(kColorFolder));
        }
        if (c == 0) item->setData(kDataRole, data);
        setItem(row, c, item);
    }
}

bool CBKListCtrl::CompareFolderItems(uint32_t dataA, const QString& textA, uint32_t dataB, const QString& textB) {
    // The kind outranks the name, so the numeric order of the kinds decides which group stands on
    // top.
    if ((dataA >> 16) != (dataB >> 16)) return (dataA >> 16) < (dataB >> 16);
    // QString compares its UTF-16 code units.
    return textA < textB;
}

void CBKListCtrl::SortFolderItems() {
    struct Row {
        uint32_t data;
        QStringList texts;
    };
    // Texts and data are copied out first because setRowCount(0) below destroys the cells.
    // AddFolderItem then rebuilds the fonts and colours from the data; selection and extra
    // per-cell settings do not survive.
    std::vector<Row> rows;
    for (int r = 0; r < rowCount(); ++r) {
        Row row{FolderItemData(r), {}};
        for (int c = 0; c < columnCount(); ++c) row.texts << (item(r, c) ? item(r, c)->text() : QString());
        rows.push_back(row);
    }
    // Rows that compare equal keep the order they had.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return CompareFolderItems(a.data, a.texts.value(0), b.data, b.texts.value(0));
    });
    setRowCount(0);
    for (const Row& r : rows) AddFolderItem(r.texts, r.data);
}

uint32_t CBKListCtrl::FolderItemData(int row) const {
    const QTableWidgetItem* it = item(row, 0);
    return it ? it->data(kDataRole).toUInt() : 0;
}

// --- the manager's list ---

uint32_t CBKListCtrl::CatalogColor(uint32_t flags, uint32_t normal) {
    // The last test that applies wins.
    uint32_t c = normal;
    // The order of these tests is the priority: a record both hidden and deleted gets the deleted
    // colour, and a bad one overrides everything.
    if (flags & FS_ATTR_PROTECTED) c = kColorProtected;
    if (flags & FS_ATTR_HIDDEN) c = kColorHidden;
    if (flags & FS_ATTR_LOGDISK) c = kColorLogicalDisk;
    if (flags & FS_ATTR_DELETED) c = kColorDeleted;
    if (flags & FS_ATTR_BAD) c = kColorBad;
    return c;
}

void CBKListCtrl::CommandsForRecord(const BKCatalogEntry& e, bool& view, bool& change, bool& address) {
    // Deletion is not looked at here, so a deleted file can still be viewed although it cannot be
    // changed.
    view = !(e.flags & (FS_ATTR_DIR | FS_ATTR_LOGDISK));
    change = !(e.flags & FS_ATTR_DELETED) && e.recordType != FS_RECORD_UPLINK;
    // Narrower than change: a directory can be renamed or deleted but has no load address to edit.
    address = change && !(e.flags & (FS_ATTR_DIR | FS_ATTR_LOGDISK | FS_ATTR_LINK));
}

void CBKListCtrl::ShowItems(const std::vector<BKListRow>& rows, int topIndex, int focusIndex) {
    // Keeps OnSelectionChanged quiet while the old rows vanish and the new ones are only partly
    // filled.
    QSignalBlocker block(selectionModel());
    setRowCount(0);
    setRowCount(int(rows.size()));
    m_bAllMarked = false;
    const QColor normal = palette().color(QPalette::Text);
    for (int r = 0; r < int(rows.size()); ++r) {
        // The row number is passed straight to the manager, so the rows must come in the order of
        // its entries. Without a manager an empty record supplies the flags.
        const BKCatalogEntry e = m_pManager ? m_pManager->EntryAt(r) : BKCatalogEntry();
        // The all-ones value is no real colour here; it marks a record without special flags,
        // which gets the palette's text colour below.
        const uint32_t colour = CatalogColor(e.flags, 0xFFFFFFFF);
        for (int c = 0; c < columnCount() && c < int(rows[size_t(r)].columns.size()); ++c) {
            auto* it = new QTableWidgetItem(QString::fromStdWString(rows[size_t(r)].columns[size_t(c)]));
            const Qt::Alignment align = c >= 2 && c <= 4 ? Qt::AlignRight : Qt::AlignLeft;
            it->setTextAlignment(align | Qt::AlignVCenter);
            it->setFont(CatalogBold(e.flags) ? m_boldFont : m_normalFont);
            it->setForeground(colour == 0xFFFFFFFF ? normal : FromBGR(colour));
            if (c == 0) {
                it->setData(kDataRole, r);
                it->setData(kMarkRole, false);
            }
            setItem(r, c, it);
        }
    }
    if (rows.empty()) return;
    // A focus outside the list moves to its nearest end: -1 becomes row 0, and after a deletion an
    // index one too high becomes the last row.
    const int focus = std::clamp(focusIndex, 0, int(rows.size()) - 1);
    if (topIndex > 0) verticalScrollBar()->setValue(topIndex);
    clearSelection();
    m_nAnchor = focus;
    // The focused record tells the dialog what it allows.
    block.unblock();
    // Runs only after the signals are released, so that this selection reaches OnSelectionChanged
    // and sets the command states for the focused record.
    Select(focus, true);
    setCurrentIndex(model()->index(focus, 0));
    selectionModel()->setCurrentIndex(model()->index(focus, 0), QItemSelectionModel::NoUpdate);
    MakeVisible(focus);
}

int CBKListCtrl::TopIndex() const {
    // The row at the upper edge of the viewport; rowAt gives -1 for an empty list, reported as 0.
    const int r = rowAt(0);
    return r < 0 ? 0 : r;
}

int CBKListCtrl::FocusIndex() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

std::vector<int> CBKListCtrl::Selection() const {
    std::vector<int> rows;
    // The selection model promises no order, hence the sort that follows.
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CBKListCtrl::TakeFocus() { setFocus(); }

// --- marks ---

bool CBKListCtrl::IsMarked(int row) const {
    const QTableWidgetItem* it = item(row, 0);
    return it && it->data(kMarkRole).toBool();
}

// Changes the mark alone; callers that want the row to look marked must select it too.
void CBKListCtrl::SetMarked(int row, bool on) {
    if (QTableWidgetItem* it = item(row, 0)) it->setData(kMarkRole, on);
}

void CBKListCtrl::Select(int row, bool on) {
    if (row < 0 || row >= rowCount()) return;
    // The Rows flag extends the one index to the whole row, which selectedRows in Selection relies
    // on. The mark is left alone.
    selectionModel()->select(model()->index(row, 0),
                             (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
}

void CBKListCtrl::ClearMarks() {
    for (int r = 0; r < rowCount(); ++r) SetMarked(r, false);
    clearSelection();
    m_bAllMarked = false;
}

void CBKListCtrl::MarkAll() {
    for (int r = 0; r < rowCount(); ++r) SetMarked(r, true);
    selectAll();
    // Remembered so that the next Up or Down key drops all marks at once.
    m_bAllMarked = true;
}

void CBKListCtrl::ToggleMark(int row) {
    if (row < 0 || row >= rowCount()) return;
    // Read once before either change, so that selection and mark always end up the same, even if
    // they differed before.
    const bool marked = IsMarked(row);
    Select(row, !marked);
    SetMarked(row, !marked);
}

void CBKListCtrl::MarkRange(int a, int b) {
    // Accepts its ends in either order, and SetMarked skips rows that have no cell.
    for (int r = std::min(a, b); r <= std::max(a, b); ++r) SetMarked(r, true);
}

void CBKListCtrl::SetFocusItem(int from, int to, bool keep) {
    // The row being left loses its selection, unless keep is set and it is marked. This comes
    // before the new row is selected, so a move from a row to itself leaves it selected.
    if (from >= 0 && !(keep && IsMarked(from))) Select(from, false);
    if (to < 0 || to >= rowCount()) return;
    Select(to, true);
    // NoUpdate moves the focus without touching the selection; the default behaviour would clear
    // the other selected rows.
    selectionModel()->setCurrentIndex(model()->index(to, 0), QItemSelectionModel::NoUpdate);
}

// --- moving ---

int CBKListCtrl::PageRows() const {
    const int h = rowCount() ? rowHeight(0) : verticalHeader()->defaultSectionSize();
    // At least one row, so that paging still moves in a very low window.
    return std::max(1, viewport()->height() / std::max(1, h));
}

void CBKListCtrl::MakeVisible(int row) {
    if (row >= 0 && row < rowCount()) scrollTo(model()->index(row, 0), QAbstractItemView::EnsureVisible);
}

void CBKListCtrl::MoveFocus(int direction, int from, bool keep) {
    const int next = from + direction;
    // At either end nothing happens, and the current row stays selected.
    if (next < 0 || next >= rowCount()) return;
    SetFocusItem(from, next, keep);
    MakeVisible(next);
}

void CBKListCtrl::PageBack(int focus, bool keep) {
    const int top = TopIndex();
    int target = top;
    // The first press only goes to the top visible row; a press from there turns the page. With 20
    // rows to a page, top 50 and focus 60, the focus goes to 50 and then to 30.
    if (focus <= top) {
        target = std::max(0, top - PageRows());
        verticalScrollBar()->setValue(target);
    }
    SetFocusItem(focus, target, keep);
}

void CBKListCtrl::PageForward(int focus, bool keep) {
    const int top = TopIndex();
    const int page = PageRows();
    const int last = rowCount() - 1;
    // No full page is left below, so the focus goes to the last row: with 100 rows and pages of 20
    // this happens from top row 80 on.
    if (top + page > last) {
        SetFocusItem(focus, last, keep);
        return;
    }
    // The limit keeps the last page full: from top row 70 in that list the new top is 80, not 90.
    const int newTop = std::min(top + page, std::max(0, rowCount() - page));
    verticalScrollBar()->setValue(newTop);
    // The top row is read back from the view rather than taken from newTop, so the focus lands on
    // what is really shown.
    SetFocusItem(focus, TopIndex(), keep);
}

void CBKListCtrl::Activate(int row) {
    if (!m_pOwner || row < 0 || row >= rowCount()) return;
    if (m_nMode == Mode::Catalog) {
        m_pOwner->OnActivateEntry(row);
    } else {
        // Folder mode passes the text of the first cell along with the row; the catalogue needs
        // the row only.
        m_pOwner->OnActivateImageItem(row, item(row, 0) ? item(row, 0)->text() : QString());
    }
}

void CBKListCtrl::keyPressEvent(QKeyEvent* e) {
    const int focus = FocusIndex();
    // Without a current row there is nothing to move from, so the table's own handling takes over.
    if (focus < 0) {
        QTableWidget::keyPressEvent(e);
        return;
    }
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: Activate(focus); return;
        // Left and Right turn pages in both modes, but only the catalogue keeps marked rows
        // selected on the way.
        case Qt::Key_Left: PageBack(focus, m_nMode == Mode::Catalog); return;
        case Qt::Key_Right: PageForward(focus, m_nMode == Mode::Catalog); return;
        default: break;
    }
    // The marking keys exist only in the catalogue; here the table handles the rest.
    if (m_nMode != Mode::Catalog) {
        QTableWidget::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            // Must precede the move: with the marks still set, MoveFocus would keep every row
            // selected.
            if (m_bAllMarked) ClearMarks();
            MoveFocus(e->key() == Qt::Key_Up ? -1 : 1, focus, true);
            return;
        case Qt::Key_Insert:
            ToggleMark(focus);
            if (focus + 1 < rowCount()) {
                // Only the focus moves on. The next row is not selected, so repeated Insert
                // toggles one row after another; on the last row the focus stays.
                selectionModel()->setCurrentIndex(model()->index(focus + 1, 0), QItemSelectionModel::NoUpdate);
                MakeVisible(focus + 1);
            }
            return;
        case Qt::Key_A:
            // The letter alone does nothing, not even the control's search.
            if (ctrl && selectionMode() != QAbstractItemView::SingleSelection) MarkAll();
            return;
        case Qt::Key_PageUp:
            // Ctrl+PgUp activates the first row whatever the focus is on. With the keypad keys the
            // table's own paging applies.
            if (ctrl && !keypad) {
                Activate(0);
                return;
            }
            break;
        case Qt::Key_PageDown:
            // Only a record with the directory flag is entered this way; others fall through to
            // the table.
            if (ctrl && !keypad && m_pManager && (m_pManager->EntryAt(focus).flags & FS_ATTR_DIR)) {
                Activate(focus);
                return;
            }
            break;
        default: break;
    }
    QTableWidget::keyPressEvent(e);
}

void CBKListCtrl::mousePressEvent(QMouseEvent* e) {
    const int row = rowAt(e->position().toPoint().y());
    if (e->button() == Qt::MiddleButton) {
        // Acts on the focused row, not on the one under the pointer.
        Activate(FocusIndex());
        return;
    }
    if (e->button() != Qt::LeftButton || row < 0 || m_nMode != Mode::Catalog) {
        // Swallowed so that a right click leaves selection and marks as they are.
        if (e->button() == Qt::RightButton) return;  // the context menu's
        QTableWidget::mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (mods & Qt::ShiftModifier) {
        // Shift adds the range from the last clicked row to the marks already there; keys do not
        // move that starting row.
        MarkRange(m_nAnchor, row);
        for (int r = std::min(m_nAnchor, row); r <= std::max(m_nAnchor, row); ++r) Select(r, true);
    } else if (mods & Qt::ControlModifier) {
        ToggleMark(row);
    } else {
        ClearMarks();
    }
    // After a Ctrl click that removed the mark the row must stay unselected; in the other cases
    // the clicked row is selected.
    if (!(mods & Qt::ControlModifier) || IsMarked(row)) Select(row, true);
    selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::NoUpdate);
    m_nAnchor = row;
}

// A left press on a catalogue row never reaches the table's own handler, so the release is kept
// from it as well.
void CBKListCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (m_nMode == Mode::Catalog) return;
    QTableWidget::mouseReleaseEvent(e);
}

void CBKListCtrl::mouseMoveEvent(QMouseEvent* e) {
    // Dragging over the catalogue selects nothing: marks are the keys' and
    // the clicks'.
    if (m_nMode == Mode::Catalog) return;
    QTableWidget::mouseMoveEvent(e);
}

void CBKListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    const int row = rowAt(e->position().toPoint().y());
    // The table's handler is not called, in either mode.
    if (e->button() == Qt::LeftButton && row >= 0) Activate(row);
}

void CBKListCtrl::wheelEvent(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    const int focus = FocusIndex();
    if (delta == 0 || focus < 0) {
        QTableWidget::wheelEvent(e);
        return;
    }
    // One event moves the focus by one row, however large the delta; the list scrolls only as far
    // as the focus needs.
    MoveFocus(delta > 0 ? -1 : 1, focus, m_nMode == Mode::Catalog);
    e->accept();
}

void CBKListCtrl::contextMenuEvent(QContextMenuEvent* e) {
    if (m_nMode != Mode::Catalog || rowAt(e->pos().y()) < 0) return;
    ShowContextMenu(e->globalPos());
}

void CBKListCtrl::ShowContextMenu(const QPoint& globalPos) {
    QMenu menu(QStringLiteral("Контекстное меню"), this);
    for (const auto& m : kContextMenu) {
        // Qt would take the text after a tab as the shortcut column, so blanks keep the key name
        // as plain text in the entry.
        QAction* a = menu.addAction(QString::fromUtf8(m.text).replace(QLatin1Char('\t'), QStringLiteral("    ")));
        a->setData(m.command);
        // The states are asked for each time the menu opens; without an owner every entry is
        // disabled.
        a->setEnabled(m_pOwner && m_pOwner->GetControlState(m.stateOf));
    }
    QAction* chosen = menu.exec(globalPos);
    // exec returns null when the menu is closed without a choice.
    if (chosen && m_pOwner) m_pOwner->OnListCommand(chosen->data().toInt());
}

void CBKListCtrl::OnSelectionChanged(const QItemSelection& selected) {
    if (m_nMode != Mode::Catalog || !m_pOwner || !m_pManager) return;
    for (const QModelIndex& i : selected.indexes()) {
        // Whole rows are selected, so each arrives once per column; the first column stands for
        // the row.
        if (i.column() != 0) continue;
        bool view = false, change = false, address = false;
        CommandsForRecord(m_pManager->EntryAt(i.row()), view, change, address);
        // Each row overwrites the states of the one before, so after a selection of several rows
        // the last index handled decides. Deselecting alone changes nothing.
        m_pOwner->OnSetControlState(IDC_BUTTON_VIEW, view);
        m_pOwner->OnSetControlState(IDC_BUTTON_SPRITE, view);
        m_pOwner->OnSetControlState(IDC_BUTTON_DELETE, change);
        m_pOwner->OnSetControlState(IDC_BUTTON_RENAME, change);
        m_pOwner->OnSetControlState(ID_CHANGE_ADDRESS, address);
    }
}

// --- dropped files ---

void CBKListCtrl::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls() && m_pOwner && m_pOwner->AcceptsDrop()) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void CBKListCtrl::dragMoveEvent(QDragMoveEvent* e) {
    // Asked again on each move, so the answer follows the owner's state during the drag.
    if (e->mimeData()->hasUrls() && m_pOwner && m_pOwner->AcceptsDrop()) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void CBKListCtrl::dropEvent(QDropEvent* e) {
    if (!m_pOwner || !e->mimeData()->hasUrls()) return;
    QStringList paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) paths << u.toLocalFile();
    e->acceptProposedAction();
    m_pOwner->OnAddDroppedFiles(paths);
}
