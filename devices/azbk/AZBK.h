#pragma once
// The AZBK extension card: 32 MB of its own memory in 8192 pages of 4 KB,
// of which a paging unit shows one page in each of the 16 windows of 4 KB
// of the processor's address space; a register file in the I/O page; a
// video output of 1024 x 768 with eight pixel formats and a blitter; a
// service controller (microSD folder, EEPROM, clock, network) and a PCM
// player; DAC outputs through the Covox and two AY chips through the AY
// pair.
//
// Contents, by the file that defines each group:
//   AZBK.cpp       memory, windows and masks, the mode register and memory
//                  configurations, the 0177716 paging, the register map,
//                  reset, state blocks
//   AZBKVideo.cpp  the palette, video modes, LineTick and DrawScreen
//   AZBKBlitter.*  the blitter
//
// Threads: the emulation thread makes every bus access and runs LineTick;
// the UI thread draws the whole picture with DrawScreen while the machine
// is stopped, and may toggle the video mode from the keyboard. The card
// mutex guards the video registers and the line renderer; memory and the
// other registers take no lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "core/BKMPIDevice.h"
#include "core/DeviceClock.h"
#include "core/PlatformLinks.h"
#include "devices/azbk/AZBKBlitter.h"
#include "devices/azbk/AZBKController.h"
#include "devices/azbk/AZBKPcm.h"
#include "devices/sound/BkSound.h"

// Makes the host audio device the card's PCM player plays into.
using AZBKAudioFactory = std::function<std::unique_ptr<CAudioDevice>()>;

class CDeviceContext;
class CStateArchive;
class CAYPair;
class CCovox;

// 32 MB of card memory: 8192 pages of 4 KB.
constexpr uint32_t kAzbkMemorySize = 0x2000000;
constexpr uint32_t kAzbkPageSize = 4096;
constexpr uint32_t kAzbkPages = kAzbkMemorySize / kAzbkPageSize;

// The card's palette: 338 colours (0xAARRGGBB) for the whole program,
// filled at start, kept across resets, not stored in state files.
constexpr int kAzbkPaletteSize = 338;
extern std::array<std::atomic<uint32_t>, kAzbkPaletteSize> g_AzbkPalette;
// Moves on at every palette change, so rendered lines know they are stale.
extern std::atomic<uint32_t> g_AzbkPaletteGeneration;
// The palette's initial colours.
void ResetAzbkPalette();

class CAZBK final : public CBKMPIDevice, public CAZBKLink, public CAZBKControllerLink {
public:
    static constexpr int kWidth = 1024, kHeight = 768;
    static constexpr int kLinesPerFrame = 806;
    static constexpr uint16_t kDefaultVideoMode = 012100;

    explicit CAZBK(CDeviceContext& machine);
    ~CAZBK() override;

    // --- device operations ---
    bool InitMemory(uint16_t ioBoundary) override;
    void MakeMemoryMap() override;
    bool Configure() override;
    MPIDeviceID GetDeviceID() const override { return MPI_AZBK; }
    bool Reset(uint16_t startAddress) override;
    void ResetState() override;
    void TakeSettings() override;
    bool ReadIO(uint16_t addr, uint16_t& value, unsigned flags) override;
    bool WriteIO(uint16_t addr, uint16_t value, unsigned flags) override;
    bool Read(uint16_t addr, uint16_t& value, int& wait, unsigned flags) override;
    bool Write(uint16_t addr, uint16_t value, int& wait, unsigned flags) override;
    // The card's I/O registers by function: the mapper with its masks, DMA,
    // the service controller, the screen, the palettes, Covox, the AY ports
    // (bytes), the blitter and the UART (the last two shown only). A row
    // reads through ReadIO with the debugger's flag and writes a word
    // through WriteIO.
    void PublishRegisters(CRegisterTable& table) override;
    bool SaveRestoreSysRegs(uint32_t blockId, CMSFManager& msf) override;
    bool SaveRestoreMemory(uint32_t blockId, CMSFManager& msf) override;
    bool SaveRestoreMemoryMap(uint32_t blockId, CMSFManager& msf) override;
    bool SaveRestoreDeviceState(uint32_t blockId, CMSFManager& msf) override;
    PageRole GetPageRole(unsigned page) const override;
    PageRole GetPageReadRole(unsigned page) const override;
    MemMapEntry GetPageEntry(unsigned page) const override;
    const WriteCopy* GetWriteCopies() const override { return m_copies; }
    bool WriteTouchesClocks(uint16_t addr, uint16_t value, bool byte) const override;

    // The register reset of power-on and of the machine's restart.
    virtual void RegisterReset();

    // --- CAZBKLink (the loop and the platform) ---
    void LineTick() override;
    void RunLines(int64_t n) override;
    int64_t QuietLines() const override;
    CDeviceClock* Clock() override { return &m_lineClock; }
    // The line clock counts in 1/65000000 tick: a line lasts 1344/65
    // microseconds, 1344 units for every hertz of the CPU clock.
    static constexpr int64_t kLineDen = 65000000;
    static constexpr int64_t kLineUnitsPerHz = 1344;
    bool WantsBKFrameInterrupt() const override { return m_bkFrameIrq.load(std::memory_order_relaxed); }
    void ToggleVideoMode() override;
    void SetRestartFlag(bool on) override { m_restart = on ? 1 : 0; }
    void RestartRegisters() override { RegisterReset(); }

    // --- CAZBKControllerLink (the service controller) ---
    void WriteCardRegister(uint16_t addr, uint16_t value) override { WriteIO(addr, value, 0); }
    void RequestInterrupt(uint16_t vector) override;
    void RequestRestart() override;
    void ReportError(const std::wstring& text) override { CBKMPIDevice::ReportError(text); }
    std::wstring NetworkAdapter() const override;
    void SetNetworkAdapter(const std::wstring& name) override;

    uint8_t* CardMemory() { return GetMemory(); }
    // Whoever writes card memory other than through the card's windows, its
    // blitter or a state file (the controller's loads, a test) says so here,
    // so the picture is drawn again from it.
    void CardMemoryChanged();
    CAZBKController* Controller() { return m_controller.get(); }
    CAZBKPcm* Pcm() { return m_pcmPlayer.get(); }
    // The audio device maker of the cards made from now on (RegisterAZBKCard).
    static AZBKAudioFactory& AudioFactory();
    // The card's own output, which its PCM player plays into.
    CBkSound& Sound() { return *m_sound; }

    // --- video (AZBKVideo.cpp) ---
    void SetVideoMode(uint16_t value);
    // The whole picture from the current registers into the texture, for the
    // UI while the machine is stopped. Neither moves the frame nor presents.
    void DrawScreen();
    // Where the card draws: the screen window's AZBK texture (1024 x 768
    // pixels, top row first), or the card's own when there is none.
    void SetTexture(uint32_t* pixels);
    const uint32_t* Texture() const { return m_texture; }

    // --- what tests and the debugger read ---
    const MemMapEntry& Window(unsigned i) const { return m_win[i & 15]; }
    uint16_t MappedMask() const { return m_mappedMask; }
    uint16_t WriteProtectMask() const { return m_wpMask; }
    uint16_t WriteThroughMask() const { return m_wtMask; }
    uint16_t ConfigRegister() const { return m_config; }
    bool RestartFlag() const { return m_restart != 0; }
    bool ConfigActive() const { return m_cfgActive != 0; }
    int LineCounter() const { return int(m_lineCounter); }
    CAZBKBlitter& Blitter() { return m_blitter; }
    // Lines rendered from card memory since the card was made (each line of
    // the picture that was not already in the texture).
    uint64_t RenderedLines() const { return m_renderedLines; }
    // Page switches through 0177716 are worked out afresh from here on, as
    // if none had been seen before (a test compares the two).
    void ForgetPageSwitches() { ++m_pagingGen; }

    // The register block and the device state block as field lists.
    void RegisterFields(CStateArchive& ar);
    void DeviceStateFields(CStateArchive& ar);

private:
    // --- paging (AZBK.cpp) ---
    void SetWindow(unsigned i, unsigned page);
    // MakeMemoryMap for the windows of the mask (bit i: window i).
    void UpdateWindows(uint16_t which);
    // Tells the bus when the card's page roles changed.
    void PublishRoles();
    // A page switch through 0177716 as worked out once: what it leaves in
    // windows 0-11, their mask bits and the system-register fields.
    struct PageSwitch {
        bool valid = false;
        uint32_t gen = 0;
        uint16_t value = 0, config = 0;
        uint8_t sysPages47[4] = {}, sysPages811[4] = {};
        uint16_t sysMapped = 0, sysWriteThrough = 0;
        uint16_t mapped = 0, wp = 0, wt = 0;  // bits 0-11
        MemMapEntry win[12];
        uint8_t* readPtr[12] = {};
        uint8_t* writePtr[12] = {};
        WriteCopy copies[12] = {};
        uint32_t winKey[12] = {};
    };
    void ApplySwitch(const PageSwitch& c);
    void ModeRegisterWrite(uint16_t value);
    void SetMemoryMode();
    bool WriteSystemRegister(uint16_t value);
    // Whether a word written at 0177716 pages (bit 11, paging not held off
    // by the configuration register) rather than setting the DAC level.
    bool TakesPageWord(uint16_t value) const {
        return (value & 04000) && !((m_config & 010000) && (m_config & 051000) != 051000);
    }
    void ConfigRegisterWrite(uint16_t value);
    bool PaletteRegisterWrite(uint16_t value);
    uint16_t NextRandom();
    void SetDacLevels();
    bool WriteRegister(uint16_t reg, uint16_t value, bool byteWrite, unsigned flags);
    bool ReadRegister(uint16_t reg, uint16_t& value, unsigned flags);
    // ReadIO's body, inlined into the bus read: a program polling the card's
    // registers makes these most of the card's bus traffic.
    bool ReadIOInline(uint16_t addr, uint16_t& value, unsigned flags);
    void WriteAyRegister(int chip, uint8_t reg);
    void WriteAyData(int chip, uint8_t data);
    void BlitterControlWrite(uint16_t value);
    // Recomputes what a loaded state may not be trusted with.
    void AfterLoad();

    // --- video (AZBKVideo.cpp) ---
    struct Decoded {
        uint32_t format = 0, depth = 1, width = 32, hrep = 2, vrep = 3, size = 8192, lines = 256;
    };
    static Decoded Decode(uint16_t mode);
    struct LineSource;
    void RenderLine(const LineSource& src, uint32_t* dst, uint32_t pixels) const;
    void MakeLineSource(LineSource& s, uint32_t line, const Decoded& d, const uint16_t* lineOffset,
                        const uint8_t* wordOffset, const uint16_t* base) const;
    // The card pages a line's words come from (two per plane at most).
    unsigned LinePages(uint32_t line, const Decoded& d, const uint16_t* lineOffset, const uint16_t* base,
                       uint32_t* pages) const;
    void MaterializeLineBuffer();
    void InvalidateRows();
    // One line of LineTick, with the card mutex held.
    void LineStep();
    // Lines from here (at most n) that LineStep would only count, and the
    // counting of k of them.
    int64_t StillLines(int64_t n);
    void SkipLines(uint32_t k);
    // The picture's sources as they stand at a frame's start; whether they
    // still stand.
    void TakeStill();
    bool StillHolds() const;
    // The card pages the picture may still read while its lines run behind
    // the processor: the buffers of the frame being drawn and of the next
    // frames (the registers as they are). Copies into other pages need not
    // wait for the lines (WriteCopy::watched).
    void UpdateShown();
    bool Shown(uint32_t page) const { return (m_shown[page >> 6] >> (page & 63)) & 1; }
    uint32_t* TextureRow(uint32_t row) { return m_texture + size_t(row) * kWidth; }

    CDeviceContext& m_machine;
    CDeviceClock m_lineClock{kLineDen, kLineUnitsPerHz};
    // What the card takes of the settings ("AZWIN1 Off", "AZ037 Off", and
    // one AY chip alone on the bus reset), when it is configured and when
    // the settings change.
    struct Settings {
        bool win1Off = false;
        bool az037Off = false;
        bool oneAY = false;
    } m_settings;
    std::unique_ptr<CAZBKController> m_controller;
    std::unique_ptr<CBkSound> m_sound;      // the card's own output, for its PCM player
    std::unique_ptr<CAZBKPcm> m_pcmPlayer;
    CAZBKBlitter m_blitter;
    std::mutex m_mutex;  // video registers and the line renderer
    std::atomic<bool> m_bkFrameIrq{false};
    CAYPair* m_ay = nullptr;
    CCovox* m_covox = nullptr;

    // --- the register file (stored in this order; the PCM registers are
    // the player's) ---
    uint8_t m_ayReg[2] = {}, m_ayData[2] = {};
    uint16_t m_dacLeft = 0, m_dacRight = 0, m_dacBoth = 0, m_dacControl = 0;
    std::atomic<uint16_t> m_videoMode{kDefaultVideoMode};
    uint16_t m_base[3] = {4, 4, 4};        // planes A, B, C
    uint16_t m_paletteIndex = 0;
    uint16_t m_lineOffset[3] = {};         // planes A, B, C (stored C, B, A)
    uint8_t m_wordOffset[3] = {};          // planes A, B, C
    uint16_t m_blitControl = 0;
    uint16_t m_blitPage = 0;
    uint16_t m_general[4] = {};
    uint16_t m_mappedMask = 0, m_wpMask = 0, m_wtMask = 0, m_config = 0;
    uint16_t m_lastMode = 0, m_lastSysReg = 0;

    // --- the device state (stored in this order) ---
    uint32_t m_romOptions = 0, m_mode014 = 0, m_configBits = 0, m_cfgByte3 = 0, m_cfgByte4 = 0;
    uint32_t m_bkPalette = 0, m_screenPage = 0, m_restart = 0;
    Decoded m_mode;
    Decoded m_latched;
    uint16_t m_latchedLineOffset[3] = {};  // A, B, C (stored C, B, A)
    uint8_t m_latchedWordOffset[3] = {};
    uint16_t m_latchedBase[3] = {4, 4, 4};
    uint32_t m_lineCounter = 0, m_sourceLine = 0, m_repeat = 0;
    std::vector<uint32_t> m_lineBuffer;    // 1024 pixels
    uint32_t m_texturePos = 0;             // pixel index of the next texture row
    uint8_t m_sysPages47[4] = {}, m_sysPages811[4] = {}, m_cfgPages[8] = {};
    uint16_t m_sysMapped = 0, m_sysWriteThrough = 0, m_cfgMapped = 0, m_cfgWriteProtect = 0;
    uint8_t m_cfgActive = 0, m_quarter = 0, m_latchedBases = 0;

    // --- not stored ---
    MemMapEntry m_win[16];
    uint8_t* m_readPtr[16] = {};   // window base when readable
    uint8_t* m_writePtr[16] = {};  // window base when writable
    WriteCopy m_copies[16] = {};   // window base when it writes through
    bool m_mapPublished = false;
    uint16_t m_rolesPublished = 0;  // mapped | write-through when the bus last saw the map
    uint16_t m_readsPublished = 0;  // mapped, the same
    PageRole m_pageRole[8] = {PageRole::Silent, PageRole::Silent, PageRole::Silent, PageRole::Silent,
                              PageRole::Silent, PageRole::Silent, PageRole::Silent, PageRole::Mapped};
    PageRole m_pageReadRole[8] = {PageRole::Silent, PageRole::Silent, PageRole::Silent, PageRole::Silent,
                                  PageRole::Silent, PageRole::Silent, PageRole::Silent, PageRole::Mapped};
    uint32_t m_winKey[16] = {};            // page and mask bits each window was last worked out for
    const uint8_t* m_mapMemory = nullptr;  // the card memory the windows point into
    PageSwitch m_switches[4];
    unsigned m_nextSwitch = 0;
    // Moves on with whatever a page switch depends on beside the value and
    // the configuration register: the switches worked out before are void.
    uint32_t m_pagingGen = 0;
    std::mt19937 m_random;
    uint32_t m_mix = 0x35355353;
    uint16_t m_lastRandom = 0;
    bool m_modeArmed = false;

    // Where each texture row's pixels came from, so a line the same as
    // last frame is neither rendered nor copied again. A row's id names its
    // content: rows with equal ids hold equal pixels.
    struct RowKey {
        uint64_t id = 0;      // 0: a dark row
        bool keyed = false;   // params and words describe the row's pixels
        uint32_t params[5] = {};
        std::vector<uint16_t> words;
        // The row's pixels hold while these are as they were: the
        // conversion's generation, and the write counters of the card pages
        // its words came from.
        bool stamped = false;
        uint32_t stampGen = 0, stampPalette = 0, stampBk = 0;
        unsigned npages = 0;
        uint32_t pages[6] = {};
        uint32_t writes[6] = {};
    };
    // Moves on with every change of the video registers the frame latches;
    // the value at the frame's start stamps the lines drawn in it.
    uint32_t m_videoGen = 1;
    uint32_t m_latchedGen = 0;
    std::vector<uint32_t> m_pageWrites;  // per card page
    std::vector<RowKey> m_rows;
    uint64_t m_nextId = 1;
    int m_bufRow = -1;  // a texture row that holds the line buffer's pixels (-1: the buffer itself)
    uint32_t* m_texture = nullptr;
    std::vector<uint32_t> m_ownTexture;
    mutable std::vector<uint16_t> m_scratch;
    uint64_t m_renderedLines = 0;

    // A still picture: when a whole frame was drawn without a row to
    // render or copy, and nothing it is drawn from has changed since that
    // frame started, every visible line of the next frames only counts,
    // and RunLines counts them all at once. What the frame is drawn from:
    // the video registers (their generation), the palette, the BK palette
    // number, the texture and its rows' keys (m_rowsChanged), and the write
    // counters of every card page its planes cover.
    struct Still {
        bool valid = false;
        uint32_t videoGen = 0, palette = 0, bkPalette = 0, rowsChanged = 0;
        const uint32_t* texture = nullptr;
        std::vector<std::pair<uint32_t, uint32_t>> pages;  // card page, its write counter
    };
    Still m_still;
    std::array<uint64_t, kAzbkPages / 64> m_shown{};  // one bit per card page
    uint32_t m_rowsChanged = 0;  // moves on when rows lose their keys or the line buffer its row
    bool m_frameWork = true;     // a line of this frame rendered or copied a row
    bool m_frameDrawn = true;    // a line of this frame wrote pixels of the picture
    bool m_clean = false;        // the last frame was still and nothing has changed since
};

// Registers the card's constructor with the device factory. Cards made from
// then on play their PCM through a device of `audio` (none: the null
// device, which keeps real time and plays nothing).
void RegisterAZBKCard(AZBKAudioFactory audio = nullptr);
