#include "shell/TapeControl.h"

#include <cwctype>

#include "base/StringIds.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "config/Config.h"
#include "devices/tape/Tape.h"

namespace {
std::wstring LowerExtension(const std::filesystem::path& p) {
    std::wstring e = PathToWide(p.extension());
    for (wchar_t& c : e) c = wchar_t(std::towlower(c));
    return e;
}
}  // namespace

CTapeControl::CTapeControl(CTape& tape) : m_tape(tape) {}

bool CTapeControl::RecordEnabled() const { return !g_Config.emulateSaveTapeOperations; }

bool CTapeControl::StopEnabled() const {
    return !(g_Config.emulateLoadTapeOperations && g_Config.emulateSaveTapeOperations);
}

bool CTapeControl::PlayEnabled() const { return m_tape.IsReady() && StopEnabled(); }

bool CTapeControl::Record(bool checked) {
    // A recording replaces whatever was loaded.
    m_tape.SetReady(false);
    m_recordChecked = checked;
    if (checked) {
        // When the buffer cannot be had nothing starts; the next tick
        // releases the key.
        m_tape.StartRecording(g_Config.tapeAutoStartDetection, g_Config.tapeAutoEndDetection);
        return false;
    }
    m_tape.StopRecording();
    // Offered also when the recording had already ended by itself.
    return true;
}

void CTapeControl::Play() {
    if (!m_tape.IsReady()) return;
    if (m_tape.IsPlaying()) {
        m_tape.SetPlaying(false);
        m_playing = false;
    } else {
        m_tape.SetPlaying(true);
        m_playing = m_tape.IsPlaying();
    }
}

void CTapeControl::TogglePlay() { Play(); }

bool CTapeControl::Stop() {
    if (m_tape.IsReady() && m_tape.IsPlaying()) {
        m_tape.Stop();
        m_playing = false;
    }
    m_recordChecked = false;
    if (!m_tape.IsRecording()) return false;
    m_tape.StopRecording();
    return true;
}

bool CTapeControl::OnTimer() {
    bool offer = false;
    if (m_recordChecked && !m_tape.IsRecording()) offer = Record(false);
    if (m_playing && !m_tape.IsReady()) m_playing = false;
    return offer;
}

bool CTapeControl::SaveRecording(const std::filesystem::path& path) {
    const std::wstring ext = LowerExtension(path);
    if (ext == LoadStringW(IDS_WAV_EXTENSION)) return m_tape.SaveWaveFile(path);
    if (ext == LoadStringW(IDS_TAP_EXTENSION)) return m_tape.SaveMSF(path);
    if (ext == LoadStringW(IDS_BIN_EXTENSION)) {
        // Only a file read whole is written: a signal that breaks off in
        // the data would give a file of zeros where its bytes were.
        TapeFileInfo info;
        info.Clear();
        return m_tape.DecodeTapeFile(info, false) && m_tape.SaveBinFile(path, info, g_Config.useLongBinFormat);
    }
    return false;
}
