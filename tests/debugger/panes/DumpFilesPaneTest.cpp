// The dump pane's file buttons as a person uses them on a stopped
// BK-0010-01: the save dialog's range typed in, the file saved, the memory
// cleared, the file loaded back with Shift and the load dialog's address,
// byte for byte; cancelled questions change nothing; the page fields of
// the load dialog only on the BK-0011 boards; the AZBK segment field.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <iterator>

#include "common/QtAppSupport.h"
#include "common/RecordingHost.h"
#include "common/ScratchDir.h"
#include "config/Config.h"
#include "debugger/machine/StoppedMachine.h"
#include "debugger/panes/DumpParamDlg.h"
#include "debugger/panes/MemDumpView.h"
#include "debugger/panes/OctalControls.h"
#include "shell/controls/Controls.h"

namespace {

template <class W>
W* Control(const QObject& parent, int id) {
    return parent.findChild<W*>(QString::number(id));
}

// Types `text` into an octal field and leaves it with Enter, as a person
// does; the dialog takes the field by its rule.
void TypeField(QDialog& d, int id, const QString& text) {
    auto* e = Control<QLineEdit>(d, id);
    ASSERT_NE(e, nullptr) << id;
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// A button of a dialog that a click of the pane opened. (A synthetic mouse
// click nested in another one's release is taken for a double click.)
void Press(QDialog& d, int id) {
    auto* b = Control<QPushButton>(d, id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

struct DumpPane : StoppedMachine {
    void SetUp() override {
        App();
        StoppedMachine::SetUp();
        if (IsSkipped()) return;
        g_Config.useLongBinFormat = false;
        g_Config.programDir = dir.path();
        pane = std::make_unique<CMemDumpView>(*m->p);
        pane->resize(600, 400);
        pane->show();
        ASSERT_TRUE(pane->IsCreated());
        // Each modal dialog is shown without a loop of its own, answered,
        // and closed.
        pane->runDialog = [this](QDialog& d) {
            ++dialogs;
            d.show();
            if (answer) answer(d);
            if (d.isVisible()) d.reject();
            return d.result();
        };
        pane->askFile = [this](QWidget*, const PaneFileQuestion& q) {
            questions.push_back(q);
            PaneFileAnswer a;
            a.path = file;
            a.filter = 0;
            return a;
        };
    }
    void TearDown() override { pane.reset(); }
    void Click(int id, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        auto* b = Control<QPushButton>(*pane, id);
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton, mods);
    }
    testtmp::ScratchDir dir;
    std::unique_ptr<CMemDumpView> pane;
    std::function<void(QDialog&)> answer;
    std::vector<PaneFileQuestion> questions;
    QString file;
    int dialogs = 0;
};

}  // namespace

TEST_F(DumpPane, SavedWithTheRangeDialogAndLoadedBackWithTheLoadDialog) {
    std::vector<uint8_t> data(01000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
    for (size_t i = 0; i < data.size(); ++i) m->p->PokeByte(uint16_t(01000 + i), data[i]);
    file = QString::fromStdString((dir / "range.bin").string());

    // Start 1000, end 2000: the length follows.
    answer = [](QDialog& d) {
        ASSERT_EQ(d.objectName(), QStringLiteral("317"));
        EXPECT_EQ(Control<QLineEdit>(d, 1284)->text(), QStringLiteral("040000"));
        TypeField(d, 1282, QStringLiteral("1000"));
        TypeField(d, 1283, QStringLiteral("2000"));
        EXPECT_EQ(Control<QLineEdit>(d, 1284)->text(), QStringLiteral("001000"));
        Press(d, 1);
    };
    Click(1281);
    ASSERT_EQ(dialogs, 1);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].save);
    EXPECT_EQ(questions[0].suffix, QStringLiteral("bin"));
    EXPECT_EQ(questions[0].folder.toStdString(), dir.path().string());
    ASSERT_TRUE(std::filesystem::exists(dir / "range.bin"));
    EXPECT_EQ(std::filesystem::file_size(dir / "range.bin"), 01000u + 4);

    for (size_t i = 0; i < data.size(); ++i) m->p->PokeByte(uint16_t(01000 + i), 0);
    // A plain click loads at the file's own address, without a dialog.
    Click(1285);
    EXPECT_EQ(dialogs, 1);
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(m->p->PeekByte(uint16_t(01000 + i)), data[i]) << i;

    // With Shift: the load dialog, the address typed in; the BK-0010's
    // page fields are off.
    answer = [](QDialog& d) {
        ASSERT_EQ(d.objectName(), QStringLiteral("305"));
        EXPECT_FALSE(Control<QLineEdit>(d, 1287)->isEnabled());
        EXPECT_FALSE(Control<QLabel>(d, 1290)->isEnabled());
        TypeField(d, 1286, QStringLiteral("3000"));
        EXPECT_EQ(Control<QLineEdit>(d, 1286)->text(), QStringLiteral("003000"));
        Press(d, 1);
    };
    Click(1285, Qt::ShiftModifier);
    EXPECT_EQ(dialogs, 2);
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(m->p->PeekByte(uint16_t(03000 + i)), data[i]) << i;

    // The file saved again from where it was loaded is the same file.
    const std::vector<char> first = [&] {
        std::ifstream f(dir / "range.bin", std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), {});
    }();
    file = QString::fromStdString((dir / "again.bin").string());
    answer = [](QDialog& d) {
        TypeField(d, 1282, QStringLiteral("3000"));
        TypeField(d, 1284, QStringLiteral("1000"));
        Press(d, 1);
    };
    Click(1281);
    std::ifstream again(dir / "again.bin", std::ios::binary);
    std::vector<char> second(std::istreambuf_iterator<char>(again), {});
    ASSERT_EQ(second.size(), first.size());
    // Only the load address in the header differs.
    EXPECT_EQ(uint8_t(second[0]) | uint8_t(second[1]) << 8, 03000);
    EXPECT_TRUE(std::equal(first.begin() + 2, first.end(), second.begin() + 2));
}

TEST_F(DumpPane, CancelledQuestionsChangeNothing) {
    file = QString::fromStdString((dir / "none.bin").string());
    answer = [](QDialog& d) { Press(d, 2); };
    Click(1281);
    Click(1285, Qt::ShiftModifier);
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(questions.empty());
    // A cancelled file dialog saves nothing.
    answer = [](QDialog& d) { Press(d, 1); };
    pane->askFile = [](QWidget*, const PaneFileQuestion&) { return PaneFileAnswer{}; };
    Click(1281);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(LoadDumpDialog, PageFieldsOnlyForTheBK11Boards) {
    App();
    CRecordingHost host;
    ScopedHost scoped{host};
    for (bool paged : {false, true}) {
        CLdDmpParamDlg d(QRect(100, 200, 80, 20), paged);
        d.show();
        EXPECT_EQ(d.pos(), QPoint(100, 220)) << "below the button that asked";
        for (int id : {1287, 1288}) EXPECT_EQ(Control<QLineEdit>(d, id)->isEnabled(), paged);
        EXPECT_EQ(Control<QLineEdit>(d, 1287)->text(), QStringLiteral("5"));
        EXPECT_EQ(Control<QLineEdit>(d, 1288)->text(), QStringLiteral("1"));
        if (paged) {
            Control<QLineEdit>(d, 1287)->setText(QStringLiteral("3"));
            Control<QLineEdit>(d, 1288)->clear();  // no number: refused, the dialog stays
            QTest::mouseClick(Control<QPushButton>(d, 1), Qt::LeftButton);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(host.boxes.size(), 1u);
            Control<QLineEdit>(d, 1288)->setText(QStringLiteral("7"));
        }
        QTest::mouseClick(Control<QPushButton>(d, 1), Qt::LeftButton);
        EXPECT_EQ(d.result(), IDOK);
        EXPECT_EQ(d.Page0(), paged ? 3 : 5);
        EXPECT_EQ(d.Page1(), paged ? 7 : 1);
    }
}

TEST_F(DumpPane, SegmentFieldOnlyForTheAzbkRegion) {
    std::vector<uint8_t> card(4096, 0x22);
    m->p->MemoryBlocks().push_back({L"AZBK", 0xFFFFFFFFu, 4096, card.data()});
    auto* segment = Control<COctalEdit>(*pane, 2024);
    auto* spin = Control<COctSpinButtonCtrl>(*pane, 2029);
    ASSERT_NE(segment, nullptr);
    ASSERT_NE(spin, nullptr);
    pane->FillSources(0, 0);
    EXPECT_FALSE(segment->isEnabled());
    pane->FillSources(int(m->p->MemoryBlocks().size()), 0);
    EXPECT_TRUE(segment->isEnabled());
    EXPECT_EQ(segment->text(), QStringLiteral("000000"));

    // The arrows write six digits and the dump follows; "8" is not taken.
    spin->Step(1);
    EXPECT_EQ(segment->text(), QStringLiteral("000001"));
    EXPECT_EQ(pane->Dump().Segment(), 1);
    segment->setFocus();
    QTest::keyClick(segment, Qt::Key_8);
    EXPECT_EQ(segment->text(), QStringLiteral("000001"));
    // Past 017777: the warning, and the bound written back.
    segment->setText(QStringLiteral("020000"));
    EXPECT_EQ(segment->text(), QStringLiteral("017777"));
    EXPECT_EQ(pane->Dump().Segment(), 8191);
    ASSERT_FALSE(m->host.boxes.empty());
    EXPECT_EQ(m->host.boxes.back().flags & MB_ICONWARNING, unsigned(MB_ICONWARNING));
    spin->Step(1);  // outside the range: the text stays
    EXPECT_EQ(segment->text(), QStringLiteral("017777"));
}
