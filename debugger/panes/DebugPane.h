#pragma once
// The base of the debugger's panes: a pane base for docked dialogs that
// asks its dock for the size the main frame's layout gives that pane, and
// lets the user make it smaller than its controls (the lists scroll), so
// the screen view keeps the size the window's size commands give it.
#include <QSize>

#include "shell/controls/DocPaneDlgViewBase.h"

class CDebugPane : public CDocPaneDlgViewBase {
    Q_OBJECT
public:
    using CDocPaneDlgViewBase::CDocPaneDlgViewBase;
    // The size the pane asks for in its dock.
    void SetSizeHint(const QSize& size) { m_hint = size; }
    QSize sizeHint() const override { return m_hint.isValid() ? m_hint : CDocPaneDlgViewBase::sizeHint(); }
    QSize minimumSizeHint() const override { return m_hint.isValid() ? QSize(0, 0) : CDocPaneDlgViewBase::minimumSizeHint(); }

protected:
    void showEvent(QShowEvent* e) override {
        CDocPaneDlgViewBase::showEvent(e);
        setMinimumSize(0, 0);
    }

private:
    QSize m_hint;
};
