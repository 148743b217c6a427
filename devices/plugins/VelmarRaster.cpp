// The raster renderer plug-in: the texture drawn with QPainter, stretched
// to the window (or, in full screen, to the texture's viewport on the whole
// display), with optional smoothing. Built as "VelmarDIB" and "VelmarD2D".
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "devices/plugins/Velmar.h"

#ifndef VELMAR_RENDER_TYPE
// Stands unless the build names another type for RenderType() to report.
#define VELMAR_RENDER_TYPE RENDER_DIB
#endif

namespace {

class CRasterView : public QWidget {
public:
    explicit CRasterView(QWidget* parent) : QWidget(parent) {
        // Qt then does not clear the background before a paint, so paintEvent has to cover every
        // pixel itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // The screen window itself takes the mouse and the keys.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    QImage image;
    QRect fullScreenArea;  // empty in a window
    bool smooth = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Gives the bars around a full-screen picture their black, and the whole view before the
        // first frame.
        p.fillRect(rect(), Qt::black);
        if (image.isNull()) return;
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        // The image is stretched to fill the target whatever its own proportions; the viewport
        // carries the aspect ratio.
        p.drawImage(fullScreenArea.isEmpty() ? rect() : fullScreenArea, image);
    }
};

class CScreenRaster : public CVelmar_Shared {
public:
    // Null arguments are refused with -1 before anything is stored or created.
    int32_t Init(Velmar_t* texture, QWidget* window) override {
        if (!texture || !window) return -1;
        m_window = window;
        m_texture = texture;
        m_view = new CRasterView(window);
        m_view->setGeometry(window->rect());
        m_view->show();
        return 0;
    }
    void SetTexture(Velmar_t* texture) override { m_texture = texture; }
    void Close() override {
        delete m_view;
        m_view = nullptr;
        m_full = false;
    }
    // Takes the frame now (the caller holds it steady only during the call).
    void Draw() override {
        if (!m_view || !m_texture || !m_texture->pixels) return;
        // This QImage constructor only wraps the caller's memory; copy() gives the view its own
        // pixels, since the paint runs after Draw has returned. The pitch is the row length in
        // bytes, and RGB32 ignores the alpha byte.
        m_view->image = QImage(reinterpret_cast<const uchar*>(m_texture->pixels), m_texture->width,
                               m_texture->height, m_texture->pitch, QImage::Format_RGB32)
                            .copy();
        m_view->update();
    }
    void Activate() override {
        if (m_view && m_full) m_view->activateWindow();
    }
    // Does nothing without a view or texture, or when already in full screen. The view leaves its
    // parent because only a top-level window can fill the display.
    void SetFullScreen() override {
        if (!m_view || m_full || !m_texture) return;
        const VelmarRect& v = m_texture->viewport;
        m_view->fullScreenArea = QRect(v.x, v.y, v.width, v.height);
        m_view->setParent(nullptr);
        m_view->setWindowFlag(Qt::Window, true);
        m_view->showFullScreen();
        m_full = true;
    }
    int32_t SetWindowed() override {
        if (!m_view || !m_full) return 0;
        m_view->setParent(m_window);
        m_view->setWindowFlag(Qt::Window, false);
        // The empty area makes paintEvent use the whole view again.
        m_view->fullScreenArea = QRect();
        // The view still has its full-screen size, and OnSize passed over any resize meanwhile.
        m_view->setGeometry(m_window->rect());
        m_view->show();
        m_full = false;
        return 1;
    }
    void SetSmoothing(bool on) override {
        if (m_view) {
            m_view->smooth = on;
            // Repaints the kept image, so the change shows even if no new frame comes.
            m_view->update();
        }
    }
    void OnColorModeChanged() override {}
    void OnSize(int32_t width, int32_t height) override {
        if (m_view && !m_full) m_view->setGeometry(0, 0, width, height);
    }
    ~CScreenRaster() override { Close(); }
    // QImage takes the first row in memory as the top one, so frames must come top-down.
    bool IsBottomUp() const override { return false; }
    bool IsFullScreen() const override { return m_full; }
    int32_t RenderType() const override { return VELMAR_RENDER_TYPE; }

private:
    QWidget* m_window = nullptr;
    Velmar_t* m_texture = nullptr;
    CRasterView* m_view = nullptr;
    bool m_full = false;
};

}  // namespace

// The new object belongs to the caller; deleting it also closes the view.
extern "C" __attribute__((visibility("default"))) CVelmar_Shared* GetVelmar() { return new CScreenRaster; }
