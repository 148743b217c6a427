#pragma once
// The AY mixer dialog 301 "Настройки AY": the stereo position and the
// volume of each channel of both AY chips.
//
// The chips read these settings on every step, so a slider moved here is
// heard at once; "Отмена" puts back what the settings held at opening.
// Controls carry their dialog ids as object names.
#include <QDialog>

#include "config/Config.h"

class QLineEdit;
class QSlider;

class CBKAYVolPan : public QDialog {
    Q_OBJECT
public:
    explicit CBKAYVolPan(QWidget* parent = nullptr);

    void done(int result) override;

private:
    // Plain copies of the settings blocks (theirs are atomics).
    struct Block {
        int32_t leftPan[3];
        int32_t rightPan[3];
        double volume[3];
    };
    static Block Read(int chip);
    static void Write(int chip, const Block& b);
    static Block Defaults();

    void Build();
    void Fill();
    void PanMoved(int chip, int channel, int position);
    void VolumeMoved(int chip, int channel, int position);

    Block m_opening[2];
    Block m_now[2];
    QSlider* m_pan[2][3] = {};
    QSlider* m_vol[2][3] = {};
    QLineEdit* m_panLeft[2][3] = {};
    QLineEdit* m_panRight[2][3] = {};
    QLineEdit* m_volText[2][3] = {};
    bool m_filling = false;
};
