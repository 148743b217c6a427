/*
 * Gets one file path for a caller, either from a Qt dialog or from a function installed in its
 * place. ChooseFile makes the starting folder, then tries the installed function, and only without
 * one builds the dialog that suits the requested preview. QtFileFilter converts the filter text on
 * the way to Qt. The installed function is the single piece of state kept between calls.
 */
#include "shell/app/FileChooser.h"

#include <QFileDialog>
#include <QStringList>
#include <filesystem>
#include <memory>

#include "base/Text.h"
#include "shell/app/LoadImgDlg.h"

namespace {
// A function-local static is built on its first use, so a chooser can be installed even while
// other globals are still being initialised.
std::function<QString(const FileChoice&)>& Chooser() {
    static std::function<QString(const FileChoice&)> chooser;
    return chooser;
}
}  // namespace

void SetFileChooser(std::function<QString(const FileChoice&)> chooser) { Chooser() = std::move(chooser); }

// "Текст|*.a;*.b|Все|*.*||" splits into six parts; the pairs at 0 and 2 give "Текст (*.a *.b);;Все
// (*)", and the empty part at 4 ends the loop. An empty filter gives an empty result.
QString QtFileFilter(const QString& filter) {
    // Pairs of description and patterns, ended by an empty pair.
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        // Qt takes "*.*" literally and would hide names without a dot, while "*" matches them too.
        if (patterns == QStringLiteral("*.*")) patterns = QStringLiteral("*");
        out << parts[i] + QStringLiteral(" (") + patterns + ')';
    }
    return out.join(QStringLiteral(";;"));
}

QString ChooseFile(QWidget* parent, const FileChoice& choice) {
    // The program's folders are made on their first use: a folder that is
    // not there would be offered as the file's name.
    if (!choice.folder.isEmpty()) {
        // With an error code the call does not throw; a folder that cannot be made is ignored and
        // the question is still asked.
        std::error_code ec;
        std::filesystem::create_directories(WideToPath(choice.folder.toStdWString()), ec);
    }
    if (Chooser()) return Chooser()(choice);
    // The dialog has a parent, yet this pointer deletes it on return instead of leaving it until
    // the parent goes.
    std::unique_ptr<QFileDialog> own;
    // Previews apply to opening only: a save question gets the plain dialog whatever its preview
    // says.
    if (!choice.save && choice.preview == FileChoice::Preview::DiskImage)
        own = std::make_unique<CLoadImgDlg>(parent, choice.folder, choice.filter);
    else if (!choice.save && choice.preview == FileChoice::Preview::Tape)
        own = std::make_unique<CLoadTapeDlg>(parent, choice.folder);
    else
        own = std::make_unique<QFileDialog>(parent, choice.title, choice.folder, QtFileFilter(choice.filter));
    QFileDialog& dialog = *own;
    if (!choice.title.isEmpty()) dialog.setWindowTitle(choice.title);
    dialog.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!choice.suffix.isEmpty()) dialog.setDefaultSuffix(choice.suffix);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}
