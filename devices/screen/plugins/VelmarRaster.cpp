// The raster renderer plug-in: the texture stretched to the window (or, in
// full screen, to the texture's viewport on the whole display), with
// optional smoothing. Built as "VelmarDIB" and "VelmarD2D".
//
// The view paints from the texture's pixels, which stay as they are until
// the next frame. A frame brings the rows that changed, and only their band
// of the window is repainted; a still picture costs nothing. A paint
// stretches the rows it covers straight into the window's buffer. Where a
// paint goes elsewhere (a grab, a scaled display) or smoothing is on, a
// stretched picture kept at the window's size is brought up to date by the
// pending rows and copied in.
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <cstring>

#include "devices/screen/plugins/PaintImage.h"
#include "devices/screen/plugins/VelmarScale.h"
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
    // The frame in `t` is shown from now on; the rows marked in `rows`
    // (every row when null) differ from the last one, and their band of the
    // window is repainted. The pixels stay as they are until the next frame,
    // so the view paints from them where they are.
    void SetFrame(const Velmar_t& t, const uint64_t* rows) {
        const auto* pixels = reinterpret_cast<const uchar*>(t.pixels);
        if (m_source.constBits() != pixels || m_source.width() != t.width || m_source.height() != t.height ||
            m_source.bytesPerLine() != t.pitch) {
            if (m_source.width() != t.width || m_source.height() != t.height) rows = nullptr;
            // Read only: the image never copies or writes the pixels.
            m_source = QImage(pixels, t.width, t.height, t.pitch, QImage::Format_RGB32);
        }
        for (int y = 0; y < t.height; ++y) {
            if (rows && !(rows[y >> 6] >> (y & 63) & 1)) continue;
            MarkSource(y);
        }
        RepaintPending();
    }
    void SetSmooth(bool on) {
        smooth = on;
        m_stretch = CNearestStretch();  // everything is stretched again
        update();
    }
    void SetFullScreenArea(const QRect& area) {
        fullScreenArea = area;
        update();
    }
    QRect fullScreenArea;  // empty in a window
    bool smooth = false;

protected:
    void paintEvent(QPaintEvent* e) override {
        const QRect area = Area();
        if (!m_source.isNull() && !area.isEmpty() && !smooth && PaintStraight(e->region(), area)) {
            return;
        }
        QPainter p(this);
        if (m_source.isNull() || area.isEmpty()) {
            p.fillRect(rect(), Qt::black);
            return;
        }
        Stretch(area.size());
        if (area != rect()) {
            p.setClipRegion(e->region() - QRegion(area));
            p.fillRect(rect(), Qt::black);
            p.setClipRegion(e->region());
        }
        p.drawImage(area.topLeft(), m_picture);
    }

private:
    QRect Area() const { return fullScreenArea.isEmpty() ? rect() : fullScreenArea; }

    // The nearest-pixel stretch written straight into the window's buffer
    // (the image this paint goes to), over the painted region only: no
    // stretched picture is kept between paints and copied in, which for a
    // picture changing in every frame is a whole copy of the window's
    // picture saved per frame. False, with nothing done, where the paint
    // goes elsewhere (a grab into a pixmap, a scaled display, a painter
    // shared with a parent): the kept picture serves those.
    bool PaintStraight(const QRegion& region, const QRect& area) {
        QPoint offset;
        QImage* image = PaintImage(redirected(&offset), devicePixelRatio());
        if (!image) return false;
        if (area != rect()) {
            QPainter p(this);
            p.setClipRegion(region - QRegion(area));
            p.fillRect(rect(), Qt::black);
        }
        const int sw = m_source.width(), sh = m_source.height();
        if (!m_stretch.Fits(sw, sh, area.width(), area.height())) {
            m_stretch.Set(sw, sh, area.width(), area.height());
        }
        // The kept picture is no longer what the window shows: a paint that
        // needs it stretches it again whole.
        m_picture = QImage();
        const auto* src = reinterpret_cast<const uint32_t*>(m_source.constBits());
        const int pitch = int(m_source.bytesPerLine() / 4);
        // The widget's origin in the image.
        const QPoint at = -offset;
        const QRect shown = image->rect().translated(-at);
        for (const QRect& r : region) {
            const QRect part = r.intersected(area).intersected(shown);
            if (part.isEmpty()) continue;
            const int x0 = part.left() - area.x(), x1 = part.right() + 1 - area.x();
            const uint32_t* above = nullptr;
            for (int y = part.top(); y <= part.bottom(); ++y) {
                const int ty = y - area.y();
                auto* out = reinterpret_cast<uint32_t*>(image->scanLine(y + at.y())) + (at.x() + area.x());
                if (above && m_stretch.SourceRow(ty) == m_stretch.SourceRow(ty - 1)) {
                    std::memcpy(out + x0, above + x0, size_t(x1 - x0) * sizeof(uint32_t));
                } else {
                    m_stretch.Span(ty, src, pitch, out, x0, x1);
                }
                above = out;
            }
        }
        std::fill(m_pending.begin(), m_pending.end(), false);
        m_anyPending = false;
        return true;
    }

    // Whether target rows sampling source row `sy` must be stretched again:
    // the row is pending, or with smoothing a row next to it (a smoothed
    // pixel blends the two rows around it).
    bool Pending(int sy) const {
        if (sy < 0) return false;
        if (m_pending[size_t(sy)]) return true;
        return smooth && ((sy > 0 && m_pending[size_t(sy) - 1]) || (size_t(sy) + 1 < m_pending.size() && m_pending[size_t(sy) + 1]));
    }

    void MarkSource(int y) {
        if (m_pending.size() != size_t(m_source.height())) m_pending.assign(size_t(m_source.height()), false);
        m_pending[size_t(y)] = true;
        m_anyPending = true;
    }

    // The window bands that show pending source rows are repainted now.
    void RepaintPending() {
        if (!m_anyPending) return;
        const QRect area = Area();
        if (!m_stretch.Fits(m_source.width(), m_source.height(), area.width(), area.height())) {
            repaint(area);
            return;
        }
        QRegion dirty;
        int from = -1;
        for (int y = 0; y <= m_stretch.TargetHeight(); ++y) {
            const int sy = y < m_stretch.TargetHeight() ? m_stretch.SourceRow(y) : -1;
            const bool on = Pending(sy);
            if (on && from < 0) from = y;
            if (!on && from >= 0) {
                dirty += QRect(area.x(), area.y() + from, area.width(), y - from);
                from = -1;
            }
        }
        // Each band goes to the display as a request of its own: a picture
        // where every other line changed (a scrolled pattern) would be a
        // hundred requests a frame, dearer than putting the whole span.
        repaint(dirty.rectCount() > kMaxBands ? QRegion(dirty.boundingRect()) : dirty);
    }
    static constexpr int kMaxBands = 8;

    // The stretched picture made current: whole after a change of size or
    // of smoothing, else the target rows of the pending source rows.
    void Stretch(const QSize& size) {
        const int sw = m_source.width(), sh = m_source.height();
        const bool whole = !m_stretch.Fits(sw, sh, size.width(), size.height()) || m_picture.size() != size;
        if (whole) {
            m_stretch.Set(sw, sh, size.width(), size.height());
            m_picture = QImage(size, QImage::Format_RGB32);
        } else if (!m_anyPending) {
            return;
        }
        m_pending.resize(size_t(sh), false);
        if (smooth) {
            // Qt's own smoothing, clipped to the rows to do.
            QPainter p(&m_picture);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            QRegion rows;
            for (int y = 0; y < size.height(); ++y) {
                const int sy = m_stretch.SourceRow(y);
                if (whole || sy < 0 || Pending(sy)) rows += QRect(0, y, size.width(), 1);
            }
            p.setClipRegion(rows);
            p.fillRect(m_picture.rect(), Qt::black);
            p.drawImage(m_picture.rect(), m_source);
        } else {
            const auto* src = reinterpret_cast<const uint32_t*>(m_source.constBits());
            const int pitch = int(m_source.bytesPerLine() / 4);
            auto* out = reinterpret_cast<uint32_t*>(m_picture.bits());
            const int outPitch = int(m_picture.bytesPerLine() / 4);
            for (int y = 0; y < size.height(); ++y) {
                const int sy = m_stretch.SourceRow(y);
                if (whole || sy < 0 || Pending(sy)) {
                    m_stretch.Row(y, src, pitch, out + size_t(y) * size_t(outPitch), outPitch);
                }
            }
        }
        std::fill(m_pending.begin(), m_pending.end(), false);
        m_anyPending = false;
    }

    QImage m_source;   // the frame shown, over the texture's own pixels
    QImage m_picture;  // the source stretched to the area
    CNearestStretch m_stretch;
    std::vector<bool> m_pending;  // source rows taken and not yet stretched
    bool m_anyPending = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) CVelmar_Shared* GetVelmar() { return new CVelmarWidget<CRasterView, false>; }
