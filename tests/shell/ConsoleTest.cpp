// The serial console's logic: trimming at the text limit, the hand-over of
// sent text between threads, typed and pasted characters as BK bytes, and
// their delivery to a real serial line one byte per read.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "config/BKModels.h"
#include "config/Config.h"
#include "core/DeviceContext.h"
#include "devices/serial/IRPS.h"
#include "shell/Console.h"

TEST(ConsoleText, TrimsWholeLinesFromTheTopOnlyAtTheLimit) {
    struct Case {
        std::wstring text;
        size_t incoming, limit, trimmed;
    } cases[] = {
        {L"ab\ncd\n", 1, 100, 0},     // below the limit: nothing
        {L"ab\ncd\n", 3, 9, 3},       // at the limit, excess 0: the first line
        {L"ab\ncd\nef", 5, 9, 6},     // excess 4: two lines are more than 4
        {L"abcdefgh", 1, 9, 8},       // no line feed at all: everything
        {L"ab\ncdefgh", 4, 9, 9},     // the rest has no line feed: everything
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConsoleTrimCount(c.text, c.incoming, c.limit), c.trimmed) << std::string(c.text.begin(), c.text.end());
    }
    // The real limit: 1,048,575 characters and one more take the first line.
    std::wstring full(kConsoleTextLimit - 1, L'x');
    full[9] = L'\n';
    EXPECT_EQ(ConsoleTrimCount(full, 1), 10u);
}

TEST(ConsoleText, SentTextCrossesThreadsWholeAndInOrder) {
    CConsoleQueue q;
    EXPECT_TRUE(q.Push(L"a"));
    EXPECT_FALSE(q.Push(L"b"));  // one notice for a run
    EXPECT_EQ(q.Take(), L"ab");
    EXPECT_TRUE(q.Push(L"c"));
    q.Take();

    std::atomic<bool> done{false};
    std::atomic<int> notices{0};
    std::thread worker([&] {
        for (int i = 0; i < 20000; ++i) {
            if (q.Push(std::wstring(1, wchar_t(L'0' + i % 10)))) ++notices;
        }
        done = true;
    });
    std::wstring got;
    while (!done) got += q.Take();
    worker.join();
    got += q.Take();
    ASSERT_EQ(got.size(), 20000u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], wchar_t(L'0' + i % 10)) << i;
    EXPECT_GE(notices, 1);
}

TEST(ConsoleKeys, TypedAndPastedCharactersBecomeBkBytes) {
    struct Case {
        wchar_t c;
        int code;
    } cases[] = {
        {L'A', 0101}, {L'a', 0141}, {L'\r', 015}, {L'\n', 012}, {L'\b', 010}, {L'\x1b', 033}, {L'\x03', 003},
        {L'Ж', 0366}, {L'ж', 0326}, {L'Ё', 0345}, {L'\x7f', -1}, {L'€', -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ConsoleCharCode(c.c), c.code) << int(c.c);
    EXPECT_EQ(ConsolePasteBytes(L"A\r\nB\nC"), (std::vector<uint8_t>{'A', 015, 'B', 015, 'C'}));
    EXPECT_EQ(ConsolePasteBytes(L"\r\r\nЯ€"), (std::vector<uint8_t>{015, 015, 0361}));
}

namespace {

struct RecordingLine : CInterruptLine {
    void RequestInterrupt(uint16_t vector) override {
        std::lock_guard<std::mutex> g(m);
        vectors.push_back(vector);
    }
    std::mutex m;
    std::vector<uint16_t> vectors;
};

struct LineReceiver : CConsoleReceiver {
    explicit LineReceiver(CIRPS& d) : dev(d) {}
    bool ReceiverBusy() const override {
        uint16_t status = 0;
        int wait = 0;
        dev.DebugReadWord(dev.GetBaseAddress(), status, wait);
        return status & CIRPS::RCSR_READY;
    }
    void Receive(uint8_t byte) override { dev.ConsoleKey(byte); }
    CIRPS& dev;
};

}  // namespace

TEST(ConsoleKeys, EachByteWaitsUntilTheBkHasReadTheLastOne) {
    const std::wstring savedPort = g_Config.mapToComPort;
    const int savedMode = g_Config.ttyMode;
    g_Config.mapToComPort = std::wstring(g_ConsolePortName);
    g_Config.ttyMode = 0;
    RecordingLine irq;
    CIRPS dev(irq, g_Config, [](const std::wstring&) {});
    dev.Configure();
    dev.ResetState();
    int wait = 0;
    uint16_t v = 0;
    dev.WriteWord(0177560, CIRPS::RCSR_IE, wait);  // receive interrupt on

    LineReceiver rx(dev);
    CConsoleInput input;
    input.Queue(ConsolePasteBytes(L"OK\r\n"));
    std::vector<uint8_t> read;
    for (int i = 0; i < 20 && (input.Feed(rx) || rx.ReceiverBusy()); ++i) {
        // Fed twice for each read: the second byte never lands on the first.
        input.Feed(rx);
        dev.ReadWord(0177562, v, wait);
        read.push_back(uint8_t(v));
        dev.ReadWord(0177560, v, wait);
        EXPECT_FALSE(v & CIRPS::RCSR_OVERRUN);
    }
    EXPECT_EQ(read, (std::vector<uint8_t>{'O', 'K', 015}));
    EXPECT_EQ(irq.vectors, (std::vector<uint16_t>{060, 060, 060}));

    // In loop-back the line takes no console keys.
    dev.WriteWord(0177564, CIRPS::TCSR_LOOPBACK, wait);
    input.Queue('x');
    input.Feed(rx);
    EXPECT_TRUE(input.Empty());
    EXPECT_FALSE(rx.ReceiverBusy());
    dev.StopThreads();
    g_Config.mapToComPort = savedPort;
    g_Config.ttyMode = savedMode;
}
