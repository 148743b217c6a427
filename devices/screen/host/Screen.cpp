// The screen window: renderer loading, window creation, frame display,
// modes, layout, mouse and keys.
#include "devices/screen/host/Screen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimerEvent>
#include <cstring>

#include "base/Host.h"
#include "base/MessageBoxes.h"
#include "base/StringTable.h"
#include "base/Text.h"

// Carries one renderer plug-in from loading to unloading. The constructor loads it, Create
// initialises it and registers the window as presenter, and the destructor closes it, frees the
// textures and unloads the library, in that order. A finished frame comes in through FrameReady,
// is queued to the UI thread, and ShowFrame takes its changed rows, has them drawn and asks for
// the next. m_created marks the span in which frames, texture changes and sizes may reach the
// renderer.
std::filesystem::path RendererLibrary(int renderType) {
    switch (renderType) {
    case RENDER_OPENGL:
        return "Dll/VelmarOGL.so";
    case RENDER_D2D:
        return "Dll/VelmarD2D.so";
    case RENDER_D3D:
        return "Dll/VelmarD3D.so";
    default:
        return "Dll/VelmarDIB.so";
    }
}

CScreen::CScreen(int renderType) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    // Without tracking, Qt sends move events only while a button is held, and the BK mouse would
    // stand still otherwise.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    LoadRenderer(renderType);
}

CScreen::~CScreen() {
    Destroy();
    UnloadRenderer();
}

void CScreen::LoadRenderer(int renderType) {
    m_renderType = renderType;
    auto factory = reinterpret_cast<GetVelmarFn>(m_library.Load(RendererLibrary(renderType), "GetVelmar"));
    if (!factory) {
        return;
    }
    std::unique_ptr<CVelmar_Shared> r(factory());
    // A library must give the renderer it is named for.
    const int want = renderType == RENDER_OPENGL || renderType == RENDER_D2D || renderType == RENDER_D3D ? renderType
                                                                                                          : RENDER_DIB;
    // Any type but 0, 1 and 3 counts as RENDER_DIB, as in RendererLibrary: type 7 loads
    // VelmarDIB.so and is accepted only if the renderer reports 2.
    if (r && r->RenderType() == want) {
        m_renderer = std::move(r);
        SetBottomUp(m_renderer->IsBottomUp());
    } else if (r) {
        r.reset();
    }
}

// The renderer must be closed, or never initialised, by now, as it may paint from the pixels freed
// here. A second call does no harm, since each step leaves a null behind.
void CScreen::UnloadRenderer() {
    BKTexture().deleteTexture();
    AZBKTexture().deleteTexture();
    // The renderer's code lives in the library: it goes first.
    m_renderer.reset();
    m_library.Unload();
}

bool CScreen::Create(QWidget* parent, const QString& name, QSize size) {
    setParent(parent);
    setObjectName(name);
    resize(size);
    if (!m_renderer) {
        ShowMessageBoxId(IDS_NO_RENDER_CLASS, MB_OK | MB_ICONERROR);
        return false;
    }
    if (!InitColorTables()) {
        ShowMessageBoxId(IDS_NO_SCREEN_COLOR_TABLE, MB_OK | MB_ICONERROR);
        return false;
    }
    m_secondTimer = startTimer(1000);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        SetDesktop(s->size().width(), s->size().height());
    }
    // The core's version is enough here: the renderer gets its first texture from Init.
    CScreenCore::SelectTexture(0);
    if (m_renderer->Init(ShownTexture(0), this) < 0) {
        ShowMessageWithArgument(IDS_RENDER_INIT_FAILED, PathToWide(m_library.Path()));
        m_renderer->Close();
        killTimer(m_secondTimer);
        m_secondTimer = 0;
        // Leaves m_renderer null, so another Create stops at its first check.
        UnloadRenderer();
        return false;
    }
    // Set before show, so that a resize event sent by it already reaches the renderer.
    m_created = true;
    SetPresenter(this);
    show();
    m_renderer->OnSize(width(), height());
    return true;
}

void CScreen::Destroy() {
    SetPresenter(nullptr);
    if (m_secondTimer) killTimer(m_secondTimer);
    if (m_mouseTimer) killTimer(m_mouseTimer);
    m_secondTimer = m_mouseTimer = 0;
    StopCapture();
    // After a failed Create this is skipped, as Close has already run there.
    if (m_created && m_renderer) {
        auto lock = LockShown();
        m_renderer->Close();
    }
    m_created = false;
}

// ------------------------------------------------------------- frames ---

// The emulation thread has copied a frame: the renderer takes it on the UI
// thread.
void CScreen::FrameReady() { QMetaObject::invokeMethod(this, &CScreen::ShowFrame, Qt::QueuedConnection); }

void CScreen::ShowFrame() {
    if (m_created && m_renderer) {
        auto lock = LockShown();
        // One bit per row: row 70 is bit 6 of rows[1].
        uint64_t rows[kRowWords];
        TakeFrame(CurrentTextureIndex(), rows);
        m_renderer->DrawRows(rows);
    }
    // Requested even when nothing was drawn, and only after the lock above has been released.
    RequestFrame();
    emit frameShown();
}

void CScreen::SelectTexture(int index) {
    Velmar_t* t = CScreenCore::SelectTexture(index);
    (void)t;
    if (m_created && m_renderer) {
        auto lock = LockShown();
        // The renderer gets the shown texture, not the one the core's SelectTexture returned.
        m_renderer->SetTexture(ShownTexture(CurrentTextureIndex()));
    }
}

void CScreen::SetFullScreenMode() {
    if (m_renderer) m_renderer->SetFullScreen();
}

int32_t CScreen::SetWindowMode() {
    const int32_t r = m_renderer ? m_renderer->SetWindowed() : 0;
    AdjustLayout();
    return r;
}

void CScreen::SetScreenSize(int width, int height) {
    // A size that is not positive keeps the old one; a new one takes effect at the next
    // AdjustLayout.
    if (width > 0 && height > 0) m_screenSize = QSize(width, height);
}

void CScreen::AdjustLayout(int dpiX, int dpiY) {
    QWidget* p = parentWidget();
    if (!p) return;
    const VelmarRect r = ScreenLayout(p->width(), p->height(), dpiX, dpiY, m_screenSize.width(), m_screenSize.height());
    // A changed size comes back through resizeEvent, which tells the renderer.
    setGeometry(r.x, r.y, r.width, r.height);
}

QImage ScreenImage(CScreenCore& screen) {
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    if (!screen.CopyTopDown(px, w, h)) return QImage();
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // px is packed without gaps: at a width of 512, row 2 starts at px[1024].
        std::memcpy(img.scanLine(y), &px[size_t(y) * size_t(w)], size_t(w) * 4);
    }
    return img;
}

QImage CScreen::Screenshot() { return ScreenImage(*this); }

// -------------------------------------------------------------- events ---

void CScreen::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_created && m_renderer) m_renderer->OnSize(width(), height());
}

void CScreen::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_secondTimer) {
        UpdateFrameRate();
        ReapEncoders();
        if (TakeCaptureFailure()) {
            ShowMessageBoxId(IDS_CAPTURE_STOPPED, MB_OK | MB_ICONWARNING);
        }
    } else if (e->timerId() == m_mouseTimer) {
        // The 40 ms timer runs while the mouse moves, and rests after a
        // tick that found no movement.
        if (!MouseTimer()) {
            killTimer(m_mouseTimer);
            m_mouseTimer = 0;
        }
    } else {
        QWidget::timerEvent(e);
    }
}

void CScreen::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    MouseMove(p.x(), p.y());
    // A running timer is kept, so a burst of moves starts only one.
    if (!m_mouseTimer && m_created) m_mouseTimer = startTimer(40);
}

void CScreen::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
        MouseButton(e->button() == Qt::LeftButton, true);
    }
}

void CScreen::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
        MouseButton(e->button() == Qt::LeftButton, false);
    }
}

// Keys belong to the view that holds the screen: they go on to it unchanged.
void CScreen::keyPressEvent(QKeyEvent* e) {
    if (QWidget* p = parentWidget()) {
        // postEvent takes ownership and deletes what it is given, while `e` still belongs to Qt,
        // hence the clone. Accepting `e` keeps Qt from passing the same key to the parent a second
        // time.
        QCoreApplication::postEvent(p, e->clone());
        e->accept();
    } else {
        QWidget::keyPressEvent(e);
    }
}

void CScreen::keyReleaseEvent(QKeyEvent* e) {
    if (QWidget* p = parentWidget()) {
        // Posted like the press, so the parent gets both in the order they happened.
        QCoreApplication::postEvent(p, e->clone());
        e->accept();
    } else {
        QWidget::keyReleaseEvent(e);
    }
}
