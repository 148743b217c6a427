/*
 * Turns Windows-style box flags into a modal Qt dialog and the button pressed back into an ID
 * value. AskMessageBox first gives the question to an installed answerer and shows nothing if
 * there is one. Otherwise the flags are split into a button list, an icon and a default button; a
 * text with line breaks goes to a dialog built by hand and any other to QMessageBox. The installed
 * answerer is shared by the whole process.
 */
#include "shell/controls/MessageBoxAnswer.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <vector>

#include "base/Host.h"

namespace {

// Built at first use, so it is ready even for a call made during static initialisation.
MessageBoxAnswerer& Answerer() {
    static MessageBoxAnswerer answerer;
    return answerer;
}

struct Button {
    QMessageBox::StandardButton q;
    int id;
};

// The buttons of a box type, in the order Windows lays them out.
std::vector<Button> ButtonsOf(unsigned flags) {
    // The low four bits choose the button set; an unlisted value gets a single OK.
    switch (flags & 0xF) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

}  // namespace

MessageBoxAnswerer SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
    // The moved-from function is left in an unspecified state, so it is assigned at once.
    MessageBoxAnswerer previous = std::move(Answerer());
    Answerer() = std::move(answerer);
    return previous;
}

int DefaultMessageBoxButton(unsigned flags) {
    const std::vector<Button> buttons = ButtonsOf(flags);
    // MB_YESNO with MB_DEFBUTTON2 picks index 1 and gives IDNO; a plain OK box has one button, so
    // it stays at index 0.
    return buttons[(flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0].id;
}

namespace {

QMessageBox::Icon IconOf(unsigned flags) {
    // The icon is held in bits 4 to 7, apart from the button set.
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONQUESTION: return QMessageBox::Question;
    default: return QMessageBox::Information;
    }
}

// A text that brings its own line breaks (the command-line help with its
// columns) is shown as written. A message box wraps every line longer than
// a width of its own once more, which breaks such a text raggedly.
int ExecAsWritten(QWidget* parent, const QString& text, const QString& caption, QMessageBox::Icon icon,
                  const std::vector<Button>& buttons, size_t defaultButton) {
    QDialog box(parent);
    box.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&box);
    // Keeps the dialog at the size its unwrapped text needs; the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(&box);
    const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    const QStyle::StandardPixmap pixmap = icon == QMessageBox::Critical  ? QStyle::SP_MessageBoxCritical
                                          : icon == QMessageBox::Warning ? QStyle::SP_MessageBoxWarning
                                          : icon == QMessageBox::Question ? QStyle::SP_MessageBoxQuestion
                                                                          : QStyle::SP_MessageBoxInformation;
    picture->setPixmap(box.style()->standardIcon(pixmap, nullptr, &box).pixmap(side, side));
    picture->setAlignment(Qt::AlignTop);
    row->addWidget(picture);
    auto* label = new QLabel(text, &box);
    label->setObjectName(QStringLiteral("text"));
    // Without this, angle brackets in a text could be taken for rich-text tags.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label, 1);
    layout->addLayout(row);
    auto* bar = new QDialogButtonBox(&box);
    for (size_t i = 0; i < buttons.size(); ++i) {
        // The two button sets share their values.
        QPushButton* b = bar->addButton(QDialogButtonBox::StandardButton(int(buttons[i].q)));
        const int id = buttons[i].id;
        // The ID becomes the result of exec. Esc or closing the window gives 0 instead, which the
        // caller turns into its closed-box answer.
        QObject::connect(b, &QPushButton::clicked, &box, [&box, id] { box.done(id); });
        if (i == defaultButton) b->setDefault(true);
    }
    layout->addWidget(bar);
    return box.exec();
}

}  // namespace

int AskMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags) {
    if (Answerer()) return Answerer()({text, caption, flags});
    const std::vector<Button> buttons = ButtonsOf(flags);
    const size_t defaultButton = (flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    int r = 0;
    if (text.contains(QLatin1Char('\n'))) {
        r = ExecAsWritten(parent, text, caption, IconOf(flags), buttons, defaultButton);
    } else {
        QMessageBox box(parent);
        box.setWindowTitle(caption);
        box.setText(text);
        box.setIcon(IconOf(flags));
        for (const Button& b : buttons) box.addButton(b.q);
        box.setDefaultButton(buttons[defaultButton].q);
        const int pressed = box.exec();
        // exec returns Qt's button value; it is mapped back through the list, and a value not in
        // it leaves r at 0.
        for (const Button& b : buttons) {
            if (pressed == b.q) r = b.id;
        }
    }
    // Closed without a button.
    if (r == 0) r = (flags & 0xF) == MB_OK ? IDOK : IDCANCEL;
    return r;
}
