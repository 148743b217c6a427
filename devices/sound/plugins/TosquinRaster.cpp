// The raster oscilloscope plug-in: the trace on a plain widget. Built as
// "TosquinGDI" (hard-edged lines, stroked by the painter) and "TosquinD2D"
// (antialiased, its pixels covered here and written straight into the
// window's buffer).
#include <QPaintEvent>

#ifndef TOSQUIN_RENDER_TYPE
#define TOSQUIN_RENDER_TYPE TOSQUIN_GDI
#endif

#include "devices/screen/plugins/PaintImage.h"
#include "devices/sound/plugins/TosquinAntialias.h"
#include "devices/sound/plugins/TosquinWidget.h"

namespace {

constexpr bool kAntialiased = TOSQUIN_RENDER_TYPE == TOSQUIN_D2D;

class CRasterTraceView : public QWidget {
public:
    explicit CRasterTraceView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    std::vector<double> samples;

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!kAntialiased) {
            QPainter p(this);
            PaintTosquin(p, width(), height(), samples, false);
            return;
        }
        QPoint offset;
        if (QImage* image = PaintImage(redirected(&offset), devicePixelRatio())) {
            {
                QPainter p(this);
                PaintTosquinGround(p, width(), height());
            }
            // The widget's origin in the image; only the painted region and
            // the image's own pixels are written.
            const QPoint at = -offset;
            const QRect inImage = image->rect().translated(-at);
            for (const QRect& r : e->region()) {
                DrawTraces(Canvas(*image, at, r.intersected(rect()).intersected(inImage)));
            }
            return;
        }
        // A paint that goes elsewhere (a grab into a pixmap): the picture
        // made in an image of its own and drawn in.
        if (m_picture.size() != size()) m_picture = QImage(size(), QImage::Format_RGB32);
        {
            QPainter p(&m_picture);
            PaintTosquinGround(p, width(), height());
        }
        DrawTraces(Canvas(m_picture, QPoint(0, 0), m_picture.rect()));
        QPainter(this).drawImage(0, 0, m_picture);
    }

private:
    static TosquinCanvas Canvas(QImage& image, QPoint at, const QRect& clip) {
        return TosquinCanvas{reinterpret_cast<uint32_t*>(image.bits()), image.bytesPerLine() / 4, at.x(), at.y(), clip};
    }
    void DrawTraces(const TosquinCanvas& canvas) const {
        const int frames = int(samples.size() / 2);
        if (frames == 0 || canvas.clip.isEmpty()) return;
        const double half = height() / 2.0;
        TosquinTraceAntialiased(canvas, samples.data(), frames, 0, width(), 0.0, half, kTosquinLeft);
        TosquinTraceAntialiased(canvas, samples.data(), frames, 1, width(), half, half, kTosquinRight);
    }
    QImage m_picture;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) CTosquin_Shared* GetTosquin() {
    return new CTosquinWidget<CRasterTraceView, TOSQUIN_RENDER_TYPE>;
}
