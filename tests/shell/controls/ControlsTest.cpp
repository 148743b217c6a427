// The dialog base and the shared controls as a person uses them: keys and
// clicks through QTest on real widgets.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/QtAppSupport.h"
#include "base/Host.h"
#include "shell/controls/HostMessages.h"
#include "shell/controls/BaseDialog.h"
#include "shell/controls/Controls.h"
#include "shell/controls/MessageBoxAnswer.h"
#include "shell/controls/MessageEvent.h"
#include "shell/controls/MultiEditListCtrl.h"

namespace {

// A dialog with a multi-line box, a Cancel button and a value that may be
// refused on OK.
class TestDialog : public CBaseDialog {
public:
    // With initOk false the dialog's set-up reports failure; this is how a test gets a dialog that
    // never opens.
    explicit TestDialog(QWidget* parent = nullptr, bool initOk = true) : CBaseDialog(parent), m_initOk(initOk) {}
    // Both widgets stay null until OnInitDialog has made them, so a test may touch them once
    // Create has returned or from a WhenShown callback. The dialog is their parent and deletes
    // them.
    QPlainTextEdit* text = nullptr;
    QPushButton* cancel = nullptr;
    // The answer UpdateData gives when saving. It has the same name as the dialog's accept slot
    // and hides it, so the tests call the slot by name through invokeMethod.
    bool accept = true;

protected:
    bool OnInitDialog() override {
        // The base's set-up runs first. If it fails or initOk is false, no widget is made and text
        // and cancel stay null.
        if (!CBaseDialog::OnInitDialog() || !m_initOk) return false;
        auto* layout = new QVBoxLayout(this);
        text = new QPlainTextEdit(this);
        cancel = new QPushButton(QStringLiteral("Отмена"), this);
        // The object name is the control's number as text; 2 is IDCANCEL.
        cancel->setObjectName(QStringLiteral("2"));
        layout->addWidget(text);
        layout->addWidget(cancel);
        // Clears any explicit minimum before the 300 by 200 size is set, so this dialog asks for
        // no lower bound of its own.
        setMinimumSize(0, 0);
        resize(300, 200);
        return true;
    }
    // Filling the controls (save false) succeeds whatever accept says; storing them (save true)
    // succeeds if accept is true.
    bool UpdateData(bool save) override { return !save || accept; }

private:
    bool m_initOk;
};

// Runs `f` once the dialog's modal loop runs.
void WhenShown(std::function<void()> f) { QTimer::singleShot(50, f); }

TEST(BaseDialog, TheMainWindowIsTheDefaultParent) {
    App();
    QMainWindow main;
    CBaseDialog::SetMainWindow(&main);
    // Built after SetMainWindow and with no parent given, so the parent it reports is the default
    // one. It is also declared after main, so it is destroyed first; a child still alive when main
    // goes would be deleted by main although it lives on the stack.
    TestDialog d;
    EXPECT_EQ(d.parentWidget(), &main);
    QWidget other;
    TestDialog d2(&other);
    EXPECT_EQ(d2.parentWidget(), &other);
    // The setting outlives this test but main does not. Without the reset, dialogs of later tests
    // would get a dangling parent.
    CBaseDialog::SetMainWindow(nullptr);
}

TEST(BaseDialog, NeverSmallerThanAfterItsSetUp) {
    App();
    TestDialog d;
    ASSERT_TRUE(d.Create());
    const QSize initial = d.InitialSize();
    ASSERT_TRUE(initial.isValid());
    // Asks for half of each side; the checks below expect the size to be held at the initial one.
    d.resize(initial.width() / 2, initial.height() / 2);
    EXPECT_GE(d.width(), initial.width());
    EXPECT_GE(d.height(), initial.height());
    // Growing has to remain possible: a size 50 wider and 40 higher than the initial one is taken
    // exactly, so the initial size is a floor and not a fixed size.
    d.resize(initial.width() + 50, initial.height() + 40);
    EXPECT_EQ(d.size(), QSize(initial.width() + 50, initial.height() + 40));
}

TEST(BaseDialog, EscInAMultiLineBoxCancelsOnlyWhileCancelMayBePressed) {
    App();
    struct Case {
        const char* name;
        bool cancelEnabled;
        bool closes;
    };
    // With Cancel enabled, Esc ends the loop with IDCANCEL. With it disabled, Esc has no effect,
    // the callback goes on to type a letter and the loop ends with IDOK.
    for (const Case& c : {Case{"Cancel enabled", true, true}, Case{"Cancel disabled", false, false}}) {
        SCOPED_TRACE(c.name);
        TestDialog d;
        int result = 99;
        // Queued before DoModal because that call blocks until the dialog ends. The callback fires
        // inside the modal loop, when the set-up has already made text and cancel.
        WhenShown([&] {
            d.cancel->setEnabled(c.cancelEnabled);
            d.text->setFocus();
            QTest::keyClick(d.text, Qt::Key_Escape);
            // Still open: close it with OK so that the loop ends.
            if (d.isVisible()) {
                // The letter shows that the box still takes keys after the ignored Esc; its text
                // is compared with "a" once the loop has ended.
                QTest::keyClick(d.text, Qt::Key_A);
                d.EndDialog(IDOK);
            }
        });
        result = d.DoModal();
        EXPECT_EQ(result, c.closes ? IDCANCEL : IDOK);
        if (!c.closes) {
            EXPECT_EQ(d.text->toPlainText(), QStringLiteral("a"));
        }
    }
}

TEST(BaseDialog, OkStaysOpenWhenTheDataIsRefusedAndAFailedSetUpEndsWithMinusOne) {
    App();
    TestDialog d;
    d.accept = false;
    bool stayed = false;
    // The first accept meets a refused UpdateData and must leave the dialog visible. The second
    // comes after the refusal is lifted and ends the loop; without it DoModal would not return.
    WhenShown([&] {
        QMetaObject::invokeMethod(&d, "accept");
        stayed = d.isVisible();
        d.accept = true;
        QMetaObject::invokeMethod(&d, "accept");
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_TRUE(stayed);

    // The failed set-up has to end DoModal by itself: no callback is queued here that could close
    // the dialog.
    TestDialog broken(nullptr, false);
    EXPECT_EQ(broken.DoModal(), -1);
}

// ------------------------------------------------------- in-place edit ---

// Leaving a box: the focus goes elsewhere (sent as such, since a window
// without a window manager is not always the active one).
void LoseFocus(QWidget* w) {
    // sendEvent delivers the event before it returns, so whatever the widget does at once on
    // losing focus can be checked right after the call.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(w, &out);
}

struct ListTest : ::testing::Test {
    // Members are built in the order of declaration, and a QWidget needs a QApplication to exist.
    // This member therefore has to stay above list; calling App() in SetUp would be too late.
    struct AppFirst {
        AppFirst() { App(); }
    } app;
    void SetUp() override {
        list.setColumnCount(3);
        list.resize(400, 200);
        list.show();
        for (int r = 0; r < 3; ++r) list.InsertRow(r);
        // Records each notification in order, then answers it. An offer gets the value of refuse,
        // where nonzero turns the text down; other codes get 0.
        list.onNotify = [this](const NMMULTIEDIT& nm) {
            notes.push_back({nm.code, nm.row, nm.column, nm.text});
            return nm.code == NM_MULTIEDIT_OFFER ? refuse : 0;
        };
    }
    // Keeps its own copy of the fields, so a test can compare them after the notification is over.
    // The defaulted comparison lets a whole note be checked at once.
    struct Note {
        int code, row, column;
        QString text;
        bool operator==(const Note&) const = default;
    };
    QPoint CellCentre(int row, int column) { return list.visualRect(list.model()->index(row, column)).center(); }
    void DoubleClick(int row, int column) {
        // An item view takes its mouse events through the viewport, and visualRect gives viewport
        // coordinates, so the click is sent there and not to the list itself.
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, CellCentre(row, column));
    }
    CMultiEditListCtrl list;
    std::vector<Note> notes;
    // Zero accepts every offer; a test sets it to 1 to have the next text refused.
    int refuse = 0;
};

TEST_F(ListTest, ADoubleClickOpensTheEditorOnlyOnAnEditableCell) {
    list.SetCellReadOnly(1, 2);
    DoubleClick(1, 2);
    EXPECT_EQ(list.Editor(), nullptr);
    // Below the last row: no item there.
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, list.viewport()->height() - 3));
    EXPECT_EQ(list.Editor(), nullptr);
    // Locks column 0 as a whole, where SetCellReadOnly above locked the one cell in row 1, column
    // 2. Cell (1, 1) is touched by neither and opens.
    list.SetColumnEditable(false, 0);
    DoubleClick(2, 0);
    EXPECT_EQ(list.Editor(), nullptr);
    DoubleClick(1, 1);
    ASSERT_NE(list.Editor(), nullptr);
    EXPECT_TRUE(list.Cell(1, 1).editing);
}

TEST_F(ListTest, TypingReplacesTheTextUnlessACursorKeyCameFirst) {
    // The octal word 0123 is shown with six digits as 000123, the text both halves of this test
    // start from.
    list.SetCellWord(0123, 0, 1);
    DoubleClick(0, 1);
    ASSERT_NE(list.Editor(), nullptr);
    QTest::keyClicks(list.Editor(), "7");
    QTest::keyClick(list.Editor(), Qt::Key_Return);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], (Note{NM_MULTIEDIT_OFFER, 0, 1, "7"}));
    EXPECT_EQ(notes[1], (Note{NM_MULTIEDIT_COMMIT, 0, 1, "7"}));

    notes.clear();
    // Lets the first editor go before the next double click, so that the Editor() checked
    // afterwards is the new one.
    WaitFor([&] { return list.Editor() == nullptr; });
    DoubleClick(0, 1);
    ASSERT_NE(list.Editor(), nullptr);
    // The cursor key keeps the old text and puts the cursor in front of it: "1" typed before
    // 000123 gives 1000123. The old digits are still there although "7" was committed, because the
    // listener here records a commit and does not write it to the cell.
    QTest::keyClick(list.Editor(), Qt::Key_Home);
    QTest::keyClicks(list.Editor(), "1");
    QTest::keyClick(list.Editor(), Qt::Key_Enter);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].text, QStringLiteral("1000123"));
    EXPECT_FALSE(list.Cell(0, 1).editing);
}

TEST_F(ListTest, EscSendsNothingLeavingCommitsOnceARefusedOfferIsNotCommitted) {
    DoubleClick(2, 2);
    ASSERT_NE(list.Editor(), nullptr);
    QTest::keyClicks(list.Editor(), "5");
    QTest::keyClick(list.Editor(), Qt::Key_Escape);
    EXPECT_TRUE(notes.empty());
    EXPECT_FALSE(list.Cell(2, 2).editing);

    WaitFor([&] { return list.Editor() == nullptr; });
    DoubleClick(2, 2);
    ASSERT_NE(list.Editor(), nullptr);
    QTest::keyClicks(list.Editor(), "6");
    LoseFocus(list.Editor());  // the click elsewhere
    // Leaving the box gives one offer followed by one commit, the same pair as Enter; closing the
    // editor must not add another.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].code, NM_MULTIEDIT_OFFER);
    EXPECT_EQ(notes[1].code, NM_MULTIEDIT_COMMIT);

    notes.clear();
    // From here the offer is answered with 1, so Enter leads to the offer alone and no commit
    // follows.
    refuse = 1;
    WaitFor([&] { return list.Editor() == nullptr; });
    DoubleClick(2, 2);
    ASSERT_NE(list.Editor(), nullptr);
    QTest::keyClicks(list.Editor(), "4");
    QTest::keyClick(list.Editor(), Qt::Key_Return);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, NM_MULTIEDIT_OFFER);
}

TEST_F(ListTest, AChangedWordIsRedUntilAnUpdateFindsItUnchanged) {
    const QColor red(0xFF, 0, 0);
    list.SetCellColor(QColor(0, 0x80, 0), 0, 0);  // the cell's own colour
    // A new cell holds -1, so the first word counts as a change. Red then covers the cell's own
    // green without replacing it, and the same word written again brings the green back.
    list.SetCellWord(01234, 0, 0);
    EXPECT_EQ(list.item(0, 0)->text(), QStringLiteral("001234"));
    EXPECT_EQ(list.Cell(0, 0).textColor, red);
    EXPECT_EQ(list.item(0, 0)->foreground().color(), red);
    list.SetCellWord(01234, 0, 0);
    EXPECT_EQ(list.Cell(0, 0).textColor, QColor(0, 0x80, 0));
    EXPECT_FALSE(list.Cell(0, 0).changed);
    list.SetCellWord(01234, 0, 0);
    EXPECT_EQ(list.Cell(0, 0).textColor, QColor(0, 0x80, 0));

    // Text cells follow the same rule as words: red on the first write, unchanged on the second.
    list.SetCellText(QStringLiteral("R0"), 1, 0);
    EXPECT_EQ(list.Cell(1, 0).textColor, red);
    list.SetCellText(QStringLiteral("R0"), 1, 0);
    EXPECT_FALSE(list.Cell(1, 0).changed);

    // A cell being edited keeps what the user types.
    DoubleClick(0, 0);
    ASSERT_NE(list.Editor(), nullptr);
    // Both writes reach a cell whose editor is open and must be dropped, leaving the shown text
    // and the stored value as they were.
    list.SetCellWord(7, 0, 0);
    list.SetCellText(QStringLiteral("x"), 0, 0);
    EXPECT_EQ(list.item(0, 0)->text(), QStringLiteral("001234"));
    EXPECT_EQ(list.Cell(0, 0).value, 01234);
}

TEST_F(ListTest, RowsFollowTheItemsAndColoursOfAnEmptyListDoNothing) {
    // The arguments are value, row, column: this puts the word 1 in row 1. Deleting row 0 moves it
    // to row 0, and inserting a new row 0 moves it back to row 1.
    list.SetCellWord(1, 1, 0);
    list.DeleteRow(0);
    EXPECT_EQ(list.Cell(0, 0).value, 1);  // the rows behind moved up
    list.InsertRow(0);
    // -1 marks a cell that has not been given a word; it can't be mistaken for a 16-bit value.
    EXPECT_EQ(list.Cell(0, 0).value, -1);
    EXPECT_EQ(list.Cell(1, 0).value, 1);
    list.SetTopRowBkColor(QColor(1, 2, 3));
    EXPECT_EQ(list.Cell(0, 2).backColor, QColor(1, 2, 3));
    EXPECT_EQ(list.Cell(1, 2).backColor, list.Cell(2, 2).backColor);

    list.DeleteAllRows();
    EXPECT_EQ(list.rowCount(), 0);
    // With no rows left, row 0 does not exist. These calls must return without touching a cell or
    // creating a row.
    list.SetTopRowBkColor(QColor(1, 2, 3));
    list.SetCellColor(QColor(1, 2, 3), 0, 0);
    list.SetCellReadOnly(0, 0);
    EXPECT_EQ(list.rowCount(), 0);
}

// ------------------------------------------------------------ small ones ---

// Collects the address messages its box posts to it.
class AddressPane : public QWidget {
public:
    std::vector<intptr_t> entered;

protected:
    bool event(QEvent* e) override {
        // The event number tells that the object is a CMessageEvent, which makes the cast below
        // valid. Other events go on to QWidget.
        if (unsigned(e->type()) == WM_ADDRESS_ENTERED) {
            entered.push_back(static_cast<CMessageEvent*>(e)->wParam);
            return true;
        }
        return QWidget::event(e);
    }
};

TEST(EnterEdit, TakesOctalDigitsAndTellsItsParentOnEnterAndWhenLeft) {
    App();
    AddressPane pane;
    // 1234 is the box's control number, which comes back in wParam so that the parent knows which
    // box was entered.
    auto* box = new CEnterEdit(1234, &pane);
    pane.show();
    box->setFocus();
    // 8 and 9 are not octal digits and are dropped: of 1789070 the box keeps 1, 7, 0, 7, 0.
    QTest::keyClicks(box, "1789070");
    EXPECT_EQ(box->text(), QStringLiteral("17070"));
    QTest::keyClick(box, Qt::Key_Return);
    // The message is posted, not sent, so the event loop has to run before it reaches the pane.
    QTest::qWait(20);
    ASSERT_EQ(pane.entered.size(), 1u);
    EXPECT_EQ(pane.entered[0], 1234);
    EXPECT_EQ(box->text(), QStringLiteral("17070"));  // no carriage return typed
    // Leaving reports again although the text has not changed since Enter, so the count goes from
    // one to two.
    LoseFocus(box);
    QTest::qWait(20);
    EXPECT_EQ(pane.entered.size(), 2u);
}

TEST(StaticLink, AnOpenedLinkTurnsPurpleAFailedOneStaysBlue) {
    App();
    CStaticLink link(QStringLiteral("Docs/QuickGuide.html"));
    QString opened;
    bool works = false;
    // Stands in for opening the document. Its result decides the colour: false leaves the link
    // unvisited and blue, true marks it visited and purple.
    link.opener = [&](const QString& t) {
        opened = t;
        return works;
    };
    link.show();
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(opened, QStringLiteral("Docs/QuickGuide.html"));
    EXPECT_FALSE(link.Visited());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(0, 0, 0xFF));
    works = true;
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_TRUE(link.Visited());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(0x80, 0, 0x80));
}

TEST(SliderButton, EveryButtonOfTheCommandFollowsAndUserMovesAreReportedOnce) {
    App();
    QMainWindow frame;
    QToolBar* sound = frame.addToolBar(QStringLiteral("Звук"));
    QToolBar* spare = frame.addToolBar(QStringLiteral("Своя"));
    // Both actions carry the same command number, which is what ties their range and value
    // together; they sit on different tool bars.
    auto* a = new CSliderButton(32865, &frame);
    auto* b = new CSliderButton(32865, &frame);
    sound->addAction(a);
    spare->addAction(b);
    frame.show();
    std::vector<int> commands;
    QObject::connect(a, &CSliderButton::commandTriggered, [&](int id) { commands.push_back(id); });
    QObject::connect(b, &CSliderButton::commandTriggered, [&](int id) { commands.push_back(id); });
    a->SetRange(0, 0xFFFF);
    // With false as second argument the value is set silently: b and its slider follow, but no
    // command is reported.
    a->SetValue(30000, false);
    EXPECT_EQ(b->Maximum(), 0xFFFF);
    EXPECT_EQ(b->Value(), 30000);
    auto* sliderB = qobject_cast<QSlider*>(spare->widgetForAction(b));
    ASSERT_NE(sliderB, nullptr);
    EXPECT_EQ(sliderB->value(), 30000);
    EXPECT_TRUE(commands.empty());

    // The user moves the second bar's slider: both buttons take the value,
    // one command per changed position.
    auto* sliderA = qobject_cast<QSlider*>(sound->widgetForAction(a));
    sliderB->setFocus();
    // Acts as a page step by the user, unlike SetValue with false. The listeners of both buttons
    // write to commands, so the single entry shows that the button which merely follows reports
    // nothing.
    sliderB->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(commands, std::vector<int>{32865});
    EXPECT_EQ(a->Value(), sliderB->value());
    EXPECT_EQ(sliderA->value(), sliderB->value());
    sliderB->setValue(sliderB->value());  // no change, no command
    EXPECT_EQ(commands.size(), 1u);

    // A saved button brings its range and value back.
    QByteArray saved;
    {
        QDataStream out(&saved, QIODevice::WriteOnly);
        // The flag gives the direction: true writes the state to the stream, false reads it back
        // in.
        a->Serialize(out, true);
    }
    // Moves the value away from the saved one first, so that reading the state back has something
    // to change.
    a->SetValue(1, false);
    QDataStream in(saved);
    a->Serialize(in, false);
    EXPECT_EQ(b->Value(), sliderB->value());
    EXPECT_EQ(a->Maximum(), 0xFFFF);
}

TEST(BrowseForFolder, StartsInTheGivenFolderAndGivesTheChosenOne) {
    App();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Tapes")));
    CBrowseForFolder picker(nullptr, dir.path(), QStringLiteral("Папка"));
    QString shownIn;
    // Queued first because SelectFolder blocks in the dialog's own loop. The callback notes the
    // starting folder, moves to Tapes and accepts.
    QTimer::singleShot(100, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        shownIn = d->directory().absolutePath();
        d->setDirectory(dir.path() + QStringLiteral("/Tapes"));
        QMetaObject::invokeMethod(d, "accept");
    });
    ASSERT_TRUE(picker.SelectFolder());
    // Both sides go through absolutePath, so a different spelling of the same folder does not
    // count as a difference.
    EXPECT_EQ(shownIn, QDir(dir.path()).absolutePath());
    EXPECT_EQ(QDir(picker.ChosenFolder()).absolutePath(), QDir(dir.path() + "/Tapes").absolutePath());

    // Cancelling the dialog must make SelectFolder return false.
    QTimer::singleShot(100, [] {
        if (QWidget* d = QApplication::activeModalWidget()) qobject_cast<QDialog*>(d)->reject();
    });
    EXPECT_FALSE(picker.SelectFolder());
}

// A box of a text with its own line breaks keeps its lines as written (the
// command-line help would otherwise be wrapped a second time, raggedly);
// Enter presses the default button, and closing the box without a button
// gives OK for a plain box and Cancel otherwise.
TEST(MessageBox, ATextWithItsOwnLinesKeepsThemAndEnterPressesTheDefault) {
    App();
    QString text = QStringLiteral("Movra\n\nКоманды:\n");
    for (int i = 0; i < 6; ++i) text += QString(88, QLatin1Char('x')) + QLatin1Char('\n');
    text += QStringLiteral("-s скрипт - запуск файла скрипта.");
    // The last line has no line break, hence the one added: three breaks in the heading and six
    // after the rows of x give 9 + 1 = 10 lines.
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    struct Case {
        unsigned flags;
        Qt::Key key;
        int answer;
    };
    // Enter on the Yes/No box gives No because MB_DEFBUTTON2 makes the second button the default.
    // Esc gives OK where OK is the single button, and Cancel where there is one.
    const Case cases[] = {
        {MB_OK, Qt::Key_Return, IDOK},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, Qt::Key_Return, IDNO},
        {MB_OK, Qt::Key_Escape, IDOK},
        {MB_OKCANCEL, Qt::Key_Escape, IDCANCEL},
    };
    for (const Case& c : cases) {
        // Both start at values that fail the checks below, so a box in which no label carries the
        // text cannot pass.
        int shownLines = 0;
        bool wraps = true;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            for (QLabel* l : box->findChildren<QLabel*>()) {
                if (l->text() != text) continue;
                wraps = l->wordWrap();
                // Whole lines that fit the label's height. The division rounds down, so spare
                // height of less than one line does not count.
                shownLines = l->height() / l->fontMetrics().lineSpacing();
            }
            // The key goes to the box and not to a button, so the box itself has to find the
            // answer. It also ends the modal loop in which AskMessageBox is waiting.
            QTest::keyClick(box, c.key);
        });
        EXPECT_EQ(AskMessageBox(nullptr, text, QStringLiteral("Movra"), c.flags), c.answer) << c.flags;
        EXPECT_FALSE(wraps);
        EXPECT_EQ(shownLines, lines);
    }
}

}  // namespace
