#pragma once
// What the memory-map dialog shows, without its window: the machine's RAM
// in 16 KB pages, two to a tab, each page drawn as a BK screen (64 bytes a
// line, 256 lines), and the page turned into a picture file's pixels and
// back.
//
// A page is named by the device that holds it and its offset in that
// device's memory, and its memory is looked up on the bus at every use,
// never kept: a configuration rebuild or a state load replaces the devices,
// and a page whose device is gone then has no memory (nothing is drawn,
// read or written) instead of pointing into freed memory.
#include <cstdint>
#include <string>
#include <vector>

#include "core/MemMap.h"

class CPlatform;

class CMemoryMap {
public:
    static constexpr uint32_t kPageSize = 0x4000;

    struct Page {
        bool present = false;
        bool color = true;      // colour display, else black and white
        bool greyScale = false; // the adaptive grey levels in black and white
        MPIDeviceID device = MPI_NONE;
        uint32_t offset = 0;    // in the device's memory
    };
    struct Tab {
        std::wstring name;
        Page pages[2];  // upper and lower view
    };

    explicit CMemoryMap(CPlatform& platform);
    // The tabs of the devices there now: the board's RAM, then the MSTD
    // block's extra RAM, then the floppy controller's memory.
    void Build();
    const std::vector<Tab>& Tabs() const { return m_tabs; }
    Page& PageAt(int tab, int n) { return m_tabs[size_t(tab)].pages[n & 1]; }
    bool Valid(int tab, int n) const;

    // The page's 16 KB as they are now; null when the page is not there.
    uint8_t* Memory(int tab, int n) const;
    // A copy of the page (empty when it is not there).
    std::vector<uint8_t> Copy(int tab, int n) const;
    // Writes `length` bytes (at most the page's size) at the page's start;
    // false when the page is not there. The caller holds the machine.
    bool Write(int tab, int n, const uint8_t* data, size_t length);

private:
    CPlatform& m_platform;
    std::vector<Tab> m_tabs;
};

// A page as a picture, 0x00RRGGBB pixels, top row first: in colour
// 256 x 256, each byte four pixels from its bit pairs, lowest pair first,
// through the four colours; in black and white 512 x 256, each byte eight
// pixels from its bits, lowest bit first, through background and ink.
struct PagePicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
PagePicture PageToPicture(const uint8_t* page, bool color, const uint32_t (&colors)[4], uint32_t background,
                          uint32_t ink);
// The page's picture in the palettes of the settings ("Color Palette 00",
// "BW Palette").
PagePicture PageToPicture(const uint8_t* page, bool color);

// A picture (0x00RRGGBB, `width` x `height`, top row first) read back into
// the page's 16 KB: its top-left 256 x 256 (colour) or 512 x 256 pixels,
// or fewer. In colour a pixel whose brightest component is below 64 is 0,
// else the strictly greatest component names the code (red 3, green 2,
// blue 1; none 0); in black and white a pixel is 1 when its brightest
// component is at least 128. Bytes outside the picture stay as they are.
void PictureToPage(const uint32_t* pixels, int width, int height, bool color, uint8_t* page);
