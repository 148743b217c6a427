/*
 * Shows a table whose cells mark recent changes in colour and can be edited in place. m_cells
 * holds the state of each cell (value, colours, flags) beside the table's own items, and Paint
 * copies the colours across. The setters compare new content with old and recolour the cell. A
 * double click lays a CMultiEdit over the cell; it offers its text to the owner through onNotify
 * and never writes the cell's text itself, so the owner has to store and show an accepted value.
 */
#include "shell/controls/MultiEditListCtrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

#include "base/NumberText.h"

namespace {
const QColor kChangedColor(0xFF, 0, 0);  // a value that just changed
}

// ------------------------------------------------------------- editor ---

CMultiEdit::CMultiEdit(CMultiEditListCtrl& list, int row, int column)
    : QLineEdit(list.viewport()), m_list(list), m_row(row), m_column(column) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrame(true);
    if (list.m_numericOnly) setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this));
}

void CMultiEdit::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Commit has to come first, as it does nothing once Close has marked the editor closed.
        Commit();
        Close();
        return;  // the carriage return is never typed into the cell
    case Qt::Key_Escape: Close(); return;
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        m_replace = false;
        QLineEdit::keyPressEvent(e);
        return;
    default:
        // While m_replace is set, the first key that brings text replaces the whole content.
        // Moving the cursor or clicking first keeps the content for editing.
        if (m_replace && !e->text().isEmpty()) clear();
        m_replace = false;
        QLineEdit::keyPressEvent(e);
    }
}

void CMultiEdit::mousePressEvent(QMouseEvent* e) {
    m_replace = false;
    QLineEdit::mousePressEvent(e);
}

void CMultiEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (m_closed) return;
    Commit();
    Close();
}

void CMultiEdit::Commit() {
    if (m_closed) return;
    NMMULTIEDIT nm;
    nm.code = NM_MULTIEDIT_OFFER;
    nm.row = m_row;
    nm.column = m_column;
    nm.text = text();
    // A zero answer accepts the text, and without a handler it counts as accepted. After any other
    // answer nothing more is sent, and the typed text is lost when the caller closes the editor.
    const int answer = m_list.onNotify ? m_list.onNotify(nm) : 0;
    if (answer == 0) {
        // Cleared before the commit notice, because SetCellWord and SetCellText skip a cell that
        // is being edited and the owner may call them in its handler.
        if (m_list.HasCell(m_row, m_column)) m_list.m_cells[size_t(m_row)][size_t(m_column)].editing = false;
        nm.code = NM_MULTIEDIT_COMMIT;
        if (m_list.onNotify) m_list.onNotify(nm);
    }
}

void CMultiEdit::Close() {
    // Once per editor: the focus loss of hiding it does not commit again.
    if (m_closed) return;
    m_closed = true;
    if (m_list.HasCell(m_row, m_column)) m_list.m_cells[size_t(m_row)][size_t(m_column)].editing = false;
    hide();
    m_list.setFocus();
    // Close runs inside the editor's own key and focus handlers, so the object must outlive this
    // call.
    deleteLater();
}

// --------------------------------------------------------------- list ---

CMultiEditListCtrl::CMultiEditListCtrl(QWidget* parent) : QTableWidget(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->hide();
    m_defaultText = palette().color(QPalette::ButtonText);
    m_defaultBack = palette().color(QPalette::Base);
}

MultiEditCell CMultiEditListCtrl::NewCell() const {
    MultiEditCell c;
    c.textColor = m_defaultText;
    c.backColor = m_defaultBack;
    return c;
}

bool CMultiEditListCtrl::HasCell(int row, int column) const {
    return row >= 0 && column >= 0 && size_t(row) < m_cells.size() && size_t(column) < m_cells[size_t(row)].size();
}

void CMultiEditListCtrl::InsertRow(int row) {
    if (row < 0) row = 0;
    // Past the end means append: row 99 in a table of 5 becomes row 5.
    if (row > rowCount()) row = rowCount();
    insertRow(row);
    // One state per column that exists now, so the columns must be set up before rows are added;
    // HasCell is false for a later column.
    std::vector<MultiEditCell> cells(size_t(columnCount()), NewCell());
    if (size_t(row) >= m_cells.size()) m_cells.push_back(std::move(cells));
    else m_cells.insert(m_cells.begin() + row, std::move(cells));
    for (int c = 0; c < columnCount(); ++c) {
        setItem(row, c, new QTableWidgetItem());
        Paint(row, c);
    }
}

void CMultiEditListCtrl::DeleteRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    // The states must shift together with the table's rows, or later rows would show another row's
    // colours.
    if (size_t(row) < m_cells.size()) m_cells.erase(m_cells.begin() + row);
    removeRow(row);
}

void CMultiEditListCtrl::DeleteAllRows() {
    m_cells.clear();
    setRowCount(0);
}

void CMultiEditListCtrl::Paint(int row, int column) {
    if (!HasCell(row, column)) return;
    QTableWidgetItem* it = item(row, column);
    if (!it) {
        it = new QTableWidgetItem();
        setItem(row, column, it);
    }
    const MultiEditCell& c = m_cells[size_t(row)][size_t(column)];
    it->setForeground(c.textColor);
    it->setBackground(c.backColor);
}

void CMultiEditListCtrl::SetItemText(int row, int column, const QString& text) {
    QTableWidgetItem* it = item(row, column);
    if (!it) {
        it = new QTableWidgetItem();
        setItem(row, column, it);
    }
    it->setText(text);
    Paint(row, column);
}

void CMultiEditListCtrl::SetCellWord(uint16_t value, int row, int column) {
    if (!HasCell(row, column)) return;
    MultiEditCell& c = m_cells[size_t(row)][size_t(column)];
    if (c.editing) return;  // the user's typing is never overwritten
    std::wstring octal;
    FormatOctalWord(value, octal);
    // With 64 stored, a write of 65 turns the cell red, a second 65 brings back its normal colour,
    // and a third changes nothing.
    if (int(value) != c.value) {
        c.value = value;
        c.changed = true;
        c.textColor = kChangedColor;
        SetItemText(row, column, QString::fromStdWString(octal));
    } else if (c.changed) {
        c.changed = false;
        c.textColor = c.normalTextColor;
        SetItemText(row, column, QString::fromStdWString(octal));
    }
}

void CMultiEditListCtrl::SetCellText(const QString& text, int row, int column) {
    if (!HasCell(row, column)) return;
    MultiEditCell& c = m_cells[size_t(row)][size_t(column)];
    if (c.editing) return;
    const QTableWidgetItem* it = item(row, column);
    // The stored value plays no part here: the text on show is the old content, and a missing item
    // counts as empty.
    const QString now = it ? it->text() : QString();
    if (now != text) {
        c.changed = true;
        c.textColor = kChangedColor;
        SetItemText(row, column, text);
    } else if (c.changed) {
        c.changed = false;
        c.textColor = c.normalTextColor;
        SetItemText(row, column, text);
    }
}

void CMultiEditListCtrl::SetCellColor(const QColor& color, int row, int column) {
    if (row >= rowCount() || column >= columnCount() || !HasCell(row, column)) return;
    MultiEditCell& c = m_cells[size_t(row)][size_t(column)];
    // Makes the next unchanged write repaint the cell in its normal colour, which is now the given
    // one.
    c.changed = true;
    c.textColor = c.normalTextColor = color;
    Paint(row, column);
}

void CMultiEditListCtrl::SetTopRowBkColor(const QColor& color) {
    if (rowCount() < 1 || m_cells.empty()) return;
    for (size_t col = 0; col < m_cells[0].size(); ++col) {
        MultiEditCell& c = m_cells[0][col];
        c.backColor = c.normalBackColor = color;
        c.changed = true;
        Paint(0, int(col));
    }
}

void CMultiEditListCtrl::SetColumnEditable(bool editable, int column) {
    if (column < 0 || column >= columnCount()) return;
    // Reaches only the rows present now; rows inserted later start with the default of a new cell.
    for (auto& row : m_cells) {
        if (size_t(column) < row.size()) row[size_t(column)].editable = editable;
    }
}

void CMultiEditListCtrl::SetCellReadOnly(int row, int column) {
    if (row >= rowCount() || column >= columnCount() || !HasCell(row, column)) return;
    m_cells[size_t(row)][size_t(column)].editable = false;
}

bool CMultiEditListCtrl::OpenEditor(int row, int column) {
    if (!HasCell(row, column) || !m_cells[size_t(row)][size_t(column)].editable) return false;
    // Closed without a commit, and before the flag below is set: closing clears the flag of the
    // old editor's cell, which may be this same cell.
    if (m_editor) m_editor->Close();
    m_cells[size_t(row)][size_t(column)].editing = true;
    auto* editor = new CMultiEdit(*this, row, column);
    m_editor = editor;
    editor->setFont(font());
    editor->setGeometry(visualRect(model()->index(row, column)));
    const QTableWidgetItem* it = item(row, column);
    editor->setText(it ? it->text() : QString());
    editor->show();
    // Losing this focus later is what commits the text, so the editor must have it first.
    editor->setFocus(Qt::MouseFocusReason);
    return true;
}

void CMultiEditListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    // Only on a cell's text: a click past the last row opens nothing.
    const QModelIndex index = indexAt(e->position().toPoint());
    if (index.isValid()) OpenEditor(index.row(), index.column());
}
