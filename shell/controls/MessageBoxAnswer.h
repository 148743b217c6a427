#pragma once
// The modal message boxes of the window programs, asked through one door: a
// box built from the emulator's flags (MB_OKCANCEL, MB_ICONERROR, ...) is
// shown modally and the button pressed comes back as IDOK, IDYES, ...
//
// A test installs an answerer: the box is then never shown and the
// answerer's reply is taken as the button pressed, so a window test never
// waits on a box that nobody will close.
#include <QString>
#include <functional>

class QWidget;

struct MessageBoxQuestion {
    QString text;
    QString caption;
    unsigned flags = 0;
};
// Returns IDOK, IDCANCEL, IDYES, ... for the question.
using MessageBoxAnswerer = std::function<int(const MessageBoxQuestion&)>;

// Installs an answerer for every box of the process and returns the one it
// replaces; an empty answerer shows the boxes again. UI thread.
MessageBoxAnswerer SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// The button that Enter presses in a box of these flags: the first one, or
// the second with MB_DEFBUTTON2.
int DefaultMessageBoxButton(unsigned flags);

// Shows the box over `parent` (or asks the answerer) and returns the button
// pressed; a box closed without a button gives IDOK for a plain OK box and
// IDCANCEL otherwise. UI thread.
int AskMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags);
