#pragma once
// What the oscilloscope plug-ins share: a child widget of the oscilloscope
// window that keeps a copy of the last block and paints it (with QPainter on
// a raster widget or, through Qt's OpenGL paint engine, on an OpenGL widget;
// the antialiased raster trace is covered pixel by pixel), and the renderer
// object around it.
//
// The picture: the left channel in the upper half, the right one in the
// lower half, each with its zero line; -1..1 fills the half. A block has
// far more frames than the window has pixel columns, so each column shows
// the lowest and highest sample of the frames that fall on it, joined to
// the next column: a tone stays a wave, a fast one a filled band.
#include <QPainter>
#include <QPolygonF>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "devices/sound/plugins/Tosquin.h"
#include "devices/sound/plugins/TosquinColumns.h"

// The trace of one channel of `frames` stereo frames over `columns` pixel
// columns inside the rectangle (x, top, columns wide, height high): each
// column's highest and lowest sample. A level run (the most of a square
// wave, the usual sound of a BK tune) is one line from its first column to
// its last: the same line in a few points instead of two per column, which
// the painter would stroke as that many short pieces.
inline QPolygonF TosquinTrace(const double* samples, int frames, int channel, int columns, double top, double height) {
    QPolygonF trace;
    if (frames <= 0 || columns <= 0) return trace;
    trace.reserve(2 * columns);
    auto add = [&trace](QPointF p) {
        const qsizetype n = trace.size();
        if (n >= 1 && trace[n - 1] == p) return;
        if (n >= 2 && trace[n - 1].y() == p.y() && trace[n - 2].y() == p.y()) {
            trace[n - 1] = p;  // the level run goes on to here
            return;
        }
        trace << p;
    };
    TosquinColumns walk(samples, frames, channel, columns, 0);
    for (int c = 0; c < columns; ++c) {
        double lo, hi;
        walk.Next(lo, hi);
        add(QPointF(c + 0.5, TosquinY(hi, top, height)));
        add(QPointF(c + 0.5, TosquinY(lo, top, height)));
    }
    return trace;
}

// Colours of the picture.
constexpr QRgb kTosquinBack = 0xFF000000;
constexpr QRgb kTosquinAxis = 0xFF303830;
constexpr QRgb kTosquinLeft = 0xFF40FF40;
constexpr QRgb kTosquinRight = 0xFF40C0FF;

// The picture's ground: black, with each half's zero line.
inline void PaintTosquinGround(QPainter& p, int width, int height) {
    p.fillRect(0, 0, width, height, QColor::fromRgb(kTosquinBack));
    const double half = height / 2.0;
    p.setPen(QColor::fromRgb(kTosquinAxis));
    p.drawLine(QPointF(0, half / 2), QPointF(width, half / 2));
    p.drawLine(QPointF(0, half + half / 2), QPointF(width, half + half / 2));
}

// The block `samples` (stereo frames) on a `width` x `height` picture.
inline void PaintTosquin(QPainter& p, int width, int height, const std::vector<double>& samples, bool antialias) {
    PaintTosquinGround(p, width, height);
    const double half = height / 2.0;
    const int frames = int(samples.size() / 2);
    if (frames == 0) return;
    p.setRenderHint(QPainter::Antialiasing, antialias);
    p.setPen(QColor::fromRgb(kTosquinLeft));
    p.drawPolyline(TosquinTrace(samples.data(), frames, 0, width, 0.0, half));
    p.setPen(QColor::fromRgb(kTosquinRight));
    p.drawPolyline(TosquinTrace(samples.data(), frames, 1, width, half, half));
}

// `View` is the child widget: it has `samples` (the copy it paints) and
// paints it with PaintTosquin. `kType` is the render type served.
template <class View, int32_t kType>
class CTosquinWidget : public CTosquin_Shared {
public:
    ~CTosquinWidget() override { Close(); }

    void Draw(const double* samples, int32_t frames) override {
        if (!m_view) return;
        // Reserved by SetBufferSize: no allocation for a block of the
        // buffer's size.
        m_view->samples.assign(samples, samples + 2 * size_t(std::max(frames, 0)));
        m_view->update();
    }
    int32_t Init(QWidget* window) override {
        if (!window) return -1;
        m_view = new View(window);
        m_view->setGeometry(window->rect());
        m_view->show();
        return 0;
    }
    void Close() override {
        delete m_view;
        m_view = nullptr;
    }
    void OnSize(int32_t width, int32_t height) override {
        if (m_view) m_view->setGeometry(0, 0, width, height);
    }
    void SetBufferSize(int32_t bytes) override {
        if (!m_view) return;
        m_view->samples.clear();
        m_view->samples.shrink_to_fit();
        m_view->samples.reserve(size_t(std::max(bytes, 0)) / sizeof(double));
        m_view->update();
    }
    int32_t RenderType() const override { return kType; }

private:
    View* m_view = nullptr;
};
