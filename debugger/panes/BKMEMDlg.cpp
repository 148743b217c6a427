/*
 * Shows pages of the machine's memory as pictures in two stacked views, and saves or loads them as
 * images or bin files. The current tab and the view number n pick the page in each handler. Colour
 * and grey-scale choices are stored in the map's page, so they come back when a tab is reselected:
 * ShowPage() copies them into the view, then RefreshViews() draws the memory. Loading writes
 * through the map while a CHeldMachine exists, then redraws.
 */
#include "debugger/panes/BKMEMDlg.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <new>

#include "base/BinFile.h"
#include "base/MessageBoxes.h"
#include "base/Text.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "core/PlatformBinFile.h"
#include "debugger/DumpFile.h"
#include "devices/screen/host/Screen.h"
#include "diskimage/viewer/SprWnd.h"

namespace {

constexpr unsigned kNoMemory = 40284;  // "Недостаточно памяти."
// The size at 96 dpi; it is scaled by the logical dpi, so 144 dpi gives 768 x 384.
constexpr int kViewWidth = 512, kViewHeight = 256;

// The buttons beside each view, in the order CL, BW, LD, SV, SPR: their
// ids in the upper and the lower view, text and tip.
struct ButtonKind {
    int ids[2];
    const char* text;
    const char* tip;
};
// The index has meaning elsewhere: 1 is the button ShowPage() and OnColor() enable or disable, and
// 2 and 3 are made as CShiftButton, which their click handlers cast to.
constexpr ButtonKind kButtons[5] = {
    {{1071, 1076}, "CL", "Режим отображения цветной / чёрно-белый"},
    {{1072, 1077}, "BW", "Переключение режимов градации серого / чёрно-белый\nАдаптивный ЧБ режим"},
    {{1073, 1078}, "LD", "Загрузить битмап (BMP, проч.) в эту страницу\nС зажатым 'Shift' - загрузить файл в формате bin\n"},
    {{1074, 1079}, "SV", "Сохранить страницу в битмап (BMP, проч.)\nС зажатым 'Shift' - сохранить в формате bin\n"},
    {{1075, 1080}, "SPR", "Открыть отдельно окно просмотра страницы"},
};

// The picture formats the image codecs write (or read), one type each:
// "PNG (*.png)"; icons are no pages. `suffixes` gets each type's extension.
QStringList PictureTypes(const QList<QByteArray>& formats, QStringList* suffixes) {
    // types[i] and suffixes[i] describe the same format, which lets SavePage() turn the chosen
    // filter number into an extension.
    QStringList types;
    QStringList seen;
    for (const QByteArray& f : formats) {
        QString name = QString::fromLatin1(f).toLower();
        // Aliases are folded before the duplicate test, so a codec list with both jpg and jpeg
        // gives one entry, "JPG (*.jpg *.jpeg)".
        if (name == QLatin1String("jpeg")) name = QStringLiteral("jpg");
        if (name == QLatin1String("tif")) name = QStringLiteral("tiff");
        if (name == QLatin1String("ico") || name == QLatin1String("cur") || name == QLatin1String("icns") ||
            name == QLatin1String("emf") || name == QLatin1String("wmf") || seen.contains(name))
            continue;
        seen << name;
        QString patterns = QStringLiteral("*.") + name;
        if (name == QLatin1String("jpg")) patterns += QStringLiteral(" *.jpeg");
        if (name == QLatin1String("tiff")) patterns += QStringLiteral(" *.tif");
        types << name.toUpper() + QStringLiteral(" (") + patterns + QLatin1Char(')');
        if (suffixes) *suffixes << name;
    }
    return types;
}

QString Folder() { return QString::fromStdWString(PathToWide(g_Config.programDir)); }

}  // namespace

CBKMEMDlg::CBKMEMDlg(CPlatform& platform, QWidget* parent)
    : CBaseDialog(parent), m_platform(platform), m_map(platform) {
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QStringLiteral("Карта памяти"));
}

// The views are held by unique_ptr and are also children of the row widgets. Members are destroyed
// before the QWidget base deletes its children, and a dying child leaves its parent's list, so no
// view is deleted twice.
CBKMEMDlg::~CBKMEMDlg() = default;

bool CBKMEMDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("1068"));
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    layout->addWidget(m_tabs);
    for (int n = 0; n < 2; ++n) {
        m_viewRows[n] = new QWidget(this);
        auto* row = new QHBoxLayout(m_viewRows[n]);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(14 * logicalDpiX() / 96);
        CreateScreenView(n);
        if (m_views[n]) {
            // The view keeps the size it was created with, so the layout cannot stretch the
            // picture.
            m_views[n]->setFixedSize(m_views[n]->size());
            row->addWidget(m_views[n].get());
        } else {
            // The view could not be made: its place stays, the buttons work.
            auto* blank = new QWidget(m_viewRows[n]);
            blank->setFixedSize(kViewWidth * logicalDpiX() / 96, kViewHeight * logicalDpiY() / 96);
            row->addWidget(blank);
        }
        // CL and BW from the view's top down, SPR, SV and LD from its
        // bottom up.
        auto* column = new QVBoxLayout;
        column->setSpacing(4 * logicalDpiY() / 96);
        for (int i = 0; i < 5; ++i) {
            auto* b = i == 2 || i == 3 ? new CShiftButton(QString::fromLatin1(kButtons[i].text), m_viewRows[n])
                                       : new QPushButton(QString::fromLatin1(kButtons[i].text), m_viewRows[n]);
            b->setObjectName(QString::number(kButtons[i].ids[n]));
            b->setToolTip(QString::fromUtf8(kButtons[i].tip).trimmed());
            // An auto-default button in a dialog answers the Enter key, which could start a load
            // or a save by accident.
            b->setAutoDefault(false);
            m_buttons[n][i] = b;
        }
        column->addWidget(m_buttons[n][0]);
        column->addWidget(m_buttons[n][1]);
        column->addStretch(1);
        column->addWidget(m_buttons[n][2]);
        column->addWidget(m_buttons[n][3]);
        column->addWidget(m_buttons[n][4]);
        row->addLayout(column);
        layout->addWidget(m_viewRows[n]);

        connect(m_buttons[n][0], &QPushButton::clicked, this, [this, n] { OnColor(n); });
        connect(m_buttons[n][1], &QPushButton::clicked, this, [this, n] { OnGreyScale(n); });
        connect(m_buttons[n][2], &QPushButton::clicked, this,
                [this, n] { LoadPage(n, static_cast<CShiftButton*>(m_buttons[n][2])->ShiftHeld()); });
        connect(m_buttons[n][3], &QPushButton::clicked, this,
                [this, n] { SavePage(n, static_cast<CShiftButton*>(m_buttons[n][3])->ShiftHeld()); });
        connect(m_buttons[n][4], &QPushButton::clicked, this, [this, n] { OpenSpriteView(n); });
    }
    layout->addStretch(1);

    // The tabs are filled before the signal is connected, because QTabBar makes the first added
    // tab current and emits currentChanged at once. ShowTab(0) then does the first drawing, with
    // both rows and their buttons in place.
    m_map.Build();
    for (const CMemoryMap::Tab& t : m_map.Tabs()) m_tabs->addTab(QString::fromStdWString(t.name));
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) { ShowTab(tab); });
    ShowTab(0);
    return CBaseDialog::OnInitDialog();
}

void CBKMEMDlg::CreateScreenView(int n) {
    // The previews draw by the settings' renderer, but never through
    // Direct3D: a window of its own for each small view would be too much.
    const int type = g_Config.screenRenderType == RENDER_D3D ? RENDER_DIB : g_Config.screenRenderType;
    // nothrow turns a failed allocation into null. Here, as when Create() fails below, m_views[n]
    // stays empty and OnInitDialog() puts a blank in its place.
    std::unique_ptr<CScreen> view(new (std::nothrow) CScreen(type));
    if (!view) {
        ShowMessageBoxId(kNoMemory, MB_OK | MB_ICONERROR);
        return;
    }
    const QSize size(kViewWidth * logicalDpiX() / 96, kViewHeight * logicalDpiY() / 96);
    if (!view->Create(m_viewRows[n], QStringLiteral("Velmar_P%1").arg(n + 1), size)) return;
    m_views[n] = std::move(view);
}

// currentIndex() is -1 for an empty bar; 0 is used then, and Valid() decides whether there is a
// page.
int CBKMEMDlg::CurrentTab() const { return m_tabs ? std::max(m_tabs->currentIndex(), 0) : 0; }

void CBKMEMDlg::ShowPage(int n) {
    const int tab = CurrentTab();
    const bool present = m_map.Valid(tab, n);
    // Just the lower row is hidden when its page is missing; the upper one stays in place.
    if (n == 1) m_viewRows[1]->setVisible(present);
    if (!present) return;
    const CMemoryMap::Page& p = m_map.PageAt(tab, n);
    if (CScreen* v = View(n)) {
        v->SetColorMode(p.color);
        if (v->Renderer()) v->Renderer()->OnColorModeChanged();
        v->SetAdaptiveMono(p.greyScale);
        v->InitColorTables();
    }
    // Grey levels are a black-and-white mode.
    Button(n, 1)->setEnabled(!p.color);
}

void CBKMEMDlg::ShowTab(int tab) {
    (void)tab;
    // The callees read the index again through CurrentTab(). Modes go in first, so that
    // RefreshViews() draws with the new tab's settings.
    ShowPage(0);
    ShowPage(1);
    RefreshViews();
}

void CBKMEMDlg::RefreshViews() {
    const int tab = CurrentTab();
    for (int n = 0; n < 2; ++n) {
        CScreen* v = View(n);
        const uint8_t* page = m_map.Memory(tab, n);
        // A view that could not be created, or a missing page, skips this half and leaves the
        // other to be drawn.
        if (!v || !page) continue;
        v->PrepareScreen(page);
        v->RequestFrame();
        v->DrawScreen(false, 0);
    }
}

void CBKMEMDlg::OnColor(int n) {
    const int tab = CurrentTab();
    if (!m_map.Valid(tab, n)) return;
    CMemoryMap::Page& p = m_map.PageAt(tab, n);
    // Flipped in the map's page through the reference, so it outlasts a change of tab. greyScale
    // is left alone while its button is disabled and applies again once colour is off.
    p.color = !p.color;
    if (CScreen* v = View(n)) {
        v->SetColorMode(p.color);
        if (v->Renderer()) v->Renderer()->OnColorModeChanged();
    }
    Button(n, 1)->setEnabled(!p.color);
    RefreshViews();
}

void CBKMEMDlg::OnGreyScale(int n) {
    const int tab = CurrentTab();
    if (!m_map.Valid(tab, n)) return;
    CMemoryMap::Page& p = m_map.PageAt(tab, n);
    p.greyScale = !p.greyScale;
    if (CScreen* v = View(n)) {
        v->SetAdaptiveMono(p.greyScale);
        v->InitColorTables();
    }
    RefreshViews();
}

// askFile, when set, stands in for the usual file question, so the answer can come from elsewhere.
PaneFileAnswer CBKMEMDlg::Ask(const PaneFileQuestion& q) { return (askFile ? askFile : AskPaneFile)(this, q); }

void CBKMEMDlg::SavePage(int n, bool binary) {
    const int tab = CurrentTab();
    if (!m_map.Valid(tab, n)) return;
    if (binary) {
        PaneFileQuestion q;
        q.save = true;
        q.folder = Folder();
        q.filters = BinFileFilters();
        q.suffix = QStringLiteral("bin");
        const PaneFileAnswer a = Ask(q);
        if (a.path.isEmpty()) return;
        // Copied after the question, so the file gets the memory as it is once a name has been
        // chosen.
        const std::vector<uint8_t> page = m_map.Copy(tab, n);
        if (page.empty()) return;
        // Where a page of video memory is seen on the BK-0010.
        SaveBinFile(page.data(), 040000, uint16_t(page.size()), WideToPath(a.path.toStdWString()));
        return;
    }
    // The picture is built before the file question is asked, so this pointer into memory is not
    // used across the wait.
    const uint8_t* memory = m_map.Memory(tab, n);
    if (!memory) return;
    PagePicture pic;
    try {
        pic = PageToPicture(memory, m_map.PageAt(tab, n).color);
    } catch (const std::bad_alloc&) {
        ShowMessageBoxId(kNoMemory, MB_OK | MB_ICONERROR);
        return;
    }
    // QImage wraps the pixels without copying them, so pic has to live until image.save() is done.
    // Four bytes per pixel make the stride: 512 pixels give 2048 bytes.
    const QImage image(reinterpret_cast<const uchar*>(pic.pixels.data()), pic.width, pic.height, pic.width * 4,
                       QImage::Format_RGB32);

    PaneFileQuestion q;
    q.save = true;
    QStringList suffixes;
    q.filters = PictureTypes(QImageWriter::supportedImageFormats(), &suffixes);
    // PNG keeps every pixel: a page saved and loaded back is the same page.
    q.filter = std::max(int(suffixes.indexOf(QStringLiteral("png"))), 0);
    q.suffix = QStringLiteral("png");
    const PaneFileAnswer a = Ask(q);
    if (a.path.isEmpty()) return;
    // A filter number outside the list falls back to png. The suffix gives both the format written
    // and the extension added to a bare name: "page" becomes "page.png".
    const QString suffix = a.filter >= 0 && a.filter < suffixes.size() ? suffixes[a.filter] : QStringLiteral("png");
    QString path = a.path;
    if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + suffix;
    if (!image.save(path, suffix.toLatin1().constData())) ShowMessageBoxText(L"Ошибка создания файла.", MB_OK);
}

void CBKMEMDlg::LoadPage(int n, bool binary) {
    const int tab = CurrentTab();
    if (!m_map.Valid(tab, n)) return;
    PaneFileQuestion q;
    q.folder = binary ? Folder() : QString();
    if (binary) {
        q.filters = BinFileFilters();
        q.suffix = QStringLiteral("bin");
    } else {
        QStringList suffixes;
        const QStringList types = PictureTypes(QImageReader::supportedImageFormats(), &suffixes);
        QStringList all;
        for (const QString& s : suffixes) all << QStringLiteral("*.") + s;
        q.filters << QStringLiteral("Все файлы изображений (") + all.join(QLatin1Char(' ')) + QLatin1Char(')');
        q.filters << types;
        q.suffix = QStringLiteral("png");
    }
    const PaneFileAnswer a = Ask(q);
    if (a.path.isEmpty()) return;

    // For a picture, this copy is the buffer PictureToPage() works on; for a bin file it merely
    // shows that there is a page to load into.
    std::vector<uint8_t> page = m_map.Copy(tab, n);
    if (page.empty()) return;
    if (binary) {
        std::unique_ptr<uint8_t[]> data;
        uint16_t address = 0, length = 0;
        if (!LoadBinFile(data, address, length, WideToPath(a.path.toStdWString()), false)) return;
        // The page's start, whatever the file's load address.
        CHeldMachine held(m_platform);
        m_map.Write(tab, n, data.get(), length);
    } else {
        QImage image;
        if (!image.load(a.path)) return;
        // RGB32 takes four bytes a pixel, which is what allows a scan line to be read as uint32_t
        // below.
        image = image.convertToFormat(QImage::Format_RGB32);
        // Widened before multiplying, so a large picture cannot overflow int. Rows follow each
        // other without gaps: at a width of 512, row 2 starts at 1024.
        std::vector<uint32_t> pixels(size_t(image.width()) * size_t(image.height()));
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
            std::copy(line, line + image.width(), pixels.begin() + ptrdiff_t(y) * image.width());
        }
        PictureToPage(pixels.data(), image.width(), image.height(), m_map.PageAt(tab, n).color, page.data());
        // The machine is held for the write alone, after the decoding is over; held lasts to the
        // end of this block.
        CHeldMachine held(m_platform);
        m_map.Write(tab, n, page.data(), page.size());
    }
    RefreshViews();
}

void CBKMEMDlg::OpenSpriteView(int n) {
    const int tab = CurrentTab();
    std::vector<uint8_t> bytes = m_map.Copy(tab, n);
    if (bytes.empty()) return;
    // The viewer owns its copy and lives on after the dialog.
    // It belongs to the main window, not to the dialog, which it outlives.
    auto* wnd = new (std::nothrow) CSprWnd(std::move(bytes), EmulatorSpritePalettes(), kEmulatorSpriteIds, true,
                                           parentWidget() ? parentWidget()->window() : nullptr);
    if (!wnd) {
        ShowMessageBoxId(kNoMemory, MB_OK | MB_ICONERROR);
        return;
    }
    // A widget with a parent is normally embedded in it; this flag makes it a window of its own
    // that the parent still owns.
    wnd->setWindowFlag(Qt::Window);
    wnd->setObjectName(QStringLiteral("MySprClass"));
    wnd->setWindowTitle(QStringLiteral("Sprite View : ") + m_tabs->tabText(tab) + QStringLiteral(" %1").arg(n));
    wnd->resize(200, 200);
    wnd->move(0, 0);
    wnd->show();
    if (CScreen* v = View(n)) v->setFocus();
}

void CBKMEMDlg::OnCancel() {
    // The base class finishes its cancel first. deleteLater() then leaves the deletion to the
    // event loop, as a plain delete would destroy the dialog while its own calls are still
    // running.
    CBaseDialog::OnCancel();
    // Modeless: the window goes with its cancel.
    deleteLater();
}
