// The AY mixer dialog as a person uses it: moving its sliders and pressing
// its buttons changes what the AY chips play at once; "Отмена" puts the
// opening values back, "ОК" keeps the new ones.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "config/Config.h"
#include "common/QtAppSupport.h"
#include "devices/sound/AYPair.h"
#include "devices/sound/EMU2149.h"
#include "shell/app/AYVolPanDlg.h"

namespace {

// An AY pair whose chips each hold channel A at volume 15 with tone and
// noise off: a constant level, placed and scaled by the mixer's settings.
struct Chips {
    CAYPair ay{g_Config};
    Chips() {
        for (int i = 0; i < 2; ++i) {
            CEMU2149& c = ay.Chip(i);
            c.SetEnabled(true);
            c.SetFilter(false);
            c.SetDCCorrection(false);
            c.WriteReg(7, 077);
            c.WriteReg(8, 15);
        }
    }
    // The next sample of chip `i`.
    std::pair<double, double> Sample(int i) {
        double l = 0, r = 0;
        ay.GetChip(i)->GetSample(l, r);
        return {l, r};
    }
};

// Channel A at full volume on an AY-3-8910 with pan positions `left` and
// `right`, scaled by `volume`.
std::pair<double, double> Expected(int left, int right, double volume) {
    const double v = 65535.0 / 196608.0 * volume;
    return {CEMU2149::PanFactor(left) * v, CEMU2149::PanFactor(right) * v};
}

template <class T>
T* Control(QWidget& dlg, int id) {
    T* w = dlg.findChild<T*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

struct AYMixerTest : ::testing::Test {
    void SetUp() override {
        App();
        g_Config.SetDefaultAYParam();
        g_Config.soundChipModel[0] = 0;
        g_Config.soundChipModel[1] = 1;
        g_Config.soundSampleRate = 44100;
    }
    void TearDown() override { g_Config.SetDefaultAYParam(); }
};

void ExpectSample(std::pair<double, double> got, std::pair<double, double> want) {
    EXPECT_NEAR(got.first, want.first, 1e-12);
    EXPECT_NEAR(got.second, want.second, 1e-12);
}

TEST_F(AYMixerTest, SlidersAndButtonsChangeWhatTheChipsPlay) {
    Chips chips;
    ExpectSample(chips.Sample(0), Expected(95, 5, 1.0));
    CBKAYVolPan dlg;
    dlg.show();
    EXPECT_EQ(Control<QGroupBox>(dlg, 1237)->title(), "AY/YM 1 ( model AY-3-8910 )");
    EXPECT_EQ(Control<QGroupBox>(dlg, 1264)->title(), "AY/YM 2 ( model YM2149F )");
    EXPECT_EQ(Control<QSlider>(dlg, 1238)->value(), 5);   // the right pan position
    EXPECT_EQ(Control<QSlider>(dlg, 1241)->value(), 0);   // full volume at the top
    EXPECT_EQ(Control<QLineEdit>(dlg, 1247)->text(), "95%");

    // Channel A of chip 1 all the way right: heard at the next sample.
    QSlider* pan = Control<QSlider>(dlg, 1238);
    pan->setFocus();
    QTest::keyClick(pan, Qt::Key_End);
    EXPECT_EQ(Control<QLineEdit>(dlg, 1247)->text(), "0%");
    EXPECT_EQ(Control<QLineEdit>(dlg, 1250)->text(), "100%");
    ExpectSample(chips.Sample(0), Expected(0, 100, 1.0));
    // Chip 2 keeps its own place.
    const std::pair<double, double> second = chips.Sample(1);
    EXPECT_GT(second.first, second.second);

    // Volume of channel A down to a quarter: the slider at 75.
    QSlider* vol = Control<QSlider>(dlg, 1241);
    vol->setFocus();
    for (int i = 0; i < 75; ++i) QTest::keyClick(vol, Qt::Key_Up);
    EXPECT_EQ(vol->value(), 75);
    EXPECT_EQ(Control<QLineEdit>(dlg, 1244)->text(), "25%");
    ExpectSample(chips.Sample(0), Expected(0, 100, 0.25));
    // All the way down: silence.
    QTest::keyClick(vol, Qt::Key_End);
    ExpectSample(chips.Sample(0), {0.0, 0.0});

    // "Вернуть" of the volumes: the volume at opening, the pan as moved.
    QTest::mouseClick(Control<QPushButton>(dlg, 1301), Qt::LeftButton);
    EXPECT_EQ(vol->value(), 0);
    ExpectSample(chips.Sample(0), Expected(0, 100, 1.0));
    // "Отмена": everything as it was at opening.
    QTest::mouseClick(Control<QPushButton>(dlg, 2), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    ExpectSample(chips.Sample(0), Expected(95, 5, 1.0));
}

TEST_F(AYMixerTest, DefaultsAndOkKeepTheSecondChipsNewPlace) {
    g_Config.ayVolPan[1].leftPan[0] = 30;
    g_Config.ayVolPan[1].rightPan[0] = 70;
    g_Config.ayVolPan[1].volume[0] = 0.5;
    Chips chips;
    CBKAYVolPan dlg;
    dlg.show();
    EXPECT_EQ(Control<QSlider>(dlg, 1268)->value(), 70);
    EXPECT_EQ(Control<QSlider>(dlg, 1265)->value(), 50);
    // "По умолч." of chip 2's pans and then of its volumes.
    QTest::mouseClick(Control<QPushButton>(dlg, 1304), Qt::LeftButton);
    EXPECT_EQ(Control<QSlider>(dlg, 1268)->value(), 5);
    EXPECT_EQ(g_Config.ayVolPan[1].volume[0].load(), 0.5);
    QTest::mouseClick(Control<QPushButton>(dlg, 1306), Qt::LeftButton);
    EXPECT_EQ(Control<QLineEdit>(dlg, 1277)->text(), "100%");
    // Chip 2's channel A to the middle, kept by "ОК".
    QSlider* pan = Control<QSlider>(dlg, 1268);
    pan->setFocus();
    for (int i = 0; i < 45; ++i) QTest::keyClick(pan, Qt::Key_Right);
    QTest::mouseClick(Control<QPushButton>(dlg, 1), Qt::LeftButton);
    EXPECT_EQ(g_Config.ayVolPan[1].leftPan[0].load(), 50);
    EXPECT_EQ(g_Config.ayVolPan[1].rightPan[0].load(), 50);
    EXPECT_EQ(g_Config.ayVolPan[1].volume[0].load(), 1.0);
    // The YM2149F's loudest step equals the AY's: both 65535.
    ExpectSample(chips.Sample(1), Expected(50, 50, 1.0));
    // Chip 1 untouched.
    ExpectSample(chips.Sample(0), Expected(95, 5, 1.0));
}

}  // namespace
