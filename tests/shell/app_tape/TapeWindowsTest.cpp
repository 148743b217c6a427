// The tape pane and the tape manager as a person uses them: clicks on real
// widgets (offscreen), answers in place of the file dialogs. The PulseAudio
// test plays a real cassette recording into a null sink of the daemon that
// pulse_test.sh starts and captures its monitor through the manager.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <fstream>

#include "base/Text.h"
#include "common/QtAppSupport.h"
#include "common/RecordingHost.h"
#include "common/TestData.h"
#include "config/Config.h"
#include "devices/tape/Tape.h"
#include "shell/app/FileChooser.h"
#include "shell/app/TapeCtrlView.h"
#include "shell/app/TapeManagerDlg.h"
#include "tests/shell/tape/TapeShellRig.h"

using namespace tapeshell;
namespace fs = std::filesystem;

namespace {

bool HavePulse() { return std::getenv("MOVRA_PULSE_TEST") != nullptr; }

QString Q(const fs::path& p) { return QString::fromStdWString(PathToWide(p)); }

QString Cell(QTreeView* list, int row, int column) {
    return list->model()->data(list->model()->index(row, column)).toString();
}

void SelectRow(QTreeView* list, int row) {
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<uint8_t> Bytes(const fs::path& p) {
    auto v = testdata::ReadAll(p);
    return std::vector<uint8_t>(v.begin(), v.end());
}

}  // namespace

// Record, stop and play on the pane: the pictures follow the tape, an empty
// recording is offered for saving, the switches flip their settings, the
// keys follow the tape-routine settings, and the pane is never smaller than
// its dialog.
TEST(TapePane, KeysDriveTheTape) {
    App();
    g_Config.emulateLoadTapeOperations = false;
    g_Config.emulateSaveTapeOperations = false;
    g_Config.tapeAutoStartDetection = false;
    TempDir dir("movra-tapepane-");
    WriteBytes(dir / "PROG.bin", BinFile(01000, {'a', 'b', 'c'}));
    CTape tape;
    CTapeCtrlView pane;
    pane.SetTape(&tape);
    ASSERT_TRUE(pane.Create());
    pane.show();
    auto* record = pane.findChild<QPushButton*>(QStringLiteral("1050"));
    auto* play = pane.findChild<QPushButton*>(QStringLiteral("1052"));
    auto* stop = pane.findChild<QPushButton*>(QStringLiteral("1051"));
    auto* autoStart = pane.findChild<QAbstractButton*>(QStringLiteral("1048"));
    ASSERT_TRUE(record && play && stop && autoStart);
    EXPECT_EQ(pane.RecordIcon(), CTapeCtrlView::IDI_RECORD_IDLE);
    EXPECT_EQ(pane.PlayIcon(), CTapeCtrlView::IDI_PLAY_IDLE);
    EXPECT_FALSE(play->isEnabled()) << "nothing loaded";

    int asked = 0;
    SetFileChooser([&](const FileChoice& c) {
        ++asked;
        EXPECT_TRUE(c.save);
        EXPECT_EQ(c.suffix, QStringLiteral("tap"));
        return Q(dir / "empty.wav");
    });
    QTest::mouseClick(record, Qt::LeftButton);
    EXPECT_TRUE(tape.IsRecording());
    EXPECT_EQ(pane.RecordIcon(), CTapeCtrlView::IDI_RECORD_ACTIVE);
    QTest::mouseClick(record, Qt::LeftButton);
    EXPECT_FALSE(tape.IsRecording());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fs::file_size(dir / "empty.wav"), 46u) << "an empty recording, saved as asked";
    EXPECT_EQ(pane.RecordIcon(), CTapeCtrlView::IDI_RECORD_IDLE);

    ASSERT_TRUE(tape.LoadFile(dir / "PROG.bin", 2));
    pane.UpdateControls();
    ASSERT_TRUE(play->isEnabled());
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(tape.IsPlaying());
    EXPECT_EQ(pane.PlayIcon(), CTapeCtrlView::IDI_PLAY_ACTIVE);
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_FALSE(tape.IsPlaying());
    EXPECT_EQ(pane.PlayIcon(), CTapeCtrlView::IDI_PLAY_IDLE);
    EXPECT_EQ(asked, 1) << "stop offers nothing when nothing was recorded";

    QTest::mouseClick(autoStart, Qt::LeftButton);
    EXPECT_TRUE(g_Config.tapeAutoStartDetection);
    QTest::mouseClick(autoStart, Qt::LeftButton);
    EXPECT_FALSE(g_Config.tapeAutoStartDetection);

    g_Config.emulateSaveTapeOperations = true;
    pane.UpdateControls();
    EXPECT_FALSE(record->isEnabled());
    g_Config.emulateLoadTapeOperations = true;
    pane.UpdateControls();
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(play->isEnabled());
    g_Config.emulateLoadTapeOperations = false;
    g_Config.emulateSaveTapeOperations = false;

    SetFileChooser(nullptr);
    const QSize initial = pane.InitialSize();
    ASSERT_TRUE(initial.isValid());
    pane.resize(initial / 2);
    EXPECT_GE(pane.width(), initial.width());
    EXPECT_GE(pane.height(), initial.height());
}

// The manager with files from disk: rows with what the decoder found, the
// save-as box, deleting, and closing.
TEST(TapeManagerWindow, FilesListedDecodedSavedAndDeleted) {
    App();
    CRecordingHost host;
    ScopedHost scoped(host);
    g_Config.useLongBinFormat = false;
    TempDir dir("movra-tapemgrwin-");
    const std::vector<uint8_t> prog = BinFile(01000, {'a', 'b', 'c'});
    WriteBytes(dir / "PROG.bin", prog);
    WriteBytes(dir / "junk", std::vector<uint8_t>(301, 9));
    fs::create_directories(dir / "out");
    CTapeManagerDlg dlg;
    dlg.askFiles = [&] { return QStringList{Q(dir / "PROG.bin"), Q(dir / "junk")}; };
    dlg.askFolder = [&] { return Q(dir / "out"); };
    ASSERT_TRUE(dlg.Create());
    auto* saveAs = dlg.findChild<QComboBox*>(QStringLiteral("1061"));
    auto* del = dlg.findChild<QPushButton*>(QStringLiteral("1060"));
    ASSERT_TRUE(saveAs && del);
    EXPECT_FALSE(saveAs->isEnabled());
    EXPECT_FALSE(del->isEnabled());
    ASSERT_EQ(saveAs->count(), 4);
    EXPECT_EQ(saveAs->itemText(1), QStringLiteral("Файл кассеты БК (.tap)"));
    EXPECT_EQ(saveAs->itemText(2), QStringLiteral("Microsoft Wave (.wav)"));
    EXPECT_EQ(saveAs->itemText(3), QStringLiteral("Бинарный файл эмулятора (.bin)"));

    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1057")), Qt::LeftButton);
    QTreeView* list = dlg.List();
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_TRUE(saveAs->isEnabled());
    EXPECT_EQ(Cell(list, 0, 1), QStringLiteral("неизвестно")) << "before the decoder has been";
    ASSERT_TRUE(WaitFor([&] { return Cell(list, 0, 1) == QStringLiteral("PROG"); }, 60000));
    EXPECT_EQ(Cell(list, 0, 2), QStringLiteral("001000"));
    EXPECT_EQ(Cell(list, 0, 3), QStringLiteral("000003"));
    EXPECT_EQ(Cell(list, 0, 5), QStringLiteral("72 765"));
    EXPECT_EQ(Cell(list, 0, 6), QStringLiteral("ок"));
    EXPECT_EQ(Cell(list, 0, 7), Q(dir / "PROG.bin"));

    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1053")), Qt::LeftButton);
    EXPECT_EQ(dlg.SaveFolder(), Q(dir / "out"));
    SelectRow(list, 0);
    dlg.OnSaveAsChosen(3);
    EXPECT_EQ(saveAs->currentIndex(), 0) << "the box shows its first item again";
    EXPECT_EQ(Bytes(dir / "out" / "PROG.bin"), prog);
    EXPECT_TRUE(dlg.InfoText().contains(QStringLiteral("'PROG' - успешно.")));

    SelectRow(list, 0);
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_FALSE(del->isEnabled());
    EXPECT_FALSE(saveAs->isEnabled());
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(host.boxes.empty());
}

// A real cassette recording played into the daemon's null sink at twice
// its speed (its 22050 Hz samples played at 44100 Hz, as a deck in fast
// play: the decoder follows the tape's speed) and captured from the sink's
// monitor, the default input: one capture, decoded to the file's body with
// a good checksum, saved as BIN with the same bytes; closed while the
// decoder thread runs.
TEST(PulseAudio, TapeManagerCapturesARealRecording) {
    if (!HavePulse()) GTEST_SKIP() << "needs the PulseAudio daemon of pulse_test.sh";
    REQUIRE_TESTDATA("tapes/tape_regular.wav");
    App();
    CRecordingHost host;
    ScopedHost scoped(host);
    g_Config.useLongBinFormat = false;
    TempDir dir("movra-tapecapture-");
    const std::vector<uint8_t> body = Bytes(testdata::Path("tapes/tape_regular.expected-body.bin"));
    std::vector<uint8_t> wav = Bytes(testdata::Path("tapes/tape_regular.wav"));
    ASSERT_GE(wav.size(), 44u);
    // The rate and the bytes per second of the format chunk (8-bit mono).
    for (int at : {24, 28}) {
        wav[size_t(at)] = 44100 & 0xFF;
        wav[size_t(at) + 1] = 44100 >> 8;
    }
    WriteBytes(dir / "fast.wav", wav);
    g_TapesFolder = dir.path;
    fs::create_directories(dir / "out");

    auto dlg = std::make_unique<CTapeManagerDlg>();
    ASSERT_TRUE(dlg->Create());
    ASSERT_TRUE(dlg->Capturing()) << "the default input (the null sink's monitor) opened";
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=movra_null"), Q(dir / "fast.wav")});
    ASSERT_TRUE(player.waitForStarted(10000));
    QTreeView* list = dlg->List();
    const bool captured = WaitFor([&] { return !dlg->Manager().FinishedCaptures().empty(); }, 200000);
    player.waitForFinished(10000);
    ASSERT_TRUE(captured) << "no capture ended; log: " << dlg->InfoText().toStdString();
    ASSERT_EQ(dlg->Manager().FinishedCaptures().size(), 1u);
    ASSERT_EQ(list->model()->rowCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return Cell(list, 0, 6) == QStringLiteral("ок"); }, 120000)) << dlg->InfoText().toStdString();
    EXPECT_EQ(dlg->Manager().Rows()[0].entry->Get().length, int(body.size()));
    dlg->askFolder = [&] { return Q(dir / "out"); };
    dlg->OnSetFolder();
    SelectRow(list, 0);
    dlg->OnSaveAsChosen(3);
    std::vector<fs::path> saved(fs::directory_iterator(dir / "out"), fs::directory_iterator{});
    ASSERT_EQ(saved.size(), 1u);
    const std::vector<uint8_t> bin = Bytes(saved[0]);
    ASSERT_EQ(bin.size(), body.size() + 4);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), bin.begin() + 4));
    const fs::path capture = dlg->Manager().FinishedCaptures()[0];
    // Closing while the decoder runs: a second copy of the capture queued.
    dlg->Manager().AddFiles({dir / "fast.wav"});
    dlg.reset();
    EXPECT_FALSE(fs::exists(capture)) << "the finished capture goes with the manager";
    EXPECT_TRUE(host.boxes.empty());
}
