#pragma once
// The tape manager's work without its window: a real cassette recorder
// played into the host's sound input becomes a list of BK files.
//
//  - CTapeCapture keeps the last five seconds of sound in a ring of
//    one-second blocks, looks for the header of a BK tape file in them once
//    a second, and, once one is found, writes the sound from the start of
//    its leading tone into a raw capture file until a tenth of a second of
//    quiet ends a block.
//  - CTapeDecoder decodes the listed entries one at a time on a thread of
//    its own, so the window stays responsive while whole recordings are
//    read.
//  - CTapeManager holds the list: files added from disk and finished
//    captures, the walk that hands every row to the decoder in turn, saving
//    and deleting, and the shut-down that ends the thread before anything
//    it may touch is freed.
//
// Entries are shared between the list and the decoder's queue, so deleting
// a row never frees an entry the thread still decodes; the thread's results
// name the entry by an id, and a result for a row that is gone is ignored.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/TapeUnit.h"

class CTape;

// ------------------------------------------------------------ the decoder ---

class CTapeDecoder {
public:
    struct Result {
        uint64_t id = 0;
        int result = 0;  // 0 decoded now, 1 decoded before
        std::vector<std::wstring> errors;  // what the decode could not do
    };
    // Called on the decoder thread with every result; it must hand the
    // result over to the window's thread and return.
    using Post = std::function<void(Result)>;

    explicit CTapeDecoder(Post post);
    ~CTapeDecoder();
    CTapeDecoder(const CTapeDecoder&) = delete;
    CTapeDecoder& operator=(const CTapeDecoder&) = delete;

    void Start();
    // Appends the entry to the queue; nothing for a null entry.
    void QueueDecode(std::shared_ptr<CTapeUnit> entry, uint64_t id);
    // Tells the thread to end and waits until it has; once is enough.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

private:
    void DecodeThreadProc();
    struct Item {
        std::shared_ptr<CTapeUnit> entry;  // null only wakes the thread
        uint64_t id = 0;
    };
    Post m_post;
    std::mutex m_queueLock;  // the queue and the stop flag
    std::condition_variable m_queueSignal;
    std::deque<Item> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

// ------------------------------------------------------------ the capture ---

class CTapeCapture {
public:
    static constexpr uint32_t kRate = 44100;
    static constexpr uint32_t kBlockFrames = 44100;  // one second
    static constexpr int kRingBlocks = 5;
    // Frames of quiet at the end of a block that end a capture (0.1 s).
    static constexpr uint32_t kQuietThreshold = 4410;

    // What one new second of sound brought.
    struct BlockResult {
        bool headerFound = false;  // a BK file's header, with its fields:
        std::wstring name;
        uint16_t address = 0, length = 0;
        bool captureFailed = false;  // ... but no capture file could be made
        bool finished = false;       // the capture ended: its file
        std::filesystem::path finishedPath;
    };

    // Captures go into `folder`.
    explicit CTapeCapture(std::filesystem::path folder);
    ~CTapeCapture();
    CTapeCapture(const CTapeCapture&) = delete;
    CTapeCapture& operator=(const CTapeCapture&) = delete;

    // Five silent blocks. False when memory ran short: the ring then holds
    // the blocks that could be made (with none, nothing is captured).
    bool ClearBlockRing();
    int RingBlocks() const { return int(m_ring.size()); }
    // One buffer of the sound input, 16-bit stereo frames (at most one
    // second), into the oldest block, which becomes the newest; the frames
    // the buffer lacks are silent. The newest block (null with no ring).
    const double* AddBlock(const int16_t* pcm, size_t frames);
    const double* NewestBlock() const { return m_ring.empty() ? nullptr : m_ring.back().get(); }
    // The header search over the ring, or, while a capture is written, the
    // newest block appended to it.
    BlockResult OnNewBlock();
    // Appends frames to the capture file from the capture start on, and
    // ends the capture when they end in quiet; true when it ended.
    bool WriteCapturedBlock(const double* frames, uint32_t n);

    bool Writing() const { return m_writing; }
    const std::filesystem::path& CapturePath() const { return m_capturePath; }
    // Closes a capture file being written (it stays on the disk).
    void CloseCapture();

private:
    bool StartCapture(BlockResult& r);

    std::filesystem::path m_folder;
    struct FreeBlock {
        void operator()(double* p) const;
    };
    std::deque<std::unique_ptr<double[], FreeBlock>> m_ring;  // oldest first
    std::unique_ptr<CTape> m_decodingTape;  // the window the header is looked for in
    bool m_writing = false;
    uint32_t m_captureStart = 0;  // frame of the window at which the leading tone begins
    uint64_t m_written = 0;       // frames handed to the writer since the header was found
    uint32_t m_claimed = 0;       // frames at the window's start that a finished capture took
    std::FILE* m_captureFile = nullptr;
    std::filesystem::path m_capturePath;
};

// ------------------------------------------------------------ the manager ---

// What the manager asks of its window.
class CTapeManagerView {
public:
    virtual ~CTapeManagerView() = default;
    // From the decoder thread: queue the result to the window's thread,
    // which gives it to CTapeManager::OnTapeDecoded.
    virtual void PostDecoded(CTapeDecoder::Result result) = 0;
    virtual void AddInfoLine(const std::wstring& text) = 0;
    // The rows were added or removed.
    virtual void RowsChanged() = 0;
    // An entry's fields changed: redraw the list.
    virtual void Repaint() = 0;
    // The save-as box and the delete button (some rows are listed).
    virtual void EnableSave(bool on) = 0;
};

class CTapeManager {
public:
    struct Row {
        uint64_t id;
        std::shared_ptr<CTapeUnit> entry;
    };

    // Captures go into `tapeFolder`.
    CTapeManager(CTapeManagerView& view, std::filesystem::path tapeFolder);
    // Shuts down when that has not happened.
    ~CTapeManager();

    // Starts the decoder thread; the walk starts empty.
    void Start();

    const std::vector<Row>& Rows() const { return m_rows; }
    int WalkIndex() const { return m_walkIndex; }
    int WalkTotal() const { return m_walkTotal; }

    // Files chosen from disk: those the tape unit recognises become rows;
    // then the walk starts again at row 0.
    void AddFiles(const std::vector<std::filesystem::path>& paths);
    // The rows given (any order) are deleted; the walk is reset and nothing
    // is queued.
    void OnDeleteFiles(const std::vector<int>& selected);
    // Saves the selected rows (format 0 BIN, 1 WAV, 2 TAP; anything else
    // saves nothing) into `folder`, logging each.
    void SaveSelected(const std::vector<int>& selected, int format, const std::filesystem::path& folder);
    // A result of the decoder thread, on the window's thread.
    void OnTapeDecoded(const CTapeDecoder::Result& r);
    // One buffer of the sound input (16-bit stereo frames).
    void OnInputBlock(const int16_t* pcm, size_t frames);
    CTapeCapture& Capture() { return m_capture; }
    const std::vector<std::filesystem::path>& FinishedCaptures() const { return m_finished; }

    // Ends the decoder thread, then frees every entry and removes the
    // finished captures. Runs once.
    void Shutdown();

private:
    uint64_t AddEntry(std::shared_ptr<CTapeUnit> entry);
    void DeleteEntries(const std::vector<int>& rows);
    void ResetDecodeWalk(int rows);
    void QueueRow(int row);

    CTapeManagerView& m_view;
    std::vector<Row> m_rows;
    uint64_t m_nextId = 1;
    int m_walkIndex = 0;
    int m_walkTotal = 0;
    CTapeCapture m_capture;
    std::vector<std::filesystem::path> m_finished;
    CTapeDecoder m_decoder;
    bool m_shutDown = false;
};

// Appends a line to the information box's text: the first line the box
// gets in the program's run (`first`, cleared by it) as it is, every later
// one after CR LF. Whole lines are dropped from the top until the text and
// the new line stay below `limit` characters.
void AppendInfoLine(std::wstring& text, std::wstring_view line, size_t limit, bool& first);

// A message of the tape manager with "%s" replaced by the text and each
// "%o" by the next number in octal.
std::wstring FormatTapeMessage(unsigned id, const std::wstring& text, std::initializer_list<unsigned> numbers = {});
