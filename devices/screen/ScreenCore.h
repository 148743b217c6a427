#pragma once
// The emulated BK screen without its window: the BK and AZBK textures, the
// byte-to-pixel lookup tables, the conversion of video words and whole
// screen pages, the hand-over of finished frames to the window, the BK
// mouse, screenshots and the video capture through an outside encoder.
//
// Threads. The emulation thread converts lines (PrepareScreenLine) and ends
// frames (DrawScreen); the UI thread changes modes, tables and textures,
// converts whole pages while the machine is stopped, and paints.
//  - One conversion word guards everything the conversion reads and writes
//    (tables, flags, palette offset, the texture pixels). The emulation
//    thread only ever tries it, once per line or run of lines the raster
//    hands over, and drops the line when the UI holds it: it never waits.
//    The UI takes it by spinning, which lasts at most one run's conversion
//    (a frame's lines at worst). Taking and holding are one atomic step,
//    so no side can pass a check that the other has already overtaken.
//  - Finished frames are copied for the window under a mutex that the
//    emulation thread only tries, and only when the window has painted the
//    last one: an unpaced machine copies no more frames than are shown.
//    Each texture has two copies: the window shows one and the emulation
//    thread fills the other, and the window swaps them when it takes a
//    frame. The copy shown stays as it is until then, so the window paints
//    from it at any time without copying it again.
//  - The capture pipe has a mutex of its own, so it is never closed under a
//    write; the frame counter and the mouse state are atomics.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "core/PlatformLinks.h"
#include "devices/screen/Velmar.h"
#include "diskimage/SpriteRender.h"

// The full-screen viewport: the largest rectangle of aspect 4:3 that fits
// on a W x H display, centred.
VelmarRect FullScreenViewport(int32_t displayWidth, int32_t displayHeight);

// a x b / c rounded to the nearest integer, as the host's DPI scaling does.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The screen window's place in its parent's W x H client area at the given
// DPI: the picture's size (96-dpi pixels; 1024 x 768 unless the shell's
// size and aspect commands chose another) scaled by DPI / 96, shrunk to fit
// with its aspect kept, centred.
VelmarRect ScreenLayout(int32_t parentWidth, int32_t parentHeight, int32_t dpiX, int32_t dpiY,
                        int32_t pictureWidth = 1024, int32_t pictureHeight = 768);

// The sprite viewer's palette set in the emulator: its current colour,
// black-and-white and adaptive palettes.
SpritePalettes EmulatorSpritePalettes();

// What the window does with a finished frame (called on the emulation
// thread; must not block).
class CScreenPresenter {
public:
    virtual ~CScreenPresenter() = default;
    virtual void FrameReady() = 0;
};

// Bits of the BK mouse state word, read through the parallel port.
enum : uint16_t {
    MOUSE_UP = 01,
    MOUSE_RIGHT = 02,
    MOUSE_DOWN = 04,
    MOUSE_LEFT = 010,
    MOUSE_LEFT_BUTTON = 040,
    MOUSE_RIGHT_BUTTON = 0100,
};

class CScreenCore : public CScreenLink {
public:
    static constexpr int kBKWidth = 512, kBKHeight = 256;
    static constexpr int kAZWidth = 1024, kAZHeight = 768;
    static constexpr int kTableEntries = 16 * 256 * 8;  // palettes x byte values x pixels

    CScreenCore();
    ~CScreenCore() override;
    CScreenCore(const CScreenCore&) = delete;
    CScreenCore& operator=(const CScreenCore&) = delete;

    // --- the emulation thread (CScreenLink) ---
    void PrepareScreenLine(int line, const uint16_t (&words)[32], bool quarterScreen) override;
    void PrepareScreenLines(int line, int count, const uint8_t* video, bool quarterScreen) override;
    void DrawScreen() override { DrawScreen(true, 0); }
    uint32_t* AZBKPixels() override { return m_tex[1].pixels; }
    void PresentAZBK(bool changed) override;
    void SetScroll(uint8_t scrollByte, bool quarterScreen) override;
    void SetPaletteOffset(int offset) override;
    bool GetScreenshot(DibPicture& picture) override;
    bool MouseStrobe(uint16_t value, uint16_t& portInput) override;

    // One video word into 16 pixels of the BK texture: display line 0-255
    // (modulo 256), even byte offset 0-62 in the line. The caller holds the
    // conversion word (PrepareScreenLine, or a test).
    void PrepareScreenWord(int line, int byteOffset, uint32_t word);
    // Draws the current texture when its index is `textureIndex`: hands it
    // to the window when it changed since the last hand-over and writes it
    // to a running capture; counts the frame.
    void DrawScreen(bool countFrame, int textureIndex);

    // --- the UI thread ---
    // A whole 16 KB screen page, by the scroll byte and the quarter flag.
    void PrepareScreen(const uint8_t* page);
    // Rebuilds both tables from the settings' palettes and the flags.
    bool InitColorTables();
    void SetColorMode(bool on);
    void SetAdaptiveMono(bool on);
    void SetAfterglow(bool on);
    void SetQuarterScreen(bool on);
    void SetBottomUp(bool on);
    bool ColorMode() const { return m_colorMode; }
    bool AdaptiveMono() const { return m_adaptiveMono; }
    bool Afterglow() const { return m_afterglow; }
    bool QuarterScreen() const { return m_quarterScreen; }
    bool BottomUp() const { return m_bottomUp; }
    uint8_t ScrollByte() const { return m_scrollByte.load(std::memory_order_relaxed); }
    int PaletteOffset() const { return m_paletteOffset.load(std::memory_order_relaxed); }

    // 1 makes the AZBK texture current, anything else the BK texture. A
    // change of texture stops a running capture (its frame size is fixed).
    // Returns the texture now current.
    Velmar_t* SelectTexture(int index);
    int CurrentTextureIndex() const { return m_current.load(std::memory_order_acquire); }
    Velmar_t& BKTexture() { return m_tex[0]; }
    Velmar_t& AZBKTexture() { return m_tex[1]; }
    // Both textures' desktop rectangle and full-screen viewport.
    void SetDesktop(int32_t width, int32_t height);

    // The current texture as 32-bit pixels, top row first.
    bool CopyTopDown(std::vector<uint32_t>& out, int32_t& width, int32_t& height);

    // Frame hand-over to the window. The window attaches itself, takes a
    // finished frame with TakeFrame under LockShown, paints the shown copy
    // of a texture, and asks for the next frame with RequestFrame once it
    // has painted. The shown copy's pixels change only in TakeFrame.
    void SetPresenter(CScreenPresenter* presenter);
    Velmar_t* ShownTexture(int index) { return &m_shown[index == 1 ? 1 : 0]; }
    std::unique_lock<std::mutex> LockShown() { return std::unique_lock<std::mutex>(m_shownLock); }
    void RequestFrame() { m_wantFrame.store(true, std::memory_order_release); }
    // The frame finished for texture `index` since the last call made the
    // shown copy, under LockShown; `rows` gets the rows that differ from
    // the picture shown before (bit r % 64 of word r / 64 for row r): what
    // the window must draw again. No frame, no rows, nothing swapped.
    static constexpr int kRowWords = kAZHeight / 64;
    void TakeFrame(int index, uint64_t (&rows)[kRowWords]);

    // Frames drawn since the last call (the window's one-second timer).
    int TakeFrameCount() { return m_frameCounter.exchange(0, std::memory_order_relaxed); }
    void UpdateFrameRate() { m_frameRate.store(TakeFrameCount(), std::memory_order_relaxed); }
    int FrameRate() const { return m_frameRate.load(std::memory_order_relaxed); }

    // --- the mouse (UI thread; the board reads the state) ---
    void MouseMove(int32_t x, int32_t y);
    void MouseButton(bool left, bool down);
    // Every 40 ms: movement older than that is forgotten. False when there
    // was none (the window's timer may rest until the mouse moves again).
    bool MouseTimer();
    uint16_t MouseState() const { return m_mouseState.load(std::memory_order_relaxed); }

    // --- video capture ---
    // Starts the encoder of `commandLine` (the "FFMPEG Cmd Line" template)
    // on the current texture's size, writing "capture_" + name + ".mp4" in
    // the screenshot folder. A capture already running is stopped first.
    // False, with the capture off, when the encoder cannot be started.
    bool StartCapture(const std::wstring& name, const std::wstring& commandLine);
    void StopCapture();
    bool IsCapturing() const { return m_captureOpen.load(std::memory_order_acquire); }
    // Set when a running capture ended because the encoder stopped taking
    // frames; read and cleared by the window, which tells the user.
    bool TakeCaptureFailure() { return m_captureFailed.exchange(false, std::memory_order_acq_rel); }
    // Waits until every encoder started so far has finished its file.
    void WaitForEncoders();
    // Takes the exit status of every encoder that has ended, without
    // waiting: an ended child would otherwise stay a zombie until the next
    // capture or the program's end. The screen window calls it every second.
    void ReapEncoders();
    // The encoder's argument list from the template, the frame size and the
    // output path; empty when the template names no program.
    static std::vector<std::string> CaptureArguments(const std::wstring& cmdTemplate, int32_t width,
                                                     int32_t height, const std::filesystem::path& output);

private:
    void TakeConversion();
    bool TryTakeConversion() {
        uint32_t expected = 0;
        return m_conversion.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }
    void ReleaseConversion() { m_conversion.store(0, std::memory_order_release); }
    void BuildTables();
    // True when the eight pixels changed.
    bool ConvertHalf(uint32_t* dst, const uint32_t* src, bool blank) const;
    void ConvertLine(int line, const uint16_t (&words)[32], bool quarterScreen);
    bool WriteCaptureFrame(const Velmar_t& t);
    void CloseCapture();

    std::atomic<uint32_t> m_conversion{0};
    // What each display line was last converted from: its 32 words and the
    // conversion state's generation (x 2, plus the line's blank flag). A
    // line the same as last time is already in the texture. Anything that
    // changes the conversion moves the generation on.
    std::atomic<uint32_t> m_generation{1};
    uint32_t m_lineKey[256] = {};
    uint16_t m_lineWords[256][32] = {};
    // The display line that last showed each line of video memory (by its
    // address, modulo 256 lines): only a hint for a scrolled picture, which
    // the words and the key above confirm.
    uint8_t m_lineOfVideo[256] = {};
    void Changed() {
        m_generation.fetch_add(1, std::memory_order_release);
        m_shownStale.store(true, std::memory_order_release);
    }
    // Rows of the BK texture written since the window's copy was last
    // brought up (by the thread running the machine, or the UI while the
    // machine stands); set when anything may have changed every row.
    uint64_t m_rowsChanged[kBKHeight / 64] = {};
    std::atomic<bool> m_shownStale{true};
    // The card drew something since its picture was last handed over.
    std::atomic<bool> m_azbkChanged{true};
    // Of each texture's copy being filled (under the shown-copy mutex): the
    // rows it differs in from the copy shown, which the window draws again
    // when it takes the frame, and the rows it still lacks, which the copy
    // shown got when it was filled and this one did not.
    uint64_t m_drawRows[2][kRowWords] = {};
    uint64_t m_backLacks[2][kRowWords] = {};
    bool m_frameWaiting[2] = {};
    void MarkRow(int row) { m_rowsChanged[row >> 6] |= uint64_t(1) << (row & 63); }
    // Whether texture `index` has anything the window has not been handed.
    bool HasNews(int index) const;
    void CopyShown(int index);

    // Owned for the object's life: 131072 bytes each.
    std::unique_ptr<uint32_t[]> m_colorTable;
    std::unique_ptr<uint32_t[]> m_monoTable;

    Velmar_t m_tex[2];    // BK 512 x 256, AZBK 1024 x 768
    Velmar_t m_shown[2];  // the frames the window shows
    Velmar_t m_back[2];   // the copies filled for the window's next frame
    std::atomic<int> m_current{0};

    // Written by the boards from either thread; read at each conversion.
    std::atomic<uint8_t> m_scrollByte{0330};
    std::atomic<int> m_paletteOffset{0};
    bool m_colorMode = true;
    bool m_adaptiveMono = false;
    bool m_quarterScreen = false;
    bool m_afterglow = false;
    bool m_bottomUp = false;

    std::mutex m_shownLock;
    std::atomic<bool> m_wantFrame{true};
    std::atomic<CScreenPresenter*> m_presenter{nullptr};

    std::atomic<int> m_frameCounter{0};
    std::atomic<int> m_frameRate{0};

    int32_t m_mouseX = 0, m_mouseY = 0;
    std::atomic<uint16_t> m_mouseState{0};
    std::atomic<bool> m_mouseMoved{false};
    bool m_mouseStrobe = false;
    uint16_t m_prevStrobe = 0;

    std::mutex m_captureLock;
    std::atomic<bool> m_captureOpen{false};
    std::atomic<bool> m_captureFailed{false};
    int m_captureFd = -1;
    int32_t m_captureWidth = 0, m_captureHeight = 0;
    std::vector<pid_t> m_encoders;
    std::vector<uint32_t> m_captureRow;
};
