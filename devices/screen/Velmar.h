#pragma once
// The frame buffer shared with the screen-renderer plug-ins, and the
// renderer interface they implement.
//
// A plug-in is a shared library in the program folder's "Dll" folder that
// exports the factory GetVelmar. The renderer draws a Velmar_t on a window;
// every call reaches it on the UI thread (the screen hands finished frames
// over from the emulation thread first), so a renderer needs no locking.
#include <cstdint>
#include <cstdlib>

// Pixels are 32-bit words 0xAARRGGBB (blue, green, red, alpha in memory),
// row after row.
struct VelmarRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const VelmarRect&) const = default;
};

struct Velmar_t {
    uint32_t* pixels = nullptr;
    int32_t size = 0;    // width x height x 4
    int32_t pitch = 0;   // width x 4
    int32_t width = 0;
    int32_t height = 0;
    VelmarRect desktop;   // the primary display: 0, 0 and its resolution
    VelmarRect viewport;  // the largest centred 4:3 rectangle on it

    Velmar_t() = default;
    // Member-wise; the pixel pointer is shared, never freed or moved away.
    Velmar_t(const Velmar_t&) = default;
    Velmar_t& operator=(const Velmar_t&) = default;
    Velmar_t& operator=(Velmar_t&& o) noexcept { return *this = static_cast<const Velmar_t&>(o); }

    // Stores the size and allocates the pixels without clearing them. False
    // when the memory cannot be had or the size does not fit in 32 bits. An
    // array already there is not freed.
    bool createTexture(int32_t w, int32_t h) {
        if (w <= 0 || h <= 0 || int64_t(w) * h * 4 > INT32_MAX) return false;
        void* p = std::malloc(size_t(w) * size_t(h) * 4);
        if (!p) return false;
        width = w;
        height = h;
        size = w * h * 4;
        pitch = w * 4;
        pixels = static_cast<uint32_t*>(p);
        return true;
    }
    // Frees the pixels; the other members stay.
    void deleteTexture() {
        std::free(pixels);
        pixels = nullptr;
    }
};

class QWidget;

// Render types of the setting "Screen render type".
enum : int32_t {
    RENDER_OPENGL = 0,
    RENDER_D2D = 1,
    RENDER_DIB = 2,
    RENDER_D3D = 3,
};

// One renderer. Made by a plug-in's GetVelmar; the screen window owns it and
// deletes it before it unloads the library.
class CVelmar_Shared {
public:
    // Shows `texture` inside `window` (the screen window); negative = failure.
    // The texture's pixels (and the pointer to them) change only right
    // before a call of Draw, DrawRows or SetTexture, so the renderer may
    // paint from them at any time in between.
    virtual int32_t Init(Velmar_t* texture, QWidget* window) = 0;
    // Draws this texture from now on.
    virtual void SetTexture(Velmar_t* texture) = 0;
    // Releases the drawing resources (window destruction, failed Init).
    virtual void Close() = 0;
    // Puts the current texture on the window.
    virtual void Draw() = 0;
    // The view got the focus while the renderer is in full screen.
    virtual void Activate() = 0;
    // Shows the texture on the whole display, in the texture's viewport.
    virtual void SetFullScreen() = 0;
    virtual int32_t SetWindowed() = 0;
    virtual void SetSmoothing(bool on) = 0;
    // The colour flag changed; the lookup tables are rebuilt right after.
    virtual void OnColorModeChanged() = 0;
    // The screen window's new client size.
    virtual void OnSize(int32_t width, int32_t height) = 0;
    virtual ~CVelmar_Shared() = default;
    // True when row 0 of the texture memory is the bottom screen row.
    virtual bool IsBottomUp() const = 0;
    virtual bool IsFullScreen() const = 0;
    // The render type this renderer serves (RENDER_*): the loader's check
    // that a library gives the renderer it is named for.
    virtual int32_t RenderType() const = 0;
    // As Draw, when only the rows marked in `rows` changed since the last
    // draw: bit r % 64 of rows[r / 64] for row r, as many words as the
    // texture's rows need. The renderer puts only those on the window.
    virtual void DrawRows(const uint64_t* rows) = 0;
};

// The factory every renderer plug-in exports.
extern "C" {
typedef CVelmar_Shared* (*GetVelmarFn)();
}
