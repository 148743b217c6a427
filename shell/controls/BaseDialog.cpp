/*
 * Runs a dialog's life from set-up to closing. DoModal, Create and a plain show all go through
 * SetUp, which calls the derived OnInitDialog once and remembers whether it failed. OK, Cancel and
 * Esc end in the virtual OnOK and OnCancel, and these close through EndDialog. An event filter on
 * the application catches Esc before a text box can keep it.
 */
#include "shell/controls/BaseDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "base/Host.h"

namespace {
// Becomes null by itself when the window is destroyed, so no dialog gets a dangling parent.
QPointer<QWidget> g_mainWindow;
}

void CBaseDialog::SetMainWindow(QWidget* w) { g_mainWindow = w; }
QWidget* CBaseDialog::MainWindow() { return g_mainWindow.data(); }

CBaseDialog::CBaseDialog(QWidget* parent) : QDialog(parent ? parent : MainWindow()) {
    // Keys typed into multi-line boxes pass this dialog first (Esc).
    qApp->installEventFilter(this);
}

bool CBaseDialog::OnInitDialog() { return UpdateData(false); }

bool CBaseDialog::SetUp() {
    if (m_initialised) return !m_initFailed;
    // Set before OnInitDialog runs, so a show event during the set-up does not start it again.
    m_initialised = true;
    if (!OnInitDialog()) {
        m_initFailed = true;
        return false;
    }
    adjustSize();
    m_initialSize = size();
    setMinimumSize(m_initialSize);
    return true;
}

int CBaseDialog::DoModal() {
    if (!SetUp()) return -1;
    return exec();
}

bool CBaseDialog::Create() {
    if (!SetUp()) return false;
    show();
    return true;
}

void CBaseDialog::showEvent(QShowEvent* e) {
    if (!SetUp()) {
        QDialog::showEvent(e);
        done(-1);
        return;
    }
    QDialog::showEvent(e);
}

// Calls done directly: accept and reject are overridden to call OnOK and OnCancel, which would
// lead back here.
void CBaseDialog::EndDialog(int result) { done(result); }

void CBaseDialog::OnOK() {
    if (UpdateData(true)) EndDialog(IDOK);
}

void CBaseDialog::OnCancel() { EndDialog(IDCANCEL); }

QAbstractButton* CBaseDialog::CancelButton() const {
    return findChild<QAbstractButton*>(QStringLiteral("2"));
}

bool CBaseDialog::EscapeAllowed() const {
    const QAbstractButton* cancel = CancelButton();
    return !cancel || cancel->isEnabled();
}

void CBaseDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (EscapeAllowed()) OnCancel();
        // Swallowed even while Cancel is disabled; QDialog would answer Esc with reject, which
        // runs OnCancel without that check.
        return;
    }
    QDialog::keyPressEvent(e);
}

bool CBaseDialog::eventFilter(QObject* watched, QEvent* e) {
    // Esc typed into a multi-line text box of this dialog: the box would
    // keep it; the dialog takes it as Cancel, but only while Cancel may be
    // pressed.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        auto* w = qobject_cast<QWidget*>(watched);
        const bool multiLine = qobject_cast<QPlainTextEdit*>(watched) || qobject_cast<QTextEdit*>(watched);
        if (w && multiLine && w->window() == this) {
            if (EscapeAllowed()) OnCancel();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}
