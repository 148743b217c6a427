// The OpenGL renderer plug-in: the texture uploaded to a GL texture and
// drawn as one quad over the window (or the viewport in full screen),
// nearest or linear filtering by the smoothing flag. It keeps texture rows
// bottom-up, as GL's texture origin is the bottom-left corner. Built as
// "VelmarOGL" and "VelmarD3D".
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include "devices/plugins/Velmar.h"

#ifndef VELMAR_RENDER_TYPE
// Used only when the build defines no type of its own; RenderType() reports the value.
#define VELMAR_RENDER_TYPE RENDER_OPENGL
#endif

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

namespace {

// The quad's corners run from -1 to 1, so uv runs from 0 to 1: corner (-1, -1) gives (0, 0), the
// first pixel of the first row uploaded. That row therefore lands at the bottom, which is why
// IsBottomUp() answers true.
const char* kVertex = R"(
attribute vec2 pos;
varying vec2 uv;
void main() {
    uv = (pos + 1.0) * 0.5;
    gl_Position = vec4(pos, 0.0, 1.0);
})";

// Alpha is fixed at 1, so the alpha byte of a frame's pixels has no effect on the window.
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
    // GL objects can be deleted only with their context current, and outside the paint calls
    // nothing ensures that. The name stays 0 if initializeGL never ran.
    ~CGLView() override {
        makeCurrent();
        if (m_tex) glDeleteTextures(1, &m_tex);
        delete m_program;
        doneCurrent();
    }
    // A copy of the frame's pixels; uploaded at the next paint.
    void SetFrame(const Velmar_t& t) {
        m_width = t.width;
        m_height = t.height;
        // Taken as one block of width x height pixels, so the rows must follow each other without
        // padding.
        m_pixels.assign(t.pixels, t.pixels + size_t(t.width) * size_t(t.height));
        m_dirty = true;
        // This only schedules a paint: of several frames set before it runs, the last one is
        // drawn.
        update();
    }
    QRect fullScreenArea;
    bool smooth = false;
    // False after a shader failed to compile or link; paintGL then leaves the window black.
    bool ok = true;

protected:
    void initializeGL() override {
        initializeOpenGLFunctions();
        m_program = new QOpenGLShaderProgram;
        ok = m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertex) &&
             m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragment) && m_program->link();
        glGenTextures(1, &m_tex);
    }
    void paintGL() override {
        glClearColor(0, 0, 0, 1);
        // The clear ignores the viewport, so the bars around a full-screen picture turn black too.
        glClear(GL_COLOR_BUFFER_BIT);
        if (!ok || m_width == 0) return;
        const qreal dpr = devicePixelRatioF();
        const QRect area = fullScreenArea.isEmpty() ? rect() : fullScreenArea;
        // GL measures from the bottom edge in device pixels. QRect::bottom() is y + height - 1, so
        // in a view 1000 high an area with y 100 and height 700 has bottom 799 and starts 1000 -
        // 799 - 1 = 200 above the lower edge; a ratio of 2 makes that 400.
        glViewport(int(area.x() * dpr), int((height() - area.bottom() - 1) * dpr), int(area.width() * dpr),
                   int(area.height() * dpr));
        glBindTexture(GL_TEXTURE_2D, m_tex);
        const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
        // No mipmaps are made, so the minifying filter must be one that needs none; GL's default
        // would leave the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        // Without clamping, linear filtering would blend the opposite edge into the border pixels.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Repaints after a resize or a smoothing change reuse the texture already uploaded.
        if (m_dirty) {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            // A pixel 0x00FF8000 lies in little-endian memory as 00 80 FF 00, read here as blue
            // 00, green 80, red FF. The call also sets the size anew, so a frame of other
            // dimensions needs no extra step.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_width, m_height, 0, GL_BGRA, GL_UNSIGNED_BYTE, m_pixels.data());
            m_dirty = false;
        }
        // Lower left, lower right, upper left, upper right: the strip's two triangles cover the
        // viewport.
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
    bool m_dirty = false;
};

// Owns the view but only borrows the window and the texture, which must outlive their use here.
class CScreenGL : public CVelmar_Shared {
public:
    int32_t Init(Velmar_t* texture, QWidget* window) override {
        if (!texture || !window) return -1;
        m_window = window;
        m_texture = texture;
        m_view = new CGLView(window);
        m_view->setGeometry(window->rect());
        m_view->show();
        return 0;
    }
    void SetTexture(Velmar_t* texture) override { m_texture = texture; }
    void Close() override {
        // Deleting null does nothing, so the destructor may close again after an explicit Close().
        delete m_view;
        m_view = nullptr;
        m_full = false;
    }
    void Draw() override {
        if (m_view && m_texture && m_texture->pixels) m_view->SetFrame(*m_texture);
    }
    void Activate() override {
        if (m_view && m_full) m_view->activateWindow();
    }
    void SetFullScreen() override {
        if (!m_view || m_full || !m_texture) return;
        const VelmarRect& v = m_texture->viewport;
        // A non-empty area is what switches paintGL from the whole view to the viewport. It is
        // copied here, so later changes to the texture's viewport wait for the next switch.
        m_view->fullScreenArea = QRect(v.x, v.y, v.width, v.height);
        m_view->setParent(nullptr);
        m_view->setWindowFlag(Qt::Window, true);
        m_view->showFullScreen();
        m_full = true;
    }
    // Returns 1 only if it really left full screen.
    int32_t SetWindowed() override {
        if (!m_view || !m_full) return 0;
        m_view->setParent(m_window);
        m_view->setWindowFlag(Qt::Window, false);
        m_view->fullScreenArea = QRect();
        m_view->setGeometry(m_window->rect());
        // setParent() hides a widget, so it must be shown again.
        m_view->show();
        m_full = false;
        return 1;
    }
    void SetSmoothing(bool on) override {
        if (m_view) {
            // The flag lives in the view: without a view the call is lost, and a new view starts
            // unsmoothed.
            m_view->smooth = on;
            m_view->update();
        }
    }
    void OnColorModeChanged() override {}
    void OnSize(int32_t width, int32_t height) override {
        // Sizes reported during full screen are skipped; SetWindowed reads the window's current
        // rectangle instead.
        if (m_view && !m_full) m_view->setGeometry(0, 0, width, height);
    }
    ~CScreenGL() override { Close(); }
    bool IsBottomUp() const override { return true; }
    bool IsFullScreen() const override { return m_full; }
    int32_t RenderType() const override { return VELMAR_RENDER_TYPE; }

private:
    QWidget* m_window = nullptr;
    Velmar_t* m_texture = nullptr;
    CGLView* m_view = nullptr;
    bool m_full = false;
};

}  // namespace

// The C linkage keeps the exported name unmangled for lookup. Each call makes a new object, which
// shows nothing until Init succeeds.
extern "C" __attribute__((visibility("default"))) CVelmar_Shared* GetVelmar() { return new CScreenGL; }
