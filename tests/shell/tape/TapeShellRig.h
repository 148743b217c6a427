#pragma once
// What the tape manager's tests share: BK files and tape signals to feed
// it, the sound input's 16-bit frames, and a window that records what the
// manager tells it and hands the decoder's results back on the test thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "devices/tape/Tape.h"
#include "shell/TapeManager.h"
#include "tests/devices/tape/TapeRig.h"

namespace tapeshell {

using taperig::TempDir;
using taperig::WriteBytes;

// A BK binary file of the short form.
inline std::vector<uint8_t> BinFile(uint16_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f(4 + data.size());
    f[0] = uint8_t(address);
    f[1] = uint8_t(address >> 8);
    f[2] = uint8_t(data.size());
    f[3] = uint8_t(data.size() >> 8);
    std::copy(data.begin(), data.end(), f.begin() + 4);
    return f;
}

// The tape signal of a BK binary file, as the encoder makes it.
inline std::vector<double> EncodedSignal(const std::filesystem::path& bin) {
    CTape t;
    TapeFileInfo info;
    info.Clear();
    EXPECT_TRUE(t.LoadBinFile(bin, info));
    return std::vector<double>(t.GetBuffer(), t.GetBuffer() + 2 * size_t(t.GetLength()));
}

// A tape signal as a sound card records it, 16-bit stereo: the input's
// coupling takes the mean away, so the encoder's high half (8 of every 15
// frames) sits at +7/15 and its low half at -8/15 of the swing.
inline void AppendAsInput(std::vector<int16_t>& pcm, const std::vector<double>& frames, double swing = 0.9) {
    for (double v : frames) pcm.push_back(int16_t((v > 0.5 ? 7.0 / 15 : -8.0 / 15) * swing * 32767));
}
// n frames of the pilot's tone (impulses of one unit).
inline void AppendTone(std::vector<int16_t>& pcm, size_t frames, double swing = 0.9) {
    std::vector<double> t(2 * frames);
    for (size_t i = 0; i < frames; ++i) t[2 * i] = t[2 * i + 1] = i % 15 < 8 ? 1.0 : 0.0;
    AppendAsInput(pcm, t, swing);
}
inline void AppendSilence(std::vector<int16_t>& pcm, size_t frames) { pcm.insert(pcm.end(), 2 * frames, 0); }

// A window that records the manager's calls. The decoder thread's results
// wait in a queue until the test's thread takes them, as a window's event
// queue holds them.
class RecordingView : public CTapeManagerView {
public:
    void PostDecoded(CTapeDecoder::Result result) override {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_posted.push_back(std::move(result));
        }
        m_signal.notify_all();
    }
    void AddInfoLine(const std::wstring& text) override { lines.push_back(text); }
    void RowsChanged() override { ++rowsChanged; }
    void Repaint() override { ++repaints; }
    void EnableSave(bool on) override { saveEnabled = on; }

    // The next posted result; false when none came within a bound far
    // beyond any decode (the test then fails instead of hanging).
    bool Next(CTapeDecoder::Result& r, std::chrono::seconds bound = std::chrono::seconds(120)) {
        std::unique_lock<std::mutex> l(m_lock);
        if (!m_signal.wait_for(l, bound, [this] { return !m_posted.empty(); })) return false;
        r = std::move(m_posted.front());
        m_posted.pop_front();
        return true;
    }
    // Hands results to the manager until its decode walk has passed every
    // row; the results handed, in order.
    std::vector<CTapeDecoder::Result> DrainWalk(CTapeManager& m) {
        std::vector<CTapeDecoder::Result> seen;
        while (m.WalkIndex() < m.WalkTotal()) {
            CTapeDecoder::Result r;
            if (!Next(r)) {
                ADD_FAILURE() << "the decoder stopped answering";
                break;
            }
            m.OnTapeDecoded(r);
            seen.push_back(std::move(r));
        }
        return seen;
    }
    size_t Pending() {
        std::lock_guard<std::mutex> l(m_lock);
        return m_posted.size();
    }

    std::vector<std::wstring> lines;
    int rowsChanged = 0;
    int repaints = 0;
    bool saveEnabled = false;

private:
    std::mutex m_lock;
    std::condition_variable m_signal;
    std::deque<CTapeDecoder::Result> m_posted;
};

}  // namespace tapeshell
