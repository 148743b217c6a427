// The sprite viewer window as a person uses it: the picture follows the
// window's width, the toolbar switches colour, half resolution, palette
// and scale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "common/QtAppSupport.h"
#include "diskimage/viewer/SprWnd.h"

namespace {

// Resizes the window so that the view's viewport is `w` pixels wide.
void SetViewportWidth(CSprWnd& wnd, int w) {
    const int extra = wnd.width() - wnd.View()->viewport()->width();
    wnd.resize(extra + w, wnd.height());
    QTest::qWait(100);
}

struct SpriteViewerTest : ::testing::Test {
    void SetUp() override { App(); }
};

TEST_F(SpriteViewerTest, HundredBytesAtSixtyFourPixels) {
    std::vector<uint8_t> bytes(100, 0377);
    auto* wnd = new CSprWnd(std::move(bytes), ExplorerSpritePalettes(), kExplorerSpriteIds, false);
    QPointer<CSprWnd> alive(wnd);
    wnd->setWindowTitle("SpriteView: test");
    wnd->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd));
    // The first picture: 512 pixels a line at scale 1.
    EXPECT_EQ(wnd->View()->Picture()->Bitmap().width(), 512);
    SetViewportWidth(*wnd, 70);
    const QImage& img = wnd->View()->Picture()->Bitmap();
    ASSERT_EQ(img.size(), QSize(64, 13));
    // Colour mode: byte 0377 is colour 3 of palette 0 (red).
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    // The last line: 4 bytes and 32 black pixels.
    EXPECT_EQ(img.pixel(31, 12) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.pixel(32, 12) & 0xFFFFFF, 0u);
    EXPECT_EQ(img.pixel(63, 12) & 0xFFFFFF, 0u);

    // The half-resolution button cannot be used while colour is on.
    EXPECT_TRUE(wnd->ColorAction()->isChecked());
    EXPECT_FALSE(wnd->HalfResolutionAction()->isEnabled());
    wnd->ColorAction()->trigger();
    EXPECT_TRUE(wnd->HalfResolutionAction()->isEnabled());
    EXPECT_EQ(wnd->View()->Picture()->Bitmap().pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);

    // Palette 6: colour 3 is 0xFF0000, colour 1 0xAA0000.
    wnd->ColorAction()->trigger();
    wnd->PaletteBox()->setCurrentIndex(6);
    emit wnd->PaletteBox()->activated(6);
    EXPECT_EQ(wnd->View()->Picture()->Palette(), 6);
    wnd->close();
    QApplication::processEvents();
    QTest::qWait(10);
    EXPECT_TRUE(alive.isNull());  // the window deleted itself
}

TEST_F(SpriteViewerTest, HalfResolutionAndScaleKeepTheBytesPerLine) {
    std::vector<uint8_t> bytes(2048);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37);
    CSprWnd wnd(std::move(bytes), ExplorerSpritePalettes(), kEmulatorSpriteIds, true);
    wnd.setAttribute(Qt::WA_DeleteOnClose, false);
    wnd.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
    EXPECT_EQ(wnd.ScaleBox()->toolTip(), QStringLiteral("Увеличение"));
    EXPECT_EQ(wnd.PaletteBox()->itemText(15), QStringLiteral("Палитра #15"));
    SetViewportWidth(wnd, 256);
    CSprScr* pic = wnd.View()->Picture();
    ASSERT_EQ(pic->Bitmap().width(), 256);
    // Black and white: each bit its own black or white pixel; half
    // resolution: each pair of bits one gray level over two pixels.
    wnd.ColorAction()->trigger();
    const uint8_t b1 = 37;  // 00 10 01 01: pixels 1 0 1 0 0 1 0 0
    const uint32_t bw[8] = {0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0xFFFFFF, 0, 0};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pic->Bitmap().pixel(8 + x, 0) & 0xFFFFFF, bw[x]) << x << " " << int(b1);
    wnd.HalfResolutionAction()->trigger();
    const uint32_t half[8] = {0x555555, 0x555555, 0x555555, 0x555555, 0xA9A9A9, 0xA9A9A9, 0, 0};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pic->Bitmap().pixel(8 + x, 0) & 0xFFFFFF, half[x]) << x;
    // Turning colour on disables the half-resolution button again.
    wnd.ColorAction()->trigger();
    EXPECT_FALSE(wnd.HalfResolutionAction()->isEnabled());

    // x3: the window grows, the line still holds 32 bytes.
    wnd.ScaleBox()->setCurrentIndex(2);
    emit wnd.ScaleBox()->activated(2);
    QTest::qWait(200);
    EXPECT_EQ(wnd.View()->Scale(), 3);
    EXPECT_EQ(pic->Bitmap().width(), 256);
    EXPECT_EQ(pic->size(), QSize(256 * 3, pic->Bitmap().height() * 3));
    if (const char* dir = std::getenv("MOVRA_SCREEN_DIR")) wnd.grab().save(QString("%1/sprites.png").arg(dir));

    // Narrower than a byte: still one byte a line.
    emit wnd.ScaleBox()->activated(0);
    SetViewportWidth(wnd, 5);
    EXPECT_EQ(pic->Bitmap().width(), 8);
    EXPECT_EQ(pic->Bitmap().height(), 2048);
}

}  // namespace
