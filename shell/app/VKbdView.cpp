/*
 * Draws the BK's keyboards as pictures and turns mouse clicks on them into key messages. Each
 * keyboard has a normal and a pressed picture of the same layout; the widget shows the normal one
 * and copies the pressed keys over it from the other. Clicks go to a keyboard model, which calls
 * back with key-down and key-up, and these are sent at once to the children of the main window. A
 * pane around the widget chooses the keyboard and fits it again whenever its size changes.
 */
#include "shell/app/VKbdView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "base/BKText.h"
#include "shell/controls/BaseDialog.h"
#include "shell/controls/HostMessages.h"
#include "shell/controls/MessageEvent.h"

namespace {

// The names on the BK's control keys; a key the table does not name shows
// its code.
const char* ControlName(int code) {
    // The codes are octal, up to 040, the space. 021 and 025 have no name here, so the caller
    // shows them as numbers.
    switch (code) {
    case 000: return "ШАГ";
    case 001: return "ПОВТ";
    case 002: return "ИНД СУ";
    case 003: return "КТ";
    case 004: return "БЛОК РЕД";
    case 005: return "ГРАФ";
    case 006: return "ЗАП";
    case 007: return "СТИР";
    case 010: return "←";
    case 011: return "ТАБ";
    case 012: return "ВВОД";
    case 013: return "=|⇒";
    case 014: return "СБР";
    case 015: return "УСТ ТАБ";
    case 016: return "РУС";
    case 017: return "ЛАТ";
    case 020: return "СБР ТАБ";
    case 022: return "⇐|";
    case 023: return "ВС";
    case 024: return "ГТ";
    case 026: return "|⇐";
    case 027: return "|⇒";
    case 030: return "ЗБ";
    case 031: return "→";
    case 032: return "↑";
    case 033: return "↓";
    case 034: return "↖";
    case 035: return "↗";
    case 036: return "↘";
    case 037: return "↙";
    case 040: return "ПРОБЕЛ";
    default: return nullptr;
    }
}

// A key's two inscriptions: the main one and the one in its corner (the
// shifted character or the Cyrillic letter).
std::pair<QString, QString> KeyLabels(const VKbdKey& k) {
    // Keys other than character keys are labelled by their type alone and their code is not looked
    // at. A type not listed gets no inscription.
    switch (k.type) {
    case VKT_SHIFT:
    case VKT_SHIFT2: return {QStringLiteral("НР"), {}};
    case VKT_SU: return {QStringLiteral("СУ"), {}};
    case VKT_AR2: return {QStringLiteral("АР2"), {}};
    case VKT_CAPS: return {QStringLiteral("ЗАГЛ"), {}};
    case VKT_LOWER: return {QStringLiteral("СТР"), {}};
    case VKT_STOP: return {QStringLiteral("СТОП"), {}};
    case VKT_CHAR: break;
    default: return {};
    }
    const int c = k.code;
    if (const char* name = ControlName(c)) return {QString::fromUtf8(name), {}};
    // An unnamed control code is written as three octal digits, for example 021.
    if (c < 040) return {QStringLiteral("%1").arg(c, 3, 8, QChar('0')), {}};
    const QChar own{ushort(c)};
    // Code 0101, the Latin A, looks up 0101 + 0240 = 0341. The last code that stays within a byte
    // is 0137, which gives 0377.
    if (c >= 0100) {
        // Letters and the five signs among them carry their Cyrillic letter
        // (KOI-7: the Latin code + 0240 in the BK's set).
        return {QString(own), QString(QChar(ushort(BKCharToUnicode(uint8_t(c + 0240)))))};
    }
    // Digits and signs with their shifted character.
    int shifted = -1;
    // The two ASCII ranges shift in opposite directions: the comma, 054, goes up by 020 to 074,
    // the less-than sign, and the digit 1, 061, goes down by 020 to 041, the exclamation mark. The
    // zero, 060, is in neither range and has no second inscription.
    if (c >= 054 && c <= 057) shifted = c + 020;
    if (c >= 061 && c <= 073) shifted = c - 020;
    return {QString(own), shifted > 0 ? QString(QChar(ushort(shifted))) : QString()};
}

// The colours of one keyboard; `second` is for the corner inscription. KeyboardPicture fills them
// in by position, so their order matters.
struct Look {
    QColor body, key, modifier, control, text, second, edge;
};
// How many pixels a pressed key moves down.
constexpr int kPressedShift = 2;

// Draws all keys of a layout in one state. Normal and pressed pictures must have the same size and
// key places, because Composite copies a key from one to the same spot in the other.
QImage DrawKeyboard(std::span<const VKbdKey> keys, const Look& look, bool pressed) {
    QImage img(CVirtualKeyboard::kPictureWidth, CVirtualKeyboard::kPictureHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(look.body);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont big = QApplication::font();
    big.setPixelSize(22);
    big.setBold(true);
    QFont small = big;
    small.setPixelSize(14);
    for (const VKbdKey& k : keys) {
        // The end mark stops the drawing even if the span is longer.
        if (k.type == VKT_END) break;
        // The key's right and bottom are inclusive. A key from 0 to 49 covers 50 pixels and its
        // body runs from 2 to 48, which leaves a gap of 2 on each side.
        QRectF r(k.left + 2, k.top + 2, k.right - k.left - 3, k.bottom - k.top - 3);
        if (pressed) r.translate(0, kPressedShift);
        // The space, 040, counts as a control key for its colour.
        const bool control = k.type == VKT_CHAR && k.code <= 040;
        QColor fill = k.type == VKT_CHAR ? (control ? look.control : look.key) : look.modifier;
        // Overrides the modifier colour that the line above gives to any key that is not a
        // character key.
        if (k.type == VKT_INERT) fill = look.body.lighter(115);
        if (pressed) fill = fill.darker(135);
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        p.fillPath(path, fill);
        p.setPen(QPen(look.edge, pressed ? 2.0 : 1.2));
        p.drawPath(path);
        const auto [main, second] = KeyLabels(k);
        p.setPen(look.text);
        if (second.isEmpty()) {
            // One or two characters fit in the large font; longer names use the small one and may
            // wrap.
            QFont f = main.size() > 2 ? small : big;
            p.setFont(f);
            p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, main);
        } else {
            p.setFont(big);
            p.drawText(r.adjusted(8, 6, -4, -4), Qt::AlignLeft | Qt::AlignBottom, main);
            p.setFont(small);
            p.setPen(look.second);
            p.drawText(r.adjusted(4, 4, -8, -6), Qt::AlignRight | Qt::AlignTop, second);
        }
    }
    return img;
}

}  // namespace

// The number after a keyboard's own gives the same keys in pressed state, which SetKeyboardView
// relies on. Any other number gives a null image.
QImage KeyboardPicture(int id) {
    // The push-button keyboard: light keys on a dark case, the modifiers and
    // control keys grey. The membrane: a printed film with outlined keys.
    static const Look pushButton{QColor(0x3a, 0x3a, 0x3c), QColor(0xec, 0xe8, 0xdc), QColor(0x9c, 0xa7, 0xb3),
                                 QColor(0xc9, 0xc4, 0xb6), QColor(0x20, 0x20, 0x20), QColor(0xb0, 0x20, 0x20),
                                 QColor(0x10, 0x10, 0x10)};
    static const Look membrane{QColor(0xd8, 0xcf, 0xb8), QColor(0xf3, 0xee, 0xe0), QColor(0xc8, 0x9b, 0x6d),
                               QColor(0xe2, 0xd6, 0xb8), QColor(0x30, 0x22, 0x18), QColor(0xa0, 0x20, 0x20),
                               QColor(0x5a, 0x46, 0x32)};
    switch (id) {
    case CVirtualKeyboard::kPushButtonPicture: return DrawKeyboard(CVirtualKeyboard::PushButtonKeys(), pushButton, false);
    case CVirtualKeyboard::kPushButtonPicture + 1:
        return DrawKeyboard(CVirtualKeyboard::PushButtonKeys(), pushButton, true);
    case CVirtualKeyboard::kMembranePicture: return DrawKeyboard(CVirtualKeyboard::MembraneKeys(), membrane, false);
    case CVirtualKeyboard::kMembranePicture + 1: return DrawKeyboard(CVirtualKeyboard::MembraneKeys(), membrane, true);
    default: return {};
    }
}

// ------------------------------------------------------------ CBKKbdButn ---

CBKKbdButn::CBKKbdButn(const CKeyTranslator& modes, QWidget* parent) : QWidget(parent), m_model(modes, *this) {
    setObjectName(QStringLiteral("BK Virtual Keyboard"));
    setCursor(Qt::ArrowCursor);
    // The screen view keeps the keyboard focus while keys are clicked.
    setFocusPolicy(Qt::NoFocus);
    // paintEvent covers the whole widget with the picture, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Switches both pictures and the model together, so that clicks are matched against the keys on
// show. An unknown number changes nothing.
void CBKKbdButn::SetKeyboardView(int id) {
    if (id != CVirtualKeyboard::kPushButtonPicture && id != CVirtualKeyboard::kMembranePicture) return;
    m_normal = KeyboardPicture(id);
    m_pressed = KeyboardPicture(id + 1);
    m_model.SetKeyboardView(id);
    AdjustLayout();
    update();
}

// Places the widget inside its parent, from the parent's size and the picture's. No layout does
// this, so it must be called after either of them changes.
void CBKKbdButn::AdjustLayout() {
    QWidget* parent = parentWidget();
    if (!parent || m_normal.isNull()) return;
    const auto r = CVirtualKeyboard::Fit(parent->width(), parent->height(), m_normal.width(), m_normal.height());
    setGeometry(r.left, r.top, r.width, r.height);
}

QImage CBKKbdButn::Composite() const {
    // The copy shares its pixels with m_normal until the painter first draws on it; m_normal
    // itself stays unchanged.
    QImage frame = m_normal;
    if (frame.isNull()) return frame;
    QPainter p(&frame);
    const auto keys = m_model.Keys();
    for (int i : m_model.PressedKeys()) {
        const VKbdKey& k = keys[size_t(i)];
        // One is added because the bounds are inclusive: from 0 to 49 makes a width of 50.
        const QRect r(k.left, k.top, k.right - k.left + 1, k.bottom - k.top + 1);
        p.drawImage(r.topLeft(), m_pressed, r);
    }
    return frame;
}

void CBKKbdButn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is composed at its full size and scaled to the widget only here.
    p.drawImage(rect(), Composite());
}

bool CBKKbdButn::event(QEvent* e) {
    // Two messages of the keyboard window that ask for nothing.
    if (e->type() == QEvent::Type(1145) || e->type() == QEvent::Type(1146)) return true;
    return QWidget::event(e);
}

void CBKKbdButn::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPoint at = e->position().toPoint();
    // The widget's size goes along with the point, because the keys are laid out in picture pixels
    // and the widget may be scaled.
    m_model.MouseDown(at.x(), at.y(), width(), height());
    update();
}

// Needs no position: Qt sends the release to the widget where the button went down, so a key is
// let go even if the pointer has left it.
void CBKKbdButn::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    m_model.MouseUp();
    update();
}

void CBKKbdButn::SendKeyDown(int type, uint32_t param) { Send(WM_VKBD_KEYDOWN, type, param); }
void CBKKbdButn::SendKeyUp(int type, uint32_t param) { Send(WM_VKBD_KEYUP, type, param); }

void CBKKbdButn::Send(unsigned message, int type, uint32_t param) {
    // To each direct child of the main window, handled before this returns;
    // the screen view is one of them, the others let the message pass.
    QWidget* target = m_target ? m_target : CBaseDialog::MainWindow();
    if (!target) return;
    // A copy of the list, so a child added by a handler does not disturb the loop.
    const QObjectList children = target->children();
    for (QObject* child : children) {
        if (!child->isWidgetType()) continue;
        // Each child gets a fresh event, so nothing one receiver sets in it reaches the next. The
        // loop does not stop at a child that handles it.
        CMessageEvent m(message, type, intptr_t(param));
        QCoreApplication::sendEvent(child, &m);
    }
}

// ----------------------------------------------------------- CBKVKBDView ---

CBKVKBDView::CBKVKBDView(const CKeyTranslator& modes, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("VirtualKeyboardPane"));
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The pane takes the button colour around the keyboard; this shows only because
    // autoFillBackground is on.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    m_kbd = new CBKKbdButn(modes, this);
    // Called directly, since SetPictureId would return at once for the number already stored.
    m_kbd->SetKeyboardView(m_pictureId);
}

void CBKVKBDView::SetPictureId(int id) {
    // Spares drawing both pictures again when nothing changes.
    if (id == m_pictureId) return;
    m_pictureId = id;
    m_kbd->SetKeyboardView(id);
}

QSize CBKVKBDView::sizeHint() const { return {700, 200}; }

void CBKVKBDView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The keyboard is a plain child without a layout and would otherwise keep its old size.
    m_kbd->AdjustLayout();
}
