// The memory-map dialog on a stopped BK-0010-01 as a person uses it: the
// board's pages drawn in the two views, colour and black and white, a page
// saved as a PNG picture and loaded back byte for byte, a page saved and
// loaded as a BK binary file with Shift, a tab with one page, and the
// sprite viewer opened on a page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <fstream>
#include <iterator>

#include "common/QtAppSupport.h"
#include "common/ScratchDir.h"
#include "config/Config.h"
#include "core/DeviceFactory.h"
#include "debugger/machine/StoppedMachine.h"
#include "debugger/panes/BKMEMDlg.h"
#include "devices/BusDevices.h"
#include "devices/screen/host/Screen.h"
#include "diskimage/viewer/SprWnd.h"

namespace {

template <class W>
W* Control(const QObject& parent, int id) {
    return parent.findChild<W*>(QString::number(id));
}

struct MemMap : StoppedMachine {
    void SetUp() override {
        App();
        StoppedMachine::SetUp();
        if (IsSkipped()) return;
        // The settings (palettes) from a program folder of the test's own;
        // the renderer plug-ins from the build's.
        m->host.programFolder = dir.path();
        g_Config.InitConfig(L"movra.ini");
        g_Config.programDir = dir.path();
        g_Config.useLongBinFormat = false;
        g_Config.screenRenderType = RENDER_DIB;
        m->host.programFolder = testdata::BinDir();
        dlg = new CBKMEMDlg(*m->p);
        dlg->askFile = [this](QWidget*, const PaneFileQuestion& q) {
            questions.push_back(q);
            PaneFileAnswer a;
            a.path = file;
            a.filter = q.filter;
            return a;
        };
        ASSERT_TRUE(dlg->Create());
    }
    void TearDown() override {
        delete dlg.data();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CSprWnd*>(w)) delete w;
    }
    // The page's bytes as the board holds them.
    std::vector<uint8_t> Page(int n) const {
        std::vector<uint8_t> v(0x4000);
        for (int i = 0; i < 0x4000; ++i) v[size_t(i)] = m->p->PeekByte(uint16_t(n * 0x4000 + i));
        return v;
    }
    void FillPage(int n, uint8_t value) {
        for (int i = 0; i < 0x4000; i += 2) m->p->PokeWord(uint16_t(n * 0x4000 + i), uint16_t(value * 0x101));
    }
    void Click(int id, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        auto* b = Control<QPushButton>(*dlg, id);
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton, mods);
    }
    testtmp::ScratchDir dir;
    QPointer<CBKMEMDlg> dlg;
    std::vector<PaneFileQuestion> questions;
    QString file;
};

}  // namespace

TEST_F(MemMap, TheBoardsPagesAreDrawnAsBkScreens) {
    auto* tabs = dlg->findChild<QTabBar*>(QStringLiteral("1068"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("BK10_pg01"));
    ASSERT_NE(dlg->View(0), nullptr);
    ASSERT_NE(dlg->View(1), nullptr);
    EXPECT_EQ(dlg->View(0)->objectName(), QStringLiteral("Velmar_P1"));
    EXPECT_TRUE(dlg->View(1)->isVisible());

    // A line of the lower page (the screen's memory) in the four colours.
    for (int i = 0; i < 64; ++i) m->p->PokeByte(uint16_t(040000 + 64 * 100 + i), 0xE4);  // codes 0 1 2 3
    dlg->RefreshViews();
    const QImage shot = dlg->View(1)->Screenshot();
    ASSERT_EQ(shot.size(), QSize(512, 256));
    const std::vector<uint8_t> page = Page(1);
    const PagePicture colour = PageToPicture(page.data(), true);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        // Each colour pixel is two of the screen's.
        EXPECT_EQ(shot.pixel(2 * k, 100) & 0xFFFFFF, colour.pixels[100 * 256 + k]);
        EXPECT_EQ(shot.pixel(2 * k + 1, 100) & 0xFFFFFF, colour.pixels[100 * 256 + k]);
    }
    EXPECT_NE(shot.pixel(2, 100), shot.pixel(4, 100));

    // Grey levels only in black and white.
    EXPECT_FALSE(Control<QPushButton>(*dlg, 1077)->isEnabled());
    Click(1076);
    EXPECT_TRUE(Control<QPushButton>(*dlg, 1077)->isEnabled());
    EXPECT_FALSE(dlg->View(1)->ColorMode());
    EXPECT_TRUE(dlg->View(0)->ColorMode()) << "each view has its own mode";
    dlg->RefreshViews();
    const QImage mono = dlg->View(1)->Screenshot();
    // 0xE4: bits 0-7 = 0 0 1 0 0 1 1 1, one screen pixel each.
    EXPECT_EQ(mono.pixel(0, 100), mono.pixel(1, 100));
    EXPECT_NE(mono.pixel(1, 100), mono.pixel(2, 100));
    Click(1077);
    EXPECT_TRUE(dlg->View(1)->AdaptiveMono());

    // What a person sees: a picture of the whole dialog to look at.
    if (const char* shots = std::getenv("MOVRA_SHOT_DIR")) {
        dlg->RefreshViews();
        QTest::qWait(200);
        dlg->grab().save(QString::fromLocal8Bit(shots) + "/memmap.png");
    }
}

TEST_F(MemMap, APageSavedAsPngAndLoadedBackKeepsItsBytes) {
    // Random-looking bytes in the upper page's free RAM and the screen.
    for (int n = 0; n < 2; ++n)
        for (int i = n ? 0 : 01000; i < 0x4000; ++i) m->p->PokeByte(uint16_t(n * 0x4000 + i), uint8_t(i * 29 + (i >> 6)));
    const std::vector<uint8_t> upper = Page(0), lower = Page(1);

    // PNG is offered first; a name typed without an extension takes the
    // chosen type's.
    file = QString::fromStdString((dir / "page").string());
    Click(1079);
    ASSERT_EQ(questions.size(), 1u);
    const PaneFileQuestion& q = questions[0];
    EXPECT_TRUE(q.filters.value(q.filter).startsWith(QStringLiteral("PNG")));
    EXPECT_EQ(q.suffix, QStringLiteral("png"));
    QImage saved(QString::fromStdString((dir / "page.png").string()));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(256, 256)) << "a colour page";

    FillPage(1, 0);
    file = QString::fromStdString((dir / "page.png").string());
    Click(1078);
    EXPECT_EQ(Page(1), lower);

    // The same in black and white, from the upper view.
    Click(1071);
    file = QString::fromStdString((dir / "mono.png").string());
    Click(1074);
    saved.load(file);
    EXPECT_EQ(saved.size(), QSize(512, 256)) << "a black-and-white page";
    for (int i = 01000; i < 0x4000; i += 2) m->p->PokeWord(uint16_t(i), 0);
    Click(1073);
    EXPECT_EQ(Page(0), upper);

    // A white picture in a colour page gives zeros (no component is the
    // greatest).
    QImage white(256, 256, QImage::Format_RGB32);
    white.fill(Qt::white);
    file = QString::fromStdString((dir / "white.bmp").string());
    ASSERT_TRUE(white.save(file));
    Click(1078);
    EXPECT_EQ(Page(1), std::vector<uint8_t>(0x4000, 0));
    // A file that is not a picture changes nothing.
    Click(1071);  // back to colour
    FillPage(1, 0x55);
    file = QString::fromStdString((dir / "none.png").string());
    Click(1078);
    EXPECT_EQ(Page(1), std::vector<uint8_t>(0x4000, 0x55));
}

TEST_F(MemMap, WithShiftAPageIsABinaryFile) {
    for (int i = 0; i < 0x4000; ++i) m->p->PokeByte(uint16_t(040000 + i), uint8_t(i ^ (i >> 5)));
    const std::vector<uint8_t> lower = Page(1);
    file = QString::fromStdString((dir / "page.bin").string());
    Click(1079, Qt::ShiftModifier);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].suffix, QStringLiteral("bin"));
    std::ifstream in(dir / "page.bin", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 0x4000u + 4);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 040000);
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 0x4000);

    // Loaded at the page's start, whatever its load address.
    FillPage(1, 0);
    Click(1078, Qt::ShiftModifier);
    EXPECT_EQ(Page(1), lower);
}

TEST_F(MemMap, TheSpriteViewerOpensOnAPage) {
    m->p->PokeWord(040000, 0123456);
    Click(1080);
    CSprWnd* sprite = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<CSprWnd*>(w)) sprite = s;
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->isVisible());
    EXPECT_EQ(sprite->windowTitle(), QStringLiteral("Sprite View : BK10_pg01 1"));
    EXPECT_EQ(sprite->View()->Picture()->Length(), 0x4000u);
    // It has its own copy: the dialog going does not take it along.
    delete dlg.data();
    EXPECT_TRUE(sprite->isVisible());
}

TEST_F(MemMap, ATabWithOnePageShowsTheUpperViewAlone) {
    delete dlg.data();
    RegisterBusDevices();
    struct Unregister {
        ~Unregister() { RegisterDeviceCreator(MPI_FDD_STD326MEM, nullptr); }
    } unregister;
    ASSERT_TRUE(m->p->AddDevice(MPI_FDD_STD326MEM));
    dlg = new CBKMEMDlg(*m->p);
    ASSERT_TRUE(dlg->Create());
    auto* tabs = dlg->findChild<QTabBar*>(QStringLiteral("1068"));
    ASSERT_EQ(tabs->count(), 2);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("EXT_pg0"));
    EXPECT_TRUE(dlg->View(0)->isVisible());
    EXPECT_FALSE(dlg->View(1)->isVisible());
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(dlg->View(1)->isVisible());

    // The machine rebuilt under the dialog: its pages have no memory now,
    // and nothing is drawn from or written to the memory that went.
    m->p->RemoveAllDevices();
    dlg->RefreshViews();
    dlg->OpenSpriteView(0);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<CSprWnd*>(w), nullptr);
}
