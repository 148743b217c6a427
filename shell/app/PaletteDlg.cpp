/*
 * Edits the palettes in a dialog whose colour buttons are themselves the working copy. Opening it
 * copies the current palette set into the buttons; resets, presets, a loaded file and the user's
 * own picks then change just the buttons. OK gathers them into a PaletteSet and applies it, so
 * until then the palettes in use stay as they were. The buttons are looked up by numeric object
 * name, which is why reading or filling them needs OnInitDialog to have run first. The name of the
 * last palette file is kept outside the dialog and outlives it.
 */
#include "shell/app/PaletteDlg.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

#include "base/MessageBoxes.h"
#include "base/StringIds.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "config/Config.h"
#include "shell/app/FileChooser.h"

namespace {

QString Str(unsigned id) { return QString::fromStdWString(LoadStringW(id)); }
// Object names are plain decimal ids; creation and lookup must both go through this form, or
// Button() finds nothing.
QString Id(int id) { return QString::number(id); }

constexpr int kFirstColorButton = 1147;  // palette n, colour k: 1147 + 4n + k
// The colour buttons end at 1147 + 4 * 15 + 3 = 1210, directly before black, and the adaptive ones
// take 1213 to 1216, directly before the first reset button at 1217. The ranges leave no gap, so
// another palette or colour would need new ids.
constexpr int kBlackButton = 1211, kWhiteButton = 1212, kFirstAdaptiveButton = 1213;

// The value is laid out as 0xRRGGBB: 0xFF9900 gives red 255, green 153, blue 0.
QColor ToQColor(uint32_t c) { return QColor::fromRgb(QRgb(c | 0xFF000000u)); }

// The colours offered before "Ещё...": the standard colours of a colour
// picker, five rows of eight.
constexpr uint32_t kStandard[40] = {
    0x000000, 0x993300, 0x333300, 0x003300, 0x003366, 0x000080, 0x333399, 0x333333,
    0x800000, 0xFF6600, 0x808000, 0x008000, 0x008080, 0x0000FF, 0x666699, 0x808080,
    0xFF0000, 0xFF9900, 0x99CC00, 0x339966, 0x33CCCC, 0x3366FF, 0x800080, 0x999999,
    0xFF00FF, 0xFFCC00, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x00CCFF, 0x993366, 0xC0C0C0,
    0xFF99CC, 0xFFCC99, 0xFFFF99, 0xCCFFCC, 0xCCFFFF, 0x99CCFF, 0xCC99FF, 0xFFFFFF,
};

const wchar_t* kPaletteFilter = L"Файл палитры БК (.bkp)|*.bkp|Все файлы (*.*)|*.*||";

// The last palette file's name, for every opening of the dialog.
QString& SharedFileName() {
    // Made on the first call and handed out by reference, so ShowFileName can write through it.
    static QString name;
    return name;
}

}  // namespace

// ------------------------------------------------------------ the button ---

CColorButton::CColorButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(false);
    // SetColor sizes its pixmap from iconSize(), so this has to come before the call that ends the
    // constructor.
    setIconSize(QSize(28, 14));
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(this);
    auto* grid = new QWidget(menu);
    auto* layout = new QGridLayout(grid);
    layout->setSpacing(2);
    layout->setContentsMargins(4, 4, 4, 4);
    for (int i = 0; i < 40; ++i) {
        auto* swatch = new QToolButton(grid);
        const uint32_t c = 0xFF000000u | kStandard[i];
        QPixmap pm(14, 14);
        pm.fill(ToQColor(c));
        swatch->setIcon(QIcon(pm));
        swatch->setAutoRaise(true);
        // Eight to a row: swatch 13 (0x0000FF) lands in row 1, column 5.
        layout->addWidget(swatch, i / 8, i % 8);
        connect(swatch, &QToolButton::clicked, this, [this, menu, c] {
            // The swatches are ordinary widgets inside the menu, not menu actions, so a click on
            // one does not close the menu by itself.
            menu->close();
            Pick(c);
        });
    }
    auto* action = new QWidgetAction(menu);
    // The action takes ownership of the grid, and through it of the swatches.
    action->setDefaultWidget(grid);
    menu->addAction(action);
    menu->addSeparator();
    menu->addAction(Str(IDS_COLOR_MORE), this, &CColorButton::Choose);
    setMenu(menu);
    SetColor(m_color);
}

// Changes the button silently: no colorChanged is emitted, so code can fill the buttons without it
// looking like a user's choice. The stored value is made opaque, 0x993300 becoming 0xFF993300.
void CColorButton::SetColor(uint32_t color) {
    m_color = color | 0xFF000000u;
    QPixmap pm(iconSize());
    pm.fill(ToQColor(m_color));
    QPainter p(&pm);
    p.setPen(QColor(0x40, 0x40, 0x40));
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and
    // height, so the rectangle is shrunk to keep the right and bottom edges inside the pixmap.
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    // Painting must be finished before the pixmap is copied into the icon.
    p.end();
    setIcon(QIcon(pm));
    setToolTip(QColor(ToQColor(m_color)).name());
}

// The path of a user's choice, from a swatch or the colour dialog. The signal goes out after the
// button is updated and carries the opaque value, even if the same colour was picked again.
void CColorButton::Pick(uint32_t color) {
    SetColor(color);
    emit colorChanged(m_color);
}

void CColorButton::Choose() {
    const QColor c = QColorDialog::getColor(ToQColor(m_color), this);
    // A cancelled colour dialog returns an invalid colour, which leaves the button as it was.
    if (c.isValid()) Pick(0xFF000000u | (c.rgb() & 0xFFFFFFu));
}

// ------------------------------------------------------------ the dialog ---

CBKPaletteDlg::CBKPaletteDlg(QWidget* parent) : CBaseDialog(parent) {
    setObjectName("303");
    setWindowTitle(QStringLiteral("Редактор Палитр"));
}

QString CBKPaletteDlg::FileName() { return SharedFileName(); }

// Gives null for an id without a colour button. The callers here use the result unchecked, so each
// id they form must have been made in OnInitDialog.
CColorButton* CBKPaletteDlg::Button(int id) const { return findChild<CColorButton*>(Id(id)); }

bool CBKPaletteDlg::OnInitDialog() {
    if (!CBaseDialog::OnInitDialog()) return false;
    auto* top = new QVBoxLayout(this);
    auto make = [this](QWidget* parent, int id) {
        auto* b = new CColorButton(parent);
        b->setObjectName(Id(id));
        return b;
    };
    auto button = [](QWidget* parent, int id, const QString& text) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(Id(id));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would press
        // the focused one. Only OK gets this back below.
        b->setAutoDefault(false);
        return b;
    };

    // The colour palettes, 00 to 07 on the left and 08 to 15 on the right.
    auto* colors = new QGroupBox(QStringLiteral("Цветные палитры"), this);
    top->addWidget(colors);
    auto* cl = new QGridLayout(colors);
    const char* const columns[4] = {"00", "01", "10", "11"};
    for (int half = 0; half < 2; ++half) {
        for (int k = 0; k < 4; ++k)
            cl->addWidget(new QLabel(QString::fromLatin1(columns[k]), colors), 0, half * 5 + 1 + k, Qt::AlignCenter);
        for (int row = 0; row < 8; ++row) {
            // Each half takes five grid columns, a label and four buttons. For half 1, row 2, n is
            // 10: the label goes to column 5 of grid row 3, and buttons 1187 to 1190 to columns 6
            // to 9.
            const int n = half * 8 + row;
            cl->addWidget(new QLabel(QStringLiteral("%1:").arg(n, 2, 10, QChar('0')), colors), row + 1, half * 5);
            for (int k = 0; k < 4; ++k) cl->addWidget(make(colors, kFirstColorButton + 4 * n + k), row + 1, half * 5 + 1 + k);
        }
    }
    QPushButton* resetColors = button(colors, 1217, QStringLiteral("Сброс по умолчанию"));
    cl->addWidget(resetColors, 9, 0, 1, 10, Qt::AlignRight);

    auto* mono = new QHBoxLayout;
    top->addLayout(mono);
    auto* bw = new QGroupBox(QStringLiteral("Чёрно-белый режим"), this);
    mono->addWidget(bw);
    auto* bl = new QGridLayout(bw);
    bl->addWidget(new QLabel(QStringLiteral("Чёрный цвет:"), bw), 0, 0);
    bl->addWidget(make(bw, kBlackButton), 0, 1);
    bl->addWidget(new QLabel(QStringLiteral("Белый цвет:"), bw), 1, 0);
    bl->addWidget(make(bw, kWhiteButton), 1, 1);
    QPushButton* resetMono = button(bw, 1218, QStringLiteral("Сброс по умолчанию"));
    bl->addWidget(resetMono, 2, 0, 1, 2);

    auto* adapt = new QGroupBox(QStringLiteral("Адаптивный чёрно-белый режим"), this);
    mono->addWidget(adapt);
    auto* al = new QGridLayout(adapt);
    for (int k = 0; k < 4; ++k) {
        al->addWidget(new QLabel(QString::fromLatin1(columns[k]), adapt), 0, k, Qt::AlignCenter);
        al->addWidget(make(adapt, kFirstAdaptiveButton + k), 1, k);
    }
    QPushButton* resetAdapt = button(adapt, 1219, QStringLiteral("Сброс по умолчанию"));
    al->addWidget(resetAdapt, 2, 0, 1, 4);
    al->addWidget(new QLabel(QStringLiteral("Пресеты палитр:"), adapt), 3, 0, 1, 2);
    m_presets = new QComboBox(adapt);
    m_presets->setObjectName(Id(1113));
    // List positions must match kPalettePresets, as ChoosePreset uses the index directly. Adding
    // the first item already changes the current index, which goes unheard because the signal is
    // connected later.
    for (const PalettePreset& p : kPalettePresets) m_presets->addItem(Str(p.name));
    al->addWidget(m_presets, 3, 2, 1, 2);

    auto* files = new QHBoxLayout;
    top->addLayout(files);
    QPushButton* load = button(this, 1262, QStringLiteral("Загрузить палитру"));
    QPushButton* save = button(this, 1261, QStringLiteral("Сохранить палитру"));
    m_fileName = new QLabel(this);
    m_fileName->setObjectName(Id(1263));
    m_fileName->setMinimumWidth(160);
    files->addWidget(load);
    files->addWidget(save);
    files->addWidget(m_fileName, 1);
    QPushButton* ok = button(this, 1, QStringLiteral("ОК"));
    ok->setAutoDefault(true);
    ok->setDefault(true);
    QPushButton* cancel = button(this, 2, QStringLiteral("Отмена"));
    files->addWidget(ok);
    files->addWidget(cancel);

    connect(resetColors, &QPushButton::clicked, this, &CBKPaletteDlg::ResetColorPalettes);
    connect(resetMono, &QPushButton::clicked, this, &CBKPaletteDlg::ResetMonochrome);
    connect(resetAdapt, &QPushButton::clicked, this, &CBKPaletteDlg::ResetAdaptive);
    connect(m_presets, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_filling) ChoosePreset(i);
    });
    connect(load, &QPushButton::clicked, this, &CBKPaletteDlg::LoadPalette);
    connect(save, &QPushButton::clicked, this, &CBKPaletteDlg::SavePalette);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });

    const PaletteSet current = CurrentPaletteSet();
    SetPalettes(current);
    // Selecting the matching preset emits currentIndexChanged. Without the flag ChoosePreset would
    // run and replace the black and white just loaded with the preset's end colours.
    m_filling = true;
    m_presets->setCurrentIndex(FindPalettePreset(current.adaptive));
    m_filling = false;
    m_fileName->setText(SharedFileName());
    return true;
}

PaletteSet CBKPaletteDlg::Palettes() const {
    PaletteSet s;
    s.black = Button(kBlackButton)->Color();
    s.white = Button(kWhiteButton)->Color();
    for (int k = 0; k < 4; ++k) s.adaptive[k] = Button(kFirstAdaptiveButton + k)->Color();
    for (int n = 0; n < 16; ++n)
        for (int k = 0; k < 4; ++k) s.colors[n][k] = Button(kFirstColorButton + 4 * n + k)->Color();
    return s;
}

void CBKPaletteDlg::SetPalettes(const PaletteSet& s) {
    Button(kBlackButton)->SetColor(s.black);
    Button(kWhiteButton)->SetColor(s.white);
    for (int k = 0; k < 4; ++k) Button(kFirstAdaptiveButton + k)->SetColor(s.adaptive[k]);
    for (int n = 0; n < 16; ++n)
        for (int k = 0; k < 4; ++k) Button(kFirstColorButton + 4 * n + k)->SetColor(s.colors[n][k]);
}

// Updates the shared name and the label together, so the next opening shows the same text.
void CBKPaletteDlg::ShowFileName(const QString& name) {
    SharedFileName() = name;
    m_fileName->setText(name);
}

void CBKPaletteDlg::ResetColorPalettes() {
    PaletteSet s = Palettes();
    const PaletteSet d = DefaultPaletteSet();
    // The 16 palettes of 4 colours are copied as one run of 64 values; the black, white and
    // adaptive colours in s stay as the buttons had them.
    std::copy(&d.colors[0][0], &d.colors[0][0] + 64, &s.colors[0][0]);
    SetPalettes(s);
    // The colours no longer come from the named file, so the name is cleared.
    ShowFileName({});
}

void CBKPaletteDlg::ResetMonochrome() {
    Button(kBlackButton)->SetColor(kDefaultBWPalette[0]);
    Button(kWhiteButton)->SetColor(kDefaultBWPalette[1]);
}

// Leaves the black and white buttons alone, unlike choosing a preset.
void CBKPaletteDlg::ResetAdaptive() {
    for (int k = 0; k < 4; ++k) Button(kFirstAdaptiveButton + k)->SetColor(kDefaultAdaptBWPalette[k]);
}

void CBKPaletteDlg::ChoosePreset(int index) {
    // A combo box reports -1 when nothing is selected.
    if (index < 0 || index >= 4) return;
    const PalettePreset& p = kPalettePresets[index];
    for (int k = 0; k < 4; ++k) Button(kFirstAdaptiveButton + k)->SetColor(p.colors[k]);
    // A preset also sets the black-and-white mode, from its first and last colours.
    Button(kBlackButton)->SetColor(p.colors[0]);
    Button(kWhiteButton)->SetColor(p.colors[3]);
}

bool CBKPaletteDlg::LoadPalette() {
    FileChoice c;
    c.folder = QString::fromStdWString(PathToWide(g_UserSavesFolder));
    c.filter = QString::fromWCharArray(kPaletteFilter);
    c.suffix = QStringLiteral("bkp");
    const QString path = ChooseFile(this, c);
    if (path.isEmpty()) return false;
    // The file is read into a local set, so a failed load leaves the buttons and the shown name
    // untouched.
    PaletteSet s;
    const PaletteFileResult r = LoadPaletteFile(WideToPath(path.toStdWString()), s);
    if (r != PaletteFileResult::Ok) {
        const wchar_t* why = r == PaletteFileResult::CannotRead ? L"Не удалось прочитать файл палитры '"
                                                                 : L"В файле нет палитр: '";
        ShowMessageBox(why + path.toStdWString() + L"'.", MB_OK | MB_ICONWARNING);
        return false;
    }
    SetPalettes(s);
    ShowFileName(QFileInfo(path).fileName());
    return true;
}

bool CBKPaletteDlg::SavePalette() {
    FileChoice c;
    c.save = true;
    c.folder = QString::fromStdWString(PathToWide(g_UserSavesFolder));
    c.filter = QString::fromWCharArray(kPaletteFilter);
    c.suffix = QStringLiteral("bkp");
    const QString path = ChooseFile(this, c);
    if (path.isEmpty()) return false;
    // Writes what the buttons show now, including edits not yet applied with OK. The name changes
    // only after a successful write.
    if (SavePaletteFile(WideToPath(path.toStdWString()), Palettes()) != PaletteFileResult::Ok) {
        ShowMessageBox(L"Не удалось записать файл палитры '" + path.toStdWString() + L"'.", MB_OK | MB_ICONWARNING);
        return false;
    }
    ShowFileName(QFileInfo(path).fileName());
    return true;
}

void CBKPaletteDlg::OnOK() {
    // The buttons are read and applied while the dialog is still open; resets, presets and loading
    // never get this far on their own.
    ApplyPaletteSet(Palettes());
    EndDialog(IDOK);
}
