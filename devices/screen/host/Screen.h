#pragma once
// The screen window: a Qt widget around the BK screen's pixels that loads a
// renderer plug-in from the program's "Dll" folder and lets it show the
// current texture. Finished frames come from the emulation thread through
// the pixel core's hand-over; the renderer draws them here, on the UI
// thread. The window also feeds the BK mouse and passes keys to its parent.
#include <QImage>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "devices/screen/ScreenCore.h"
#include "devices/screen/host/PluginLibrary.h"
#include "devices/screen/Velmar.h"

// The library that serves a render type: "Dll/VelmarOGL.so" for 0,
// "Dll/VelmarD2D.so" for 1, "Dll/VelmarD3D.so" for 3, "Dll/VelmarDIB.so"
// for 2 and every other value.
std::filesystem::path RendererLibrary(int renderType);

class CScreen : public QWidget, public CScreenCore, private CScreenPresenter {
    Q_OBJECT
public:
    // Loads the renderer of the render type. A failure is shown to the user;
    // the object then has no renderer and Create fails.
    explicit CScreen(int renderType);
    ~CScreen() override;

    // The window creation: a visible child of `parent` named `name` of the
    // given size. False (with the message shown) when there is no renderer,
    // no lookup tables, or the renderer's Init fails.
    bool Create(QWidget* parent, const QString& name, QSize size);
    CVelmar_Shared* Renderer() const { return m_renderer.get(); }
    int RenderType() const { return m_renderType; }

    // Texture, modes and layout (UI thread).
    void SelectTexture(int index);
    void SetFullScreenMode();
    int32_t SetWindowMode();
    // The picture's size in the window, in 96-dpi pixels (1024 x 768 at
    // first): AdjustLayout fits the window to it, its aspect kept.
    void SetScreenSize(int width, int height);
    QSize ScreenSize() const { return m_screenSize; }
    void AdjustLayout(int dpiX, int dpiY);
    void AdjustLayout() { AdjustLayout(logicalDpiX(), logicalDpiY()); }

    // The current texture, top row first.
    QImage Screenshot();

signals:
    void frameShown();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void LoadRenderer(int renderType);
    void UnloadRenderer();
    void FrameReady() override;
    void ShowFrame();
    void Destroy();

    int m_renderType = RENDER_DIB;
    CPluginLibrary m_library;
    std::unique_ptr<CVelmar_Shared> m_renderer;
    bool m_created = false;
    int m_secondTimer = 0, m_mouseTimer = 0;
    QSize m_screenSize{1024, 768};
};

// The current texture of a screen as an image, top row first (the
// screenshot command saves it as PNG).
QImage ScreenImage(CScreenCore& screen);
