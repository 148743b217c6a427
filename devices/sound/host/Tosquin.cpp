// The oscilloscope window: renderer loading, creation, the sample buffer
// and drawing.
#include "devices/sound/host/Tosquin.h"

#include <QResizeEvent>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "base/MessageBoxes.h"
#include "base/StringTable.h"
#include "base/Text.h"

std::filesystem::path TosquinLibrary(int renderType) {
    switch (renderType) {
    case TOSQUIN_D2D:
        return "Dll/TosquinD2D.so";
    case TOSQUIN_GDI:
        return "Dll/TosquinGDI.so";
    // The constructor makes the same choice for unknown values when it checks the renderer's type,
    // so the two must agree.
    default:
        return "Dll/TosquinOGL.so";
    }
}

CTosquin::CTosquin(int renderType) : m_renderType(renderType) {
    // The renderer's view covers the window: nothing to erase underneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    auto factory = reinterpret_cast<GetTosquinFn>(m_library.Load(TosquinLibrary(renderType), "GetTosquin"));
    if (!factory) return;
    // Owns the factory's object at once: a renderer of the wrong type is deleted on return, while
    // its library is still loaded.
    std::unique_ptr<CTosquin_Shared> r(factory());
    // A library must give the renderer it is named for.
    const int want = renderType == TOSQUIN_D2D || renderType == TOSQUIN_GDI ? renderType : TOSQUIN_OPENGL;
    if (r && r->RenderType() == want) m_renderer = std::move(r);
}

CTosquin::~CTosquin() {
    // Closes the renderer while this widget is whole, before the QWidget destructor deletes the
    // children, a renderer's view among them.
    Destroy();
    // The renderer's code lives in the library: it goes first.
    m_renderer.reset();
    m_library.Unload();
}

bool CTosquin::Create(QWidget* parent, const QString& name) {
    setParent(parent);
    setObjectName(name);
    if (parent) setGeometry(parent->rect());
    if (!m_renderer) {
        ShowMessageBoxId(IDS_NO_RENDER_CLASS, MB_OK | MB_ICONERROR);
        return false;
    }
    if (m_renderer->Init(this) < 0) {
        ShowMessageWithArgument(IDS_RENDER_INIT_FAILED, PathToWide(m_library.Path()));
        m_renderer->Close();
        return false;
    }
    {
        std::lock_guard<std::mutex> l(m_lock);
        // A size set before the creation was only stored, since SetBufferFrames passes it on only
        // once m_created is set.
        if (m_bytes > 0) m_renderer->SetBufferSize(m_bytes);
    }
    m_created = true;
    show();
    // Resizes that came before m_created was set did not reach the renderer, so it gets the
    // current size here.
    m_renderer->OnSize(width(), height());
    return true;
}

void CTosquin::Destroy() {
    if (m_created && m_renderer) {
        std::lock_guard<std::mutex> l(m_lock);
        m_renderer->Close();
    }
    // A second call then does nothing; the renderer stays loaded until the destructor.
    m_created = false;
}

void CTosquin::SetBufferFrames(int32_t frames) {
    // After a failed allocation m_frames is 0, so asking for the same size again makes a new
    // attempt.
    if (frames == m_frames) return;
    bool failed = false;
    {
        std::lock_guard<std::mutex> l(m_lock);
        // The old block goes first, so the two never take memory together.
        m_buffer.reset();
        m_frames = 0;
        m_bytes = 0;
        // A size beyond 32 bits is a request that cannot be met.
        if (frames > 0 && int64_t(frames) * 16 <= std::numeric_limits<int32_t>::max()) {
            // Two doubles a frame, zeroed, and null instead of an exception on failure. At 44100
            // Hz a block is 1764 frames: 3528 doubles, 28224 bytes. The check above also keeps the
            // 32-bit product for m_bytes from overflowing.
            m_buffer.reset(new (std::nothrow) double[size_t(frames) * 2]());
        }
        if (m_buffer) {
            m_frames = frames;
            m_bytes = frames * 16;
        } else {
            // Neither copied into nor drawn from: the window stays empty.
            failed = frames != 0;
        }
        if (m_created && m_renderer) m_renderer->SetBufferSize(m_bytes);
    }
    // Shown after the lock is released: a repaint while the box is up would take the same mutex in
    // Redraw, and it is not recursive.
    if (failed) ShowMessageBoxId(IDS_OUT_OF_MEMORY, MB_OK | MB_ICONERROR);
}

void CTosquin::TakeSamples(const double* block, size_t count) {
    std::lock_guard<std::mutex> l(m_lock);
    if (!m_buffer) return;
    const size_t room = size_t(m_frames) * 2;
    // Both numbers count doubles, not frames: with room for 3528, a block of 3000 is copied whole
    // and the last 528 are zeroed, so nothing of the previous block remains.
    const size_t n = std::min(count, room);
    if (n) std::memcpy(m_buffer.get(), block, n * sizeof(double));
    std::fill(m_buffer.get() + n, m_buffer.get() + room, 0.0);
}

std::vector<double> CTosquin::Samples() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_buffer ? std::vector<double>(m_buffer.get(), m_buffer.get() + size_t(m_frames) * 2) : std::vector<double>();
}

void CTosquin::Redraw() {
    std::lock_guard<std::mutex> l(m_lock);
    // The lock is held for the whole call, so the buffer cannot be replaced or overwritten while
    // the renderer reads it.
    if (m_created && m_renderer && m_buffer) m_renderer->Draw(m_buffer.get(), m_frames);
}

void CTosquin::paintEvent(QPaintEvent*) { Redraw(); }

void CTosquin::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    std::lock_guard<std::mutex> l(m_lock);
    if (m_created && m_renderer) m_renderer->OnSize(width(), height());
}
