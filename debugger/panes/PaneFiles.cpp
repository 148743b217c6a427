/*
 * Runs a file dialog from a question structure and returns the chosen path with its filter, and
 * keeps the Shift state of a push button up to date through its mouse and key events.
 */
#include "debugger/panes/PaneFiles.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <filesystem>

PaneFileAnswer AskPaneFile(QWidget* parent, const PaneFileQuestion& q) {
    if (!q.folder.isEmpty()) {
        std::error_code ec;
        // With the error code a failure does not throw, and the dialog opens all the same.
        std::filesystem::create_directories(std::filesystem::path(q.folder.toStdString()), ec);
    }
    QFileDialog dialog(parent, QString(), q.folder);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(q.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(q.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(q.filters);
    if (q.filter >= 0 && q.filter < q.filters.size()) dialog.selectNameFilter(q.filters[q.filter]);
    if (!q.suffix.isEmpty()) dialog.setDefaultSuffix(q.suffix);
    PaneFileAnswer a;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return a;
    a.path = dialog.selectedFiles().first();
    // The index is -1 when the selected filter is not in the question's list.
    a.filter = int(q.filters.indexOf(dialog.selectedNameFilter()));
    return a;
}

QStringList BinFileFilters() {
    return {QStringLiteral("Бинарный файл эмулятора (.bin) (*.bin)"), QStringLiteral("Все файлы (*.*) (*)")};
}

void CShiftButton::mousePressEvent(QMouseEvent* e) {
    m_shift = e->modifiers() & Qt::ShiftModifier;
    QPushButton::mousePressEvent(e);
}

void CShiftButton::mouseReleaseEvent(QMouseEvent* e) {
    // Stored before the base class handles the release, because that call emits clicked() and its
    // handler may ask ShiftHeld().
    m_shift = e->modifiers() & Qt::ShiftModifier;
    QPushButton::mouseReleaseEvent(e);
}

void CShiftButton::keyPressEvent(QKeyEvent* e) {
    m_shift = e->modifiers() & Qt::ShiftModifier;
    QPushButton::keyPressEvent(e);
}
