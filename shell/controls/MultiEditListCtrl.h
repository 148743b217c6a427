#pragma once
// A report list whose cells are edited in place: a double click opens a
// one-cell editor over the cell; Enter or leaving it offers the text to the
// list's owner, which may refuse it, and then commits it. Each cell keeps
// its own colours, and a value that changed since the last update is drawn
// in red until an update finds it unchanged (the debugger's register and
// memory lists).
#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <functional>
#include <vector>

class CMultiEditListCtrl;

// The notification codes the editor sends to the list's owner.
enum : int { NM_MULTIEDIT_OFFER = -100, NM_MULTIEDIT_COMMIT = -101 };

struct NMMULTIEDIT {
    int code = 0;
    int row = 0;
    int column = 0;
    QString text;  // the edited text
};

struct MultiEditCell {
    int value = -1;  // the last number shown by SetCellWord
    QColor textColor;
    QColor backColor;
    QColor normalTextColor{0, 0, 0};
    QColor normalBackColor{0, 0, 0};
    bool editable = true;
    bool changed = false;
    bool editing = false;
};

// The in-place editor: the first key typed replaces the text, unless a
// cursor key or a click came first.
class CMultiEdit : public QLineEdit {
    Q_OBJECT
public:
    CMultiEdit(CMultiEditListCtrl& list, int row, int column);
    int Row() const { return m_row; }
    int Column() const { return m_column; }
    bool ReplacePending() const { return m_replace; }
    // Closes the editor once, without committing.
    void Close();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Commit();
    CMultiEditListCtrl& m_list;
    int m_row, m_column;
    bool m_replace = true;
    bool m_closed = false;
};

class CMultiEditListCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CMultiEditListCtrl(QWidget* parent = nullptr);

    // The list's owner answers the editor's notifications: 0 to accept an
    // offer; the answer to a commit is not looked at.
    std::function<int(const NMMULTIEDIT&)> onNotify;

    // Rows follow the list's items; a row gets one cell per column there is
    // when it is inserted.
    void InsertRow(int row);
    void DeleteRow(int row);
    void DeleteAllRows();

    void SetCellWord(uint16_t value, int row, int column);
    void SetCellText(const QString& text, int row, int column);
    void SetCellColor(const QColor& color, int row, int column);
    void SetTopRowBkColor(const QColor& color);
    void SetColumnEditable(bool editable, int column);
    void SetCellReadOnly(int row, int column);
    // The editor gets a digits-only check (true after construction).
    void SetNumericOnly(bool on) { m_numericOnly = on; }

    const MultiEditCell& Cell(int row, int column) const { return m_cells[size_t(row)][size_t(column)]; }
    // The editor open now, or none.
    CMultiEdit* Editor() const { return m_editor.data(); }
    // Opens the editor on a cell as a double click on it does; false when
    // the cell may not be edited.
    bool OpenEditor(int row, int column);

private:
    friend class CMultiEdit;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void Paint(int row, int column);
    void SetItemText(int row, int column, const QString& text);
    bool HasCell(int row, int column) const;
    MultiEditCell NewCell() const;

    QPointer<CMultiEdit> m_editor;
    bool m_numericOnly = true;
    std::vector<std::vector<MultiEditCell>> m_cells;
    QColor m_defaultText, m_defaultBack;
};
