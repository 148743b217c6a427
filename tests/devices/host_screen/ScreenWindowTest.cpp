// The screen window with its renderer plug-ins, as a person sees it: the
// window of a running BK-0010-01 through both renderers (on a real X server
// under xvfb-run, or Qt's offscreen platform where only the raster one can
// draw), screenshots, layout, mouse and keys, and plug-ins that are
// missing, lack their factory or give the wrong renderer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTemporaryDir>
#include <cmath>
#include <dlfcn.h>

#include "common/QtAppSupport.h"
#include "common/RecordingHost.h"
#include "common/TestData.h"
#include "core/machine/MachineRig.h"
#include "devices/screen/host/Screen.h"
#include "devices/screen/plugins/VelmarScale.h"

namespace {

constexpr int kBK001001 = 1;

bool OnX11() { return QGuiApplication::platformName() == "xcb"; }

struct ScreenWindowTest : ::testing::Test {
    void SetUp() override {
        App();
        host.programFolder = testdata::BinDir();
    }
    CRecordingHost host;
    ScopedHost scoped{host};
};

// The window's picture must be the texture stretched: every texture pixel
// becomes a 2 x 3 block of the 1024 x 768 window; the block centres are
// compared.
int DifferingPixels(const QImage& window, CScreenCore& s) {
    std::vector<uint32_t> tex;
    int32_t w = 0, h = 0;
    if (!s.CopyTopDown(tex, w, h)) return -1;
    const QImage img = window.convertToFormat(QImage::Format_RGB32);
    if (img.width() != 2 * w || img.height() != 3 * h) return -2;
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb got = img.pixel(2 * x + 1, 3 * y + 1) & 0xFFFFFF;
            wrong += got != (tex[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF);
        }
    }
    return wrong;
}

TEST_F(ScreenWindowTest, RunningBk001001ThroughBothRenderers) {
    REQUIRE_TESTDATA("roms/basic10_1.rom");
    for (int type : {RENDER_DIB, RENDER_OPENGL}) {
        SCOPED_TRACE(type);
        if (type == RENDER_OPENGL && !OnX11()) {
            std::printf("the OpenGL renderer needs an X server (xvfb-run); skipped\n");
            continue;
        }
        g_Config.LoadPalettes(L"");
        QWidget view;
        view.resize(1024, 768);
        CScreen screen(type);
        ASSERT_NE(screen.Renderer(), nullptr);
        EXPECT_EQ(screen.BottomUp(), type == RENDER_OPENGL);
        ASSERT_TRUE(screen.Create(&view, "Velmar", QSize(1024, 768)));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

        machine::Machine m(kBK001001);
        m.p->SetScreen(&screen);
        m.p->ResetMachine();
        int shown = 0;
        QObject::connect(&screen, &CScreen::frameShown, [&] { ++shown; });
        m.p->StartEmulation();
        // Only frames that changed reach the window: BASIC's start-up
        // screen, then nothing while the prompt stands still.
        EXPECT_TRUE(WaitFor([&] { return m.p->GetFrameCount() > 150 && shown > 0; }, 20000));
        m.p->StopEmulation();
        m.p->SetScreen(nullptr);
        // What changed after the last hand-over goes now that the machine
        // stands still (as when the debugger stops it).
        screen.RequestFrame();
        screen.DrawScreen(false, 0);
        QTest::qWait(200);

        const QImage grabbed = OnX11() ? view.screen()->grabWindow(screen.winId()).toImage() : screen.grab().toImage();
        if (const char* dir = std::getenv("MOVRA_SCREEN_DIR")) {
            grabbed.save(QString("%1/window_%2.png").arg(dir).arg(type));
        }
        EXPECT_EQ(DifferingPixels(grabbed, screen), 0);
        // The raster renderer stretches straight into the image a paint goes
        // to: rendered into an image at an offset, the picture lands there.
        QImage target(view.width() + 40, view.height() + 30, QImage::Format_RGB32);
        target.fill(Qt::red);
        view.render(&target, QPoint(40, 30));
        const QPoint at = screen.mapTo(&view, QPoint(0, 0)) + QPoint(40, 30);
        EXPECT_EQ(DifferingPixels(target.copy(QRect(at, screen.size())), screen), 0);

        // The screenshot saved as PNG is the texture, top row first.
        QTemporaryDir tmp;
        const QString png = tmp.filePath("shot.png");
        ASSERT_TRUE(screen.Screenshot().save(png, "PNG"));
        QImage back(png);
        back = back.convertToFormat(QImage::Format_RGB32);
        std::vector<uint32_t> tex;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(screen.CopyTopDown(tex, w, h));
        ASSERT_EQ(back.size(), QSize(w, h));
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) wrong += (back.pixel(x, y) & 0xFFFFFF) != (tex[size_t(y * w + x)] & 0xFFFFFF);
        }
        EXPECT_EQ(wrong, 0);
        // BASIC's first text line is lit in the top rows.
        int lit = 0;
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < w; ++x) lit += (back.pixel(x, y) & 0xFFFFFF) != 0;
        }
        EXPECT_GT(lit, 100);
    }
    EXPECT_TRUE(host.boxes.empty());
}

// The raster renderer stretches changed rows itself: its picture must be
// the one a QPainter stretch of the whole texture gives, pixel for pixel,
// at window sizes that divide the texture evenly and at odd ones.
TEST_F(ScreenWindowTest, RowStretchIsQPaintersStretch) {
    QImage src(512, 256, QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y) {
        for (int x = 0; x < src.width(); ++x) src.setPixel(x, y, 0xFF000000u | uint32_t(x * 0x10309 + y * 0x7F1F3));
    }
    const QSize sizes[] = {{1024, 768}, {708, 531}, {512, 256}, {1280, 1002}, {333, 97}, {513, 257}, {1, 1}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        QImage want(size, QImage::Format_RGB32);
        want.fill(Qt::black);
        {
            QPainter p(&want);
            p.drawImage(want.rect(), src);
        }
        CNearestStretch stretch;
        stretch.Set(src.width(), src.height(), size.width(), size.height());
        QImage got(size, QImage::Format_RGB32);
        got.fill(Qt::red);
        auto* out = reinterpret_cast<uint32_t*>(got.bits());
        const int outPitch = int(got.bytesPerLine() / 4);
        for (int y = 0; y < size.height(); ++y) {
            stretch.Row(y, reinterpret_cast<const uint32_t*>(src.constBits()), int(src.bytesPerLine() / 4),
                        out + size_t(y) * size_t(outPitch), outPitch);
        }
        int wrong = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) wrong += got.pixel(x, y) != want.pixel(x, y);
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ScreenWindowTest, LayoutMouseAndKeys) {
    QWidget view;
    view.resize(2000, 900);
    CScreen screen(RENDER_DIB);
    ASSERT_TRUE(screen.Create(&view, "Velmar", QSize(1024, 768)));
    screen.AdjustLayout(96, 96);
    EXPECT_EQ(screen.geometry(), QRect(488, 66, 1024, 768));
    view.resize(800, 900);
    screen.AdjustLayout(96, 96);
    EXPECT_EQ(screen.geometry(), QRect(0, 150, 800, 600));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Moves delivered straight to the window: the real pointer of an X
    // server arrives late and would race the 40 ms timer.
    auto move = [&](QPoint p) {
        QMouseEvent e(QEvent::MouseMove, p, screen.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&screen, &e);
    };
    move(QPoint(100, 100));
    move(QPoint(90, 95));
    EXPECT_EQ(screen.MouseState() & 017, 011);  // left and up
    EXPECT_TRUE(WaitFor([&] { return (screen.MouseState() & 017) == 0; }, 1000));
    QTest::mousePress(&screen, Qt::LeftButton, {}, QPoint(90, 95));
    EXPECT_EQ(screen.MouseState() & 0140, 040);
    QTest::mouseRelease(&screen, Qt::LeftButton, {}, QPoint(90, 95));
    EXPECT_EQ(screen.MouseState() & 0140, 0);

    // Keys go on to the view unchanged.
    struct KeyCatcher : QObject {
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(e)->key());
            return false;
        }
        std::vector<int> keys;
    } catcher;
    view.installEventFilter(&catcher);
    QTest::keyClick(&screen, Qt::Key_A);
    QTest::keyClick(&screen, Qt::Key_F12);
    EXPECT_TRUE(WaitFor([&] { return catcher.keys.size() == 2; }, 1000));
    EXPECT_EQ(catcher.keys, (std::vector<int>{Qt::Key_A, Qt::Key_F12}));
}

TEST_F(ScreenWindowTest, RendererFullScreenAndBack) {
    QWidget view;
    view.resize(1024, 768);
    CScreen screen(RENDER_DIB);
    ASSERT_TRUE(screen.Create(&view, "Velmar", QSize(1024, 768)));
    view.show();
    const QSize desk = QGuiApplication::primaryScreen()->size();
    const VelmarRect vp = FullScreenViewport(desk.width(), desk.height());
    EXPECT_EQ(screen.ShownTexture(0)->viewport, vp);
    screen.SetFullScreenMode();
    EXPECT_TRUE(screen.Renderer()->IsFullScreen());
    EXPECT_EQ(screen.SetWindowMode(), 1);
    EXPECT_FALSE(screen.Renderer()->IsFullScreen());
}

TEST_F(ScreenWindowTest, MissingOrWrongPluginsFailTheWindowWithTheirMessages) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    host.programFolder = folder;
    std::filesystem::create_directories(folder / "Dll");
    QWidget view;
    {
        // No library at all.
        CScreen screen(RENDER_DIB);
        EXPECT_EQ(screen.Renderer(), nullptr);
        EXPECT_FALSE(screen.Create(&view, "Velmar", QSize(1024, 768)));
        ASSERT_EQ(host.boxes.size(), 2u);
        EXPECT_NE(host.boxes[0].text.find(L"Не удалось инициализировать рендер из библиотеки DLL '"), std::wstring::npos);
        EXPECT_NE(host.boxes[0].text.find(L"VelmarDIB.so'"), std::wstring::npos);
        EXPECT_EQ(host.boxes[1].text, L"Не удалось получить класс рендера из библиотеки DLL.");
    }
    host.boxes.clear();
    {
        // A real library without the factory (the C library's maths).
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&std::cos)), &info), 0);
        std::filesystem::copy_file(info.dli_fname, folder / "Dll/VelmarDIB.so");
        CScreen screen(RENDER_DIB);
        EXPECT_FALSE(screen.Create(&view, "Velmar", QSize(1024, 768)));
        ASSERT_EQ(host.boxes.size(), 2u);
        EXPECT_EQ(host.boxes[0].text, L"Не удалось получить функцию GetVelmar из библиотеки DLL.");
        EXPECT_EQ(host.boxes[1].text, L"Не удалось получить класс рендера из библиотеки DLL.");
    }
    host.boxes.clear();
    {
        // A library that gives another renderer than its name says.
        std::filesystem::copy_file(testdata::BinDir() / "Dll/VelmarOGL.so", folder / "Dll/VelmarD2D.so");
        CScreen screen(RENDER_D2D);
        EXPECT_EQ(screen.Renderer(), nullptr);
        EXPECT_FALSE(screen.Create(&view, "Velmar", QSize(1024, 768)));
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, L"Не удалось получить класс рендера из библиотеки DLL.");
    }
}

TEST_F(ScreenWindowTest, DeadEncoderIsReportedOnceAndTheWindowGoesOn) {
    REQUIRE_TESTDATA("roms/basic10_1.rom");
    QWidget view;
    CScreen screen(RENDER_DIB);
    ASSERT_TRUE(screen.Create(&view, "Velmar", QSize(1024, 768)));
    machine::Machine m(kBK001001);
    m.p->SetScreen(&screen);
    QTemporaryDir dir;
    g_ScreenshotsFolder = dir.path().toStdString();
    ASSERT_TRUE(screen.StartCapture(L"x", L"false %dx%d"));
    screen.WaitForEncoders();
    m.RunSeconds(0.2);
    EXPECT_FALSE(screen.IsCapturing());
    // The machine's own host is the current one while it lives.
    EXPECT_TRUE(WaitFor([&] { return !m.host.boxes.empty(); }, 3000));
    ASSERT_EQ(m.host.boxes.size(), 1u);
    EXPECT_NE(m.host.boxes[0].text.find(L"ffmpeg"), std::wstring::npos);
    m.p->SetScreen(nullptr);
}

}  // namespace
