/*
 * Shows the pan and volume sliders of two sound chips, three channels each, and puts every change
 * into the shared settings at once. The dialog works on two plain copies of them: m_opening, taken
 * before the controls exist and not changed afterwards, and m_now, which follows the user. A
 * slider or button changes m_now, Write stores it in g_Config, and Fill redraws the controls from
 * it. Fill itself moves sliders, so m_filling keeps their signals from coming back as user input.
 * However the dialog ends, done writes one of the two copies.
 */
#include "shell/app/AYVolPanDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "base/StringTable.h"

namespace {

// Control ids of the two chips' groups: group box, pan sliders, volume
// sliders, left and right pan fields, volume fields (channels A, B, C),
// then "Вернуть" and "По умолч." of the pans and of the volumes.
struct ChipIds {
    int group;
    int pan[3];
    int vol[3];
    int panLeft[3];
    int panRight[3];
    int volText[3];
    int panBack, panDefault, volBack, volDefault;
};
// Filled by position, so the order must follow the fields of ChipIds. The second chip is not the
// first one plus an offset: its volume sliders (1265 on) are numbered before its pans (1268 on),
// the reverse of the first chip.
constexpr ChipIds kIds[2] = {
    {1237, {1238, 1239, 1240}, {1241, 1242, 1243}, {1247, 1248, 1249}, {1250, 1251, 1252}, {1244, 1245, 1246},
     1299, 1300, 1301, 1302},
    {1264, {1268, 1269, 1270}, {1265, 1266, 1267}, {1271, 1272, 1273}, {1274, 1275, 1276}, {1277, 1278, 1279},
     1303, 1304, 1305, 1306},
};
// Left shares in percent for channels A, B and C. Defaults gives the right side the rest: 95/5,
// 50/50 and 5/95.
constexpr int32_t kDefaultLeftPan[3] = {95, 50, 5};

QString Id(int id) { return QString::number(id); }
QString Percent(int v) { return QStringLiteral("%1%").arg(v); }

}  // namespace

CBKAYVolPan::CBKAYVolPan(QWidget* parent) : QDialog(parent) {
    setObjectName("301");
    setWindowTitle(QStringLiteral("Настройки AY"));
    // Both copies start equal, and before the controls exist, so "Вернуть" and "Отмена" have the
    // untouched values to go back to.
    for (int chip = 0; chip < 2; ++chip) m_opening[chip] = m_now[chip] = Read(chip);
    // Must come before Fill, which uses the slider and field pointers without a null check.
    Build();
    Fill();
}

CBKAYVolPan::Block CBKAYVolPan::Read(int chip) {
    // Each value is loaded by itself: the atomics cover single numbers, not the block as a whole.
    const AYVolPan_t& s = g_Config.ayVolPan[chip];
    Block b{};
    for (int ch = 0; ch < 3; ++ch) {
        b.leftPan[ch] = s.leftPan[ch].load();
        b.rightPan[ch] = s.rightPan[ch].load();
        b.volume[ch] = s.volume[ch].load();
    }
    return b;
}

void CBKAYVolPan::Write(int chip, const Block& b) {
    AYVolPan_t& s = g_Config.ayVolPan[chip];
    for (int ch = 0; ch < 3; ++ch) {
        s.leftPan[ch].store(b.leftPan[ch]);
        s.rightPan[ch].store(b.rightPan[ch]);
        s.volume[ch].store(b.volume[ch]);
    }
}

CBKAYVolPan::Block CBKAYVolPan::Defaults() {
    Block b{};
    for (int ch = 0; ch < 3; ++ch) {
        b.leftPan[ch] = kDefaultLeftPan[ch];
        b.rightPan[ch] = 100 - kDefaultLeftPan[ch];
        b.volume[ch] = 1.0;
    }
    return b;
}

void CBKAYVolPan::Build() {
    auto* top = new QVBoxLayout(this);
    auto* chips = new QHBoxLayout;
    top->addLayout(chips);
    for (int chip = 0; chip < 2; ++chip) {
        const ChipIds& ids = kIds[chip];
        // Any positive model number counts as the YM2149; zero and below as the AY8910.
        const int model = g_Config.soundChipModel[chip] > 0 ? 1 : 0;
        auto* box = new QGroupBox(QStringLiteral("AY/YM %1 ( model %2 )")
                                      .arg(chip + 1)
                                      .arg(QString::fromStdWString(LoadStringW(model ? IDS_AY_MODEL_YM2149 : IDS_AY_MODEL_AY8910))),
                                  this);
        box->setObjectName(Id(ids.group));
        chips->addWidget(box);
        auto* grid = new QGridLayout(box);
        for (int ch = 0; ch < 3; ++ch) {
            // A channel takes two of the six grid columns, so its left and right pan fields fit
            // side by side in row 4 while its other controls span both.
            const int col = ch * 2;
            grid->addWidget(new QLabel(QString(QChar('A' + ch)), box), 0, col, 1, 2, Qt::AlignCenter);
            QSlider* vol = new QSlider(Qt::Vertical, box);
            vol->setObjectName(Id(ids.vol[ch]));
            vol->setRange(0, 100);
            vol->setMinimumHeight(120);
            grid->addWidget(vol, 1, col, 1, 2, Qt::AlignHCenter);
            m_vol[chip][ch] = vol;
            QLineEdit* volText = new QLineEdit(box);
            volText->setObjectName(Id(ids.volText[ch]));
            // The fields only display: values change through the sliders and the buttons.
            volText->setReadOnly(true);
            volText->setMaximumWidth(56);
            grid->addWidget(volText, 2, col, 1, 2, Qt::AlignHCenter);
            m_volText[chip][ch] = volText;
            QSlider* pan = new QSlider(Qt::Horizontal, box);
            pan->setObjectName(Id(ids.pan[ch]));
            pan->setRange(0, 100);
            grid->addWidget(pan, 3, col, 1, 2);
            m_pan[chip][ch] = pan;
            for (int side = 0; side < 2; ++side) {
                QLineEdit* f = new QLineEdit(box);
                f->setObjectName(Id(side ? ids.panRight[ch] : ids.panLeft[ch]));
                f->setReadOnly(true);
                f->setMaximumWidth(48);
                grid->addWidget(f, 4, col + side);
                (side ? m_panRight : m_panLeft)[chip][ch] = f;
            }
            // Connected after setRange, so setting up the range calls no handler. The chip and
            // channel are captured by value because the slot outlives the loop.
            connect(pan, &QSlider::valueChanged, this, [this, chip, ch](int p) { PanMoved(chip, ch, p); });
            connect(vol, &QSlider::valueChanged, this, [this, chip, ch](int p) { VolumeMoved(chip, ch, p); });
        }
        // Makes one button three columns wide, two to a row. The action edits only this chip's
        // m_now; the slot then stores the block and redraws. The slot keeps its own copy of the
        // action, since it runs long after Build has returned.
        auto button = [&](int id, const char* text, int row, int col, auto action) {
            auto* b = new QPushButton(QString::fromUtf8(text), box);
            b->setObjectName(Id(id));
            // Push buttons in a QDialog are auto-default, so Enter could otherwise press one of
            // these.
            b->setAutoDefault(false);
            grid->addWidget(b, row, col, 1, 3);
            connect(b, &QPushButton::clicked, this, [this, chip, action] {
                action(m_now[chip], m_opening[chip]);
                Write(chip, m_now[chip]);
                Fill();
            });
        };
        // Pans, then volumes: back to the values at opening, or the defaults.
        button(ids.panBack, "Вернуть", 5, 0, [](Block& now, const Block& open) {
            // Both sides are copied, as each is stored separately; the volumes set since opening
            // stay.
            std::copy(std::begin(open.leftPan), std::end(open.leftPan), now.leftPan);
            std::copy(std::begin(open.rightPan), std::end(open.rightPan), now.rightPan);
        });
        button(ids.panDefault, "По умолч.", 5, 3, [](Block& now, const Block&) {
            const Block d = Defaults();
            std::copy(std::begin(d.leftPan), std::end(d.leftPan), now.leftPan);
            std::copy(std::begin(d.rightPan), std::end(d.rightPan), now.rightPan);
        });
        button(ids.volBack, "Вернуть", 6, 0, [](Block& now, const Block& open) {
            std::copy(std::begin(open.volume), std::end(open.volume), now.volume);
        });
        button(ids.volDefault, "По умолч.", 6, 3, [](Block& now, const Block&) {
            std::fill(std::begin(now.volume), std::end(now.volume), 1.0);
        });
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("2");
    // accept and reject both end in done, which does the storing, so nothing is written here.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
}

// Sliders and fields from the current values.
void CBKAYVolPan::Fill() {
    // setValue calls the valueChanged slots before it returns. Without the flag, filling would
    // rewrite the settings: a stored pair of 60 left and 60 right would become 40 and 60 just by
    // opening the dialog.
    m_filling = true;
    for (int chip = 0; chip < 2; ++chip) {
        const Block& b = m_now[chip];
        for (int ch = 0; ch < 3; ++ch) {
            m_pan[chip][ch]->setValue(b.rightPan[ch]);
            // Full volume at the top.
            m_vol[chip][ch]->setValue(int(std::lround((1.0 - b.volume[ch]) * 100.0)));
            // Shows the stored left share rather than 100 minus the right one, so a pair that does
            // not add up to 100 is seen as it is until its slider moves.
            m_panLeft[chip][ch]->setText(Percent(b.leftPan[ch]));
            m_panRight[chip][ch]->setText(Percent(b.rightPan[ch]));
            m_volText[chip][ch]->setText(Percent(int(b.volume[ch] * 100.0)));
        }
    }
    m_filling = false;
}

void CBKAYVolPan::PanMoved(int chip, int channel, int position) {
    if (m_filling) return;
    // The slider position is the right share: 70 gives 70 right and 30 left, so a moved pan always
    // adds up to 100.
    m_now[chip].rightPan[channel] = position;
    m_now[chip].leftPan[channel] = 100 - position;
    for (int c = 0; c < 2; ++c) Write(c, m_now[c]);
    Fill();
}

void CBKAYVolPan::VolumeMoved(int chip, int channel, int position) {
    if (m_filling) return;
    // The position counts down from full volume: 0 gives 1.0, 25 gives 0.75 and 100 gives 0.0.
    // Fill applies the inverse and rounds it, so the slider stays where the user put it.
    m_now[chip].volume[channel] = 1.0 - position / 100.0;
    for (int c = 0; c < 2; ++c) Write(c, m_now[c]);
    Fill();
}

void CBKAYVolPan::done(int result) {
    // "ОК" keeps what is set now; "Отмена" (and closing) the values at
    // opening.
    for (int chip = 0; chip < 2; ++chip) Write(chip, result == QDialog::Accepted ? m_now[chip] : m_opening[chip]);
    // Called last, because it hides the dialog and emits finished: whoever listens finds the
    // settings already final.
    QDialog::done(result);
}
