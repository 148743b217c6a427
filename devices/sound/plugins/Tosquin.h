#pragma once
// The renderer interface of the oscilloscope plug-ins.
//
// A plug-in is a shared library in the program folder's "Dll" folder that
// exports the factory GetTosquin. The renderer draws the last 40 ms of the
// mixed sound, stereo frames of doubles (left, right) in -1..1, on the
// oscilloscope window. Every call reaches it on the UI thread, under the
// window's lock.
#include <cstdint>

class QWidget;

// Render types of the setting "Oscilloscope render type".
enum : int32_t {
    TOSQUIN_OPENGL = 0,
    TOSQUIN_D2D = 1,
    TOSQUIN_GDI = 2,
};

class CTosquin_Shared {
public:
    // Draws `frames` stereo frames; the samples are valid only during the
    // call.
    virtual void Draw(const double* samples, int32_t frames) = 0;
    // Shows the trace inside `window` (the oscilloscope window); negative =
    // failure.
    virtual int32_t Init(QWidget* window) = 0;
    // Releases the drawing resources (window destruction, failed Init).
    virtual void Close() = 0;
    // The window's new client size.
    virtual void OnSize(int32_t width, int32_t height) = 0;
    // The window's sample buffer now holds `bytes` (frames x 16).
    virtual void SetBufferSize(int32_t bytes) = 0;
    virtual ~CTosquin_Shared() = default;
    // The render type this renderer serves (TOSQUIN_*): the loader's check
    // that a library gives the renderer it is named for.
    virtual int32_t RenderType() const = 0;
};

// The factory every oscilloscope plug-in exports.
extern "C" {
typedef CTosquin_Shared* (*GetTosquinFn)();
}
