// The OpenGL oscilloscope plug-in: the trace painted on an OpenGL widget
// through Qt's OpenGL paint engine, antialiased. Built as "TosquinOGL".
#include <QOpenGLWidget>

#ifndef TOSQUIN_RENDER_TYPE
#define TOSQUIN_RENDER_TYPE TOSQUIN_OPENGL
#endif

#include "devices/sound/plugins/TosquinWidget.h"

namespace {

class CGLTraceView : public QOpenGLWidget {
public:
    explicit CGLTraceView(QWidget* parent) : QOpenGLWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    std::vector<double> samples;

protected:
    void paintGL() override {
        QPainter p(this);
        PaintTosquin(p, width(), height(), samples, true);
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) CTosquin_Shared* GetTosquin() {
    return new CTosquinWidget<CGLTraceView, TOSQUIN_RENDER_TYPE>;
}
