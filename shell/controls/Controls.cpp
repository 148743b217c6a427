/*
 * Reports what the user does in small shared controls and keeps the copies of a slider button
 * alike. The address box posts an event to its parent, and the link hands its text to a
 * replaceable opener. Slider buttons stay in a list for as long as they live; a range or value set
 * on one is written to every button of the same command id, and from there to the sliders each has
 * created. Sliders are updated with their signals blocked, so commandTriggered goes out only when
 * the caller of SetValue asks for it.
 */
#include "shell/controls/Controls.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDesktopServices>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolBar>
#include <QUrl>
#include <vector>

#include "shell/controls/HostMessages.h"
#include "shell/controls/MessageEvent.h"

// ---------------------------------------------------------- CEnterEdit ---

CEnterEdit::CEnterEdit(int id, QWidget* parent) : QLineEdit(parent), m_id(id) {}

void CEnterEdit::Entered() {
    // Posted, not sent: the parent handles it after the current key or focus event is done. Qt's
    // queue owns the event and deletes it.
    if (parentWidget()) QCoreApplication::postEvent(parentWidget(), new CMessageEvent(WM_ADDRESS_ENTERED, m_id, 0));
}

void CEnterEdit::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Entered();  // taken here: no beep, no default button
        return;
    case Qt::Key_8:
    case Qt::Key_9: return;  // not octal
    default: QLineEdit::keyPressEvent(e);
    }
}

void CEnterEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    Entered();
}

// --------------------------------------------------------- CStaticLink ---

CStaticLink::CStaticLink(const QString& target, QWidget* parent) : QLabel(target, parent) {
    opener = [](const QString& t) { return QDesktopServices::openUrl(QUrl::fromUserInput(t)); };
    setCursor(Qt::ArrowCursor);
    Recolour();
}

void CStaticLink::Recolour() {
    QPalette p = palette();
    // Blue until opened once, then purple, as links are.
    p.setColor(QPalette::WindowText, m_visited ? QColor(0x80, 0, 0x80) : QColor(0, 0, 0xFF));
    setPalette(p);
}

void CStaticLink::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    // A press dragged off the text and released outside opens nothing.
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    // The link counts as visited only when the opener returns true, so a failed first attempt
    // leaves it blue.
    if (opener && opener(text())) {
        m_visited = true;
        Recolour();
        update();
    }
}

void CStaticLink::enterEvent(QEnterEvent* e) {
    QLabel::enterEvent(e);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

void CStaticLink::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    setCursor(Qt::ArrowCursor);
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
}

// ------------------------------------------------------- CSliderButton ---

namespace {
// The constructor adds and the destructor removes each button, so the pointers here stay valid.
std::vector<CSliderButton*> g_sliderButtons;
bool g_bigButtons = false;
}  // namespace

CCustomSliderCtrl::CCustomSliderCtrl(CSliderButton& button, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_button(button) {
    setFocusPolicy(Qt::TabFocus);
    setTickPosition(QSlider::NoTicks);
    // Only moves the user makes are reported: the programmatic moves of
    // SetValue come with the signals blocked.
    connect(this, &QSlider::valueChanged, this, [this](int v) {
        // SetValue moves the sliders of all buttons with this id, then this button alone emits the
        // command, once per move.
        if (v != m_button.Value()) m_button.SetValue(v, true);
    });
}

CSliderButton::CSliderButton(int commandId, QObject* parent, int width)
    : QWidgetAction(parent), m_id(commandId), m_width(width) {
    setObjectName(QString::number(commandId));
    g_sliderButtons.push_back(this);
}

CSliderButton::~CSliderButton() { std::erase(g_sliderButtons, this); }

// Read in createWidget, so a slider that already exists keeps its size.
void CSliderButton::SetBigButtons(bool big) { g_bigButtons = big; }

QWidget* CSliderButton::createWidget(QWidget* parent) {
    auto* slider = new CCustomSliderCtrl(*this, parent);
    const bool vertical = qobject_cast<QToolBar*>(parent) && qobject_cast<QToolBar*>(parent)->orientation() == Qt::Vertical;
    slider->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    // Width along the bar, 20 (28 with big buttons) across, at 96 dpi.
    const int across = g_bigButtons ? 28 : 20;
    // A width of 150 at 144 dpi gives 150 * 144 / 96 = 225 pixels, and 20 across gives 30.
    const int along = m_width * parent->logicalDpiX() / 96;
    const int side = across * parent->logicalDpiY() / 96;
    if (vertical) slider->setFixedSize(side, along);
    else slider->setFixedSize(along, side);
    const QSignalBlocker quiet(slider);
    // The range goes first: a new slider runs from 0 to 99 and would cut a value of 150 down to
    // 99.
    slider->setRange(m_min, m_max);
    slider->setValue(m_value);
    return slider;
}

void CSliderButton::Apply(bool notify) {
    for (QWidget* w : createdWidgets()) {
        if (auto* s = qobject_cast<QSlider*>(w)) {
            const QSignalBlocker quiet(s);
            s->setRange(m_min, m_max);
            s->setValue(m_value);
        }
    }
    if (notify) emit commandTriggered(m_id);
}

void CSliderButton::SetRange(int min, int max) {
    m_min = min;
    m_max = max;
    for (CSliderButton* b : g_sliderButtons) {
        if (b->m_id == m_id) {
            b->m_min = min;
            b->m_max = max;
            b->Apply(false);
        }
    }
}

void CSliderButton::SetValue(int value, bool notify) {
    for (CSliderButton* b : g_sliderButtons) {
        if (b->m_id == m_id) {
            b->m_value = value;
            b->Apply(false);
        }
    }
    // Emitted after all the copies hold the new value, so a handler may read any of them.
    if (notify) emit commandTriggered(m_id);
}

void CSliderButton::Serialize(QDataStream& s, bool store) {
    if (store) {
        s << qint32(m_width) << quint32(m_style) << quint32(m_exStyle) << qint32(m_min) << qint32(m_max)
          << qint32(m_value);
        return;
    }
    // Read into locals first: a stream that ends early leaves the button as it was.
    qint32 width = 0, min = 0, max = 0, value = 0;
    quint32 style = 0, exStyle = 0;
    s >> width >> style >> exStyle >> min >> max >> value;
    if (s.status() != QDataStream::Ok) return;
    m_width = width;
    m_style = style;
    m_exStyle = exStyle;
    // Range and value go to every button with this id, while width and styles stay this button's
    // own. The range is set first so that the sliders do not clamp the value to the old one.
    SetRange(min, max);
    SetValue(value, false);
}

// Changes this button alone: others with its id are not touched, the id is not copied and no
// command is sent.
void CSliderButton::CopyFrom(const CSliderButton& other) {
    m_style = other.m_style;
    m_exStyle = other.m_exStyle;
    m_width = other.m_width;
    m_min = other.m_min;
    m_max = other.m_max;
    m_value = other.m_value;
    Apply(false);
}

// ----------------------------------------------------- CBrowseForFolder ---

CBrowseForFolder::CBrowseForFolder(QWidget* owner, QString initialFolder, QString title)
    : m_owner(owner), m_initial(std::move(initialFolder)), m_title(std::move(title)) {}

bool CBrowseForFolder::SelectFolder() {
    QFileDialog dialog(m_owner, m_title, m_initial);
    dialog.setObjectName(QStringLiteral("BrowseForFolder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // A cancelled dialog leaves the earlier choice in m_chosen.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    m_chosen = dialog.selectedFiles().first();
    return true;
}
