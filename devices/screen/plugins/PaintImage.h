#pragma once
// The image a widget's paint goes to, for a renderer that writes pixels
// itself instead of drawing them through a painter (the screen's and the
// oscilloscope's raster plug-ins).
#include <QImage>
#include <QPaintDevice>

// `device` (what QWidget::redirected gave for the paint) when it is a
// 32-bit image of one device pixel per pixel that may be written in place:
// the window's buffer or an image the widget is rendered into. Null where
// the paint goes elsewhere (a grab into a pixmap, a scaled display), which
// a painter must serve.
inline QImage* PaintImage(QPaintDevice* device, qreal widgetPixelRatio) {
    auto* image = dynamic_cast<QImage*>(device);
    if (!image || !image->isDetached() || image->devicePixelRatio() != 1.0 || widgetPixelRatio != 1.0) return nullptr;
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied) return nullptr;
    return image;
}
