#pragma once
// The tape pane's keys without their window: record, play and stop on the
// machine's tape recorder while the machine runs, the rules that enable
// them, and the saving of a finished recording.
//
// The emulation thread plays and records the same tape and clears its
// playing, loaded and recording flags by itself at the end of a signal or
// of a recording; the pane follows them by polling (OnTimer) rather than
// being told. Every change of the tape's buffers goes through the tape's
// own operations, which wait for the block the loop is copying.
#include <filesystem>

class CTape;

class CTapeControl {
public:
    explicit CTapeControl(CTape& tape);

    // --- what the buttons show ---
    // The record key is down.
    bool RecordChecked() const { return m_recordChecked; }
    // The pane started playback and waits for its end (the play key's
    // active picture).
    bool Playing() const { return m_playing; }
    // Enabled: record unless the monitor's save routine is served from
    // files; stop unless both tape routines are; play when a signal is
    // loaded and not both are.
    bool RecordEnabled() const;
    bool StopEnabled() const;
    bool PlayEnabled() const;

    // --- the keys; true when the finished recording is to be offered for
    // saving ---
    // The record key pressed down (checked) or released.
    bool Record(bool checked);
    void Play();
    bool Stop();
    // Every 300 ms: a recording that ended by itself releases the record
    // key (and is offered), a playback that reached the end releases play.
    bool OnTimer();
    // The playback started elsewhere (a tape loaded from the menu).
    void TogglePlay();

    // Writes the tape's signal by the name's extension: ".wav" a WAVE file,
    // ".bin" the first BK file decoded from it, ".tap" a state file's tape
    // block; any other extension writes nothing. False when nothing was
    // written.
    bool SaveRecording(const std::filesystem::path& path);

private:
    CTape& m_tape;
    bool m_recordChecked = false;
    bool m_playing = false;
};
