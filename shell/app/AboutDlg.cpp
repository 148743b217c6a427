/*
 * Composes the version and build texts and lays out the box that shows them. The texts come from
 * static functions that need no dialog, so they can be used without opening one. OnInitDialog
 * creates the controls in one column: picture, texts, tabs and the button. Two of the tabs are
 * built by LinksPage from a text and the paths Doc returns, the third is a text browser.
 */
#include "shell/app/AboutDlg.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSysInfo>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTime>
#include <QVBoxLayout>

#include "base/Host.h"
#include "base/StringTable.h"
#include "shell/controls/Controls.h"

#ifndef MOVRA_VERSION
// Used when the build defines no version. It has to be a string literal, since VersionText passes
// it to QStringLiteral.
#define MOVRA_VERSION "1.0.0.0"
#endif

namespace {
QString Str(unsigned id) { return QString::fromStdString(LoadStringUtf8(id)); }

// A documentation page beside the program.
QString Doc(const char* name) {
    // Only puts the path together; whether the page exists is not checked.
    return QString::fromStdWString((Host().ProgramFolder() / "Docs" / name).wstring());
}

// The page is made without a parent: addTab takes ownership of it, and the label and links go with
// the page.
QWidget* LinksPage(const QString& text, const QStringList& links) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    layout->addWidget(label);
    for (const QString& l : links) layout->addWidget(new CStaticLink(l, page));
    // Takes the spare height, so the text and links stay together at the top.
    layout->addStretch(1);
    return page;
}
}  // namespace

QString CAboutDlg::VersionText() {
    return Str(IDS_TITLE) + QStringLiteral(" v") + QStringLiteral(MOVRA_VERSION) + QStringLiteral(" ") +
           QSysInfo::buildCpuArchitecture();
}

QString CAboutDlg::BuildText(const char* date, const char* time) {
    // The compiler's date and time texts ("Dec 17 2026", "09:40:12") are
    // English whatever the user's language; a text that does not parse
    // gives an empty date.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // __DATE__ pads a one-digit day with a space: "Dec  7 2026" becomes "Dec 7 2026", which the
    // single blanks of the format below can match.
    const QString d = QString::fromLatin1(date).simplified();
    QDate day = english.toDate(d, QStringLiteral("MMM d yyyy"));
    const QTime t = QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss"));
#if defined(__clang__)
    // Clang is tested first because it defines __GNUC__ too and would otherwise be reported as
    // GCC.
    const QString compiler = QStringLiteral("Clang (%1)").arg(QStringLiteral(__clang_version__));
#elif defined(__GNUC__)
    const QString compiler = QStringLiteral("GCC (%1)").arg(QStringLiteral(__VERSION__));
#else
    const QString compiler = QStringLiteral("C++");
#endif
    // A date or time that did not parse leaves its place empty while the commas stay, as in
    // "Compiled: , 09:40:12, ...".
    return QStringLiteral("Compiled: ") + (day.isValid() ? english.toString(day, QStringLiteral("dd MMM yyyy")) : QString()) +
           QStringLiteral(", ") + (t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : QString()) +
           QStringLiteral(", ") + compiler;
}

CAboutDlg::CAboutDlg(QWidget* parent) : CBaseDialog(parent) { setWindowTitle(QStringLiteral("О программе")); }

bool CAboutDlg::OnInitDialog() {
    // When the base class fails, no control is created and m_tabs stays null.
    if (!CBaseDialog::OnInitDialog()) return false;
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("1001"));
    picture->setPixmap(windowIcon().pixmap(48, 48));
    layout->addWidget(picture);
    auto* version = new QLabel(VersionText(), this);
    version->setObjectName(QStringLiteral("1014"));
    layout->addWidget(version);
    auto* build = new QLabel(BuildText(), this);
    build->setObjectName(QStringLiteral("1013"));
    layout->addWidget(build);

    // Tabs() returns null until this point, so it is of use only after the dialog was initialised.
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("1311"));
    m_tabs->addTab(LinksPage(QStringLiteral("Эмулятор распространяется свободно и бесплатно, как есть, без каких-либо "
                                            "гарантий. Образы ПЗУ БК в поставку не входят: используйте свои "
                                            "собственные копии.\n\nВсе права на программы БК принадлежат их авторам."),
                             {Doc("QuickGuide.html")}),
                   Str(IDS_ABOUT_MAIN));
    m_tabs->addTab(LinksPage(QStringLiteral("Документация к эмулятору лежит в папке Docs рядом с программой."),
                             {Doc("Emulator Documentation.html"), Doc("kbdLayout_BKPC.html")}),
                   Str(IDS_ABOUT_LINKS));
    auto* thanks = new QTextBrowser(this);
    thanks->setObjectName(QStringLiteral("WebThanx"));
    thanks->setHtml(QStringLiteral("<p>Спасибо всем, кто сохранил документацию, программы и память о БК.</p>"));
    m_tabs->addTab(thanks, Str(IDS_ABOUT_THANKS));
    // The stretch factor gives the extra height to the tabs when the box grows.
    layout->addWidget(m_tabs, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    layout->addWidget(buttons);
    return true;
}
