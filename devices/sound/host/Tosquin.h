#pragma once
// The oscilloscope window: a Qt widget that keeps the last 40 ms block of
// the mixed sound and has a renderer plug-in from the program's "Dll"
// folder draw it.
//
// The emulation thread finishes a block and notifies the main frame; on the
// UI thread the frame copies the block in (TakeSamples) and asks for a
// repaint. One lock covers the sample buffer and every renderer call, so a
// renderer never draws a half-copied block or a buffer being replaced.
#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <mutex>

#include "devices/screen/host/PluginLibrary.h"
#include "devices/sound/plugins/Tosquin.h"

// The library of a render type: "Dll/TosquinD2D.so" for 1,
// "Dll/TosquinGDI.so" for 2, "Dll/TosquinOGL.so" for 0 and every other value.
std::filesystem::path TosquinLibrary(int renderType);

class CTosquin : public QWidget {
    Q_OBJECT
public:
    // Loads the renderer of the render type. A failure is shown to the user;
    // the object then has no renderer and Create fails.
    explicit CTosquin(int renderType);
    ~CTosquin() override;

    // The window creation: a visible child of `parent` named `name`, filling
    // it. False (with the message shown) when there is no renderer or its
    // Init fails.
    bool Create(QWidget* parent, const QString& name);
    CTosquin_Shared* Renderer() const { return m_renderer.get(); }
    int RenderType() const { return m_renderType; }

    // A block is now `frames` stereo frames (the sample rate / 25): the
    // buffer is made again, cleared. The same number changes nothing.
    void SetBufferFrames(int32_t frames);
    int32_t BufferFrames() const { return m_frames; }
    // A finished block of `count` doubles (stereo frames) into the buffer; a
    // block of another size fills what fits and leaves the rest silent.
    void TakeSamples(const double* block, size_t count);
    // Has the renderer draw the buffer (the redraw after each block). The
    // renderer's view covers the window, so a repaint of the window alone
    // would never reach it.
    void Redraw();
    // A copy of the buffer.
    std::vector<double> Samples();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Destroy();

    int m_renderType = TOSQUIN_OPENGL;
    CPluginLibrary m_library;
    std::unique_ptr<CTosquin_Shared> m_renderer;
    bool m_created = false;
    std::mutex m_lock;
    std::unique_ptr<double[]> m_buffer;
    int32_t m_frames = 0;
    int32_t m_bytes = 0;
};
