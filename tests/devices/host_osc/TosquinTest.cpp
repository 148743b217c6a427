// The oscilloscope window with its renderer plug-ins, as a person sees it:
// a block of a known left and right signal drawn by each renderer (the
// OpenGL one on a real X server under xvfb-run only), the sample buffer's
// hand-over, and plug-ins that are missing, lack their factory or give the
// wrong renderer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>

#include "common/QtAppSupport.h"
#include "common/RecordingHost.h"
#include "common/TestData.h"
#include "devices/sound/host/Tosquin.h"
#include "devices/sound/plugins/TosquinAntialias.h"
#include "devices/sound/plugins/TosquinWidget.h"

namespace {

bool OnX11() { return QGuiApplication::platformName() == "xcb"; }

struct TosquinTest : ::testing::Test {
    void SetUp() override {
        App();
        host.programFolder = testdata::BinDir();
    }
    CRecordingHost host;
    ScopedHost scoped{host};
};

constexpr int kFrames = 1764;  // 40 ms at 44100 Hz
constexpr double kPi = 3.14159265358979323846;

// Left: ten periods of a sine of amplitude 0.8; right: four periods of a
// square wave of +-0.5.
std::vector<double> TestBlock() {
    std::vector<double> b(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        b[2 * i] = 0.8 * std::sin(2 * kPi * 10 * i / kFrames);
        b[2 * i + 1] = (i * 8 / kFrames) % 2 ? -0.5 : 0.5;
    }
    return b;
}

// The rows on which a trace's colour appears, in the columns x0..x1. An
// antialiased line blends into the black: a pixel counts when its colour
// is mostly that trace's (green for the left one, blue for the right).
std::vector<int> RowsOf(const QImage& img, QRgb colour, int x0, int x1) {
    auto is = [colour](QRgb p) {
        const int r = qRed(p), g = qGreen(p), b = qBlue(p);
        return colour == kTosquinLeft ? g >= 0x60 && g > 2 * b && g > 2 * r : b >= 0x60 && b > g && b > 2 * r;
    };
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = x0; x < x1; ++x) {
            if (is(img.pixel(x, y))) {
                rows.push_back(y);
                break;
            }
        }
    }
    return rows;
}

TEST_F(TosquinTest, EachRendererDrawsLeftAboveRight) {
    for (int type : {TOSQUIN_GDI, TOSQUIN_D2D, TOSQUIN_OPENGL}) {
        SCOPED_TRACE(type);
        if (type == TOSQUIN_OPENGL && !OnX11()) {
            std::printf("the OpenGL renderer needs an X server (xvfb-run); skipped\n");
            continue;
        }
        QWidget pane;
        pane.resize(400, 200);
        pane.show();
        CTosquin osc(type);
        ASSERT_NE(osc.Renderer(), nullptr);
        ASSERT_TRUE(osc.Create(&pane, "Oscillator"));
        EXPECT_EQ(osc.parentWidget(), &pane);
        EXPECT_EQ(osc.size(), pane.size());
        osc.SetBufferFrames(kFrames);
        const std::vector<double> block = TestBlock();
        osc.TakeSamples(block.data(), block.size());
        osc.Redraw();
        QTest::qWait(100);
        const QImage img = pane.grab().toImage();
        // MOVRA_SCREEN_DIR=folder keeps the picture for a person to look at.
        if (const char* dir = std::getenv("MOVRA_SCREEN_DIR")) {
            img.save(QString("%1/tosquin_%2.png").arg(dir).arg(type));
        }
        // The sine reaches 0.8 and -0.8 of the upper half (rows 10 and 90),
        // never the lower half; the square sits at rows 125 and 175 with its
        // edges between, never the upper half.
        const std::vector<int> left = RowsOf(img, kTosquinLeft, 0, 400);
        const std::vector<int> right = RowsOf(img, kTosquinRight, 0, 400);
        ASSERT_FALSE(left.empty());
        ASSERT_FALSE(right.empty());
        EXPECT_NEAR(left.front(), 10, 2);
        EXPECT_NEAR(left.back(), 90, 2);
        EXPECT_NEAR(right.front(), 125, 2);
        EXPECT_NEAR(right.back(), 175, 2);
        // A square wave is flat between its edges: in the first eighth of
        // the block only its high level shows.
        const std::vector<int> high = RowsOf(img, kTosquinRight, 5, 45);
        ASSERT_FALSE(high.empty());
        EXPECT_LE(high.back() - high.front(), 1);
        EXPECT_NEAR(high.front(), 125, 1);
        EXPECT_TRUE(host.boxes.empty());
    }
}

// A level run of the trace is one line: a square wave takes a few points,
// and every trace draws what two points a column (each column's highest
// and lowest sample, joined column to column) draw.
TEST_F(TosquinTest, LevelRunsAreOneLineAndTheTraceDrawsEveryColumn) {
    const int columns = 640, height = 100;
    auto perColumn = [&](const std::vector<double>& b, int channel) {
        QPolygonF t;
        for (int c = 0; c < columns; ++c) {
            const int first = c * kFrames / columns, last = std::max((c + 1) * kFrames / columns, first + 1);
            double lo = b[2 * size_t(first) + channel], hi = lo;
            for (int i = first + 1; i < last; ++i) {
                lo = std::min(lo, b[2 * size_t(i) + channel]);
                hi = std::max(hi, b[2 * size_t(i) + channel]);
            }
            auto y = [&](double v) { return (1.0 - v) * height * 0.5; };
            t << QPointF(c + 0.5, y(hi)) << QPointF(c + 0.5, y(lo));
        }
        return t;
    };
    auto draw = [&](const QPolygonF& t) {
        QImage img(columns, height, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        p.setPen(QColor::fromRgb(kTosquinLeft));
        p.drawPolyline(t);
        return img;
    };
    std::vector<double> noise(2 * kFrames);
    for (int i = 0; i < 2 * kFrames; ++i) noise[size_t(i)] = ((i * 7919) % 1000) / 1000.0 - 0.5;
    const std::vector<double> block = TestBlock();
    struct Case {
        const char* name;
        const std::vector<double>& samples;
        int channel;
    } cases[] = {{"sine", block, 0}, {"square", block, 1}, {"noise", noise, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPolygonF trace = TosquinTrace(c.samples.data(), kFrames, c.channel, columns, 0.0, height);
        const QImage got = draw(trace), want = draw(perColumn(c.samples, c.channel));
        int differ = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < columns; ++x) differ += got.pixel(x, y) != want.pixel(x, y);
        }
        // The last point of a line is left undrawn; a trace ending in a
        // level run ends one pixel further on.
        EXPECT_LE(differ, 1);
    }
    // Four periods: eight level runs and the seven steps between them.
    EXPECT_LE(TosquinTrace(block.data(), kFrames, 1, columns, 0.0, height).size(), 16);
}

// The antialiased trace covers the pixels the painter's antialiased stroke
// of the same path covers: in every column the same ink, centred on the
// same row. A cover on the wrong side of a step, a step shared the wrong
// way between its columns or a fade on the wrong end moves ink away from
// where the path runs.
TEST_F(TosquinTest, AntialiasedTraceInksWhereThePainterStrokesThePath) {
    const int columns = 640, height = 120;
    std::vector<double> noise(2 * kFrames), steps(2 * kFrames);
    for (int i = 0; i < 2 * kFrames; ++i) noise[size_t(i)] = ((i * 7919) % 1000) / 1000.0 - 0.5;
    // A step every 37 frames between levels far apart and near: steep and
    // shallow joins of the columns.
    constexpr double kLevels[] = {0.7, -0.6, -0.58, 0.1, 0.9};
    for (int i = 0; i < kFrames; ++i) steps[2 * size_t(i)] = kLevels[i / 37 % 5];
    const std::vector<double> block = TestBlock();
    struct Case {
        const char* name;
        const std::vector<double>& samples;
        int channel;
        double top;
    } cases[] = {{"sine", block, 0, 0.0}, {"square", block, 1, 10.5}, {"noise", noise, 0, 0.0}, {"steps", steps, 0, 3.25}};
    auto ink = [](const QImage& img, int x, int y) { return qGreen(img.pixel(x, y)) / 255.0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage want(columns, height, QImage::Format_RGB32), got(columns, height, QImage::Format_RGB32);
        want.fill(Qt::black);
        got.fill(Qt::black);
        {
            QPainter p(&want);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QColor::fromRgb(kTosquinLeft));
            p.drawPolyline(TosquinTrace(c.samples.data(), kFrames, c.channel, columns, c.top, 100.0));
        }
        const TosquinCanvas canvas{reinterpret_cast<uint32_t*>(got.bits()), got.bytesPerLine() / 4, 0, 0, got.rect()};
        TosquinTraceAntialiased(canvas, c.samples.data(), kFrames, c.channel, columns, c.top, 100.0, kTosquinLeft);
        double inkWantAll = 0, inkGotAll = 0, rowOff = 0;
        for (int x = 1; x + 1 < columns; ++x) {
            double inkWant = 0, inkGot = 0, rowWant = 0, rowGot = 0;
            for (int y = 0; y < height; ++y) {
                inkWant += ink(want, x, y);
                inkGot += ink(got, x, y);
                rowWant += ink(want, x, y) * y;
                rowGot += ink(got, x, y) * y;
            }
            ASSERT_GT(inkWant, 0.0) << x;
            ASSERT_GT(inkGot, 0.0) << x;
            inkWantAll += inkWant;
            inkGotAll += inkGot;
            rowOff += std::abs(rowGot / inkGot - rowWant / inkWant);
        }
        // Wu's cover of a slanted line gives a little more ink than the
        // painter's, which divides a pixel across the line's true width.
        EXPECT_NEAR(inkGotAll / inkWantAll, 1.0, 0.12);
        EXPECT_LE(rowOff / (columns - 2), 0.3);
    }
}

// The antialiased renderer writes its trace straight into the image a
// paint goes to, and through a picture of its own where the paint goes
// elsewhere (a grab into a pixmap): both give the same picture, at the
// widget's place in the image, and a paint of part of the window writes
// nothing outside that part.
TEST_F(TosquinTest, AntialiasedTraceIsTheSameInTheWindowsBufferAndInAGrab) {
    QWidget pane;
    pane.resize(400, 200);
    pane.show();
    CTosquin osc(TOSQUIN_D2D);
    ASSERT_TRUE(osc.Create(&pane, "Oscillator"));
    osc.SetBufferFrames(kFrames);
    const std::vector<double> block = TestBlock();
    osc.TakeSamples(block.data(), block.size());
    osc.Redraw();
    const QImage grabbed = pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(RowsOf(grabbed, kTosquinLeft, 0, 400).empty());

    QImage target(440, 230, QImage::Format_RGB32);
    target.fill(Qt::red);
    pane.render(&target, QPoint(40, 30));
    EXPECT_EQ(target.copy(40, 30, 400, 200), grabbed);
    EXPECT_EQ(target.pixel(39, 100), QColor(Qt::red).rgb());
    EXPECT_EQ(target.pixel(100, 29), QColor(Qt::red).rgb());

    const QRect part(100, 50, 60, 100);
    target.fill(Qt::red);
    pane.render(&target, QPoint(0, 0), QRegion(part));
    int outside = 0, inside = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 400; ++x) {
            const QPoint at = QPoint(x, y) - part.topLeft();
            if (part.contains(x, y)) {
                inside += target.pixel(at) != grabbed.pixel(x, y);
            } else if (!QRect(QPoint(0, 0), part.size()).contains(x, y)) {
                outside += target.pixel(x, y) != QColor(Qt::red).rgb();
            }
        }
    }
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(outside, 0);
}

TEST_F(TosquinTest, SampleBufferFollowsTheBlockSize) {
    QWidget pane;
    pane.resize(200, 100);
    CTosquin osc(TOSQUIN_GDI);
    ASSERT_TRUE(osc.Create(&pane, "Oscillator"));
    EXPECT_EQ(osc.BufferFrames(), 0);
    EXPECT_TRUE(osc.Samples().empty());

    osc.SetBufferFrames(kFrames);
    std::vector<double> block = TestBlock();
    osc.TakeSamples(block.data(), block.size());
    EXPECT_EQ(osc.Samples(), block);
    // The same size leaves the buffer as it is.
    osc.SetBufferFrames(kFrames);
    EXPECT_EQ(osc.Samples(), block);
    // A new rate: a new buffer, silent until the next block.
    osc.SetBufferFrames(1920);
    EXPECT_EQ(osc.Samples(), std::vector<double>(2 * 1920, 0.0));
    // A block of the old size (finished before the rate changed) fills what
    // fits and leaves the rest silent; one too long is cut.
    osc.TakeSamples(block.data(), block.size());
    std::vector<double> want(2 * 1920, 0.0);
    std::copy(block.begin(), block.end(), want.begin());
    EXPECT_EQ(osc.Samples(), want);
    osc.SetBufferFrames(100);
    osc.TakeSamples(block.data(), block.size());
    EXPECT_EQ(osc.Samples(), std::vector<double>(block.begin(), block.begin() + 200));
    // A size that does not fit in 32 bits cannot be had: said so, and the
    // window keeps no buffer to copy into or draw from.
    osc.SetBufferFrames(1 << 28);
    EXPECT_EQ(osc.BufferFrames(), 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, L"Недостаточно памяти.");
    osc.TakeSamples(block.data(), block.size());
    osc.repaint();
    EXPECT_TRUE(osc.Samples().empty());
}

TEST_F(TosquinTest, MissingOrWrongPluginsFailTheWindowWithTheirMessages) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    host.programFolder = folder;
    std::filesystem::create_directories(folder / "Dll");
    QWidget pane;
    {
        // No library at all; render types outside 0-2 take the OpenGL one.
        CTosquin osc(7);
        EXPECT_EQ(osc.Renderer(), nullptr);
        EXPECT_FALSE(osc.Create(&pane, "Oscillator"));
        ASSERT_EQ(host.boxes.size(), 2u);
        EXPECT_NE(host.boxes[0].text.find(L"Не удалось инициализировать рендер из библиотеки DLL '"), std::wstring::npos);
        EXPECT_NE(host.boxes[0].text.find(L"Dll/TosquinOGL.so'"), std::wstring::npos);
        EXPECT_EQ(host.boxes[1].text, L"Не удалось получить класс рендера из библиотеки DLL.");
    }
    host.boxes.clear();
    {
        // A real library without the factory (the C library's maths).
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&std::cos)), &info), 0);
        std::filesystem::copy_file(info.dli_fname, folder / "Dll/TosquinGDI.so");
        CTosquin osc(TOSQUIN_GDI);
        EXPECT_FALSE(osc.Create(&pane, "Oscillator"));
        ASSERT_EQ(host.boxes.size(), 2u);
        EXPECT_EQ(host.boxes[0].text, L"Не удалось получить функцию GetTosquin из библиотеки DLL.");
        EXPECT_EQ(host.boxes[1].text, L"Не удалось получить класс рендера из библиотеки DLL.");
    }
    host.boxes.clear();
    {
        // A library that gives another renderer than its name says.
        std::filesystem::copy_file(testdata::BinDir() / "Dll/TosquinGDI.so", folder / "Dll/TosquinD2D.so");
        CTosquin osc(TOSQUIN_D2D);
        EXPECT_EQ(osc.Renderer(), nullptr);
        EXPECT_FALSE(osc.Create(&pane, "Oscillator"));
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, L"Не удалось получить класс рендера из библиотеки DLL.");
    }
}

}  // namespace
