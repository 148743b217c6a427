/*
 * Lays out a pane once, at its first Create call or show event, whichever comes first. It picks
 * the monospaced font, lets the derived OnInitDialog build the controls, and then fixes the
 * resulting size as the minimum. Later calls only return the stored result.
 */
#include "shell/controls/DocPaneDlgViewBase.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLayout>

CDocPaneDlgViewBase::CDocPaneDlgViewBase(QWidget* parent) : QWidget(parent) {}

bool CDocPaneDlgViewBase::OnInitDialog() { return true; }

bool CDocPaneDlgViewBase::Create() {
    if (m_initialised) return !m_initFailed;
    m_initialised = true;
    // The font first: the derived pane's controls may take it.
    m_monoFont = font();
    bool found = false;
    for (const char* face : {"Courier New", "Lucida Console"}) {
        QFont f = font();
        f.setFamily(QString::fromLatin1(face));
        // Qt puts another font in place of a missing face, so the family really matched is
        // compared with the one asked for.
        if (QFontInfo(f).family().compare(QString::fromLatin1(face), Qt::CaseInsensitive) == 0) {
            m_monoFont = f;
            found = true;
            break;
        }
    }
    if (!found) {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // A font sized in pixels has a point size of -1, which must not be passed on.
        if (font().pointSizeF() > 0) f.setPointSizeF(font().pointSizeF());
        f.setWeight(font().weight());
        m_monoFont = f;
    }
    if (!OnInitDialog()) {
        m_initFailed = true;
        return false;
    }
    if (layout()) layout()->activate();
    m_initialSize = sizeHint().expandedTo(minimumSizeHint());
    setMinimumSize(m_initialSize);
    return true;
}

void CDocPaneDlgViewBase::showEvent(QShowEvent* e) {
    Create();
    QWidget::showEvent(e);
}

void CDocPaneDlgViewBase::SetTip(QWidget* control, const QString& text) {
    control->setToolTip(text);
    control->setToolTipDuration(kTipDuration);
}
