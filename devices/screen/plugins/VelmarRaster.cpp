// The raster renderer plug-in: the texture drawn with QPainter, stretched
// to the window (or, in full screen, to the texture's viewport on the whole
// display), with optional smoothing. Built as "VelmarDIB" and "VelmarD2D".
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "devices/screen/plugins/VelmarWidget.h"

#ifndef VELMAR_RENDER_TYPE
#define VELMAR_RENDER_TYPE RENDER_DIB
#endif

namespace {

class CRasterView : public QWidget {
public:
    explicit CRasterView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // The screen window itself takes the mouse and the keys.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    void SetFrame(const Velmar_t& t) {
        image = QImage(reinterpret_cast<const uchar*>(t.pixels), t.width, t.height, t.pitch, QImage::Format_RGB32)
                    .copy();
        update();
    }
    QImage image;
    QRect fullScreenArea;  // empty in a window
    bool smooth = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (image.isNull()) return;
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        p.drawImage(fullScreenArea.isEmpty() ? rect() : fullScreenArea, image);
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) CVelmar_Shared* GetVelmar() { return new CVelmarWidget<CRasterView, false>; }
