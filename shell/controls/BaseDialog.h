#pragma once
// The base of the emulator's own dialogs: the standard dialog behaviour,
// with the main window as the default parent, a minimum size that is the
// size the dialog had once it was set up, and Esc in a multi-line text box
// closing the dialog only while its Cancel button may be pressed.
#include <QDialog>

class QAbstractButton;

class CBaseDialog : public QDialog {
    Q_OBJECT
public:
    // Without a parent the application's main window is the parent.
    explicit CBaseDialog(QWidget* parent = nullptr);

    // Modal run; the result of EndDialog (IDOK, IDCANCEL, or -1 when the
    // set-up failed).
    int DoModal();
    // Modeless: shows the dialog once it is set up; false when that failed.
    bool Create();
    void EndDialog(int result);

    // The size the dialog had after its set-up: it is never made smaller.
    QSize InitialSize() const { return m_initialSize; }

    // The window the dialogs belong to when no parent is given.
    static void SetMainWindow(QWidget* w);
    static QWidget* MainWindow();

protected:
    // Set-up: derived dialogs call this first; false ends the dialog with -1.
    virtual bool OnInitDialog();
    // Data between the controls and the dialog's values; false keeps the
    // dialog open (the exchange has told the user why).
    virtual bool UpdateData(bool save) {
        (void)save;
        return true;
    }
    virtual void OnOK();
    virtual void OnCancel();
    // The Cancel button (object name "2"), or none.
    QAbstractButton* CancelButton() const;

    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void reject() override { OnCancel(); }
    void accept() override { OnOK(); }

private:
    bool SetUp();
    bool EscapeAllowed() const;
    bool m_initialised = false;
    bool m_initFailed = false;
    QSize m_initialSize;
};
