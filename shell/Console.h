#pragma once
// The serial line's console without Qt: the text the BK sends, handed from
// the line's transmit worker to the UI thread; the trimming of the shown
// text at its limit; typed and pasted characters turned into the bytes the
// BK receives, and handed to the receiver one at a time as the BK takes
// them.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The console holds at most this many characters.
inline constexpr size_t kConsoleTextLimit = 0x100000;

// How many characters to take from the top of `text` before `incoming`
// more are appended: none while the sum stays below `limit`; otherwise
// whole lines (each with its line feed) until more than the excess is
// counted, or everything when no line feed is left.
size_t ConsoleTrimCount(std::wstring_view text, size_t incoming, size_t limit = kConsoleTextLimit);

// Text on its way from the transmit worker (any thread) to the UI thread.
// The worker never waits for the UI: it appends under a short lock, and
// the UI takes everything at once.
class CConsoleQueue {
public:
    // True when the text is the first since the last Take: the UI must be
    // told (one notice for a run of characters).
    bool Push(std::wstring_view text);
    std::wstring Take();

private:
    std::mutex m_lock;
    std::wstring m_pending;
};

// The BK byte of a typed character: control characters (Enter types a
// carriage return) and printable ASCII stay, Cyrillic and the BK's graphics
// take their KOI-8 codes; -1 for a character the BK has none for.
int ConsoleCharCode(wchar_t c);
// Pasted text as the bytes typed: each line end (CR LF, or a lone LF) one
// carriage return; characters without a BK code are left out.
std::vector<uint8_t> ConsolePasteBytes(std::wstring_view text);

// The serial receiver the console feeds.
class CConsoleReceiver {
public:
    virtual ~CConsoleReceiver() = default;
    // The last byte is still unread by the BK.
    virtual bool ReceiverBusy() const = 0;
    // A byte as typed into the console (the receiver's interrupt follows
    // when enabled).
    virtual void Receive(uint8_t byte) = 0;
};

// Typed and pasted bytes waiting for the BK: one goes to the receiver each
// time its last byte has been read, so none overruns another. UI thread.
class CConsoleInput {
public:
    void Queue(const std::vector<uint8_t>& bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    void Queue(uint8_t byte) { m_bytes.push_back(byte); }
    // Hands the next byte over when the receiver is free; true while bytes
    // are left.
    bool Feed(CConsoleReceiver& receiver);
    bool Empty() const { return m_bytes.empty(); }
    size_t Size() const { return m_bytes.size(); }
    void Clear() { m_bytes.clear(); }

private:
    std::deque<uint8_t> m_bytes;
};
