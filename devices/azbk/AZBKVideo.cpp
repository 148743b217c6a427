// The AZBK card's video output: 1024 x 768 pixels from up to three planes
// of card memory, in eight pixel formats, through the card's palette.
//
// The card draws one scan line per LineTick, 806 lines a frame of which 768
// are visible. Each source line is shown vertical-repeat times; a line is
// rendered from card memory only when its words or its conversion differ
// from what the texture row already shows. Once a whole frame needed no
// row, the lines of a still picture are only counted (RunLines) until a
// write into the pages it shows or a register or palette change.
#include <algorithm>
#include <cstring>

#include "core/MemoryAccess.h"
#include "core/DeviceContext.h"
#include "core/PlatformLinks.h"
#include "devices/azbk/AZBK.h"

std::array<std::atomic<uint32_t>, kAzbkPaletteSize> g_AzbkPalette;
std::atomic<uint32_t> g_AzbkPaletteGeneration{0};

namespace {
constexpr uint32_t Rgb(uint32_t rgb) { return 0xFF000000u | rgb; }

// The 16 four-colour palettes of the BK-0011 (colours 1-3; colour 0 black).
constexpr uint32_t kFourColour[16][3] = {
    {0x0000F8, 0x00F800, 0xF80000}, {0xF8F800, 0xF800F8, 0xF80000}, {0x00F8F8, 0x0000F8, 0xF800F8},
    {0x00F800, 0x00F8F8, 0xF8F800}, {0xF800F8, 0x00F8F8, 0xF8F8F8}, {0xF8F8F8, 0xF8F8F8, 0xF8F8F8},
    {0xB80000, 0x980000, 0xF80000}, {0xB8F800, 0x98F800, 0xF8F800}, {0xB800F8, 0x9800F8, 0xF800F8},
    {0x98F800, 0x9800F8, 0x980000}, {0xB8F800, 0xB800F8, 0xB80000}, {0x00F8F8, 0xF8F800, 0xF80000},
    {0xF80000, 0x00F800, 0x00F8F8}, {0x00F8F8, 0xF8F800, 0xF8F8F8}, {0xF8F800, 0x00F800, 0xF8F8F8},
    {0x00F8F8, 0x00F800, 0xF8F8F8},
};
// The sixteen colours of a 4-bit pixel (format 2).
constexpr uint32_t kSixteen[16] = {0x000000, 0x0000A8, 0x00A800, 0x00A8A8, 0xA80000, 0xA800A8, 0xA85000, 0xA8A8A8,
                                   0x505050, 0x0000F8, 0x00F800, 0x00F8F8, 0xF80000, 0xF800F8, 0xF8F800, 0xF8F8F8};
constexpr uint32_t kBufferWords[12] = {6144, 8192, 12288, 16384, 24576, 32768, 49152, 65536, 98304, 131072, 196608, 262144};
// Pixels in a word of each format.
constexpr uint32_t kPixelsPerWord[8] = {16, 8, 4, 2, 16, 8, 4, 2};

const bool g_paletteReady = (ResetAzbkPalette(), true);
}  // namespace

void ResetAzbkPalette() {
    auto set = [](int i, uint32_t c) { g_AzbkPalette[size_t(i)].store(c, std::memory_order_relaxed); };
    for (int i = 0; i < 32; ++i) {
        const uint32_t g = uint32_t(8 * i);
        set(i, Rgb((g << 16) | (g << 8) | g));
    }
    for (int i = 0; i < 8; ++i) {
        set(32 + i, Rgb(((i & 4) ? 0xF80000u : 0) | ((i & 2) ? 0xF800u : 0) | ((i & 1) ? 0xF8u : 0)));
    }
    static constexpr uint32_t kLevel[6] = {0x00, 0x30, 0x60, 0x98, 0xC8, 0xF8};
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                set(40 + 36 * r + 6 * g + b, Rgb((kLevel[r] << 16) | (kLevel[g] << 8) | kLevel[b]));
            }
        }
    }
    for (int p = 0; p < 16; ++p) {
        set(256 + 4 * p, Rgb(0));
        for (int i = 0; i < 3; ++i) set(256 + 4 * p + 1 + i, Rgb(kFourColour[p][i]));
    }
    for (int i = 0; i < 16; ++i) set(320 + i, Rgb(kSixteen[i]));
    set(336, Rgb(0x000080));
    set(337, Rgb(0xF8F8F8));
    g_AzbkPaletteGeneration.fetch_add(1, std::memory_order_relaxed);
}

// What one source line is drawn from: the words it takes from each plane
// (only those that reach the 1024 pixels) and the conversion.
struct CAZBK::LineSource {
    uint32_t params[5];  // format, horizontal repeat, BK palette, palette generation, words per plane
    uint32_t planes;
    uint32_t pixels;     // pixels the words give, at most 1024
    const uint16_t* words;
};

CAZBK::Decoded CAZBK::Decode(uint16_t mode) {
    Decoded d;
    d.format = mode & 7;
    d.depth = 1u << (mode & 3);
    d.width = 32u << ((mode >> 3) & 3);
    d.hrep = 1u << ((mode >> 6) & 3);
    d.vrep = ((mode >> 9) & 3) + 1;
    d.size = kBufferWords[std::min<unsigned>((mode >> 12) & 017, 11)];
    d.lines = d.size / d.width;
    return d;
}

void CAZBK::SetVideoMode(uint16_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_videoGen;
    m_videoMode.store(value, std::memory_order_relaxed);
    m_mode = Decode(value);
    if (value & 04000) {
        std::copy(std::begin(m_base), std::end(m_base), std::begin(m_latchedBase));
    }
    UpdateShown();
}

// Only what changes is written: the keyboard's mode toggle comes from the
// UI thread while the bus reads the copy table, and it switches between two
// views of the same buffer.
void CAZBK::UpdateShown() {
    std::array<uint64_t, kAzbkPages / 64> bits{};
    auto mark = [&bits](const Decoded& d, const uint16_t* base) {
        const unsigned planes = (d.format & 7) >= 4 ? 3 : 1;
        const uint32_t count = std::min<uint32_t>((d.lines * d.width + 2047) / 2048, kAzbkPages);
        for (unsigned k = 0; k < planes; ++k) {
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t page = ((base[k] & 017777) + i) & (kAzbkPages - 1);
                bits[page >> 6] |= uint64_t(1) << (page & 63);
            }
        }
    };
    mark(m_latched, m_latchedBases ? m_latchedBase : m_base);
    mark(m_mode, m_base);
    for (size_t w = 0; w < bits.size(); ++w) {
        if (m_shown[w] != bits[w]) {
            m_shown[w] = bits[w];
            ++m_pagingGen;  // the page switches worked out before copy with the old marks
        }
    }
    for (unsigned i = 0; i < 16; ++i) {
        WriteCopy& c = m_copies[i];
        if (c.mem && c.watched != Shown(m_win[i].bank)) {
            c.watched = !c.watched;
        }
    }
}

void CAZBK::ToggleVideoMode() {
    const uint16_t mode = m_videoMode.load(std::memory_order_relaxed);
    if (mode == 012100) {
        WriteIO(0177230, 012201, 0);
    } else if (mode == 012201) {
        WriteIO(0177230, 012100, 0);
    }
}

void CAZBK::SetTexture(uint32_t* pixels) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!pixels) {
        if (m_ownTexture.empty()) {
            m_ownTexture.assign(size_t(kWidth) * kHeight, 0);
        }
        pixels = m_ownTexture.data();
    }
    if (pixels != m_texture) {
        // The rows of another texture say nothing about this one; the line
        // buffer keeps what it last held for itself.
        m_bufRow = -1;
        m_texture = pixels;
        InvalidateRows();
    }
}

void CAZBK::InvalidateRows() {
    ++m_rowsChanged;
    for (RowKey& k : m_rows) {
        k.id = m_nextId++;
        k.keyed = false;
        k.stamped = false;
    }
}

void CAZBK::CardMemoryChanged() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_rowsChanged;
    for (RowKey& k : m_rows) {
        k.stamped = false;
    }
}

unsigned CAZBK::LinePages(uint32_t line, const Decoded& d, const uint16_t* lineOffset, const uint16_t* base,
                          uint32_t* pages) const {
    const unsigned planes = (d.format & 7) >= 4 ? 3 : 1;
    unsigned n = 0;
    for (unsigned k = 0; k < planes; ++k) {
        const uint32_t row = (uint32_t(lineOffset[k]) + line) % d.lines;
        const uint32_t start = (uint32_t(base[k] & 017777) * (kAzbkPageSize / 2) + row * d.width) & CAZBKBlitter::kWordMask;
        const uint32_t end = (start + d.width - 1) & CAZBKBlitter::kWordMask;
        pages[n++] = start >> 11;
        if ((end >> 11) != (start >> 11)) pages[n++] = end >> 11;
    }
    return n;
}

void CAZBK::MaterializeLineBuffer() {
    if (m_bufRow >= 0 && m_texture) {
        std::memcpy(m_lineBuffer.data(), TextureRow(uint32_t(m_bufRow)), kWidth * sizeof(uint32_t));
    }
    m_bufRow = -1;
    ++m_rowsChanged;
}

void CAZBK::MakeLineSource(LineSource& s, uint32_t line, const Decoded& d, const uint16_t* lineOffset,
                           const uint8_t* wordOffset, const uint16_t* base) const {
    const uint32_t format = d.format & 7;
    const uint32_t ppw = kPixelsPerWord[format];
    const uint32_t width = d.width;
    const uint32_t perWord = ppw * d.hrep;
    const uint32_t need = std::min<uint32_t>(width, (kWidth + perWord - 1) / perWord);
    s.planes = format >= 4 ? 3 : 1;
    s.pixels = std::min<uint32_t>(kWidth, width * perWord);
    s.params[0] = format;
    s.params[1] = d.hrep;
    s.params[2] = (format == 1 || format == 5) ? m_bkPalette : 0;
    s.params[3] = g_AzbkPaletteGeneration.load(std::memory_order_relaxed);
    s.params[4] = need;
    uint16_t* out = m_scratch.data();
    const uint8_t* mem = GetMemory();
    for (uint32_t k = 0; k < s.planes; ++k) {
        // Card memory wraps at 2^24 words, so no base or offset reads
        // outside it.
        const uint32_t row = (uint32_t(lineOffset[k]) + line) % d.lines;
        const uint32_t start = uint32_t(base[k] & 017777) * (kAzbkPageSize / 2) + row * width;
        uint32_t idx = wordOffset[k] % width;
        for (uint32_t j = 0; j < need; ++j) {
            out[k * need + j] = memaccess::LoadWord(mem + size_t((start + idx) & CAZBKBlitter::kWordMask) * 2);
            if (++idx == width) idx = 0;
        }
    }
    s.words = out;
}

void CAZBK::RenderLine(const LineSource& s, uint32_t* dst, uint32_t pixels) const {
    const uint32_t format = s.params[0];
    const uint32_t hrep = s.params[1];
    const uint32_t p = s.params[2];
    const uint32_t need = s.params[4];
    const uint32_t ppw = kPixelsPerWord[format];
    const uint32_t bits = 16 / ppw;
    const uint32_t mask = (1u << bits) - 1;
    uint32_t x = 0;
    for (uint32_t j = 0; j < need && x < pixels; ++j) {
        const uint32_t a = s.words[j];
        const uint32_t b = s.planes == 3 ? s.words[need + j] : 0;
        const uint32_t c = s.planes == 3 ? s.words[2 * need + j] : 0;
        for (uint32_t i = 0; i < ppw && x < pixels; ++i) {
            const uint32_t sh = i * bits;
            const uint32_t pa = (a >> sh) & mask, pb = (b >> sh) & mask, pc = (c >> sh) & mask;
            uint32_t entry = 0;
            switch (format) {
            case 0: entry = 336 + pa; break;
            case 1: entry = 256 + 4 * p + pa; break;
            case 2: entry = 320 + pa; break;
            case 3: entry = pa; break;
            case 4: entry = 4 * pa + 2 * pb + pc; break;
            case 5:
                entry = pa ? 256 + 4 * p + pa : pb ? 256 + 4 * ((p + 1) & 15) + pb : 256 + 4 * ((p + 2) & 15) + pc;
                break;
            case 6: entry = pa ? pa : pb ? 16 + pb : 32 + pc; break;
            default: entry = pa ? pa : pb ? pb : pc; break;
            }
            const uint32_t colour = g_AzbkPalette[entry].load(std::memory_order_relaxed);
            for (uint32_t r = 0; r < hrep && x < pixels; ++r) {
                dst[x++] = colour;
            }
        }
    }
}

void CAZBK::LineTick() {
    std::lock_guard<std::mutex> lock(m_mutex);
    LineStep();
}

void CAZBK::LineStep() {
    if (m_lineCounter == 0) {
        // Frame start: the frame is drawn with the registers of this moment.
        m_latchedBases = (m_videoMode.load(std::memory_order_relaxed) & 04000) ? 1 : 0;
        m_latched = m_mode;
        std::copy(std::begin(m_lineOffset), std::end(m_lineOffset), std::begin(m_latchedLineOffset));
        std::copy(std::begin(m_wordOffset), std::end(m_wordOffset), std::begin(m_latchedWordOffset));
        if (m_latchedBases) {
            std::copy(std::begin(m_base), std::end(m_base), std::begin(m_latchedBase));
        }
        m_sourceLine = 0;
        m_repeat = 0;
        m_texturePos = 0;
        if (m_latchedGen != m_videoGen) {
            m_latchedGen = m_videoGen;
            UpdateShown();  // the frame before may have shown other pages
        }
        if (!(m_clean && StillHolds())) {
            m_clean = false;
            TakeStill();
        }
        m_frameWork = false;
        m_frameDrawn = false;
    }
    if (m_lineCounter < uint32_t(kHeight) && m_texture) {
        const uint32_t row = std::min<uint32_t>(m_texturePos / kWidth, kHeight - 1);
        RowKey& to = m_rows[row];
        if (m_quarter && m_lineCounter > 192) {
            // The BK's quarter screen: the rest of the picture is dark.
            if (to.id != 0) {
                m_frameWork = m_frameDrawn = true;
                std::memset(TextureRow(row), 0, kWidth * sizeof(uint32_t));
                to.id = 0;
                to.keyed = false;
                to.stamped = false;
            }
            m_bufRow = int(row);
        } else if (m_repeat == 0) {
            const uint16_t* base = m_latchedBases ? m_latchedBase : m_base;
            uint32_t pages[6];
            const unsigned np = LinePages(m_sourceLine, m_latched, m_latchedLineOffset, base, pages);
            const uint32_t palette = g_AzbkPaletteGeneration.load(std::memory_order_relaxed);
            bool still = to.stamped && to.stampGen == m_latchedGen && to.stampPalette == palette &&
                         to.stampBk == m_bkPalette && to.npages == np;
            for (unsigned i = 0; still && i < np; ++i) {
                still = to.pages[i] == pages[i] && to.writes[i] == m_pageWrites[pages[i]];
            }
            if (still) {
                // Nothing the line is drawn from was written: the row holds it.
                m_bufRow = int(row);
            } else {
                m_frameWork = true;
                if (m_scratch.size() < 3 * 512) m_scratch.resize(3 * 512);
                LineSource s;
                MakeLineSource(s, m_sourceLine, m_latched, m_latchedLineOffset, m_latchedWordOffset, base);
                const size_t n = size_t(s.planes) * s.params[4];
                if (s.pixels >= uint32_t(kWidth)) {
                    const bool same = to.keyed && std::equal(s.params, s.params + 5, to.params) &&
                                      to.words.size() == n && std::equal(s.words, s.words + n, to.words.begin());
                    if (!same) {
                        m_frameDrawn = true;
                        RenderLine(s, TextureRow(row), kWidth);
                        std::copy(s.params, s.params + 5, to.params);
                        to.words.assign(s.words, s.words + n);
                        to.keyed = true;
                        to.id = m_nextId++;
                        ++m_renderedLines;
                    }
                    to.stamped = true;
                    to.stampGen = m_latchedGen;
                    to.stampPalette = palette;
                    to.stampBk = m_bkPalette;
                    to.npages = np;
                    for (unsigned i = 0; i < np; ++i) {
                        to.pages[i] = pages[i];
                        to.writes[i] = m_pageWrites[pages[i]];
                    }
                    m_bufRow = int(row);
                } else {
                    // Fewer than 1024 pixels: the rest of the line keeps what
                    // the buffer held before.
                    m_frameDrawn = true;
                    MaterializeLineBuffer();
                    RenderLine(s, m_lineBuffer.data(), s.pixels);
                    std::memcpy(TextureRow(row), m_lineBuffer.data(), kWidth * sizeof(uint32_t));
                    to.keyed = false;
                    to.stamped = false;
                    to.id = m_nextId++;
                    ++m_renderedLines;
                }
            }
        } else if (m_bufRow >= 0) {
            RowKey& from = m_rows[size_t(m_bufRow)];
            if (to.id != from.id) {
                m_frameWork = m_frameDrawn = true;
                std::memcpy(TextureRow(row), TextureRow(uint32_t(m_bufRow)), kWidth * sizeof(uint32_t));
                const RowKey copy = from;
                to = copy;
            }
        } else {
            m_frameWork = m_frameDrawn = true;
            std::memcpy(TextureRow(row), m_lineBuffer.data(), kWidth * sizeof(uint32_t));
            to.keyed = false;
            to.stamped = false;
            to.id = m_nextId++;
        }
        m_texturePos += kWidth;
        if (++m_repeat >= m_latched.vrep) {
            m_repeat = 0;
            ++m_sourceLine;
        }
    }
    ++m_lineCounter;
    if (m_lineCounter == uint32_t(kHeight)) {
        // The visible picture is done: when no row had to change and
        // nothing it is drawn from changed meanwhile, the next frames are
        // the same until something does.
        m_clean = !m_frameWork && StillHolds();
    }
    m_blitter.Step();
    if (m_lineCounter == 769) {
        // The end of the visible picture: the frame's blitter list, the
        // finished picture, and the card's frame interrupt.
        if (!m_blitter.IsBusy() && (m_blitControl & 0177) && !(m_blitControl & 040000)) {
            m_blitter.Load(m_blitControl & 0177, uint32_t(m_blitPage) * kAzbkPageSize);
        }
        if (CScreenLink* screen = m_machine.Screen()) {
            // Only a frame that wrote pixels is news for the window: a
            // line redrawn from words that came out the same (a program
            // writing into the pages shown, the same values again) is not.
            screen->PresentAZBK(m_frameDrawn);
        }
        if ((m_config & 014) == 010) {
            m_machine.RequestFrameInterrupt();
        }
    }
    if (m_lineCounter >= uint32_t(kLinesPerFrame)) {
        m_lineCounter = 0;
    }
}

void CAZBK::RunLines(int64_t n) {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (n > 0) {
        const int64_t k = StillLines(n);
        if (k > 0) {
            SkipLines(uint32_t(k));
            n -= k;
        } else {
            LineStep();
            --n;
        }
    }
}

// While the blitter rests, the lines after the visible picture only count,
// up to the frame's end; so do the visible lines of a still picture (or of
// no texture at all), up to the line that ends the picture. The frame's
// start (it latches) and its picture's end (list, present, interrupt) are
// always lines of their own.
int64_t CAZBK::StillLines(int64_t n) {
    if (m_blitter.IsBusy()) {
        return 0;
    }
    const uint32_t line = m_lineCounter;
    if (line > uint32_t(kHeight) && line < uint32_t(kLinesPerFrame)) {
        return std::min<int64_t>(n, kLinesPerFrame - line);
    }
    if (line == 0 || line >= uint32_t(kHeight)) {
        return 0;
    }
    if (m_texture) {
        if (!m_clean) {
            return 0;
        }
        if (!StillHolds()) {
            m_clean = false;
            return 0;
        }
    }
    return std::min<int64_t>(n, kHeight - line);
}

// k lines as LineStep counts them on a still picture: each moves the
// texture row, the repeat counter and the source line on; the line buffer
// follows the row of the last line that rendered or showed its source line
// (or was dark).
void CAZBK::SkipLines(uint32_t k) {
    const uint32_t line = m_lineCounter;
    if (line < uint32_t(kHeight) && m_texture) {
        const uint32_t vrep = m_latched.vrep;
        const uint32_t firstRow = m_texturePos / kWidth;
        int64_t last = -1;
        if (m_quarter && line + k - 1 > 192) {
            last = k - 1;
        } else {
            last = int64_t(k - 1) - int64_t((m_repeat + k - 1) % vrep);
        }
        if (last >= 0) {
            m_bufRow = int(std::min<uint32_t>(firstRow + uint32_t(last), kHeight - 1));
        }
        m_texturePos += k * uint32_t(kWidth);
        const uint32_t total = m_repeat + k;
        m_sourceLine += total / vrep;
        m_repeat = total % vrep;
    }
    m_lineCounter += k;
    if (m_lineCounter >= uint32_t(kLinesPerFrame)) {
        m_lineCounter = 0;
    }
}

void CAZBK::TakeStill() {
    m_still.valid = true;
    m_still.videoGen = m_videoGen;
    m_still.palette = g_AzbkPaletteGeneration.load(std::memory_order_relaxed);
    m_still.bkPalette = m_bkPalette;
    m_still.rowsChanged = m_rowsChanged;
    m_still.texture = m_texture;
    m_still.pages.clear();
    // Every row of the buffer of each plane the format uses: the frame's
    // lines take their words from nowhere else.
    const uint16_t* base = m_latchedBases ? m_latchedBase : m_base;
    const unsigned planes = (m_latched.format & 7) >= 4 ? 3 : 1;
    const uint32_t words = m_latched.lines * m_latched.width;
    const uint32_t count = std::min<uint32_t>((words + 2047) / 2048, kAzbkPages);
    for (unsigned k = 0; k < planes; ++k) {
        const uint32_t first = base[k] & 017777;
        bool seen = false;
        for (unsigned j = 0; j < k; ++j) seen = seen || (base[j] & 017777) == first;
        if (seen) continue;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t page = (first + i) & (kAzbkPages - 1);
            m_still.pages.emplace_back(page, m_pageWrites[page]);
        }
    }
}

bool CAZBK::StillHolds() const {
    if (!m_still.valid || m_still.videoGen != m_videoGen || m_still.rowsChanged != m_rowsChanged ||
        m_still.texture != m_texture || m_still.bkPalette != m_bkPalette ||
        m_still.palette != g_AzbkPaletteGeneration.load(std::memory_order_relaxed)) {
        return false;
    }
    for (const auto& [page, writes] : m_still.pages) {
        if (m_pageWrites[page] != writes) {
            return false;
        }
    }
    return true;
}

// The line that ends the visible picture (the counter going from 768 to
// 769) may start the frame's list and raise the frame interrupt; every line
// steps a running blitter. The others only draw.
int64_t CAZBK::QuietLines() const {
    if (m_blitter.IsBusy()) {
        return 0;
    }
    const int64_t line = m_lineCounter;
    return line <= 768 ? 768 - line : kLinesPerFrame - line + 768;
}

// The whole picture at once from the current registers. The blitter stays
// where it is: the machine is stopped, and a redraw must not change card
// memory.
void CAZBK::DrawScreen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_texture) {
        return;
    }
    MaterializeLineBuffer();
    if (m_scratch.size() < 3 * 512) m_scratch.resize(3 * 512);
    std::vector<uint32_t> buffer(kWidth, 0);
    const Decoded d = m_mode;
    const uint16_t* base = (m_videoMode.load(std::memory_order_relaxed) & 04000) ? m_latchedBase : m_base;
    uint32_t source = 0, repeat = 0;
    for (uint32_t line = 0; line < uint32_t(kHeight); ++line) {
        if (m_quarter && line > 192) {
            std::fill(buffer.begin(), buffer.end(), 0u);
        } else if (repeat == 0) {
            LineSource s;
            MakeLineSource(s, source, d, m_lineOffset, m_wordOffset, base);
            RenderLine(s, buffer.data(), s.pixels);
        }
        std::memcpy(TextureRow(line), buffer.data(), kWidth * sizeof(uint32_t));
        if (++repeat >= d.vrep) {
            repeat = 0;
            ++source;
        }
    }
    InvalidateRows();
}
