#pragma once
// The base of the docking panes that hold a dialog (the tape pane, the
// debugger's panes, the console): the dialog is laid out once, and its size
// then is the least the pane may be given, so a pane never hides part of
// its dialog; a monospaced font for the panes' lists and fields; and tips
// that stay long enough to be read.
//
// The main frame puts the pane into a QDockWidget; a dock is dragged by its
// title bar only, so a click on the dialog never moves the pane.
#include <QFont>
#include <QSize>
#include <QWidget>

class CDocPaneDlgViewBase : public QWidget {
    Q_OBJECT
public:
    explicit CDocPaneDlgViewBase(QWidget* parent = nullptr);

    // Lays the dialog out (OnInitDialog) unless that happened; false when
    // it failed.
    bool Create();
    bool IsCreated() const { return m_initialised && !m_initFailed; }
    // The size the dialog had once laid out.
    QSize InitialSize() const { return m_initialSize; }
    // The dialog's font with a monospaced face: "Courier New", else
    // "Lucida Console", else the system's fixed font, at the dialog font's
    // size and weight.
    const QFont& MonoFont() const { return m_monoFont; }

    // How long a tip stays, in ms.
    static constexpr int kTipDuration = 20000;

protected:
    // Derived panes build their controls here, calling this one first.
    virtual bool OnInitDialog();
    // A tip for one of the pane's controls.
    void SetTip(QWidget* control, const QString& text);

    void showEvent(QShowEvent* e) override;

private:
    bool m_initialised = false;
    bool m_initFailed = false;
    QSize m_initialSize;
    QFont m_monoFont;
};
