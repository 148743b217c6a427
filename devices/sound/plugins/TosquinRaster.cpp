// The raster oscilloscope plug-in: the trace painted with QPainter on a
// plain widget. Built as "TosquinGDI" (hard-edged lines) and "TosquinD2D"
// (antialiased).
#include <QPaintEvent>

#ifndef TOSQUIN_RENDER_TYPE
#define TOSQUIN_RENDER_TYPE TOSQUIN_GDI
#endif

#include "devices/sound/plugins/TosquinWidget.h"

namespace {

class CRasterTraceView : public QWidget {
public:
    explicit CRasterTraceView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    std::vector<double> samples;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        PaintTosquin(p, width(), height(), samples, TOSQUIN_RENDER_TYPE == TOSQUIN_D2D);
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) CTosquin_Shared* GetTosquin() {
    return new CTosquinWidget<CRasterTraceView, TOSQUIN_RENDER_TYPE>;
}
