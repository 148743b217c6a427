/*
 * Builds the program's information box: icon and version line on top, an HTML page below, and one
 * button that closes it. The constructor sets only the title and window icon; OnInitDialog creates
 * the contents. The two static functions supply the texts and need no dialog object.
 */
#include "explorer/app/AboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "explorer/app/BrelvikApp.h"
#include "explorer/app/BrelvikIds.h"

#ifndef BRELVIK_VERSION
// Used only when the build does not define a version. A value from the build must be a string
// literal too, because QStringLiteral needs one at compile time.
#define BRELVIK_VERSION "1.0.0.0"
#endif

CAboutDlg::CAboutDlg(QWidget* parent) : CBaseDialog(parent) {
    setWindowTitle(QStringLiteral("О проекте Brelvik"));
    setWindowIcon(BrelvikIcon());
}

QString CAboutDlg::VersionText() {
    return QStringLiteral("Brelvik v") + QStringLiteral(BRELVIK_VERSION) + QStringLiteral(" ") +
           QSysInfo::buildCpuArchitecture();
}

QString CAboutDlg::PageHtml() {
    return QStringLiteral(
        "<h3>Brelvik</h3>"
        "<p>Просмотр и правка образов дискет БК-0010, БК-0011 и БК-0011М: каталог, просмотр файлов как "
        "текста и как картинок, извлечение файлов и папок на диск компьютера (по желанию с заголовком "
        ".bin и журналом извлечения), добавление файлов и папок, удаление, переименование и смена адреса "
        "загрузки.</p>"
        "<p><b>Файловые системы:</b> MicroDOS, MKDOS, AO-DOS, NORD, ANDOS, DX-DOS, MS-DOS (FAT12), RT-11, "
        "CSIDOS3, HCDOS, OPTOK, Holografy OS, Dale OS; логические диски внутри образа открываются как "
        "папки.</p>"
        "<p><b>Клавиши:</b> F1 — эта справка, F2 — открыть образ, F3 — текст, F4 — картинка, F5 — добавить, "
        "F6 — переименовать, F7 — извлечь, F8 и Delete — удалить, Alt+A — адрес загрузки; Insert, Ctrl+A, "
        "Shift и Ctrl с мышью отмечают файлы; Ctrl+PgUp — наверх, Ctrl+PgDn — в папку.</p>"
        "<p><b>Осторожно:</b> изменения пишутся в образ сразу, без отмены; сделайте копию образа, прежде "
        "чем его менять. Образ, открытый только для чтения (R в строке состояния), не меняется.</p>");
}

bool CAboutDlg::OnInitDialog() {
    // The base goes first, and its failure stops the set-up before any widget is made.
    if (!CBaseDialog::OnInitDialog()) return false;
    // Every widget and layout made below ends up owned by the dialog through Qt's parent links, so
    // nothing is deleted by hand.
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(BrelvikIcon().pixmap(48, 48));
    head->addWidget(icon);
    auto* version = new QLabel(VersionText(), this);
    // The numeric control id, written as text, becomes the object name, by which the label can be
    // found from outside.
    version->setObjectName(QString::number(IDC_ABOUT_VERSION));
    head->addWidget(version, 1);
    layout->addLayout(head);
    auto* page = new QTextBrowser(this);
    page->setObjectName(QString::number(IDC_ABOUT_PAGE));
    page->setHtml(PageHtml());
    page->setMinimumSize(440, 260);
    // The stretch factor gives the page the spare height when the box is enlarged.
    layout->addWidget(page, 1);
    auto* box = new QDialogButtonBox(this);
    QPushButton* ok = box->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    // Makes Enter press this button.
    ok->setDefault(true);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(box);
    return true;
}
