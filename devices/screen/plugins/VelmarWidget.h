#pragma once
// What the two renderer plug-ins share: a child widget of the screen window
// that shows the texture, moved to a full-screen top-level window of its own
// and back. `View` is the widget; it has `SetFullScreenArea` (empty in a
// window), `SetSmooth`, and `SetFrame`(texture, rows), which takes the
// frame whose rows marked (all when null) changed and repaints what they
// show at once. The texture's pixels stay as they are until the next frame.
//
// At once, not at the next update pass: a frame arrives on its due time,
// and an update pass would also paint whatever else waits in the window
// (the oscilloscope's block comes right after a frame), so the frame would
// reach the display late by that work. Painted now, it goes alone; the rest
// follows in a pass of its own.
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "devices/screen/Velmar.h"

template <class View, bool kBottomUp>
class CVelmarWidget : public CVelmar_Shared {
public:
    ~CVelmarWidget() override { Close(); }

    int32_t Init(Velmar_t* texture, QWidget* window) override {
        if (!texture || !window) return -1;
        m_window = window;
        m_texture = texture;
        m_view = new View(window);
        m_view->setGeometry(window->rect());
        m_view->show();
        return 0;
    }
    void SetTexture(Velmar_t* texture) override { m_texture = texture; }
    void Close() override {
        delete m_view;
        m_view = nullptr;
        m_full = false;
    }
    void Draw() override {
        if (m_view && m_texture && m_texture->pixels) m_view->SetFrame(*m_texture, nullptr);
    }
    void DrawRows(const uint64_t* rows) override {
        if (m_view && m_texture && m_texture->pixels) m_view->SetFrame(*m_texture, rows);
    }
    void Activate() override {
        if (m_view && m_full) m_view->activateWindow();
    }
    void SetFullScreen() override {
        if (!m_view || m_full || !m_texture) return;
        const VelmarRect& v = m_texture->viewport;
        m_view->SetFullScreenArea(QRect(v.x, v.y, v.width, v.height));
        QScreen* display = m_window->screen();
        m_view->setParent(nullptr);
        m_view->setWindowFlag(Qt::Window, true);
        // The whole display, also where no window manager acts on the
        // full-screen state.
        if (display) m_view->setGeometry(display->geometry());
        m_view->showFullScreen();
        m_full = true;
    }
    int32_t SetWindowed() override {
        if (!m_view || !m_full) return 0;
        m_view->setParent(m_window);
        m_view->setWindowFlag(Qt::Window, false);
        m_view->SetFullScreenArea(QRect());
        m_view->setGeometry(m_window->rect());
        m_view->show();
        m_full = false;
        return 1;
    }
    void SetSmoothing(bool on) override {
        if (m_view) m_view->SetSmooth(on);
    }
    void OnColorModeChanged() override {}
    void OnSize(int32_t width, int32_t height) override {
        if (m_view && !m_full) m_view->setGeometry(0, 0, width, height);
    }
    bool IsBottomUp() const override { return kBottomUp; }
    bool IsFullScreen() const override { return m_full; }
    int32_t RenderType() const override { return VELMAR_RENDER_TYPE; }

private:
    QWidget* m_window = nullptr;
    Velmar_t* m_texture = nullptr;
    View* m_view = nullptr;
    bool m_full = false;
};
