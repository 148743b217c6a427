#pragma once
// The file questions of the emulator's own dialogs (image files, a new
// image, palette files): one door, so a test answers them instead of a
// person.
#include <QString>
#include <functional>

class QWidget;

struct FileChoice {
    bool save = false;
    QString title;
    QString folder;  // where the dialog starts
    QString filter;  // the string table's form: "Описание|*.a;*.b|Все файлы (*.*)|*.*||"
    QString suffix;  // added to a typed name without one (no dot)
    // The open dialog's panel on the file under the cursor: none, a disk
    // image's system, or a tape file's first header.
    enum class Preview { None, DiskImage, Tape } preview = Preview::None;
};

// The chosen path; empty when cancelled. A save dialog asks before it
// names an existing file.
QString ChooseFile(QWidget* parent, const FileChoice& choice);
// Every question goes to `chooser` instead of a dialog (an empty function
// brings the dialog back).
void SetFileChooser(std::function<QString(const FileChoice&)> chooser);
// A string-table filter as a Qt file dialog takes it: "Описание (*.a *.b);;...".
QString QtFileFilter(const QString& filter);
