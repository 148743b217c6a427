/*
 * Lets the user choose between printing the screen picture and a disassembly listing, then draws
 * the chosen pages. CPrintOptions keeps the choice in its inherited PrintChoice members: Fill
 * copies them to the controls when the dialog shows, the handlers write mode, inversion and
 * addresses back at once, and Commit reads the addresses again and the header on acceptance.
 * PrintPages takes a PrintJob with the same fields and calls PrintPage page by page with one
 * running listing address. Listing pages must therefore be drawn in order, since a page starts
 * where the one before it stopped.
 */
#include "shell/app/PrintDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QRadioButton>

#include "base/StringTable.h"
#include "shell/PrintListing.h"

namespace {

QLineEdit* Edit(QWidget* parent, int id) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    return e;
}

// Six digits, zero-padded, hold any 16-bit value: 512 gives "001000" and 65535 gives "177777".
QString Octal(uint16_t v) { return QStringLiteral("%1").arg(v, 6, 8, QLatin1Char('0')); }

// Octal digits up to the first other character, cut to 16 bits.
uint16_t ParseOctal(const QString& text) {
    uint32_t v = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('7')) break;
        // Masking at each digit keeps the low 16 bits of a value that is too large: "200001" gives
        // 1. Text with no leading octal digit gives 0.
        v = ((v << 3) | uint32_t(c.unicode() - '0')) & 0177777u;
    }
    return uint16_t(v);
}

}  // namespace

CPrintOptions::CPrintOptions(std::function<DecodeContext()> context, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)) {
    setObjectName(QStringLiteral("310"));
    setWindowTitle(QStringLiteral("Печать эмулятора БК"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Заголовок"), this), 0, 0);
    grid->addWidget(m_header = Edit(this, 1021), 0, 1, 1, 3);
    m_screen = new QRadioButton(QStringLiteral("Печать экрана"), this);
    m_screen->setObjectName(QStringLiteral("1019"));
    m_inverse = new QCheckBox(QStringLiteral("Инверсно"), this);
    m_inverse->setObjectName(QStringLiteral("1016"));
    m_listing = new QRadioButton(QStringLiteral("Печать листинга с адреса"), this);
    m_listing->setObjectName(QStringLiteral("1018"));
    grid->addWidget(m_screen, 1, 0);
    grid->addWidget(m_inverse, 1, 1);
    grid->addWidget(m_listing, 2, 0);
    grid->addWidget(m_from = Edit(this, 1020), 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("по"), this), 2, 2);
    grid->addWidget(m_to = Edit(this, 1015), 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("Страниц"), this), 3, 0);
    grid->addWidget(m_pages = Edit(this, 1017), 3, 1);
    m_pages->setReadOnly(true);
    grid->setRowStretch(4, 1);
    for (QLineEdit* e : {m_from, m_to}) e->setMaxLength(6);

    // Runs on clicked, which setChecked does not emit, so Fill can set the radio buttons without
    // coming back here.
    auto mode = [this] {
        printScreen = m_screen->isChecked();
        EnableControls();
    };
    connect(m_screen, &QRadioButton::clicked, this, mode);
    connect(m_listing, &QRadioButton::clicked, this, mode);
    connect(m_inverse, &QCheckBox::clicked, this, [this] { inverse = m_inverse->isChecked(); });
    // textEdited reports typing but not setText, so Fill does not write the addresses back to the
    // members.
    connect(m_from, &QLineEdit::textEdited, this, [this] { ReadAddress(m_from, from); });
    connect(m_to, &QLineEdit::textEdited, this, [this] { ReadAddress(m_to, to); });
}

void CPrintOptions::Fill() {
    // The radio buttons share a parent and exclude each other, so checking the right one also
    // clears its neighbour.
    m_screen->setChecked(printScreen);
    m_listing->setChecked(!printScreen);
    m_inverse->setChecked(inverse);
    m_from->setText(Octal(from));
    m_to->setText(Octal(to));
    m_header->setText(header);
    CountPages();
    EnableControls();
}

void CPrintOptions::EnableControls() {
    m_inverse->setEnabled(printScreen);
    m_from->setEnabled(!printScreen);
    m_to->setEnabled(!printScreen);
}

void CPrintOptions::ReadAddress(QLineEdit* edit, uint16_t& address) {
    // Runs on each edit, so the page count follows unfinished text too: "12" counts as address
    // 000012.
    address = ParseOctal(edit->text());
    CountPages();
}

void CPrintOptions::CountPages() {
    // Calling an empty std::function throws, so without a context source a default-constructed
    // context is used.
    DecodeContext ctx = m_context ? m_context() : DecodeContext{};
    pages = CountPrintPages(ctx, from, to);
    m_pages->setText(QString::number(pages));
}

void CPrintOptions::Commit() {
    // Mode and inversion are already in the members from their click handlers. The header has no
    // handler, so this is the one place where it is taken over.
    ReadAddress(m_from, from);
    ReadAddress(m_to, to);
    header = m_header->text();
}

CPrintDlg::CPrintDlg(QPrinter* printer, std::function<DecodeContext()> context, QWidget* parent)
    : QPrintDialog(printer, parent), m_options(new CPrintOptions(std::move(context))) {
    setObjectName(QStringLiteral("PrintDlg"));
    // Neither a selection nor a page range: the options choose what prints.
    setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    printer->setCopyCount(1);
    // Setting the tabs passes their ownership to the dialog, which is why the options widget is
    // created without a parent.
    setOptionTabs({m_options});
}

void CPrintDlg::showEvent(QShowEvent* e) {
    m_options->Fill();
    QPrintDialog::showEvent(e);
}

void CPrintDlg::setVisible(bool visible) {
    QPrintDialog::setVisible(visible);
    // Qt's own page range stays offered whatever the options say (it is set
    // up again as the dialog shows); the listing's range is the addresses,
    // so page numbers are not asked.
    if (visible)
        for (const char* name : {"printRange", "pagesRadioButton"})
            if (auto* range = findChild<QRadioButton*>(QLatin1String(name))) range->setEnabled(false);
}

void CPrintDlg::accept() {
    // Must come before the base class accepts, so the choices are in the members when the dialog
    // has finished.
    m_options->Commit();
    QPrintDialog::accept();
}

// ------------------------------------------------------------- pages ---

void PrintPage(QPainter& painter, QSize area, const PrintJob& job, int page, uint32_t* address) {
    const int W = area.width(), H = area.height();
    // 66 line slots down the page, 8 column units across.
    const int lh = H / 66, u = W / 8;
    painter.save();
    // Ten points on a line of a sixth of an inch (as at 600 dots per inch),
    // whatever the printer's resolution: the text always fits its line.
    QFont font(QStringLiteral("Arial"));
    // Five sixths of a line slot: a slot of 100 pixels gives 83. A pixel size must be above zero,
    // hence the lower bound for tiny areas.
    font.setPixelSize(std::max(1, lh * 5 / 6));
    painter.setFont(font);
    painter.setPen(QPen(Qt::black, 10));
    painter.setBackgroundMode(Qt::TransparentMode);

    if (job.printScreen) {
        // The shorter side sets the size, so the 4:3 picture fits in either orientation: an area
        // of 4800 by 6600 gives 4000 by 3000 at (400, 1800).
        const int m = std::min(W, H);
        const int w = m * 10 / 12, h = w * 3 / 4;
        QImage picture = job.picture.convertToFormat(QImage::Format_RGB32);
        // On white paper the screen's black would cover the page: its
        // negative prints the BK's white letters as black ones.
        if (job.inverse) picture.invertPixels();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (!picture.isNull()) painter.drawImage(QRect((W - w) / 2, (H - h) / 2, w, h), picture);
    } else {
        // The job is const, so the listing works on a copy of its context; what carries over to
        // the next page is *address.
        DecodeContext ctx = job.context;
        const std::vector<PrintListingLine> lines = ListingPage(ctx, address, job.to);
        for (size_t i = 0; i < lines.size(); ++i) {
            // Slots 0 to 2 belong to the header and its rule. With H = 6600 a slot is 100 pixels,
            // so the first listing line is at y = 300.
            const int y = int(3 + i) * lh;
            const QString texts[3] = {QString::fromStdWString(lines[i].address),
                                      QString::fromStdWString(lines[i].instruction),
                                      QString::fromStdWString(lines[i].words)};
            const int xs[3] = {u, 2 * u, 6 * u};
            for (int k = 0; k < 3; ++k)
                painter.drawText(QRect(xs[k], y, W - xs[k], lh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs,
                                 texts[k]);
        }
    }
    // Header, two rules, and the footer's black band with the page number.
    painter.drawText(QRect(0, lh, W, lh), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(LoadStringUtf8(IDS_TITLE)));
    painter.drawText(QRect(0, lh, W, lh), Qt::AlignRight | Qt::AlignVCenter, job.header);
    painter.drawLine(0, 3 * lh - lh / 2, W, 3 * lh - lh / 2);
    painter.drawLine(0, 63 * lh + lh / 2, W, 63 * lh + lh / 2);
    const QRect band(0, 64 * lh, W, lh);
    painter.fillRect(band, Qt::black);
    painter.setPen(Qt::white);
    // CountPages fills the page count whatever the mode, so a screen print has to state its total
    // of 1 itself.
    painter.drawText(band, Qt::AlignRight | Qt::AlignVCenter,
                     QString::asprintf(LoadStringUtf8(IDS_PRINT_PAGE_FOOTER).c_str(), page, job.printScreen ? 1 : job.pages));
    painter.restore();
}

bool PrintPages(QPrinter& printer, PrintJob& job) {
    printer.setDocName(job.header);
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const QSize area = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    const int pages = job.printScreen ? 1 : std::max(job.pages, 1);
    // Wider than job.from, so it can stand past 0177777 where a 16-bit variable would wrap to 0.
    uint32_t address = job.from;
    bool ok = true;
    for (int page = 1; page <= pages && ok; ++page) {
        // Beginning the painter has already opened the first page; a new one is needed from the
        // second on.
        if (page > 1) ok = printer.newPage();
        if (ok) PrintPage(painter, area, job, page, &address);
    }
    // Abort comes before the painter ends, because ending it would complete the document.
    if (!ok) printer.abort();
    painter.end();
    return ok;
}
