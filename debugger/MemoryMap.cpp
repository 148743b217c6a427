/*
 * Lists the machine's RAM as tabs of one or two 16 KB pages, gives access to their bytes, and
 * converts pages to pixels and back. Build records device ids and offsets without checking that
 * the memory exists; Memory resolves them on the bus and tests the bounds, and Copy and Write both
 * go through it. The picture functions are independent of the tabs and work on any 16 KB buffer.
 * Build must run before there are tabs to use, and again after the devices change.
 */
#include "debugger/MemoryMap.h"

#include <algorithm>
#include <cwchar>

#include "config/Config.h"
#include "core/BKMPIDevice.h"
#include "core/MemoryAccess.h"
#include "core/Platform.h"
#include "core/SystemBus.h"

namespace {

// 64 bytes by 256 lines is 16384 bytes, exactly one page; the picture loops rely on this.
constexpr int kBytesPerLine = 64, kLines = 256;

// The SMK512's page-select values in the order of its sixteen pages (the
// controller's own names of its memory).
constexpr const wchar_t* kSmkModeNames[16] = {L"0000", L"2000", L"0004", L"2004", L"0010", L"2010",
                                              L"0014", L"2014", L"0001", L"2001", L"0005", L"2005",
                                              L"0011", L"2011", L"0015", L"2015"};

// The first device with the id wins, empty slots are skipped, and null means it is not on the bus.
CBKMPIDevice* FindDevice(CPlatform& p, MPIDeviceID id) {
    CSystemBus& bus = p.GetBus();
    for (size_t i = 0; i < bus.GetDeviceCount(); ++i) {
        CBKMPIDevice* d = bus.GetDevice(i);
        if (d && d->GetDeviceID() == id) return d;
    }
    return nullptr;
}

std::wstring PageName(const wchar_t* format, int a, int b) {
    wchar_t name[32];
    std::swprintf(name, 32, format, a, b);
    return name;
}

}  // namespace

CMemoryMap::CMemoryMap(CPlatform& platform) : m_platform(platform) {}

void CMemoryMap::Build() {
    // Rebuilding returns the colour and grey-scale choices of every page to their defaults and
    // invalidates references obtained from PageAt.
    m_tabs.clear();
    auto page = [](MPIDeviceID id, uint32_t offset) {
        Page p;
        p.present = true;
        p.device = id;
        p.offset = offset;
        return p;
    };
    // Without a lower argument the second page keeps present false, so Valid and Memory refuse it.
    auto add = [&](std::wstring name, Page upper, Page lower = Page{}) {
        Tab t;
        t.name = std::move(name);
        t.pages[0] = upper;
        t.pages[1] = lower;
        m_tabs.push_back(std::move(t));
    };

    MPIDeviceID board = MPI_NONE;
    CSystemBus& bus = m_platform.GetBus();
    for (size_t i = 0; i < bus.GetDeviceCount(); ++i) {
        const MPIDeviceID id = bus.GetDevice(i)->GetDeviceID();
        // The high byte of an id holds its class. Should several boards match, the last one is
        // used.
        if ((id & 0xFF00) == MPI_CLASS_BOARD) board = id;
    }
    if (board == MPI_BK0010 || board == MPI_BK001001) {
        add(PageName(L"BK10_pg%d%d", 0, 1), page(board, 0), page(board, kPageSize));
    } else if (board == MPI_BK0011 || board == MPI_BK0011M) {
        // The pairs as the BK-0011's windows usually hold them: the screen
        // pages 5 and 6 together, 4 with 7.
        static constexpr int kPairs[4][2] = {{0, 1}, {2, 3}, {5, 6}, {4, 7}};
        for (const auto& pair : kPairs)
            add(PageName(L"BK11M_pg%d%d", pair[0], pair[1]), page(board, pair[0] * kPageSize),
                page(board, pair[1] * kPageSize));
    }
    if (FindDevice(m_platform, MPI_MSTD10_EXT32)) {
        // Numbering continues after the board's pages, two per tab: one board tab gives EXT_pg23,
        // four give EXT_pg89.
        const int n = int(m_tabs.size());
        add(PageName(L"EXT_pg%d%d", 2 * n, 2 * n + 1), page(MPI_MSTD10_EXT32, 0),
            page(MPI_MSTD10_EXT32, kPageSize));
    }
    if (CBKMPIDevice* fdd = m_platform.GetFDD()) {
        const MPIDeviceID id = fdd->GetDeviceID();
        if (id == MPI_FDD_STD326MEM || (id == MPI_FDD_SAMARA && board == MPI_BK001001)) {
            // The controller's first 8 KB are its ROM's; the RAM follows.
            add(L"EXT_pg0", page(id, 020000));
        } else if (id == MPI_FDD_A16M) {
            add(L"A16M_pg0", page(id, 0));
        } else if (id == MPI_FDD_SMK512) {
            // Each tab spans 32 KB. For i = 3 the name is SMK_2004 and the pages start at 0x18000
            // and 0x1C000.
            for (int i = 0; i < 16; ++i)
                add(std::wstring(L"SMK_") + kSmkModeNames[i], page(id, uint32_t(i) * 2 * kPageSize),
                    page(id, (uint32_t(i) * 2 + 1) * kPageSize));
        }
    }
}

bool CMemoryMap::Valid(int tab, int n) const {
    return tab >= 0 && size_t(tab) < m_tabs.size() && (n == 0 || n == 1) && m_tabs[size_t(tab)].pages[n].present;
}

uint8_t* CMemoryMap::Memory(int tab, int n) const {
    if (!Valid(tab, n)) return nullptr;
    const Page& p = m_tabs[size_t(tab)].pages[n];
    CBKMPIDevice* d = FindDevice(m_platform, p.device);
    // The whole page must fit in the device's memory, so a partly present page counts as absent.
    // The 64-bit sum cannot wrap round for a large offset.
    if (!d || !d->GetMemory() || uint64_t(p.offset) + kPageSize > d->GetMemorySize()) return nullptr;
    return d->GetMemory() + p.offset;
}

std::vector<uint8_t> CMemoryMap::Copy(int tab, int n) const {
    std::vector<uint8_t> out;
    const uint8_t* m = Memory(tab, n);
    if (!m) return out;
    out.resize(kPageSize);
    // The emulation thread may be storing into it meanwhile.
    for (uint32_t i = 0; i < kPageSize; i += 2) {
        // The low byte comes first, matching the order in memory. Words are loaded one after
        // another, so the copy may mix older and newer contents.
        const uint16_t w = memaccess::LoadEvenWord(m + i);
        out[i] = uint8_t(w);
        out[i + 1] = uint8_t(w >> 8);
    }
    return out;
}

bool CMemoryMap::Write(int tab, int n, const uint8_t* data, size_t length) {
    uint8_t* m = Memory(tab, n);
    if (!m) return false;
    // Excess data is cut off and the result is still true; shorter data leaves the rest of the
    // page unchanged.
    length = std::min<size_t>(length, kPageSize);
    for (size_t i = 0; i < length; ++i) memaccess::StoreByte(m + i, data[i]);
    return true;
}

// ------------------------------------------------------------ pictures ---

PagePicture PageToPicture(const uint8_t* page, bool color, const uint32_t (&colors)[4], uint32_t background,
                          uint32_t ink) {
    PagePicture pic;
    const int perByte = color ? 4 : 8;
    pic.width = kBytesPerLine * perByte;
    pic.height = kLines;
    pic.pixels.resize(size_t(pic.width) * size_t(pic.height));
    uint32_t* out = pic.pixels.data();
    // Pixels can be written straight through because 64 bytes fill exactly one picture line. In
    // colour, byte 0xE4 gives codes 0, 1, 2, 3 from left to right; in black and white, 0x01 gives
    // one ink pixel and seven of background.
    for (int i = 0; i < kBytesPerLine * kLines; ++i) {
        const uint8_t b = memaccess::LoadByte(page + i);
        for (int k = 0; k < perByte; ++k) {
            *out++ = color ? colors[(b >> (2 * k)) & 3] & 0xFFFFFF : ((b >> k) & 1 ? ink : background) & 0xFFFFFF;
        }
    }
    return pic;
}

PagePicture PageToPicture(const uint8_t* page, bool color) {
    uint32_t colors[4];
    for (int i = 0; i < 4; ++i) colors[i] = g_ColorPalettes[0][i];
    // The first row of the black-and-white palette alternates background
    // and ink.
    return PageToPicture(page, color, colors, g_BWPalette[0][0], g_BWPalette[0][1]);
}

void PictureToPage(const uint32_t* pixels, int width, int height, bool color, uint8_t* page) {
    const int perByte = color ? 4 : 8;
    // A larger picture is cropped, and a zero or negative size leaves the page untouched.
    const int w = std::min(width, kBytesPerLine * perByte), h = std::min(height, kLines);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The row step is the picture's full width, not the cropped w, so the pixels cut off
            // on the right are skipped.
            const uint32_t px = pixels[size_t(y) * size_t(width) + size_t(x)];
            const int r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
            const int brightest = std::max({r, g, b});
            uint8_t& byte = page[kBytesPerLine * y + x / perByte];
            if (color) {
                int code = 0;
                if (brightest >= 64) {
                    // Strict comparisons leave ties at 0: (200, 50, 50) gives 3, but yellow (255,
                    // 255, 0) and white give 0.
                    if (r > g && r > b) code = 3;
                    else if (g > r && g > b) code = 2;
                    else if (b > g && b > r) code = 1;
                }
                const int shift = 2 * (x % 4);
                // The pair is cleared before the code is put in, which keeps the other three
                // pixels. Pixel x = 5 goes to bits 2 and 3 of the line's byte 1.
                byte = uint8_t((byte & ~(3 << shift)) | (code << shift));
            } else {
                // The leftmost pixel is the lowest bit, as in PageToPicture: x = 10 is bit 2 of
                // byte 1.
                const int bit = 1 << (x % 8);
                byte = uint8_t(brightest >= 128 ? byte | bit : byte & ~bit);
            }
        }
    }
}
