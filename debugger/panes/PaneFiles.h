#pragma once
// What the dump panes and the memory-map dialog share: the file question
// (one door, so a test answers it instead of a person) and a push button
// that remembers whether Shift was held when it was clicked.
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <functional>

struct PaneFileQuestion {
    bool save = false;
    QString folder;       // where the dialog starts
    QStringList filters;  // Qt's form: "Описание (*.a *.b)"
    int filter = 0;       // the type offered first
    QString suffix;       // added to a typed name without one (no dot)
};
struct PaneFileAnswer {
    QString path;     // empty when cancelled
    int filter = -1;  // the file type chosen
};
using PaneFileAsker = std::function<PaneFileAnswer(QWidget* parent, const PaneFileQuestion&)>;

// The dialog itself: Qt's own (not the desktop's), asking before it names
// an existing file. Makes the folder first: one that is not there would be
// offered as the file's name.
PaneFileAnswer AskPaneFile(QWidget* parent, const PaneFileQuestion& q);

// The emulator's binary files: ".bin" first, then all files.
QStringList BinFileFilters();

// A button whose click knows the modifier keys held at that moment (the
// click's own event, or the keyboard's state for a click by key).
class CShiftButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    bool ShiftHeld() const { return m_shift; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool m_shift = false;
};
