#pragma once
// Keyboard scripts (.bkscript): a text file typed into the BK keyboard one
// key at a time, as a person would type it. Each line ends with the BK's
// Enter (012). A vertical bar starts a two-character escape:
//
//   |!    the next key goes with the АР2 vector 0274
//   |#    a pause: the next key comes a second later
//   |0-|9 the text of argument 0-9, typed as it stands (its own bars are
//         characters, not escapes)
//   |^    the STOP key, let go again at the next step
//   ||    one vertical bar
//   |x    any other: both dropped, the character after them typed
//
// The frame's 20 ms timer calls OnTimer; a key goes in at most every 70 ms
// and only after the machine has read the previous one (the ready bit of
// 0177660 is clear), so a busy program loses nothing. Cyrillic and Latin
// letters are preceded by the РУС (016) or ЛАТ (017) key whenever the
// keyboard's mode has to change.
//
// A script is UTF-8 (with or without a byte-order mark) or CP1251, told
// apart by whether its bytes are valid UTF-8, so the files the Windows
// program typed in its Russian locale type the same keys here.
//
// UI thread only. The board's keyboard registers are atomics written while
// the emulation thread runs; the interrupt goes through the platform.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/PlatformLinks.h"

class CPlatform;

class CScriptRunner : public CScriptRunnerLink {
public:
    // Milliseconds of some steady clock; only differences count, so it may
    // wrap.
    using Clock = std::function<uint32_t()>;
    static uint32_t SteadyMilliseconds();

    explicit CScriptRunner(CPlatform& platform, Clock clock = &CScriptRunner::SteadyMilliseconds);
    ~CScriptRunner() override = default;

    // Arms the runner with folder/name (a rooted name stands alone); an
    // empty name only disarms it. `rus` is the keyboard's mode now. The file
    // is opened by the next step; arguments already added are kept.
    void SetScript(const std::filesystem::path& folder, const std::wstring& name, bool rus);
    // Disarms the runner and forgets the arguments.
    void StopScript() override;
    // The text of the next argument escape (|0, |1, ... in order of adding).
    void AddArgument(const std::wstring& text);
    // One step; false when no script runs (or it has just ended).
    bool OnTimer();

    // The clock the steps are timed by (the machine's own time, say).
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    bool IsRunning() const { return m_running; }
    // The keyboard mode the runner believes the machine is in.
    bool Rus() const { return m_rus; }
    const std::vector<std::wstring>& Arguments() const { return m_args; }

    // Lines of a script's bytes: UTF-8 or CP1251 decoded, every carriage
    // return removed, each line ending in a line feed.
    static std::vector<std::wstring> SplitScript(const std::string& bytes);

    static constexpr uint32_t kFirstDelay = 1000;  // ms after opening and after |#
    static constexpr uint32_t kKeyDelay = 70;      // ms between keys

private:
    // An escape at the current position; true when the step is used up.
    bool ParseEscape();
    void Deliver(uint8_t key);

    CPlatform& m_p;
    Clock m_clock;
    std::filesystem::path m_path;
    std::vector<std::wstring> m_lines;
    size_t m_nextLine = 0;
    bool m_open = false;
    std::wstring m_line;
    size_t m_pos = 0;
    // Positions below this are typed as they stand: inserted arguments and
    // the bar of "||".
    size_t m_literalEnd = 0;
    uint32_t m_stamp = 0;
    uint32_t m_delay = kFirstDelay;
    bool m_stopPending = false;
    bool m_rus = false;
    bool m_ar2Next = false;
    bool m_running = false;
    std::vector<std::wstring> m_args;
};
