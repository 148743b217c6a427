/*
 * Drives the tape recorder pane: three keys and two detection switches laid over a CTapeControl,
 * which decides what each key may do. A click or a timer tick goes to that control first, then
 * UpdateControls copies its state back to the widgets, so the buttons hold no state of their own.
 * When recording, stopping or polling reports a recording to offer, OfferSave asks for a file name
 * and hands it to the control. The two switches live in g_Config instead and work without a tape.
 */
#include "shell/app/TapeCtrlView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "base/StringIds.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "config/Config.h"
#include "devices/tape/Tape.h"
#include "shell/app/FileChooser.h"

namespace {
QString Str(unsigned id) { return QString::fromStdWString(LoadStringW(id)); }
}  // namespace

CTapeCtrlView::CTapeCtrlView(QWidget* parent) : CDocPaneDlgViewBase(parent) {}

CTapeCtrlView::~CTapeCtrlView() = default;

// A null tape drops the control; the key handlers then return at once and UpdateControls greys the
// keys. It may be called before the widgets exist, since OnInitDialog ends by filling them in.
void CTapeCtrlView::SetTape(CTape* tape) {
    m_tape = tape;
    m_control = tape ? std::make_unique<CTapeControl>(*tape) : nullptr;
    if (IsCreated()) UpdateControls();
}

QIcon CTapeCtrlView::KeyIcon(int id) {
    // The keys of a cassette recorder: a red dot to record, a triangle to
    // play, a square to stop; the active forms are lit.
    const int s = 32;
    QPixmap px(s, s);
    // A new pixmap has undefined contents, so it must be cleared before the shape is drawn.
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    switch (id) {
        case IDI_RECORD_ACTIVE:
        case IDI_RECORD_IDLE:
            p.setPen(QPen(QColor(90, 20, 20), 1.5));
            p.setBrush(id == IDI_RECORD_ACTIVE ? QColor(235, 30, 30) : QColor(150, 110, 110));
            p.drawEllipse(QRectF(7, 7, 18, 18));
            break;
        case IDI_PLAY_ACTIVE:
        case IDI_PLAY_IDLE: {
            QPainterPath t;
            t.moveTo(9, 6);
            t.lineTo(26, 16);
            t.lineTo(9, 26);
            t.closeSubpath();
            p.setPen(QPen(QColor(20, 60, 20), 1.5));
            p.setBrush(id == IDI_PLAY_ACTIVE ? QColor(40, 200, 40) : QColor(110, 140, 110));
            p.drawPath(t);
            break;
        }
        // IDI_STOP lands here, as would an id with no case of its own. The square spans 8 to 24 on
        // both axes, centred in the 32-pixel picture.
        default:
            p.setPen(QPen(QColor(30, 30, 30), 1.5));
            p.setBrush(QColor(70, 70, 90));
            p.drawRect(QRectF(8, 8, 16, 16));
            break;
    }
    return QIcon(px);
}

bool CTapeCtrlView::OnInitDialog() {
    if (!CDocPaneDlgViewBase::OnInitDialog()) return false;
    // The keys in a row at the top of the pane, the switches under them
    // (side by side they would make the left dock wider than the screen
    // view leaves room for).
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    column->addLayout(row);
    auto key = [this, row](int id) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::number(id));
        b->setIconSize(QSize(24, 24));
        b->setFixedSize(40, 36);
        // Clicking a key must not take the keyboard focus.
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        return b;
    };
    m_record = key(IDC_RECORD);
    m_record->setCheckable(true);
    m_play = key(IDC_PLAY);
    m_stop = key(IDC_STOP);
    row->addStretch(1);
    m_autoStart = new QCheckBox(QStringLiteral("Автоопределение &начала файла"), this);
    m_autoStart->setObjectName(QString::number(IDC_AUTO_START));
    m_autoEnd = new QCheckBox(QStringLiteral("Автоопределение &конца файла"), this);
    m_autoEnd->setObjectName(QString::number(IDC_AUTO_END));
    column->addWidget(m_autoStart);
    column->addWidget(m_autoEnd);
    column->addStretch(1);
    SetRecordIcon(IDI_RECORD_IDLE);
    SetPlayIcon(IDI_PLAY_IDLE);
    m_stop->setIcon(KeyIcon(IDI_STOP));
    connect(m_record, &QPushButton::clicked, this, &CTapeCtrlView::OnRecord);
    connect(m_play, &QPushButton::clicked, this, &CTapeCtrlView::OnPlay);
    connect(m_stop, &QPushButton::clicked, this, &CTapeCtrlView::OnStop);
    // The click has already flipped the box; the setting is flipped to follow, and UpdateControls
    // then sets the box from the setting, so the two end up equal.
    connect(m_autoStart, &QCheckBox::clicked, this, [this] {
        g_Config.tapeAutoStartDetection = !g_Config.tapeAutoStartDetection;
        UpdateControls();
    });
    connect(m_autoEnd, &QCheckBox::clicked, this, [this] {
        g_Config.tapeAutoEndDetection = !g_Config.tapeAutoEndDetection;
        UpdateControls();
    });
    m_timer = new QTimer(this);
    // The poll picks up changes in the tape's state that no click caused.
    connect(m_timer, &QTimer::timeout, this, &CTapeCtrlView::OnTimer);
    m_timer->start(kTimerMs);
    UpdateControls();
    return true;
}

void CTapeCtrlView::SetRecordIcon(int id) {
    m_recordIcon = id;
    if (m_record) m_record->setIcon(KeyIcon(id));
}

void CTapeCtrlView::SetPlayIcon(int id) {
    m_playIcon = id;
    if (m_play) m_play->setIcon(KeyIcon(id));
}

// Before creation the widget pointers are not usable, hence the early return. Calling setChecked
// here cannot loop back into the handlers: they are connected to clicked, which Qt emits for user
// clicks and not for setChecked.
void CTapeCtrlView::UpdateControls() {
    if (!IsCreated()) return;
    const bool have = m_control != nullptr;
    m_record->setEnabled(have && m_control->RecordEnabled());
    m_stop->setEnabled(have && m_control->StopEnabled());
    m_play->setEnabled(have && m_control->PlayEnabled());
    m_record->setChecked(have && m_control->RecordChecked());
    SetRecordIcon(have && m_control->RecordChecked() ? IDI_RECORD_ACTIVE : IDI_RECORD_IDLE);
    SetPlayIcon(have && m_control->Playing() ? IDI_PLAY_ACTIVE : IDI_PLAY_IDLE);
    m_autoStart->setChecked(g_Config.tapeAutoStartDetection);
    m_autoEnd->setChecked(g_Config.tapeAutoEndDetection);
}

// Qt has already toggled the button and passes its new state. UpdateControls puts it back if the
// control did not follow, and runs before OfferSave so that the keys are current while the dialog
// is open.
void CTapeCtrlView::OnRecord(bool checked) {
    if (!m_control) return;
    const bool offer = m_control->Record(checked);
    UpdateControls();
    if (offer) OfferSave();
    if (onFocusBack) onFocusBack();
}

void CTapeCtrlView::OnPlay() {
    if (!m_control) return;
    m_control->Play();
    UpdateControls();
    if (onFocusBack) onFocusBack();
}

// Unlike OnPlay, this does not call onFocusBack.
void CTapeCtrlView::TogglePlay() {
    if (!m_control) return;
    m_control->TogglePlay();
    UpdateControls();
}

void CTapeCtrlView::OnStop() {
    if (!m_control) return;
    const bool offer = m_control->Stop();
    UpdateControls();
    if (offer) OfferSave();
    if (onFocusBack) onFocusBack();
}

// Runs on every tick, so it leaves the focus alone.
void CTapeCtrlView::OnTimer() {
    if (!m_control) return;
    const bool offer = m_control->OnTimer();
    UpdateControls();
    if (offer) OfferSave();
}

QString CTapeCtrlView::AskSaveName() {
    FileChoice choice;
    choice.save = true;
    choice.folder = QString::fromStdWString(PathToWide(g_TapesFolder));
    choice.filter = Str(IDS_TAPE_SAVE_FILTER);
    // The suffix is passed without the first character of the extension string.
    choice.suffix = Str(IDS_TAP_EXTENSION).mid(1);
    return ChooseFile(this, choice);
}

// Callers have checked m_control, which is used here without a test. An empty name means no file
// was chosen: nothing is saved and the folder stays as it was.
void CTapeCtrlView::OfferSave() {
    // The poll must not offer the same recording again while the dialog
    // is open.
    if (m_timer) m_timer->stop();
    const QString name = AskSaveName();
    if (!name.isEmpty()) {
        const std::filesystem::path path = WideToPath(name.toStdWString());
        m_control->SaveRecording(path);
        // The next save dialog opens in the folder just used; a bare file name has no parent and
        // leaves the folder unchanged.
        if (path.has_parent_path()) g_TapesFolder = path.parent_path();
    }
    // Polling resumes whether or not a name was chosen.
    if (m_timer) m_timer->start(kTimerMs);
}
