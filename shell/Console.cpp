/*
 * Carries text to and from a console: output is queued under a lock and old lines are trimmed to a
 * limit, while pasted text becomes BK codes that are fed to a receiver one at a time.
 */
#include "shell/Console.h"

#include "base/BKText.h"

// Cuts after a line break, strictly past the excess, so the total ends below the limit. With
// "ab\ncd\nef", 4 incoming and limit 10, the excess is 2 and 3 characters go, leaving 9.
size_t ConsoleTrimCount(std::wstring_view text, size_t incoming, size_t limit) {
    if (incoming + text.size() < limit) return 0;
    const size_t excess = incoming + text.size() - limit;
    size_t counted = 0;
    while (counted <= excess) {
        const size_t lf = text.find(L'\n', counted);
        if (lf == std::wstring_view::npos) return text.size();
        counted = lf + 1;
    }
    return counted;
}

bool CConsoleQueue::Push(std::wstring_view text) {
    const std::lock_guard<std::mutex> g(m_lock);
    const bool first = m_pending.empty();
    m_pending.append(text);
    // True only when the queue stops being empty, so pushes before the next Take return false.
    return first && !text.empty();
}

std::wstring CConsoleQueue::Take() {
    const std::lock_guard<std::mutex> g(m_lock);
    std::wstring text;
    text.swap(m_pending);
    return text;
}

int ConsoleCharCode(wchar_t c) {
    if (c < 0177) return int(c);
    const uint8_t bk = UnicodeToBKChar(c);
    // The conversion gives a blank for what the BK cannot show.
    return bk >= 0200 || bk == 0177 ? bk : -1;
}

std::vector<uint8_t> ConsolePasteBytes(std::wstring_view text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;  // CR LF: one CR
        const int code = text[i] == L'\n' ? 015 : ConsoleCharCode(text[i]);
        if (code >= 0) bytes.push_back(uint8_t(code));
    }
    return bytes;
}

bool CConsoleInput::Feed(CConsoleReceiver& receiver) {
    // A busy receiver leaves the byte at the front for a later call.
    if (!m_bytes.empty() && !receiver.ReceiverBusy()) {
        receiver.Receive(m_bytes.front());
        m_bytes.pop_front();
    }
    return !m_bytes.empty();
}
