/*
 * Turns cassette sound and tape files into a list of entries decoded in the background. Sound
 * blocks pass through a ring that is searched for a header; a hit starts a raw capture file, and
 * the finished file becomes a row like one loaded from disk. Rows go to the decoder thread one by
 * one: the result of one, delivered back through the view, queues the next. The queue and the stop
 * flag are shared between threads under one mutex, while the rows and the walk belong to the
 * thread that receives the posted results. Shutdown joins the decoder before the rows and the
 * finished captures go.
 */
#include "shell/TapeManager.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <new>
#include <system_error>

#include "base/BKText.h"
#include "base/MessageBoxes.h"
#include "base/StringIds.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "devices/tape/Tape.h"

// ------------------------------------------------------------ the decoder ---

CTapeDecoder::CTapeDecoder(Post post) : m_post(std::move(post)) {}

CTapeDecoder::~CTapeDecoder() { Stop(); }

void CTapeDecoder::Start() {
    // A joinable thread is still owned here, and assigning over it would terminate the program.
    // After Stop has joined it, Start may run again, which is why the stop flag is cleared first.
    if (m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> l(m_queueLock);
        m_stop = false;
    }
    m_thread = std::thread([this] { DecodeThreadProc(); });
}

void CTapeDecoder::QueueDecode(std::shared_ptr<CTapeUnit> entry, uint64_t id) {
    if (!entry) return;
    {
        std::lock_guard<std::mutex> l(m_queueLock);
        m_queue.push_back({std::move(entry), id});
    }
    // Signalled after the lock is released, so the woken thread does not at once block on the
    // mutex.
    m_queueSignal.notify_one();
}

void CTapeDecoder::Stop() {
    {
        std::lock_guard<std::mutex> l(m_queueLock);
        m_stop = true;
        // The empty item makes the wait's condition true even when nothing was queued; without it
        // a sleeping thread would never look at the stop flag and the join would hang.
        m_queue.push_back({});
    }
    m_queueSignal.notify_one();
    // The thread may be in the middle of a decode: it finishes that one,
    // finds the stop flag and ends. Joining, not guessing from a lock, is
    // what says it has.
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> l(m_queueLock);
    m_queue.clear();
}

void CTapeDecoder::DecodeThreadProc() {
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> l(m_queueLock);
            m_queueSignal.wait(l, [this] { return !m_queue.empty(); });
            // The flag is tested before an item is taken, so entries still queued at a stop are
            // dropped undecoded; Stop clears them after the join.
            if (m_stop) return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (!item.entry) continue;
        Result r;
        r.id = item.id;
        // A wave length of -1 marks an entry not decoded yet. Others are answered at once with
        // result 1, which makes walking the whole list again cheap.
        if (item.entry->WaveLength() == -1) {
            item.entry->Decode(&r.errors);
            r.result = 0;
        } else {
            r.result = 1;
        }
        // The queue's hold on the entry ends before the window hears of it,
        // so a row deleted meanwhile is freed here or by the window, never
        // used after.
        item.entry.reset();
        m_post(std::move(r));
    }
}

// ------------------------------------------------------------ the capture ---

void CTapeCapture::FreeBlock::operator()(double* p) const { std::free(p); }

CTapeCapture::CTapeCapture(std::filesystem::path folder) : m_folder(std::move(folder)) {}

CTapeCapture::~CTapeCapture() { CloseCapture(); }

bool CTapeCapture::ClearBlockRing() {
    m_ring.clear();
    for (int i = 0; i < kRingBlocks; ++i) {
        // calloc's zero bytes read as 0.0, so a new block is silence, and the memory has to go
        // back through the std::free in FreeBlock, not delete[].
        auto* p = static_cast<double*>(std::calloc(kBlockFrames, 2 * sizeof(double)));
        if (!p) {
            ShowMessageBoxId(IDS_OUT_OF_MEMORY);
            return false;
        }
        m_ring.emplace_back(p);
    }
    return true;
}

const double* CTapeCapture::AddBlock(const int16_t* pcm, size_t frames) {
    if (m_ring.empty()) return nullptr;
    // The oldest second becomes the newest: whole blocks rotate, nothing
    // is copied between them.
    auto block = std::move(m_ring.front());
    m_ring.pop_front();
    const size_t n = std::min<size_t>(frames, kBlockFrames);
    double* f = block.get();
    for (size_t i = 0; i < n; ++i) {
        // Samples are interleaved left and right and scaled to -1.0 up to just under 1.0: -32768
        // gives -1.0, 16384 gives 0.5.
        f[2 * i] = pcm[2 * i] / 32768.0;
        f[2 * i + 1] = pcm[2 * i + 1] / 32768.0;
    }
    // The reused block still holds sound from five seconds ago, so the part a short buffer does
    // not fill must be cleared.
    std::fill(f + 2 * n, f + 2 * size_t(kBlockFrames), 0.0);
    m_ring.push_back(std::move(block));
    return m_ring.back().get();
}

// Expects AddBlock to have run just before, once per call: the claimed count below moves by one
// block each time, in step with the ring.
CTapeCapture::BlockResult CTapeCapture::OnNewBlock() {
    BlockResult r;
    if (m_ring.empty()) return r;
    // With the full ring this is 5 * 44100 = 220500 frames; it is smaller when ClearBlockRing ran
    // short of memory.
    const uint32_t window = uint32_t(m_ring.size()) * kBlockFrames;
    // The claimed frames slide towards the front as the ring rotates: 220500 after a finished
    // capture, then 176400 at the next block, leaving just the new second to search. The test
    // keeps the unsigned value from wrapping below 0.
    m_claimed = m_claimed > kBlockFrames ? m_claimed - kBlockFrames : 0;
    if (m_writing) {
        if (WriteCapturedBlock(m_ring.back().get(), kBlockFrames)) {
            r.finished = true;
            r.finishedPath = m_capturePath;
            m_claimed = window;
        }
        return r;
    }
    if (!m_decodingTape) {
        m_decodingTape.reset(new (std::nothrow) CTape());
        if (!m_decodingTape) return r;
    }
    CTape& tape = *m_decodingTape;
    // Sound from the input is centred on zero: the threshold stays at the
    // zero the allocation leaves.
    if (!tape.AllocBuffer(window)) return r;
    double* s = tape.GetBuffer();
    for (const auto& block : m_ring) {
        std::memcpy(s, block.get(), size_t(kBlockFrames) * 2 * sizeof(double));
        s += 2 * size_t(kBlockFrames);
    }
    // Sound that went into a finished capture is not looked at again: a
    // file shorter than the window would be found and captured once more
    // every second until its header left the window.
    std::fill(tape.GetBuffer(), tape.GetBuffer() + 2 * size_t(std::min(m_claimed, window)), 0.0);
    tape.SetLength(window);
    TapeFileInfo info;
    info.Clear();
    if (!tape.DecodeTapeFile(info, true)) return r;
    r.headerFound = true;
    r.address = info.address;
    r.length = info.length;
    r.name = BKToUnicodeString(info.name, sizeof info.name);
    while (!r.name.empty() && std::iswspace(r.name.back())) r.name.pop_back();
    // The pilot's start counts from the front of this window, and m_written restarts at 0 with it,
    // so both use the same origin when the writer compares them.
    m_captureStart = uint32_t(info.pilotStart);
    m_written = 0;
    if (!StartCapture(r)) return r;
    // The whole window is written at once, as its older blocks will rotate out. A short file may
    // already end inside it, so header and end can come from one call.
    if (WriteCapturedBlock(tape.GetBuffer(), window)) {
        r.finished = true;
        r.finishedPath = m_capturePath;
        m_claimed = window;
    }
    return r;
}

bool CTapeCapture::StartCapture(BlockResult& r) {
    // A new file of a name of its own in the tape folder, made by the
    // naming itself so that no other capture can take it meanwhile.
    std::string pattern = (m_folder / "rawXXXXXX.tmp").string();
    // mkstemps replaces the six X's in the string itself and needs the suffix length, 4 for
    // ".tmp"; the path is therefore taken from the string only afterwards.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) {
        r.captureFailed = true;
        return false;
    }
    m_capturePath = pattern;
    m_captureFile = ::fdopen(fd, "wb");
    if (!m_captureFile) {
        ::close(fd);
        r.captureFailed = true;
        return false;
    }
    // Set last, so after a failure the next block goes back to searching for a header instead of
    // writing to no file.
    m_writing = true;
    return true;
}

bool CTapeCapture::WriteCapturedBlock(const double* frames, uint32_t n) {
    if (!m_captureFile) return false;
    m_written += n;
    if (m_written < m_captureStart) return false;
    // The first block may start before the leading tone: only the frames
    // from its start on go into the file.
    uint32_t from = 0;
    // For a window of 220500 frames and a tone starting at 50000, m_written is 220500 and from
    // becomes 220500 - 170500 = 50000. Later blocks begin past the start and are written from
    // frame 0.
    if (m_written - n <= m_captureStart) from = uint32_t(n - (m_written - m_captureStart));
    std::fwrite(frames + 2 * size_t(from), 2 * sizeof(double), n - from, m_captureFile);
    // The file ends where the signal has stayed quiet: levels within 1/256
    // of the mean of what came before them in this block, up to its end.
    double sum = 0.0;
    uint32_t quiet = 0;
    for (uint32_t i = from; i < n; ++i) {
        const double level = (frames[2 * i] + frames[2 * i + 1]) / 2.0;
        const uint32_t before = i - from;
        // The reference is the running mean of this block's earlier frames, so a constant offset
        // in the input still counts as quiet; the first frame is compared with 0.
        const double reference = before ? sum / before : 0.0;
        const double d = level - reference;
        // A single frame outside the band resets the count, so a pause in mid-block does not end
        // the file. In a 44100-frame block the last such frame must be no later than index 39689,
        // leaving 4410 quiet ones.
        quiet = (d >= -1.0 / 256 && d <= 1.0 / 256) ? quiet + 1 : 0;
        sum += level;
    }
    if (quiet < kQuietThreshold) return false;
    std::fclose(m_captureFile);
    m_captureFile = nullptr;
    m_writing = false;
    return true;
}

void CTapeCapture::CloseCapture() {
    if (m_captureFile) std::fclose(m_captureFile);
    m_captureFile = nullptr;
    m_writing = false;
}

// ------------------------------------------------------------ the manager ---

CTapeManager::CTapeManager(CTapeManagerView& view, std::filesystem::path tapeFolder)
    : m_view(view),
      m_capture(std::move(tapeFolder)),
      m_decoder([this](CTapeDecoder::Result r) { m_view.PostDecoded(std::move(r)); }) {}

// Shutdown calls RowsChanged on the view, so the view must outlive the manager unless Shutdown has
// already run.
CTapeManager::~CTapeManager() { Shutdown(); }

void CTapeManager::Start() {
    m_decoder.Start();
    ResetDecodeWalk(int(m_rows.size()));
}

uint64_t CTapeManager::AddEntry(std::shared_ptr<CTapeUnit> entry) {
    // Ids are not reused, unlike row indexes, which shift on deletion; a late result therefore
    // cannot be matched to another entry.
    const uint64_t id = m_nextId++;
    m_rows.push_back({id, std::move(entry)});
    m_view.RowsChanged();
    return id;
}

void CTapeManager::ResetDecodeWalk(int rows) {
    m_walkIndex = 0;
    m_walkTotal = rows;
    m_view.EnableSave(m_walkTotal > 0);
}

void CTapeManager::QueueRow(int row) {
    if (row >= 0 && size_t(row) < m_rows.size()) m_decoder.QueueDecode(m_rows[size_t(row)].entry, m_rows[size_t(row)].id);
}

void CTapeManager::AddFiles(const std::vector<std::filesystem::path>& paths) {
    for (const auto& p : paths) {
        std::shared_ptr<CTapeUnit> entry;
        try {
            entry = std::make_shared<CTapeUnit>();
        } catch (const std::bad_alloc&) {
            ShowMessageBoxId(IDS_OUT_OF_MEMORY);
            continue;
        }
        // An entry whose file fails to load is dropped here, and the loop goes on with the next
        // path.
        if (entry->LoadFile(p)) AddEntry(std::move(entry));
    }
    ResetDecodeWalk(int(m_rows.size()));
    // Only the first row is queued; OnTapeDecoded queues the others one after another. With an
    // empty list QueueRow's range check makes this do nothing.
    QueueRow(0);
}

void CTapeManager::DeleteEntries(const std::vector<int>& rows) {
    std::vector<int> sorted;
    for (int r : rows) {
        if (r >= 0 && size_t(r) < m_rows.size()) sorted.push_back(r);
    }
    std::sort(sorted.begin(), sorted.end());
    // A repeated index would otherwise erase the neighbour that moved into the freed place.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Erasing from the highest index down keeps the lower ones valid: for rows 1 and 3, removing 1
    // first would turn 3 into 2.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) m_rows.erase(m_rows.begin() + *it);
    if (!sorted.empty()) m_view.RowsChanged();
}

void CTapeManager::OnDeleteFiles(const std::vector<int>& selected) {
    DeleteEntries(selected);
    ResetDecodeWalk(int(m_rows.size()));
}

void CTapeManager::SaveSelected(const std::vector<int>& selected, int format, const std::filesystem::path& folder) {
    if (format < CTapeUnit::FORMAT_BIN || format > CTapeUnit::FORMAT_TAP) return;
    m_view.AddInfoLine(LoadStringW(IDS_TAPE_SAVE_SELECTION));
    std::vector<int> rows;
    for (int r : selected) {
        if (r >= 0 && size_t(r) < m_rows.size()) rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int r : rows) {
        CTapeUnit& e = *m_rows[size_t(r)].entry;
        const std::wstring name = e.Name();
        // An entry with a bad checksum is logged and skipped, and the remaining rows are still
        // saved.
        if (!e.ChecksumGood()) {
            m_view.AddInfoLine(FormatTapeMessage(IDS_TAPE_BAD_CHECKSUM_SAVE, name));
            continue;
        }
        const bool saved = e.SaveAs(folder, format);
        m_view.AddInfoLine(FormatTapeMessage(saved ? IDS_TAPE_SAVED : IDS_TAPE_SAVE_FAILED, name));
    }
}

void CTapeManager::OnTapeDecoded(const CTapeDecoder::Result& r) {
    const auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& row) { return row.id == r.id; });
    // The row was deleted while its entry was decoded.
    if (it == m_rows.end()) return;
    for (const std::wstring& text : r.errors) ShowErrorText(text);
    if (r.result == 0) {
        m_view.Repaint();
        // Checked just for fresh decodes, so a repeated walk does not log the same checksum error
        // again.
        if (!it->entry->ChecksumGood()) {
            m_view.AddInfoLine(FormatTapeMessage(IDS_TAPE_CHECKSUM_ERROR, it->entry->Name()));
        }
    }
    if (++m_walkIndex < m_walkTotal) QueueRow(m_walkIndex);
}

void CTapeManager::OnInputBlock(const int16_t* pcm, size_t frames) {
    if (!m_capture.AddBlock(pcm, frames)) return;
    const CTapeCapture::BlockResult r = m_capture.OnNewBlock();
    if (r.headerFound) {
        m_view.AddInfoLine(FormatTapeMessage(IDS_TAPE_HEADER_FOUND, r.name, {r.address, r.length}));
    }
    if (!r.finished) return;
    // Recorded before the entry is made, so Shutdown removes the capture file even if memory runs
    // out below.
    m_finished.push_back(r.finishedPath);
    m_view.AddInfoLine(LoadStringW(IDS_TAPE_END_FOUND));
    std::shared_ptr<CTapeUnit> entry;
    try {
        entry = std::make_shared<CTapeUnit>();
    } catch (const std::bad_alloc&) {
        ShowMessageBoxId(IDS_OUT_OF_MEMORY);
    }
    if (entry) {
        entry->SetCapture(r.finishedPath);
        AddEntry(std::move(entry));
    }
    // The reset puts the walk index back to 0, so the walk passes over the rows already decoded
    // before it reaches the new capture at the end.
    ResetDecodeWalk(int(m_rows.size()));
    QueueRow(m_walkIndex);
}

void CTapeManager::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    // A capture still being written stays in the tape folder.
    m_capture.CloseCapture();
    // Joining comes before the rows are cleared: afterwards no decode is running and no further
    // result is posted.
    m_decoder.Stop();
    m_rows.clear();
    m_view.RowsChanged();
    for (const auto& p : m_finished) {
        std::error_code ec;
        std::filesystem::remove(p, ec);
        if (ec) ShowErrorText(L"remove: " + PathToWide(p) + L": " + Utf8ToWide(ec.message()));
    }
    m_finished.clear();
}

// ---------------------------------------------------------------- texts ---

void AppendInfoLine(std::wstring& text, std::wstring_view line, size_t limit, bool& first) {
    std::wstring add;
    if (!first) add = L"\r\n";
    first = false;
    add += line;
    // With limit 10, text "ab", CR LF, "cd" (6) and a new line "efgh" (6 with its CR LF) make 12,
    // so "ab" and its line end go and 8 characters remain.
    if (text.size() + add.size() >= limit) {
        // Whole lines go from the top until the rest and the new line fit.
        size_t cut = 0;
        while (text.size() - cut + add.size() >= limit) {
            const size_t lf = text.find(L'\n', cut);
            if (lf == std::wstring::npos) {
                cut = text.size();
                break;
            }
            cut = lf + 1;
        }
        text.erase(0, cut);
    }
    text += add;
}

std::wstring FormatTapeMessage(unsigned id, const std::wstring& text, std::initializer_list<unsigned> numbers) {
    std::wstring fmt = LoadStringW(id);
    std::wstring out;
    auto next = numbers.begin();
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == L'%' && i + 1 < fmt.size()) {
            if (fmt[i + 1] == L's') {
                out += text;
                ++i;
                continue;
            }
            // Once the numbers run out, a further "%o" is copied as it stands. The value 512 comes
            // out as "1000"; a 32-bit number needs at most 11 octal digits, which fits the buffer.
            if (fmt[i + 1] == L'o' && next != numbers.end()) {
                wchar_t buf[16];
                std::swprintf(buf, 16, L"%o", *next++);
                out += buf;
                ++i;
                continue;
            }
        }
        out += fmt[i];
    }
    return out;
}
