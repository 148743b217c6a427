/*
 * Edits eight bindings of a host key to a bit of a 16-bit word. Each row pairs a CJKField, which
 * captures a key press, with a list of the sixteen masks. Fill copies g_Config.joystick into the
 * rows, the edits stay in the widgets and in m_selected, and OnOK copies them back. Changes of a
 * list go through MaskChosen, which swaps bits between rows, and m_filling keeps the selections
 * made by the code itself from being taken for the user's.
 */
#include "shell/app/JoystickDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Host.h"
#include "base/NumberText.h"
#include "base/StringIds.h"
#include "base/StringTable.h"
#include "config/Config.h"
#include "shell/app/BKView.h"

namespace {

QString Str(unsigned id) { return QString::fromStdWString(LoadStringW(id)); }
QString Id(int id) { return QString::number(id); }

struct BindingRow {
    const char* label;
    int list, field;
};
// A row's position is its index in g_Config.joystick, g_JoystickDefaults and the dialog's arrays,
// so reordering rows would attach labels to other bindings. The ids do not follow that order: the
// second row has list 1223, not 1221.
constexpr BindingRow kRows[8] = {
    {"Вверх:", 1220, 1228},  {"Вправо:", 1223, 1231},       {"Вниз:", 1221, 1229},     {"Влево:", 1222, 1230},
    {"Огонь:", 1224, 1232},  {"Альт. Огонь:", 1225, 1233}, {"Кнопка А:", 1226, 1234}, {"Кнопка В:", 1227, 1235},
};

}  // namespace

// ---------------------------------------------------------- the key field ---

CJKField::CJKField(QWidget* parent) : QLabel(parent) {
    // A label takes no focus by default, and without focus keyPressEvent would not be called.
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setMinimumWidth(140);
    setAutoFillBackground(true);
}

void CJKField::SetKey(int code, uint32_t identity, const std::wstring& name) {
    m_code = code;
    m_identity = identity;
    m_name = name;
    ShowText(QString::fromStdWString(name));
}

void CJKField::ShowText(const QString& text) { setText(text); }

// Only the shown text changes here. The held key stays until another is pressed, so clicking a
// field and leaving it alters nothing.
void CJKField::Listen() {
    ShowText(Str(IDS_PRESS_KEY));
    setFocus(Qt::MouseFocusReason);
}

void CJKField::mousePressEvent(QMouseEvent* e) {
    QLabel::mousePressEvent(e);
    Listen();
}

// Qt reports the second press of a double click through this handler instead of mousePressEvent.
void CJKField::mouseDoubleClickEvent(QMouseEvent* e) {
    QLabel::mouseDoubleClickEvent(e);
    Listen();
}

void CJKField::keyPressEvent(QKeyEvent* e) {
    // Enter and Esc stay the dialog's, Tab moves on; Alt is the BK's АР2
    // key, which the screen view takes before any joystick key.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Alt:
        // An ignored key event goes on to the parent widget, which is how Enter and Esc reach the
        // dialog.
        e->ignore();
        return;
    default: break;
    }
    const HostKey k = CBKView::KeyOf(*e);
    // The test also guards the lookup in VKeyNames below, which is indexed by the code: only 1 to
    // 255 get there.
    if (k.vk <= 0 || k.vk > 255) {
        // A key with no Windows code.
        m_code = 0;
        m_identity = 0;
        m_name.clear();
        ShowText(Str(IDS_UNKNOWN_KEY));
        return;
    }
    SetKey(k.vk, k.flags, VKeyNames()[size_t(k.vk)]);
}

// Puts the key's name back in place of the prompt or the unknown-key message. After an unknown key
// the name is empty, so the field goes blank.
void CJKField::focusOutEvent(QFocusEvent* e) {
    QLabel::focusOutEvent(e);
    ShowText(QString::fromStdWString(m_name));
}

// ------------------------------------------------------------- the dialog ---

CJoyEditDlg::CJoyEditDlg(QWidget* parent) : CBaseDialog(parent) {
    setObjectName("304");
    setWindowTitle(QStringLiteral("Редактор Джойстика"));
}

bool CJoyEditDlg::OnInitDialog() {
    if (!CBaseDialog::OnInitDialog()) return false;
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    for (int n = 0; n < 8; ++n) {
        grid->addWidget(new QLabel(QString::fromUtf8(kRows[n].label), this), n, 0);
        m_fields[n] = new CJKField(this);
        m_fields[n]->setObjectName(Id(kRows[n].field));
        grid->addWidget(m_fields[n], n, 1);
        m_masks[n] = new QComboBox(this);
        m_masks[n]->setObjectName(Id(kRows[n].list));
        for (int i = 0; i < 16; ++i) m_masks[n]->addItem(QString::fromStdWString(WordToOctalString(MaskOfIndex(i))));
        grid->addWidget(m_masks[n], n, 2);
        // Connected only after the items are in: adding the first item to an empty box selects it
        // and would signal a change. MaskChosen would then find the other rows' m_selected also at
        // 0 and reach for lists that are not made yet.
        connect(m_masks[n], &QComboBox::currentIndexChanged, this, [this, n](int i) {
            if (!m_filling) MaskChosen(n, i);
        });
    }
    top->addWidget(new QLabel(QStringLiteral("^^^ задайте свои клавиши"), this));
    auto* buttons = new QHBoxLayout;
    top->addLayout(buttons);
    auto* defaults = new QPushButton(QStringLiteral("Настройка по умолчанию"), this);
    defaults->setObjectName(Id(1236));
    // Push buttons in a dialog become the default when focused; turning that off leaves Enter to
    // "ОК".
    defaults->setAutoDefault(false);
    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setObjectName(Id(1));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(Id(2));
    cancel->setAutoDefault(false);
    buttons->addWidget(defaults);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    connect(defaults, &QPushButton::clicked, this, &CJoyEditDlg::SetDefaults);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    Fill();
    return true;
}

void CJoyEditDlg::Fill() {
    m_filling = true;
    for (int n = 0; n < 8; ++n) {
        const JoystickBinding& b = g_Config.joystick[n];
        // Stays -1 when the stored mask is not exactly one bit. The list then shows nothing, and
        // OnOK leaves that mask as it was. A mask of 32 is bit 5 and gives index 10.
        int index = -1;
        for (int i = 0; i < 16; ++i) {
            if (MaskOfIndex(i) == b.mask) index = i;
        }
        m_masks[n]->setCurrentIndex(index);
        m_selected[n] = index;
        m_fields[n]->SetKey(b.vkCode, uint32_t(b.scanCode), b.name);
    }
    m_filling = false;
}

// Keeps two lists from showing the same bit. If row 0 shows entry 10 and the user picks entry 4,
// which row 3 shows, row 3 receives 10. The old entry has to come from m_selected, since the box
// already holds the new one when it signals.
void CJoyEditDlg::MaskChosen(int binding, int index) {
    const int previous = m_selected[binding];
    m_selected[binding] = index;
    // Setting the other list's index signals a change as well; the flag stops that from starting
    // another swap.
    m_filling = true;
    for (int n = 0; n < 8; ++n) {
        if (n != binding && m_selected[n] == index) {
            m_selected[n] = previous;
            m_masks[n]->setCurrentIndex(previous);
        }
    }
    m_filling = false;
}

// Writes to g_Config without waiting for "ОК", then refills the rows, so edits not yet stored are
// lost.
void CJoyEditDlg::SetDefaults() {
    for (int n = 0; n < 8; ++n) g_Config.joystick[n] = g_JoystickDefaults[n];
    Fill();
}

void CJoyEditDlg::OnOK() {
    for (int n = 0; n < 8; ++n) {
        JoystickBinding& b = g_Config.joystick[n];
        b.vkCode = m_fields[n]->Code();
        // Fill casts the value back to unsigned, so the identity keeps all its bits on the way
        // through the signed setting.
        b.scanCode = int32_t(m_fields[n]->Identity());
        b.name = m_fields[n]->Name();
        if (m_selected[n] >= 0) b.mask = MaskOfIndex(m_selected[n]);
    }
    EndDialog(IDOK);
}
