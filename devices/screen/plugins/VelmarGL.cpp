// The OpenGL renderer plug-in: the texture uploaded to a GL texture and
// drawn as one quad over the window (or the viewport in full screen), so
// the GPU stretches it, nearest or linear by the smoothing flag. A frame
// uploads only the band of rows that changed. It keeps texture rows
// bottom-up, as GL's texture origin is the bottom-left corner. Built as
// "VelmarOGL" and "VelmarD3D".
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <algorithm>
#include <climits>
#include <cstring>

#include "devices/screen/plugins/VelmarWidget.h"

#ifndef VELMAR_RENDER_TYPE
#define VELMAR_RENDER_TYPE RENDER_OPENGL
#endif

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

namespace {

const char* kVertex = R"(
attribute vec2 pos;
varying vec2 uv;
void main() {
    uv = (pos + 1.0) * 0.5;
    gl_Position = vec4(pos, 0.0, 1.0);
})";

const char* kFragment = R"(
uniform sampler2D tex;
varying vec2 uv;
void main() {
    gl_FragColor = vec4(texture2D(tex, uv).rgb, 1.0);
})";

class CGLView : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    explicit CGLView(QWidget* parent) : QOpenGLWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    ~CGLView() override {
        makeCurrent();
        if (m_tex) glDeleteTextures(1, &m_tex);
        delete m_program;
        doneCurrent();
    }
    // The rows marked (all when null) copied from the frame; the band they
    // span is uploaded in the paint that follows at once.
    void SetFrame(const Velmar_t& t, const uint64_t* rows) {
        if (t.width != m_width || t.height != m_height) {
            m_width = t.width;
            m_height = t.height;
            m_pixels.assign(size_t(t.width) * size_t(t.height), 0);
            m_allocated = false;
            rows = nullptr;
        }
        bool any = false;
        for (int y = 0; y < t.height; ++y) {
            if (rows && !(rows[y >> 6] >> (y & 63) & 1)) continue;
            std::memcpy(&m_pixels[size_t(y) * size_t(t.width)], t.pixels + size_t(y) * size_t(t.width),
                        size_t(t.width) * 4);
            m_dirtyFirst = std::min(m_dirtyFirst, y);
            m_dirtyEnd = std::max(m_dirtyEnd, y + 1);
            any = true;
        }
        if (any) repaint();
    }
    void SetSmooth(bool on) {
        smooth = on;
        update();
    }
    void SetFullScreenArea(const QRect& area) {
        fullScreenArea = area;
        update();
    }
    QRect fullScreenArea;
    bool smooth = false;
    bool ok = true;

protected:
    void initializeGL() override {
        initializeOpenGLFunctions();
        m_program = new QOpenGLShaderProgram;
        ok = m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertex) &&
             m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragment) && m_program->link();
        glGenTextures(1, &m_tex);
        m_allocated = false;  // a new context: the texture is made again
    }
    void paintGL() override {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (!ok || m_width == 0) return;
        const qreal dpr = devicePixelRatioF();
        const QRect area = fullScreenArea.isEmpty() ? rect() : fullScreenArea;
        glViewport(int(area.x() * dpr), int((height() - area.bottom() - 1) * dpr), int(area.width() * dpr),
                   int(area.height() * dpr));
        glBindTexture(GL_TEXTURE_2D, m_tex);
        const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (!m_allocated) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_width, m_height, 0, GL_BGRA, GL_UNSIGNED_BYTE, m_pixels.data());
            m_allocated = true;
        } else if (m_dirtyFirst < m_dirtyEnd) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, m_dirtyFirst, m_width, m_dirtyEnd - m_dirtyFirst, GL_BGRA,
                            GL_UNSIGNED_BYTE, &m_pixels[size_t(m_dirtyFirst) * size_t(m_width)]);
        }
        m_dirtyFirst = INT_MAX;
        m_dirtyEnd = 0;
        static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        m_program->bind();
        m_program->setUniformValue("tex", 0);
        const int pos = m_program->attributeLocation("pos");
        m_program->enableAttributeArray(pos);
        m_program->setAttributeArray(pos, GL_FLOAT, quad, 2);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        m_program->disableAttributeArray(pos);
        m_program->release();
    }

private:
    QOpenGLShaderProgram* m_program = nullptr;
    GLuint m_tex = 0;
    int m_width = 0, m_height = 0;
    std::vector<uint32_t> m_pixels;
    bool m_allocated = false;  // the GL texture has the size of m_pixels
    int m_dirtyFirst = INT_MAX, m_dirtyEnd = 0;  // rows to upload
};

}  // namespace

extern "C" __attribute__((visibility("default"))) CVelmar_Shared* GetVelmar() { return new CVelmarWidget<CGLView, true>; }
