/*
 * Keeps an octal text field and a pair of arrow buttons in step with each other. A text change
 * sends the field's value to the arrows' position, and a step writes new text into the field. The
 * m_updating flag, set around that write, stops it from coming back as if it had been typed.
 */
#include "debugger/panes/OctalControls.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/NumberText.h"

COctalEdit::COctalEdit(QWidget* parent) : QLineEdit(parent) {
    // Digits only, as the number-only field of the dialog.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_spin && !m_spin->Updating()) m_spin->SetPosition(LeadingOctalWord(text.toStdWString()));
    });
}

void COctalEdit::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // The validator admits all ten digits, so a typed 8 or 9 has to be stopped here.
    case Qt::Key_8:
    case Qt::Key_9:
        e->accept();
        return;
    case Qt::Key_Up:
        if (m_spin) m_spin->Step(1);
        return;
    case Qt::Key_Down:
        if (m_spin) m_spin->Step(-1);
        return;
    default:
        QLineEdit::keyPressEvent(e);
    }
}

COctSpinButtonCtrl::COctSpinButtonCtrl(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_up = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(this);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_up, m_down}) {
        b->setAutoRepeat(true);
        b->setFixedSize(16, 11);
        layout->addWidget(b);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void COctSpinButtonCtrl::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    // The old position may lie outside the new range, so it is clamped again; the text stays as it
    // is.
    SetPosition(m_pos);
}

void COctSpinButtonCtrl::SetPosition(int pos) { m_pos = std::clamp(pos, m_lower, m_upper); }

void COctSpinButtonCtrl::Step(int delta) {
    // With the range 0 to 100 and the position at 100, a step of 1 gives 101: the text is left
    // alone and SetPosition clamps back to 100.
    const int value = m_pos + delta;
    if (value >= m_lower && value <= m_upper && m_edit) {
        m_updating = true;
        m_edit->setText(QString::fromStdWString(WordToOctalString(uint16_t(value))));
        m_updating = false;
    }
    SetPosition(value);
}
