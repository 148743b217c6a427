#include "shell/ScriptRunner.h"

#include <chrono>
#include <fstream>
#include <iterator>

#include "base/BKText.h"
#include "base/Text.h"
#include "core/Platform.h"

namespace {

// BK keys and registers the runner uses.
constexpr uint8_t kKeyRus = 016;
constexpr uint8_t kKeyLat = 017;
constexpr uint16_t kVectorKey = 060;
constexpr uint16_t kVectorAr2 = 0274;
constexpr uint16_t kKeyReady = 0200;  // 0177660 bit 7

// True when every byte sequence is well-formed UTF-8 (no overlong forms,
// no surrogates, nothing above U+10FFFF).
bool IsUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        uint32_t cp = 0, min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;  // cut short at the end
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

uint32_t CScriptRunner::SteadyMilliseconds() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CScriptRunner::CScriptRunner(CPlatform& platform, Clock clock) : m_p(platform), m_clock(std::move(clock)) {}

std::vector<std::wstring> CScriptRunner::SplitScript(const std::string& bytes) {
    std::string_view body(bytes);
    const bool bom = body.substr(0, 3) == "\xEF\xBB\xBF";
    if (bom) body.remove_prefix(3);
    const std::wstring text =
        (bom || IsUtf8(std::string(body))) ? Utf8ToWide(body) : DecodeCodePage(CodePage::CP1251, body);
    // Lines as a line-by-line read gives them: a last line without its line
    // feed still counts, nothing follows the file's last line feed.
    std::vector<std::wstring> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find(L'\n', from);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line;
        for (size_t i = from; i < end; ++i) {
            if (text[i] != L'\r') line.push_back(text[i]);
        }
        line.push_back(L'\n');
        lines.push_back(std::move(line));
        from = end + 1;
    }
    return lines;
}

void CScriptRunner::SetScript(const std::filesystem::path& folder, const std::wstring& name, bool rus) {
    m_open = false;
    m_lines.clear();
    m_nextLine = 0;
    m_path = folder / WideToPath(name);
    m_rus = rus;
    m_running = !name.empty();
}

void CScriptRunner::StopScript() {
    SetScript({}, {}, false);
    m_args.clear();
}

void CScriptRunner::AddArgument(const std::wstring& text) { m_args.push_back(text); }

bool CScriptRunner::OnTimer() {
    CBK001001* board = m_p.GetBoard();
    if (!board || !m_running) return false;
    if (!m_open) {
        std::ifstream f(m_path, std::ios::binary);
        std::string bytes;
        if (f) bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        if (!f || f.bad()) {
            StopScript();
            return false;
        }
        m_lines = SplitScript(bytes);
        m_nextLine = 0;
        m_open = true;
        m_line.clear();
        m_pos = m_literalEnd = 0;
        m_delay = kFirstDelay;
        m_stamp = m_clock();
    }
    if (m_stopPending) {
        m_stopPending = false;
        board->StopKeyUp();
    }
    // A scripted key is held only until the next step.
    board->SetNoKeyHeld(true);
    const uint32_t now = m_clock();
    if (now - m_stamp < m_delay) return true;
    m_stamp = now;
    m_delay = kKeyDelay;

    if (m_pos < m_line.size()) {
        if (ParseEscape() || (board->GetKeyStatus() & kKeyReady)) return true;
        // An unknown escape took the line's last two characters.
        if (m_pos >= m_line.size()) return true;
        uint8_t key = UnicodeToBKChar(m_line[m_pos++]);
        if (!m_rus && key >= 0300) {
            key = kKeyRus;
            m_rus = true;
            --m_pos;  // the character itself goes at the next step
        } else if (m_rus && key >= 0100 && key <= 0177) {
            key = kKeyLat;
            m_rus = false;
            --m_pos;
        }
        Deliver(key);
        return true;
    }

    m_pos = m_literalEnd = 0;
    if (m_nextLine >= m_lines.size()) {
        StopScript();
        return false;
    }
    m_line = m_lines[m_nextLine++];
    return true;
}

bool CScriptRunner::ParseEscape() {
    if (m_pos < m_literalEnd || m_line[m_pos] != L'|') return false;
    m_pos += 2;
    const wchar_t c = m_pos - 1 < m_line.size() ? m_line[m_pos - 1] : L'\0';
    switch (c) {
    case L'|':
        // The second bar is typed; should the machine not take it at once,
        // the next step must not read it as an escape again.
        --m_pos;
        m_literalEnd = m_pos + 1;
        return false;
    case L'#':
        m_stamp = m_clock();
        m_delay = kFirstDelay;
        return true;
    case L'^':
        m_stopPending = true;
        if (CBK001001* board = m_p.GetBoard()) board->StopKeyDown();
        return true;
    case L'!': m_ar2Next = true; return true;
    default: break;
    }
    if (c >= L'0' && c <= L'9') {
        const size_t n = size_t(c - L'0');
        if (n < m_args.size() && !m_args[n].empty()) {
            // The argument's text is the caller's (a file name, a page
            // command): typed as it stands, its bars included.
            m_line.insert(m_pos, m_args[n]);
            m_literalEnd = m_pos + m_args[n].size();
            return false;
        }
        return true;
    }
    return false;
}

void CScriptRunner::Deliver(uint8_t key) {
    CBK001001* board = m_p.GetBoard();
    if (!board) return;
    board->PutKey(uint8_t(key & 0177));
    m_p.KeyboardInterrupt(m_ar2Next ? kVectorAr2 : kVectorKey);
    m_ar2Next = false;
}
