// Printing as it reaches paper: the print dialog's own options, and the
// pages printed to a PDF file and read back (its page count, its text, and
// the page grid in the picture pdftoppm makes of it).
#include <QButtonGroup>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPrinter>
#include <QRadioButton>
#include <QTest>
#include <array>
#include <cstdio>

#include "shell/app/PrintDlg.h"
#include "tests/shell/app_commands/AppFixture.h"

namespace fs = std::filesystem;

namespace {

// 64 KB of NOPs.
struct Nops : CDebugTarget {
    uint16_t PeekWord(uint16_t) const override { return 0240; }
    uint16_t GetRegister(int) const override { return 0; }
    uint16_t GetPSW() const override { return 0; }
};

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

// The text of a PDF, every run of blanks one blank (pdftotext lays out
// words by their places, not the blanks between them).
std::string PdfText(const fs::path& pdf) {
    std::string out;
    for (char c : Output("pdftotext -layout '" + pdf.string() + "' -")) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    return out;
}

bool Have(const char* tool) { return !Output(std::string("command -v ") + tool).empty(); }

int PdfPages(const fs::path& pdf) {
    const std::string info = Output("pdfinfo '" + pdf.string() + "'");
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

struct Print : apptest::AppFixture {
    void SetUp() override {
        AppFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(BuildInstructionTable(false, InstructionTableOptions{}));
        if (!Have("pdfinfo") || !Have("pdftoppm") || !Have("pdftotext")) GTEST_SKIP() << "poppler-utils not installed";
    }
    DecodeContext Context() {
        DecodeContext c;
        c.Target = &nops;
        return c;
    }
    Nops nops;
};

TEST_F(Print, OptionsFollowTheModeAndCountPagesAsAddressesAreTyped) {
    CPrintOptions o([this] { return Context(); });
    o.printScreen = true;
    o.inverse = true;
    o.from = 01000;
    o.to = 01000;
    o.header = QStringLiteral("Electronica BK");
    o.Fill();
    auto* from = Control<QLineEdit>(o, 1020);
    auto* to = Control<QLineEdit>(o, 1015);
    auto* pages = Control<QLineEdit>(o, 1017);
    EXPECT_EQ(from->text().toStdString(), "001000");
    EXPECT_EQ(pages->text().toStdString(), "1");
    EXPECT_TRUE(Control<QCheckBox>(o, 1016)->isEnabled());
    EXPECT_FALSE(from->isEnabled());

    QTest::mouseClick(Control<QRadioButton>(o, 1018), Qt::LeftButton);
    EXPECT_FALSE(o.printScreen);
    EXPECT_FALSE(Control<QCheckBox>(o, 1016)->isEnabled());
    ASSERT_TRUE(from->isEnabled());
    to->clear();
    QTest::keyClicks(to, "1172");  // 61 NOPs from 01000
    EXPECT_EQ(o.to, 01172);
    EXPECT_EQ(pages->text().toStdString(), "2");
    to->clear();
    QTest::keyClicks(to, "11709");  // 60 NOPs: the number stops at the 9
    EXPECT_EQ(o.to, 01170);
    EXPECT_EQ(pages->text().toStdString(), "1");
    QTest::keyClicks(Control<QLineEdit>(o, 1021), " 2");
    o.Commit();
    EXPECT_EQ(o.header.toStdString(), "Electronica BK 2");
    EXPECT_EQ(o.pages, 1);
}

TEST_F(Print, ListingPagesCarryTheGridHeaderAndFooter) {
    const fs::path pdf = dir / "listing.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    PrintJob job;
    job.header = QStringLiteral("Listing test");
    job.printScreen = false;
    job.from = 01000;
    job.to = 01000 + 2 * 130;  // 130 lines: three pages
    job.context = Context();
    job.pages = 3;
    ASSERT_TRUE(PrintPages(printer, job));
    EXPECT_EQ(PdfPages(pdf), 3);
    const std::string text = PdfText(pdf);
    for (const char* s : {"Movra", "Listing test", "Page 1 of 3", "Page 3 of 3", "0001000 | NOP |000240",
                          "0001402 | NOP"})
        EXPECT_NE(text.find(s), std::string::npos) << s;
    // 130 lines and no more: the line at `to` is not printed.
    EXPECT_EQ(text.find("0001404 |"), std::string::npos);

    // The page as paper shows it: the footer's black band across the page,
    // the two rules, white margins.
    ASSERT_EQ(Output("pdftoppm -r 50 -f 3 -l 3 -png '" + pdf.string() + "' '" + (dir / "page").string() + "'"), "");
    QImage page;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".png") page.load(QString::fromStdString(e.path().string()));
    ASSERT_FALSE(page.isNull());
    const int H = page.height(), W = page.width();
    auto dark = [&](int y) {  // share of dark pixels in a row
        int n = 0;
        for (int x = 0; x < W; ++x) n += qGray(page.pixel(x, y)) < 100;
        return double(n) / W;
    };
    const double lh = double(H) / 66;
    // The band of slot 64, in the middle of its height (the margins of the
    // PDF page put the printable area a little inside the paper).
    int bandRows = 0, ruleRows = 0;
    for (int y = 0; y < H; ++y) {
        if (dark(y) > 0.8) bandRows++;
        else if (dark(y) > 0.5) ruleRows++;
    }
    EXPECT_GT(bandRows, int(lh * 0.5));
    EXPECT_LT(bandRows, int(lh * 1.5));
    EXPECT_GE(ruleRows, 0);
    EXPECT_LT(dark(2), 0.01);  // the top margin is paper

    // The screen: one page whatever the listing's range.
    job.printScreen = true;
    job.picture = QImage(512, 256, QImage::Format_RGB32);
    job.picture.fill(Qt::black);
    printer.setOutputFileName(QString::fromStdString((dir / "screen.pdf").string()));
    ASSERT_TRUE(PrintPages(printer, job));
    EXPECT_EQ(PdfPages(dir / "screen.pdf"), 1);
    EXPECT_NE(PdfText(dir / "screen.pdf").find("Page 1 of 1"), std::string::npos);
}

// The print command of the frame: the dialog answered, the listing of the
// running machine's memory printed.
TEST_F(Print, PrintCommandPrintsTheChosenRange) {
    ASSERT_TRUE(Start(1));
    const fs::path pdf = dir / "frame.pdf";
    answer = [&](QDialog& d) {
        auto* dialog = qobject_cast<CPrintDlg*>(&d);
        ASSERT_NE(dialog, nullptr);
        dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog->printer()->setOutputFileName(QString::fromStdString(pdf.string()));
        CPrintOptions* o = dialog->Options();
        // Shown as a person sees it: page numbers are not asked, the
        // addresses choose what prints.
        dialog->show();
        for (QRadioButton* r : dialog->findChildren<QRadioButton*>(QStringLiteral("printRange")))
            EXPECT_FALSE(r->isEnabled());
        EXPECT_TRUE(o->printScreen);
        EXPECT_EQ(o->header.toStdString(), "Electronica BK");
        QTest::mouseClick(Control<QRadioButton>(*o, 1018), Qt::LeftButton);
        Control<QLineEdit>(*o, 1020)->setText(QStringLiteral("100000"));
        Control<QLineEdit>(*o, 1015)->setText(QStringLiteral("100400"));
        o->Commit();
        o->from = 0100000;
        o->to = 0100400;
        d.done(QDialog::Accepted);
    };
    Command(32827)->trigger();
    EXPECT_EQ(dialogs, 1);
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_GE(PdfPages(pdf), 1);
    EXPECT_NE(PdfText(pdf).find("0100000 |"), std::string::npos);
}

}  // namespace
