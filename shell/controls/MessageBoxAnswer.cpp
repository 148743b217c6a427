#include "shell/controls/MessageBoxAnswer.h"

#include <QLabel>
#include <QMessageBox>
#include <vector>

#include "base/Host.h"

namespace {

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
    MessageBoxAnswerer previous = std::move(Answerer());
    Answerer() = std::move(answerer);
    return previous;
}

int DefaultMessageBoxButton(unsigned flags) {
    const std::vector<Button> buttons = ButtonsOf(flags);
    return buttons[(flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0].id;
}

int AskMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags) {
    if (Answerer()) return Answerer()({text, caption, flags});
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    // A text that brings its own line breaks (the command-line help) is
    // laid out as written: wrapping it again would break its lines raggedly.
    if (text.contains(QLatin1Char('\n'))) {
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) label->setWordWrap(false);
    }
    const unsigned icon = flags & 0xF0;
    box.setIcon(icon == MB_ICONERROR      ? QMessageBox::Critical
                : icon == MB_ICONWARNING  ? QMessageBox::Warning
                : icon == MB_ICONQUESTION ? QMessageBox::Question
                                          : QMessageBox::Information);
    const std::vector<Button> buttons = ButtonsOf(flags);
    for (const Button& b : buttons) box.addButton(b.q);
    box.setDefaultButton(buttons[(flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0].q);
    const int r = box.exec();
    for (const Button& b : buttons) {
        if (r == b.q) return b.id;
    }
    return (flags & 0xF) == MB_OK ? IDOK : IDCANCEL;
}
