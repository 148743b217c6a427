/*
 * Builds the two parameter dialogs of a memory dump and turns their text into numbers: addresses
 * and lengths in octal, page numbers in decimal. In the save dialog every accepted entry goes
 * through Entered into m_fields, and Show writes the resulting range back to the edits. The load
 * dialog keeps plain members and fills them only in UpdateData(true). Both receive
 * WM_ADDRESS_ENTERED in event() and create their controls before calling the base OnInitDialog.
 */
#include "debugger/panes/DumpParamDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/MessageBoxes.h"
#include "base/NumberText.h"
#include "shell/controls/Controls.h"
#include "shell/controls/HostMessages.h"
#include "shell/controls/MessageEvent.h"

namespace {

// The cast keeps the low 16 bits, so 65536 would come out as the text for 0.
QString Octal(int v) { return QString::fromStdWString(WordToOctalString(uint16_t(v))); }
uint16_t ParseOctal(const QString& s) { return LeadingOctalWord(s.toStdWString()); }

// OK and Cancel (object names 1 and 2) wired to the dialog's own.
QDialogButtonBox* OkCancel(CBaseDialog* d, const char* ok, const std::function<void()>& onOk,
                           const std::function<void()>& onCancel) {
    auto* buttons = new QDialogButtonBox(d);
    QPushButton* b = buttons->addButton(QString::fromUtf8(ok), QDialogButtonBox::AcceptRole);
    b->setObjectName(QStringLiteral("1"));
    b->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    // The dialog is the context object of both connections, so they end with it and the callbacks,
    // which capture its pointer, cannot outlive it.
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, onOk);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, onCancel);
    return buttons;
}

// Six characters are enough for the largest 16-bit value, 177777 octal (65535). The id given to
// the edit is also its object name.
CEnterEdit* OctalField(int id, QWidget* parent) {
    auto* e = new CEnterEdit(id, parent);
    e->setObjectName(QString::number(id));
    e->setMaxLength(6);
    return e;
}

}  // namespace

// ---------------------------------------------------------------- save ---

CSvDmpParamDlg::CSvDmpParamDlg(const QRect& button, QWidget* parent) : CBaseDialog(parent), m_button(button) {
    setObjectName(QStringLiteral("317"));
    setWindowTitle(QStringLiteral("Параметры сохранения дампа"));
}

bool CSvDmpParamDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const char* labels[3] = {"Начальный адрес:", "Конечный адрес:", "Длина:"};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(QString::fromUtf8(labels[i]), this), i, 0);
        // The ids run on from 1282 in row order, and Entered gets the index back by subtracting
        // 1282, so labels, rows and ids must stay in the same order.
        m_edits[i] = OctalField(1282 + i, this);
        grid->addWidget(m_edits[i], i, 1);
    }
    layout->addLayout(grid);
    layout->addWidget(OkCancel(this, "OK", [this] { OnOK(); }, [this] { OnCancel(); }));
    // Its top-left corner at the bottom-left one of the button that asked.
    if (m_button.isValid()) move(m_button.left(), m_button.bottom() + 1);
    if (!CBaseDialog::OnInitDialog()) return false;
    m_edits[0]->setFocus();
    m_edits[0]->selectAll();
    return true;
}

void CSvDmpParamDlg::Show() {
    // A field typed into since and not yet entered keeps its text: its own
    // entry comes after this one.
    const int values[3] = {m_fields.Start(), m_fields.End(), m_fields.Length()};
    // QLineEdit::setText also clears the modified flag, so a field refreshed here is not mistaken
    // for typed text later.
    for (int i = 0; i < 3; ++i)
        if (m_edits[i] && !m_edits[i]->isModified()) m_edits[i]->setText(Octal(values[i]));
}

void CSvDmpParamDlg::Entered(int id) {
    const int i = id - 1282;
    // Ids other than 1282 to 1284 are ignored, as is a field that has not been created yet.
    if (i < 0 || i > 2 || !m_edits[i]) return;
    const uint16_t v = ParseOctal(m_edits[i]->text());
    // Cleared before Show runs, so that this field too is rewritten in the standard octal form;
    // left set, Show would skip it.
    m_edits[i]->setModified(false);
    if (i == 0) m_fields.SetStart(v);
    else if (i == 1) m_fields.SetEnd(v);
    else m_fields.SetLength(v);
    Show();
}

// Saving enters the typed fields in the order start, end, length. Each Entered call ends in Show,
// which leaves fields still marked as modified alone, so a later field keeps its text until its
// turn. No input is refused here: the result is true in both directions.
bool CSvDmpParamDlg::UpdateData(bool save) {
    if (save) {
        // A field typed into but not yet left counts as entered.
        for (int i = 0; i < 3; ++i)
            if (m_edits[i] && m_edits[i]->isModified()) Entered(1282 + i);
    } else {
        Show();
    }
    return true;
}

bool CSvDmpParamDlg::event(QEvent* e) {
    // The message number doubles as the Qt event type, and the cast relies on events of this type
    // being CMessageEvent. Its wParam is the id of the field that was entered.
    if (unsigned(e->type()) == WM_ADDRESS_ENTERED) {
        Entered(int(static_cast<CMessageEvent*>(e)->wParam));
        return true;
    }
    return CBaseDialog::event(e);
}

// ---------------------------------------------------------------- load ---

CLdDmpParamDlg::CLdDmpParamDlg(const QRect& button, bool pagedBoard, QWidget* parent)
    : CBaseDialog(parent), m_button(button), m_paged(pagedBoard) {
    setObjectName(QStringLiteral("305"));
    setWindowTitle(QStringLiteral("Параметры загрузки дампа"));
}

bool CLdDmpParamDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Адрес загрузки:"), this));
    m_edit = OctalField(1286, this);
    row->addWidget(m_edit);
    layout->addLayout(row);
    layout->addWidget(new QLabel(QStringLiteral("0 - загрузка по адресу из заголовка"), this));
    auto* pages = new QHBoxLayout;
    const char* labels[2] = {"Окно 0:", "Окно 1:"};
    for (int i = 0; i < 2; ++i) {
        auto* label = new QLabel(QString::fromUtf8(labels[i]), this);
        label->setObjectName(QString::number(1289 + i));
        m_pages[i] = new QLineEdit(this);
        m_pages[i]->setObjectName(QString::number(1287 + i));
        m_pages[i]->setMaxLength(1);
        // One character and the range 0 to 9 leave a single decimal digit, but the validator still
        // lets the field be empty, which is why UpdateData checks the conversion.
        m_pages[i]->setValidator(new QIntValidator(0, 9, m_pages[i]));
        m_pages[i]->setFixedWidth(m_pages[i]->fontMetrics().horizontalAdvance(QStringLiteral("00")) + 12);
        // Only the BK-0011 boards have pages to map.
        label->setEnabled(m_paged);
        // Disabled fields are still filled and read by UpdateData, so on other boards the initial
        // 5 and 1 simply pass through.
        m_pages[i]->setEnabled(m_paged);
        pages->addWidget(label);
        pages->addWidget(m_pages[i]);
    }
    pages->addStretch(1);
    layout->addLayout(pages);
    layout->addWidget(OkCancel(this, "ОК", [this] { OnOK(); }, [this] { OnCancel(); }));
    // QRect::bottom() is the last pixel row inside the button: with top 100 and height 20 it is
    // 119, and the dialog opens at 120.
    if (m_button.isValid()) move(m_button.left(), m_button.bottom() + 1);
    if (!CBaseDialog::OnInitDialog()) return false;
    m_edit->setFocus();
    m_edit->selectAll();
    return true;
}

bool CLdDmpParamDlg::UpdateData(bool save) {
    if (!save) {
        m_edit->setText(Octal(m_address));
        m_pages[0]->setText(QString::number(m_page0));
        m_pages[1]->setText(QString::number(m_page1));
        return true;
    }
    m_address = ParseOctal(m_edit->text());
    // Both pages are parsed into locals first, so a bad second page does not leave m_page0 changed
    // alone. The address has already been stored by then.
    int pages[2];
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        pages[i] = m_pages[i]->text().toInt(&ok);
        // An empty field ends up here. Returning false reports the failure, with the field focused
        // and selected for retyping.
        if (!ok) {
            ShowMessageBoxText(L"Введите целое число.", MB_OK | MB_ICONWARNING);
            m_pages[i]->setFocus();
            m_pages[i]->selectAll();
            return false;
        }
    }
    m_page0 = pages[0];
    m_page1 = pages[1];
    return true;
}

bool CLdDmpParamDlg::event(QEvent* e) {
    if (unsigned(e->type()) == WM_ADDRESS_ENTERED) {
        // Only the text is put into standard form; m_address changes in UpdateData(true).
        if (m_edit) m_edit->setText(Octal(ParseOctal(m_edit->text())));
        return true;
    }
    return CBaseDialog::event(e);
}
