#pragma once
// The tape pane: record, play and stop keys on the machine's tape recorder
// and the two switches of automatic start and end detection of a
// recording. The keys' logic is CTapeControl's; the pane shows it, polls
// the tape every 300 ms (the emulation thread ends playback and recordings
// by itself) and asks where a finished recording goes.
#include <QIcon>
#include <functional>
#include <memory>

#include "shell/TapeControl.h"
#include "shell/controls/DocPaneDlgViewBase.h"

class CTape;
class QCheckBox;
class QPushButton;
class QTimer;

class CTapeCtrlView : public CDocPaneDlgViewBase {
    Q_OBJECT
public:
    // Control ids of the pane's dialog, also the controls' object names.
    enum : int {
        IDC_RECORD = 1050, IDC_PLAY = 1052, IDC_STOP = 1051, IDC_AUTO_START = 1048, IDC_AUTO_END = 1049
    };
    // The pictures of the keys.
    enum : int {
        IDI_RECORD_ACTIVE = 188, IDI_RECORD_IDLE = 189, IDI_STOP = 190, IDI_PLAY_IDLE = 187, IDI_PLAY_ACTIVE = 186
    };
    static constexpr int kTimerMs = 300;

    explicit CTapeCtrlView(QWidget* parent = nullptr);
    ~CTapeCtrlView() override;

    // The machine's tape; set by the main frame before the pane is shown.
    void SetTape(CTape* tape);
    CTape* Tape() const { return m_tape; }

    // The keys, as a click gives them.
    void OnRecord(bool checked);
    void OnPlay();
    void OnStop();
    // The 300 ms poll.
    void OnTimer();
    // Play pressed from elsewhere (the frame after loading a tape).
    void TogglePlay();
    // The keys' enabled states and pictures from the tape and the settings.
    void UpdateControls();

    // After a key: the focus goes back to the screen.
    std::function<void()> onFocusBack;

    // The picture of icon `id` (drawn, no artwork).
    static QIcon KeyIcon(int id);
    // Which picture a key shows now.
    int RecordIcon() const { return m_recordIcon; }
    int PlayIcon() const { return m_playIcon; }

protected:
    bool OnInitDialog() override;

private:
    void OfferSave();
    // Where a finished recording is saved (empty: cancelled).
    QString AskSaveName();
    void SetRecordIcon(int id);
    void SetPlayIcon(int id);

    CTape* m_tape = nullptr;
    std::unique_ptr<CTapeControl> m_control;
    QPushButton* m_record = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_stop = nullptr;
    QCheckBox* m_autoStart = nullptr;
    QCheckBox* m_autoEnd = nullptr;
    QTimer* m_timer = nullptr;
    int m_recordIcon = IDI_RECORD_IDLE;
    int m_playIcon = IDI_PLAY_IDLE;
};
