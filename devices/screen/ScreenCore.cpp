// The BK screen's pixels: lookup tables, line and page conversion, frame
// hand-over, mouse, screenshots and the video capture.
#include "devices/screen/ScreenCore.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <new>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/FileNames.h"
#include "base/Host.h"
#include "base/MessageBoxes.h"
#include "base/StringIds.h"
#include "base/Text.h"
#include "config/Config.h"
#include "config/MSF.h"

extern char** environ;

// ------------------------------------------------------------- geometry ---

namespace {
// The full-screen picture's aspect ratio.
constexpr double kAspect = 1.3333333333333333;
}  // namespace

VelmarRect FullScreenViewport(int32_t w, int32_t h) {
    VelmarRect r;
    const int32_t wide = int32_t(double(h) * kAspect);
    if (w >= wide) {
        r.width = wide;
        r.height = h;
    } else {
        r.width = w;
        r.height = int32_t(double(w) / kAspect);
    }
    r.x = (w - r.width) / 2;
    r.y = (h - r.height) / 2;
    return r;
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    const int64_t p = int64_t(a) * b;
    const int64_t q = (p >= 0) == (c > 0) ? (std::abs(p) + std::abs(int64_t(c)) / 2) / std::abs(int64_t(c))
                                          : -((std::abs(p) + std::abs(int64_t(c)) / 2) / std::abs(int64_t(c)));
    return int32_t(q);
}

VelmarRect ScreenLayout(int32_t W, int32_t H, int32_t dpiX, int32_t dpiY, int32_t pictureWidth, int32_t pictureHeight) {
    const int64_t a = MulDiv(pictureWidth, dpiX, 96), b = MulDiv(pictureHeight, dpiY, 96);
    int64_t fw, fh;
    if (a <= 0 || b <= 0) return VelmarRect{};
    if (int64_t(H) * a > int64_t(W) * b) {
        fw = W;
        fh = int64_t(W) * b / a;
    } else {
        fw = int64_t(H) * a / b;
        fh = H;
    }
    VelmarRect r;
    r.width = int32_t(std::min(fw, a));
    r.height = int32_t(std::min(fh, b));
    r.x = (W - r.width) / 2;
    r.y = (H - r.height) / 2;
    return r;
}

SpritePalettes EmulatorSpritePalettes() {
    SpritePalettes p{};
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 16; ++c) p.color[c][i] = g_ColorPalettes[c][i] & 0xFFFFFF;
        p.bwLeft[i] = g_BWPalette[0][i] & 0xFFFFFF;
        p.bwRight[i] = g_BWPalette[1][i] & 0xFFFFFF;
        p.halfLeft[i] = g_AdaptBWPalette[0][i] & 0xFFFFFF;
        p.halfRight[i] = g_AdaptBWPalette[1][i] & 0xFFFFFF;
    }
    return p;
}

// ---------------------------------------------------------- life cycle ---

CScreenCore::CScreenCore()
    : m_colorTable(new (std::nothrow) uint32_t[kTableEntries]()),
      m_monoTable(new (std::nothrow) uint32_t[kTableEntries]()) {
    // A texture that cannot be had stays without pixels: its conversions and
    // draws do nothing.
    if (m_tex[0].createTexture(kBKWidth, kBKHeight)) {
        std::memset(m_tex[0].pixels, 0, size_t(m_tex[0].size));
    }
    if (m_tex[1].createTexture(kAZWidth, kAZHeight)) {
        std::memset(m_tex[1].pixels, 0, size_t(m_tex[1].size));
    }
    for (int i = 0; i < 2; ++i) {
        // Both copies or none: without them no frame goes to the window.
        if (m_shown[i].createTexture(m_tex[i].width, m_tex[i].height) &&
            m_back[i].createTexture(m_tex[i].width, m_tex[i].height)) {
            std::memset(m_shown[i].pixels, 0, size_t(m_shown[i].size));
            std::memset(m_back[i].pixels, 0, size_t(m_back[i].size));
        } else {
            m_shown[i].deleteTexture();
        }
    }
    if (m_colorTable && m_monoTable) {
        BuildTables();
    }
}

CScreenCore::~CScreenCore() {
    StopCapture();
    WaitForEncoders();
    for (Velmar_t& t : m_tex) t.deleteTexture();
    for (Velmar_t& t : m_shown) t.deleteTexture();
    for (Velmar_t& t : m_back) t.deleteTexture();
}

void CScreenCore::TakeConversion() {
    for (;;) {
        if (TryTakeConversion()) return;
        std::this_thread::yield();
    }
}

// ------------------------------------------------------------- tables ---

// Entry (palette x 256 + byte) holds the byte's 8 pixels, leftmost first;
// pixel pair k shows bits 2k and 2k + 1. In colour a pair is one BK pixel
// two texture pixels wide; in black and white each bit lights its own pixel
// (or, adaptive, the pair is one gray level).
void CScreenCore::BuildTables() {
    const uint32_t(&m0)[4] = m_adaptiveMono ? g_AdaptBWPalette[0] : g_BWPalette[0];
    const uint32_t(&m1)[4] = m_adaptiveMono ? g_AdaptBWPalette[1] : g_BWPalette[1];
    for (int p = 0; p < 16; ++p) {
        for (int v = 0; v < 256; ++v) {
            uint32_t* c = &m_colorTable[size_t(p * 256 + v) * 8];
            uint32_t* m = &m_monoTable[size_t(p * 256 + v) * 8];
            for (int k = 0; k < 4; ++k) {
                const int code = (v >> (2 * k)) & 3;
                c[2 * k] = c[2 * k + 1] = g_ColorPalettes[p][code];
                m[2 * k] = m0[code];
                m[2 * k + 1] = m1[code];
            }
        }
    }
}

bool CScreenCore::InitColorTables() {
    if (!m_colorTable || !m_monoTable) {
        ShowMessageBoxId(IDS_OUT_OF_MEMORY, MB_OK | MB_ICONERROR);
        return false;
    }
    TakeConversion();
    BuildTables();
    Changed();
    ReleaseConversion();
    return true;
}

void CScreenCore::SetColorMode(bool on) {
    TakeConversion();
    m_colorMode = on;
    Changed();
    ReleaseConversion();
}

void CScreenCore::SetAdaptiveMono(bool on) {
    TakeConversion();
    m_adaptiveMono = on;
    Changed();
    ReleaseConversion();
}

void CScreenCore::SetAfterglow(bool on) {
    TakeConversion();
    m_afterglow = on;
    Changed();
    ReleaseConversion();
}

void CScreenCore::SetQuarterScreen(bool on) {
    TakeConversion();
    m_quarterScreen = on;
    Changed();
    ReleaseConversion();
}

void CScreenCore::SetBottomUp(bool on) {
    TakeConversion();
    m_bottomUp = on;
    Changed();
    ReleaseConversion();
}

void CScreenCore::SetScroll(uint8_t scrollByte, bool quarterScreen) {
    m_scrollByte.store(scrollByte, std::memory_order_relaxed);
    // The raster passes the quarter flag with every line; the reset's value
    // is for the page conversion of a stopped machine.
    if (TryTakeConversion()) {
        m_quarterScreen = quarterScreen;
        ReleaseConversion();
    }
}

void CScreenCore::SetPaletteOffset(int offset) {
    offset = std::clamp(offset, 0, 15 * 256);
    if (m_paletteOffset.exchange(offset, std::memory_order_relaxed) != offset) {
        Changed();
    }
}

// ---------------------------------------------------------- conversion ---

namespace {
// Whether a line's 64 bytes of video memory are those it was last converted
// from. Nearly every line of a frame is, so this runs 256 times a frame: the
// bytes are compared 16 at a time, without a branch until the end.
inline bool SameLine(const uint16_t (&kept)[32], const uint8_t* video) {
#if defined(__SSE2__)
    const auto* a = reinterpret_cast<const __m128i*>(kept);
    const auto* b = reinterpret_cast<const __m128i*>(video);
    const __m128i e0 = _mm_cmpeq_epi8(_mm_loadu_si128(a), _mm_loadu_si128(b));
    const __m128i e1 = _mm_cmpeq_epi8(_mm_loadu_si128(a + 1), _mm_loadu_si128(b + 1));
    const __m128i e2 = _mm_cmpeq_epi8(_mm_loadu_si128(a + 2), _mm_loadu_si128(b + 2));
    const __m128i e3 = _mm_cmpeq_epi8(_mm_loadu_si128(a + 3), _mm_loadu_si128(b + 3));
    return _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3))) == 0xFFFF;
#else
    return std::memcmp(kept, video, sizeof kept) == 0;
#endif
}

// Whether the `n` keys from `keys` are all `key`.
inline bool SameKeys(const uint32_t* keys, int n, uint32_t key) {
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi32(int(key));
    __m128i all = _mm_cmpeq_epi32(k, k);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i e0 = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + i)), k);
        const __m128i e1 = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + i + 4)), k);
        all = _mm_and_si128(all, _mm_and_si128(e0, e1));
    }
    if (_mm_movemask_epi8(all) != 0xFFFF) {
        return false;
    }
#else
    int i = 0;
#endif
    for (; i < n; ++i) {
        if (keys[i] != key) {
            return false;
        }
    }
    return true;
}
}  // namespace

// Eight pixels from the table, or, for a half outside the visible quarter,
// black. With afterglow a colour byte that goes dark keeps 3/8 of what it
// had, so the screen fades over a few frames; the alpha byte stays.
inline bool CScreenCore::ConvertHalf(uint32_t* dst, const uint32_t* src, bool blank) const {
    static constexpr uint32_t kBlack[8] = {};
    if (!m_afterglow) {
        const uint32_t* from = blank ? kBlack : src;
        if (std::memcmp(dst, from, 8 * sizeof(uint32_t)) == 0) {
            return false;
        }
        std::memcpy(dst, from, 8 * sizeof(uint32_t));
        return true;
    }
    uint32_t changed = 0;
    for (int i = 0; i < 8; ++i) {
        const uint32_t old = dst[i];
        const uint32_t from = blank ? 0 : src[i];
        uint32_t out = old & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t t = (from >> shift) & 0xFF;
            const uint32_t o = (old >> shift) & 0xFF;
            out |= (t ? t : (o * 3) >> 3) << shift;
        }
        changed |= out ^ old;
        dst[i] = out;
    }
    return changed != 0;
}

void CScreenCore::PrepareScreenWord(int line, int byteOffset, uint32_t word) {
    const Velmar_t& t = m_tex[0];
    if (!t.pixels) return;
    line &= 0377;
    m_lineKey[line] = 0;  // the line no longer matches what it was made from
    const int row = m_bottomUp ? t.height - 1 - line : line;
    uint32_t* dst = t.pixels + size_t(row) * size_t(t.width) + size_t(byteOffset & 076) * 8;
    const uint32_t* table = (m_colorMode ? m_colorTable : m_monoTable).get();
    const int pal = m_paletteOffset.load(std::memory_order_relaxed);
    const bool blank = m_quarterScreen && line >= t.height / 4;
    // A row whose pixels come out as they were (a dark quarter, a faded
    // line) is not news for the window.
    const bool low = ConvertHalf(dst, table + size_t(pal + int(word & 0xFF)) * 8, blank);
    const bool high = ConvertHalf(dst + 8, table + size_t(pal + int((word >> 8) & 0xFF)) * 8, blank);
    if (low || high) {
        MarkRow(row);
    }
}

void CScreenCore::PrepareScreenLine(int line, const uint16_t (&words)[32], bool quarterScreen) {
    // The UI is switching tables or textures: this line is dropped.
    if (!TryTakeConversion()) return;
    ConvertLine(line, words, quarterScreen);
    ReleaseConversion();
}

void CScreenCore::PrepareScreenLines(int line, int count, const uint8_t* video, bool quarterScreen) {
    if (!TryTakeConversion()) {
        // The UI holds the tables: each line tries on its own, so only the
        // lines met while it works are dropped.
        CScreenLink::PrepareScreenLines(line, count, video, quarterScreen);
        return;
    }
    // A line whose words are those it was last converted from, under the
    // same conversion state, is passed over before anything is copied: on
    // most frames that is nearly every line, so the lines are looked at in
    // stretches up to the wrap of the line number, with nothing else to
    // decide per line. Lines outside the visible quarter are blanked word by
    // word, and afterglow fades every line.
    const bool plain = m_tex[0].pixels && !m_afterglow;
    const int passable = plain ? (quarterScreen ? kBKHeight / 4 : kBKHeight) : 0;
    const uint32_t key = m_generation.load(std::memory_order_acquire) * 2;
    constexpr int kBlockLines = 64;
    // Whether `n` lines from line `k` are the words they were last converted
    // from, under this conversion state.
    auto same = [this, key](int k, const uint8_t* from, int n) {
        return SameKeys(&m_lineKey[k], n, key) && std::memcmp(m_lineWords[k], from, size_t(64 * n)) == 0;
    };
    auto convert = [this, quarterScreen, key, passable](int l, const uint8_t* from) {
        // After a hardware scroll a line shows the video memory another
        // line showed last frame: where that line's row still holds those
        // words' pixels, the row is copied instead of converted again.
        uint8_t& shown = m_lineOfVideo[(reinterpret_cast<uintptr_t>(from) >> 6) & 0377];
        const int src = shown;
        shown = uint8_t(l);
        if (src != l && l < passable && m_lineKey[src] == key && SameLine(m_lineWords[src], from)) {
            const Velmar_t& t = m_tex[0];
            const int row = m_bottomUp ? t.height - 1 - l : l;
            const int fromRow = m_bottomUp ? t.height - 1 - src : src;
            std::memcpy(t.pixels + size_t(row) * size_t(t.width), t.pixels + size_t(fromRow) * size_t(t.width),
                        size_t(t.pitch));
            MarkRow(row);
            m_lineKey[l] = key;
            std::memcpy(m_lineWords[l], from, sizeof m_lineWords[l]);
            return;
        }
        uint16_t words[32];
        std::memcpy(words, from, sizeof words);
        ConvertLine(l, words, quarterScreen);
    };
    for (int l = line & 0377; count > 0; l = 0) {
        const int n = std::min(count, kBKHeight - l);
        const int end = std::clamp(passable, l, l + n);
        int k = l;
        // The kept words of consecutive lines lie one after another, as the
        // lines do in video memory: a quarter of the screen is compared as
        // one stretch of 4 KB, and only a stretch that differs line by line.
        while (k < end) {
            const int b = std::min(end - k, kBlockLines);
            if (same(k, video, b)) {
                k += b;
                video += 64 * b;
                continue;
            }
            for (const int stop = k + b; k < stop; ++k, video += 64) {
                if (m_lineKey[k] != key || !SameLine(m_lineWords[k], video)) {
                    convert(k, video);
                }
            }
        }
        for (; k < l + n; ++k, video += 64) {
            convert(k, video);
        }
        count -= n;
    }
    m_quarterScreen = quarterScreen;
    ReleaseConversion();
}

// One line into the BK texture; the caller holds the conversion word.
inline void CScreenCore::ConvertLine(int line, const uint16_t (&words)[32], bool quarterScreen) {
    m_quarterScreen = quarterScreen;
    const Velmar_t& t = m_tex[0];
    line &= 0377;
    if (!t.pixels || m_afterglow || (quarterScreen && line >= t.height / 4)) {
        for (int w = 0; w < 32; ++w) {
            PrepareScreenWord(line, 2 * w, words[w]);
        }
        return;
    }
    // The common case: each byte's 8 pixels copied from the table; a line
    // that is what it was last frame is left as it is.
    const uint32_t key = m_generation.load(std::memory_order_acquire) * 2;
    if (m_lineKey[line] == key && SameLine(m_lineWords[line], reinterpret_cast<const uint8_t*>(words))) {
        return;
    }
    m_lineKey[line] = key;
    std::memcpy(m_lineWords[line], words, sizeof words);
    const int row = m_bottomUp ? t.height - 1 - line : line;
    MarkRow(row);
    uint32_t* dst = t.pixels + size_t(row) * size_t(t.width);
    const uint32_t* table = (m_colorMode ? m_colorTable : m_monoTable).get() +
                            size_t(m_paletteOffset.load(std::memory_order_relaxed)) * 8;
    for (int w = 0; w < 32; ++w, dst += 16) {
        std::memcpy(dst, table + size_t(words[w] & 0xFF) * 8, 8 * sizeof(uint32_t));
        std::memcpy(dst + 8, table + size_t(words[w] >> 8) * 8, 8 * sizeof(uint32_t));
    }
}

void CScreenCore::PrepareScreen(const uint8_t* page) {
    Velmar_t& t = m_tex[0];
    if (!t.pixels || !page) return;
    TakeConversion();
    const uint32_t* table = (m_colorMode ? m_colorTable : m_monoTable).get();
    const int pal = m_paletteOffset.load(std::memory_order_relaxed);
    const int scroll = m_scrollByte.load(std::memory_order_relaxed);
    const int lines = m_quarterScreen ? t.height / 4 : t.height;
    const int bytesPerLine = t.width / 8;
    // With the reset value 0330 display line 0 is video line 0.
    for (int i = 0; i < t.height; ++i) {
        const int row = m_bottomUp ? t.height - 1 - i : i;
        uint32_t* dst = t.pixels + size_t(row) * size_t(t.width);
        if (i >= lines) {
            std::memset(dst, 0, size_t(t.pitch));
            continue;
        }
        const uint8_t* src = page + size_t((scroll + 40 + i) & 0377) * size_t(bytesPerLine);
        for (int b = 0; b < bytesPerLine; ++b) {
            std::memcpy(dst + b * 8, table + size_t(pal + src[b]) * 8, 8 * sizeof(uint32_t));
        }
    }
    Changed();
    ReleaseConversion();
}

// ------------------------------------------------------------ textures ---

Velmar_t* CScreenCore::SelectTexture(int index) {
    const int want = index == 1 ? 1 : 0;
    if (want != CurrentTextureIndex()) {
        StopCapture();
    }
    TakeConversion();
    if (want != m_current.load(std::memory_order_relaxed)) {
        m_shownStale.store(true, std::memory_order_release);
    }
    m_current.store(want, std::memory_order_release);
    ReleaseConversion();
    return &m_tex[want];
}

void CScreenCore::SetDesktop(int32_t width, int32_t height) {
    const VelmarRect desk{0, 0, width, height};
    const VelmarRect view = FullScreenViewport(width, height);
    for (Velmar_t* t : {&m_tex[0], &m_tex[1], &m_shown[0], &m_shown[1]}) {
        t->desktop = desk;
        t->viewport = view;
    }
}

void CScreenCore::SetPresenter(CScreenPresenter* presenter) {
    m_presenter.store(presenter, std::memory_order_release);
    m_wantFrame.store(true, std::memory_order_release);
}

void CScreenCore::PresentAZBK(bool changed) {
    if (changed) {
        m_azbkChanged.store(true, std::memory_order_release);
    }
    DrawScreen(true, 1);
}

void CScreenCore::DrawScreen(bool countFrame, int textureIndex) {
    const int cur = CurrentTextureIndex();
    if (textureIndex != cur) return;
    const Velmar_t& t = m_tex[cur];
    if (!t.pixels) return;
    // The window paints on its own thread from a copy, made only when it
    // has shown the previous one and is not painting right now, and only
    // of a picture that changed since: a still picture costs the window
    // nothing.
    if (CScreenPresenter* p = m_presenter.load(std::memory_order_acquire)) {
        if (m_wantFrame.load(std::memory_order_acquire) && HasNews(cur) && m_shownLock.try_lock()) {
            Velmar_t& s = m_shown[cur];
            if (s.pixels) {
                CopyShown(cur);
            }
            m_wantFrame.store(false, std::memory_order_relaxed);
            m_shownLock.unlock();
            p->FrameReady();
        }
    }
    if (m_captureOpen.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> g(m_captureLock);
        if (m_captureFd >= 0 && !WriteCaptureFrame(t)) {
            // The encoder is gone: the capture ends, the machine goes on.
            CloseCapture();
            m_captureFailed.store(true, std::memory_order_release);
        }
    }
    if (countFrame) {
        m_frameCounter.fetch_add(1, std::memory_order_relaxed);
    }
}

bool CScreenCore::HasNews(int index) const {
    if (m_shownStale.load(std::memory_order_acquire)) {
        return true;
    }
    if (index != 0) {
        return m_azbkChanged.load(std::memory_order_acquire);
    }
    return std::any_of(std::begin(m_rowsChanged), std::end(m_rowsChanged), [](uint64_t w) { return w != 0; });
}

// The window's next copy of texture `index` made equal to it. It lacks the
// rows the shown copy got when that was filled, and of the BK texture the
// rows converted since, unless something redrew it all; of the AZBK
// texture, which the card draws into itself, the rows that differ from the
// shown copy. Rows that differ from the shown copy are noted for the
// window's draw.
void CScreenCore::CopyShown(int index) {
    const Velmar_t& t = m_tex[index];
    const Velmar_t& shown = m_shown[index];
    uint32_t* back = m_back[index].pixels;
    uint64_t* drawn = m_drawRows[index];
    uint64_t* lacks = m_backLacks[index];
    auto copyRow = [&](size_t row) {
        std::memcpy(back + row * size_t(t.width), t.pixels + row * size_t(t.width), size_t(t.pitch));
    };
    const bool stale = m_shownStale.exchange(false, std::memory_order_acq_rel);
    m_frameWaiting[index] = true;
    if (index != 0) {
        m_azbkChanged.store(false, std::memory_order_relaxed);
        for (int row = 0; row < t.height; ++row) {
            const uint64_t bit = uint64_t(1) << (row & 63);
            const size_t at = size_t(row) * size_t(t.width);
            if (stale || std::memcmp(shown.pixels + at, t.pixels + at, size_t(t.pitch)) != 0) {
                copyRow(size_t(row));
                drawn[row >> 6] |= bit;
            } else if (lacks[row >> 6] & bit) {
                copyRow(size_t(row));
            }
        }
        std::fill(lacks, lacks + kRowWords, 0);
        return;
    }
    if (stale) {
        std::memcpy(back, t.pixels, size_t(t.size));
        std::fill(std::begin(m_rowsChanged), std::end(m_rowsChanged), 0);
        std::fill(drawn, drawn + kRowWords, ~uint64_t(0));
        std::fill(lacks, lacks + kRowWords, 0);
        return;
    }
    for (int w = 0; w < 4; ++w) {
        for (uint64_t bits = m_rowsChanged[w] | lacks[w]; bits != 0; bits &= bits - 1) {
            copyRow(size_t(w * 64 + std::countr_zero(bits)));
        }
        drawn[w] |= m_rowsChanged[w];
        m_rowsChanged[w] = 0;
        lacks[w] = 0;
    }
}

void CScreenCore::TakeFrame(int index, uint64_t (&rows)[kRowWords]) {
    index = index == 1 ? 1 : 0;
    uint64_t* drawn = m_drawRows[index];
    if (!m_frameWaiting[index]) {
        std::fill(std::begin(rows), std::end(rows), 0);
        return;
    }
    m_frameWaiting[index] = false;
    std::copy(drawn, drawn + kRowWords, rows);
    // The filled copy is shown; the one shown before is filled next, and
    // lacks the rows in which the two differ.
    std::swap(m_shown[index].pixels, m_back[index].pixels);
    std::copy(drawn, drawn + kRowWords, m_backLacks[index]);
    std::fill(drawn, drawn + kRowWords, 0);
}

bool CScreenCore::CopyTopDown(std::vector<uint32_t>& out, int32_t& width, int32_t& height) {
    TakeConversion();
    const Velmar_t& t = m_tex[CurrentTextureIndex()];
    if (!t.pixels) {
        ReleaseConversion();
        return false;
    }
    width = t.width;
    height = t.height;
    out.resize(size_t(t.width) * size_t(t.height));
    for (int y = 0; y < t.height; ++y) {
        const int src = m_bottomUp ? t.height - 1 - y : y;
        std::memcpy(&out[size_t(y) * size_t(t.width)], t.pixels + size_t(src) * size_t(t.width), size_t(t.pitch));
    }
    ReleaseConversion();
    return true;
}

bool CScreenCore::GetScreenshot(DibPicture& picture) {
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    if (!CopyTopDown(px, w, h)) return false;
    picture.header = BitmapInfoHeader{};
    picture.header.biWidth = w;
    picture.header.biHeight = -h;  // top row first
    picture.header.biPlanes = 1;
    picture.header.biBitCount = 32;
    picture.header.biSizeImage = uint32_t(w) * uint32_t(h) * 4;
    picture.pixels.resize(picture.header.biSizeImage);
    std::memcpy(picture.pixels.data(), px.data(), picture.pixels.size());
    return true;
}

// --------------------------------------------------------------- mouse ---

void CScreenCore::MouseMove(int32_t x, int32_t y) {
    const int32_t dx = m_mouseX - x, dy = m_mouseY - y;
    m_mouseX = x;
    m_mouseY = y;
    uint16_t s = m_mouseState.load(std::memory_order_relaxed) & ~uint16_t(MOUSE_UP | MOUSE_RIGHT | MOUSE_DOWN | MOUSE_LEFT);
    if (dx > 0) s |= MOUSE_LEFT;
    if (dx < 0) s |= MOUSE_RIGHT;
    if (dy > 0) s |= MOUSE_UP;
    if (dy < 0) s |= MOUSE_DOWN;
    m_mouseState.store(s, std::memory_order_relaxed);
    m_mouseMoved.store((s & (MOUSE_UP | MOUSE_RIGHT | MOUSE_DOWN | MOUSE_LEFT)) != 0, std::memory_order_relaxed);
}

void CScreenCore::MouseButton(bool left, bool down) {
    const uint16_t bit = left ? MOUSE_LEFT_BUTTON : MOUSE_RIGHT_BUTTON;
    uint16_t s = m_mouseState.load(std::memory_order_relaxed);
    s = down ? uint16_t(s | bit) : uint16_t(s & ~bit);
    m_mouseState.store(s, std::memory_order_relaxed);
}

bool CScreenCore::MouseTimer() {
    if (m_mouseMoved.exchange(false, std::memory_order_relaxed)) {
        m_mouseState.fetch_and(uint16_t(~(MOUSE_UP | MOUSE_RIGHT | MOUSE_DOWN | MOUSE_LEFT)), std::memory_order_relaxed);
        return true;
    }
    return false;
}

// The BK program raises bit 3 of the parallel port to ask for the mouse
// state: a rising edge latches it into the port's input.
bool CScreenCore::MouseStrobe(uint16_t value, uint16_t& portInput) {
    m_mouseStrobe = (value & 010) && !(m_prevStrobe & 010);
    m_prevStrobe = value & 010;
    if (!m_mouseStrobe) return false;
    m_mouseStrobe = false;
    portInput = MouseState();
    return true;
}

// ------------------------------------------------------------- capture ---

std::vector<std::string> CScreenCore::CaptureArguments(const std::wstring& cmdTemplate, int32_t width, int32_t height,
                                                       const std::filesystem::path& output) {
    // The two "%d" take the frame size; nothing else of the template is a
    // format, so a stray "%s" or "%n" stays text.
    const std::string t = WideToUtf8(cmdTemplate);
    std::string line;
    int filled = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == 'd' && filled < 2) {
            line += std::to_string(filled++ == 0 ? width : height);
            ++i;
        } else if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == '%') {
            line += '%';
            ++i;
        } else {
            line += t[i];
        }
    }
    // Words split at blanks; double quotes group blanks into a word.
    std::vector<std::string> args;
    std::string cur;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inWord) args.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (inWord) args.push_back(cur);
    if (args.empty() || args[0].empty()) return {};
    // The Windows template names "ffmpeg.exe".
    std::string& prog = args[0];
    if (prog.size() > 4) {
        std::string ext = prog.substr(prog.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        if (ext == ".exe") prog.resize(prog.size() - 4);
    }
    args.push_back(output.string());
    return args;
}

bool CScreenCore::StartCapture(const std::wstring& name, const std::wstring& commandLine) {
    StopCapture();
    ReapEncoders();
    int32_t w = 0, h = 0;
    {
        const Velmar_t& t = m_tex[CurrentTextureIndex()];
        if (!t.pixels) return false;
        w = t.width;
        h = t.height;
    }
    std::error_code ec;
    if (!MakeFolder(g_ScreenshotsFolder)) return false;
    const std::filesystem::path out = g_ScreenshotsFolder / WideToPath(L"capture_" + name + L".mp4");
    std::vector<std::string> args = CaptureArguments(commandLine, w, h, out);
    if (args.empty()) return false;
    // The encoder comes from the program folder first, then from PATH.
    std::string prog = args[0];
    if (prog.find('/') == std::string::npos) {
        const std::filesystem::path local = Host().ProgramFolder() / prog;
        if (access(local.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(local, ec)) {
            prog = local.string();
        }
    }
    // A dead encoder must end the capture, not the program.
    std::signal(SIGPIPE, SIG_IGN);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // Its own process group: a Ctrl+C for the emulator does not cut the file.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv[0] = prog.data();
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, prog.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        return false;
    }
    m_encoders.push_back(pid);
    std::lock_guard<std::mutex> g(m_captureLock);
    m_captureFd = fds[1];
    m_captureWidth = w;
    m_captureHeight = h;
    m_captureRow.assign(size_t(w) * size_t(h), 0);
    m_captureFailed.store(false, std::memory_order_relaxed);
    m_captureOpen.store(true, std::memory_order_release);
    return true;
}

bool CScreenCore::WriteCaptureFrame(const Velmar_t& t) {
    if (t.width != m_captureWidth || t.height != m_captureHeight) return false;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(t.pixels);
    if (m_bottomUp) {
        for (int y = 0; y < t.height; ++y) {
            std::memcpy(&m_captureRow[size_t(y) * size_t(t.width)], t.pixels + size_t(t.height - 1 - y) * size_t(t.width),
                        size_t(t.pitch));
        }
        data = reinterpret_cast<const uint8_t*>(m_captureRow.data());
    }
    size_t left = size_t(t.size);
    while (left > 0) {
        const ssize_t n = write(m_captureFd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= size_t(n);
    }
    return true;
}

void CScreenCore::CloseCapture() {
    if (m_captureFd >= 0) {
        close(m_captureFd);
        m_captureFd = -1;
    }
    m_captureOpen.store(false, std::memory_order_release);
}

void CScreenCore::StopCapture() {
    std::lock_guard<std::mutex> g(m_captureLock);
    CloseCapture();
}

void CScreenCore::ReapEncoders() {
    for (auto it = m_encoders.begin(); it != m_encoders.end();) {
        int status = 0;
        it = waitpid(*it, &status, WNOHANG) != 0 ? m_encoders.erase(it) : it + 1;
    }
}

void CScreenCore::WaitForEncoders() {
    for (pid_t pid : m_encoders) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_encoders.clear();
}
