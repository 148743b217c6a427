/*
 * Shows the emulator's configuration on three tabs and writes the edits to g_Config when the user
 * saves. The pages copy g_Config into their controls as they are built and store nothing there
 * until the dialog sends them WM_SETTINGS_APPLY, which each answers through ApplyEvent with the
 * result of its OnApply. These results are bit flags, 0 for no change, 1 for a change and 0x100
 * for one that outranks it, and CSettingsDlg::OnOK combines them into the dialog's end code.
 * BKSettDlg_3 must first accept its capture command, so a refused save leaves the configuration as
 * it was.
 */
#include "shell/app/SettingsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "base/FileNames.h"
#include "base/MessageBoxes.h"
#include "base/NumberText.h"
#include "base/StringIds.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "config/BKModels.h"
#include "config/Config.h"
#include "devices/azbk/AZBKNetwork.h"
#include "shell/CaptureCommand.h"
#include "shell/EmptyImage.h"
#include "shell/app/AboutDlg.h"
#include "shell/app/FileChooser.h"
#include "shell/controls/HostMessages.h"
#include "shell/controls/MessageEvent.h"

namespace {

QString Q(const std::wstring& s) { return QString::fromStdWString(s); }
QString Str(unsigned id) { return Q(LoadStringW(id)); }
QString Id(int id) { return QString::number(id); }

// Hands the widget back with its own type, so that creating, naming and assigning it fit in one
// expression. The object name is the decimal id, "1136" for 1136.
template <class W>
W* Named(W* w, int id) {
    w->setObjectName(Id(id));
    return w;
}

// Answers message 1154 with what `apply` stored.
bool ApplyEvent(QEvent* e, const std::function<int()>& apply) {
    // The type check is what makes the cast below valid: an event sent with this type has to be a
    // CMessageEvent. For other events the false result lets the page pass them to QWidget::event.
    if (e->type() != QEvent::Type(WM_SETTINGS_APPLY)) return false;
    static_cast<CMessageEvent*>(e)->result = apply();
    return true;
}

QPushButton* Button(QWidget* parent, int id, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(Id(id));
    // Push buttons in a dialog are auto-default from the start, so Enter in an edit could press
    // one of them. OnInitDialog turns this on again for the one button that Enter should press.
    b->setAutoDefault(false);
    return b;
}

// ------------------------------------------------------------ page 1 ---

struct ImageRow {
    const char* label;
    int edit, clear, browse, create;  // create 0: no "N" button
};
// In entry order: HDD0, HDD1, drives A to D.
constexpr ImageRow kImageRows[BKSettDlg_1::kEntries] = {
    {"HDD Master Path (HDD0):", 1088, 1094, 1100, 0}, {"HDD Slave Path (HDD1):", 1089, 1095, 1101, 0},
    {"FDD Drive  A:", 1090, 1096, 1103, 1319},          {"FDD Drive  B:", 1091, 1097, 1104, 1320},
    {"Drive  C:", 1092, 1098, 1105, 1321},               {"Drive  D:", 1093, 1099, 1106, 1322},
};

// The hard disks take entries 0 and 1, so their entry number also indexes g_Config.hddImages,
// while a floppy drive's number needs kDriveA subtracted.
bool IsHardDisk(int entry) { return entry == BKSettDlg_1::kHdd0 || entry == BKSettDlg_1::kHdd1; }

const wchar_t* kNewImageTitle = L"Создать пустой файл образа...";

}  // namespace

BKSettDlg_1::BKSettDlg_1(QWidget* parent) : QWidget(parent) {
    setObjectName("313");
    auto* top = new QVBoxLayout(this);
    auto* images = new QGroupBox(QStringLiteral("Образы дисков"), this);
    top->addWidget(images);
    auto* grid = new QGridLayout(images);
    for (int i = 0; i < kEntries; ++i) {
        const ImageRow& r = kImageRows[i];
        ImageEntry& e = m_entries[size_t(i)];
        e.edit = r.edit;
        // The configured images, shown relative to the image folder.
        const std::filesystem::path configured = IsHardDisk(i) ? g_Config.hddImages[i] : g_Config.driveImages[i - kDriveA];
        e.initial = i == kDriveA ? g_Config.GetShortDriveImage(0) : PathToWide(CConfig::MakeShortImagePath(configured));
        // State 0 is an untouched entry, 1 one moved by a swap, 2 one that was chosen, created or
        // cleared. In state 2 the empty marker in chosen is meant literally, as no image; in state
        // 1 it makes initial count instead.
        e.chosen = std::wstring(g_EmptyMarker);
        e.state = 0;
        grid->addWidget(new QLabel(QString::fromUtf8(r.label), images), i, 0);
        m_edits[i] = Named(new QLineEdit(images), r.edit);
        m_edits[i]->setReadOnly(true);
        m_edits[i]->setMinimumWidth(320);
        grid->addWidget(m_edits[i], i, 1);
        QPushButton* clear = Button(images, r.clear, QStringLiteral("X"));
        QPushButton* browse = Button(images, r.browse, QStringLiteral("..."));
        for (QPushButton* b : {clear, browse}) b->setMaximumWidth(32);
        grid->addWidget(clear, i, 2);
        grid->addWidget(browse, i, 3);
        // The index is captured by value, because the loop variable is gone by the time a button
        // is clicked.
        connect(clear, &QPushButton::clicked, this, [this, i] { ClearImage(i); });
        connect(browse, &QPushButton::clicked, this, [this, i] { BrowseImage(i); });
        // The hard disk rows have 0 here, so they get no creation button and CreateEmptyImage runs
        // for drives A to D only.
        if (r.create) {
            QPushButton* create = Button(images, r.create, QStringLiteral("N"));
            create->setMaximumWidth(32);
            create->setToolTip(QString::fromWCharArray(kNewImageTitle));
            grid->addWidget(create, i, 4);
            connect(create, &QPushButton::clicked, this, [this, i] { CreateEmptyImage(i); });
        }
        ShowEntry(i);
    }
    QPushButton* swap = Button(images, 1102, QStringLiteral("Поменять местами образы HDD0 и HDD1"));
    grid->addWidget(swap, kEntries, 1);
    connect(swap, &QPushButton::clicked, this, &BKSettDlg_1::SwapHardDisks);

    auto* params = new QGroupBox(QStringLiteral("Параметры"), this);
    top->addWidget(params);
    auto* form = new QGridLayout(params);
    // Captures the constructor's locals by reference, which works because it is called only inside
    // the constructor. Six characters are enough for the largest word, 177777.
    auto octal = [&](int row, int id, const char* label, uint16_t value) {
        form->addWidget(new QLabel(QString::fromUtf8(label), params), row, 0);
        QLineEdit* e = Named(new QLineEdit(Q(WordToOctalString(value)), params), id);
        e->setMaxLength(6);
        form->addWidget(e, row, 1);
        return e;
    };
    // Shows and sets the first dump pane alone.
    m_dump = octal(0, 1132, "Адрес дампа памяти:", g_Config.dumpPanes[0].startAddress);
    m_disasm = octal(1, 1133, "Адрес дизассемблера:", g_Config.startDisasmAddress);
    m_startAddress = octal(2, 1135, "Адрес начального запуска:", g_Config.cpuStartAddress);
    form->addWidget(new QLabel(QStringLiteral("0 = по умолчанию"), params), 2, 2);
    form->addWidget(new QLabel(QStringLiteral("Начальная частота процессора:"), params), 3, 0);
    m_frequency = Named(new QLineEdit(QString::number(g_Config.cpuFrequency.load()), params), 1136);
    // Limits typing to whole numbers from 0 to 1000000000, which fit an int, so OnApply can
    // convert the text directly.
    m_frequency->setValidator(new QIntValidator(0, 1000000000, m_frequency));
    form->addWidget(m_frequency, 3, 1);
    form->addWidget(new QLabel(QStringLiteral("0 = по умолчанию"), params), 3, 2);
    top->addStretch(1);
}

void BKSettDlg_1::ShowEntry(int entry) {
    const ImageEntry& e = m_entries[size_t(entry)];
    std::wstring shown = e.initial;
    // An entry that was only swapped has no choice of its own and shows initial, which the swap
    // has exchanged. With a.img on HDD0 and b.img on HDD1, a swap makes HDD0 show b.img.
    if (e.state == 2 || (e.state == 1 && !IsEmptyMarker(e.chosen))) shown = e.chosen;
    m_edits[entry]->setText(Q(shown));
}

void BKSettDlg_1::ClearImage(int entry) {
    ImageEntry& e = m_entries[size_t(entry)];
    // The marker is stored like any other choice, so the edit shows it and OnApply passes it on as
    // the path.
    e.chosen = std::wstring(g_EmptyMarker);
    e.state = 2;
    ShowEntry(entry);
}

void BKSettDlg_1::BrowseImage(int entry) {
    FileChoice c;
    c.folder = Q(PathToWide(g_ImgFolder));
    c.filter = Str(IsHardDisk(entry) ? IDS_HDD_IMAGE_FILTER : IDS_FLOPPY_IMAGE_FILTER);
    c.preview = FileChoice::Preview::DiskImage;
    const QString path = ChooseFile(this, c);
    // An empty path means that the file dialog was cancelled; the entry keeps its path and state.
    if (path.isEmpty()) return;
    ImageEntry& e = m_entries[size_t(entry)];
    // Shortened like the configured paths, so that chosen and initial have the same form and can
    // stand in for each other.
    e.chosen = PathToWide(CConfig::MakeShortImagePath(WideToPath(path.toStdWString())));
    e.state = 2;
    ShowEntry(entry);
}

void BKSettDlg_1::CreateEmptyImage(int entry) {
    FileChoice c;
    c.save = true;
    c.title = QString::fromWCharArray(kNewImageTitle);
    c.folder = Q(PathToWide(g_ImgFolder));
    c.filter = Str(IDS_FLOPPY_IMAGE_FILTER);
    c.suffix = QStringLiteral("img");
    const QString path = ChooseFile(this, c);
    if (path.isEmpty()) return;
    const std::filesystem::path file = WideToPath(path.toStdWString());
    // The file is written at once, not when the settings are saved: cancelling the settings
    // afterwards leaves it on disk, though g_Config does not refer to it. The entry changes only
    // after the file has been created.
    if (!CreateEmptyFloppyImage(file)) {
        ShowMessageBox(L"Невозможно создать файл образа.", MB_OK | MB_ICONWARNING);
        return;
    }
    ImageEntry& e = m_entries[size_t(entry)];
    e.chosen = PathToWide(CConfig::MakeShortImagePath(file));
    e.state = 2;
    ShowEntry(entry);
}

void BKSettDlg_1::SwapHardDisks() {
    // The entries trade their paths; each edit stays where it is.
    ImageEntry& a = m_entries[kHdd0];
    ImageEntry& b = m_entries[kHdd1];
    std::swap(a.initial, b.initial);
    std::swap(a.chosen, b.chosen);
    // State 1 makes OnApply store both paths. Swapping twice brings the old paths back but still
    // counts as a change.
    a.state = b.state = 1;
    ShowEntry(kHdd0);
    ShowEntry(kHdd1);
}

int BKSettDlg_1::OnApply() {
    int result = 0;
    // Drives A to D, then the two hard disks.
    for (int i : {kDriveA, kDriveB, kDriveC, kDriveD, kHdd0, kHdd1}) {
        ImageEntry& e = m_entries[size_t(i)];
        // Skipping untouched entries keeps the configured path from being replaced by the
        // shortened form held in initial.
        if (e.state == 0) continue;
        // The same choice as in ShowEntry, so what is stored is what the edit shows.
        const std::wstring path = e.state == 1 && IsEmptyMarker(e.chosen) ? e.initial : e.chosen;
        if (IsHardDisk(i)) g_Config.SetHDDImage(i == kHdd1 ? 1 : 0, WideToPath(path));
        else g_Config.SetDriveImage(i - kDriveA, WideToPath(path));
        // The entry is now in step with g_Config, and applying again would not store it a second
        // time.
        e.state = 0;
        // Set for a touched entry even when the path is the same as before, as when the current
        // image is browsed to again.
        result |= 0x100;
    }
    const uint16_t start = LeadingOctalWord(m_startAddress->text().toStdWString());
    if (start != g_Config.cpuStartAddress) {
        g_Config.cpuStartAddress = start;
        result |= 0x100;
    }
    // Empty text converts to 0, the value labelled as the default.
    const int frequency = m_frequency->text().toInt();
    if (frequency != g_Config.cpuFrequency) {
        g_Config.cpuFrequency = frequency;
        result |= 0x100;
    }
    const uint16_t dump = LeadingOctalWord(m_dump->text().toStdWString());
    // The two debugger addresses report 1, while images, start address and frequency report 0x100
    // and so decide the dialog's end code.
    if (dump != g_Config.dumpPanes[0].startAddress) {
        g_Config.dumpPanes[0].startAddress = dump;
        result |= 1;
    }
    const uint16_t disasm = LeadingOctalWord(m_disasm->text().toStdWString());
    if (disasm != g_Config.startDisasmAddress) {
        g_Config.startDisasmAddress = disasm;
        result |= 1;
    }
    return result;
}

// The base class sees the event only if ApplyEvent did not take it; the true result marks the
// apply message as handled.
bool BKSettDlg_1::event(QEvent* e) { return ApplyEvent(e, [this] { return OnApply(); }) || QWidget::event(e); }

// ------------------------------------------------------------ page 2 ---

namespace {

// The closure refers to the field itself, not to a copy, so it reads the current value at each
// call. The field must outlive the closure. As a template it fits any field that converts to bool.
template <class T>
std::function<bool()> Getter(T& flag) {
    return [&flag] { return bool(flag); };
}
// The counterpart of Getter: writes through to the same field when called, which happens in
// OnApply and not when a box is clicked.
template <class T>
std::function<void(bool)> Setter(T& flag) {
    return [&flag](bool v) { flag = v; };
}

// One check box. Its id names the widget and is also the key by which kExclusive and Exclude find
// the box.
struct OptionRow {
    int id;
    const char* text;
    int group;  // 0 screen, 1 sound, 2 keyboard and pointing, 3 tape, 4 others
    int column;  // in the sound grid: 0 the device, 1 filter, 2 DC offset, 3 stereo
};

// The choices in list order, so the combo box index is the index here. OnApply clamps to 0 to 10,
// which has to follow the size of this array.
constexpr int kIntervals[11] = {0, 1, 2, 3, 4, 5, 10, 15, 20, 25, 50};

// Boxes that clear one another when ticked.
constexpr int kExclusive[2][3] = {{1141, 1253, 1142}, {1116, 1139, 1131}};

}  // namespace

BKSettDlg_2::BKSettDlg_2(QWidget* parent) : QWidget(parent) {
    setObjectName("314");
    CConfig& c = g_Config;
    struct Def {
        OptionRow row;
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
// Names the field once for both reading and writing, so the two cannot drift apart. c is a
// reference to g_Config, so the closures kept in m_rows still refer to the configuration after the
// constructor has returned.
#define ROW(id, text, group, column, field) Def{{id, text, group, column}, Getter(c.field), Setter(c.field)}
    const Def defs[] = {
        ROW(1117, "Запуск в цветном режиме", 0, 0, runInColorMode),
        ROW(1119, "Адаптивный чёрно-белый режим", 0, 0, adaptBWMode),
        ROW(1118, "Запуск в полноэкранном режиме", 0, 0, runInFullscreenMode),
        ROW(1128, "Эмуляция затухания люминофора", 0, 0, screenFadeEmulation),
        ROW(1130, "Сглаживание экрана", 0, 0, smoothingScreen),
        ROW(1140, "Спикер", 1, 0, speakerEnabled),
        ROW(1143, "Фильтр", 1, 1, speakerFilterEnabled),
        ROW(1255, "DC Offset", 1, 2, speakerDCOffsetCorrect),
        ROW(1141, "Covox", 1, 0, covoxEnabled),
        ROW(1144, "Фильтр", 1, 1, covoxFilterEnabled),
        ROW(1256, "DC Offset", 1, 2, covoxDCOffsetCorrect),
        ROW(1146, "Стерео", 1, 3, stereoCovox),
        ROW(1253, "Менестрель", 1, 0, menestrelEnabled),
        ROW(1254, "Фильтр", 1, 1, menestrelFilterEnabled),
        ROW(1257, "DC Offset", 1, 2, menestrelDCOffsetCorrect),
        ROW(1142, "AY-3-8910", 1, 0, ay8910Enabled),
        ROW(1145, "Фильтр", 1, 1, ay8910FilterEnabled),
        ROW(1258, "DC Offset", 1, 2, ay8910DCOffsetCorrect),
        ROW(1115, "Эмуляция клавиатуры БК", 2, 0, emulateBKKeyboard),
        ROW(1323, "Латинская раскладка JCUKEN", 2, 0, emulateJCUKENLayout),
        ROW(1291, "Стандартное переключение РУС/ЛАТ", 2, 0, nativeRusLatSwitch),
        ROW(1116, "Включить эмуляцию джойстика", 2, 0, joystickEnabled),
        ROW(1139, "Включить эмуляцию мыши", 2, 0, emulateMouse),
        ROW(1131, "Включить эмуляцию блока нагрузок", 2, 0, icLoadBlock),
        ROW(1120, "Эмулировать загрузку с магнитофона", 3, 0, emulateLoadTapeOperations),
        ROW(1121, "Эмулировать запись на магнитофон", 3, 0, emulateSaveTapeOperations),
        ROW(1122, "Автоопределение начала записи МФ", 3, 0, tapeAutoStartDetection),
        ROW(1123, "Автоопределение конца записи МФ", 3, 0, tapeAutoEndDetection),
        ROW(1124, "Эмулировать ввод/вывод FDD", 4, 0, emulateFDDIO),
        ROW(1114, "Использовать длинный формат Bin", 4, 0, useLongBinFormat),
        ROW(1125, "Останов CPU после запуска эмулятора", 4, 0, pauseCPUAfterStart),
        ROW(1126, "Показывать диалог при возн. прер. по вектору 4", 4, 0, showDialogOnAccessViolation),
        ROW(1127, "Показать строку состояния", 4, 0, showPerformanceString),
        ROW(1129, "Сохранять всё в директорию Saves", 4, 0, useSavesDirectory),
    };
#undef ROW
    auto* top = new QGridLayout(this);
    const char* const groupTitles[5] = {"Экран", "Звук", "Клавиатура и манипуляторы", "Магнитофон", "Разное"};
    QGroupBox* groups[5];
    QGridLayout* layouts[5];
    for (int g = 0; g < 5; ++g) {
        groups[g] = new QGroupBox(QString::fromUtf8(groupTitles[g]), this);
        layouts[g] = new QGridLayout(groups[g]);
    }
    top->addWidget(groups[0], 0, 0);
    top->addWidget(groups[1], 1, 0);
    top->addWidget(groups[2], 0, 1);
    top->addWidget(groups[3], 1, 1);
    top->addWidget(groups[4], 2, 0, 1, 2);
    // Sound starts at -1 because its rows open before a box is placed; in the other groups the row
    // number advances after it.
    int rows[5] = {0, -1, 0, 0, 0};
    for (const Def& d : defs) {
        const int g = d.row.group;
        auto* box = Named(new QCheckBox(QString::fromUtf8(d.row.text), groups[g]), d.row.id);
        box->setChecked(d.get());
        if (g == 1) {
            // A device box in column 0 opens a row, and the boxes after it join that row: the
            // speaker goes to row 0 with its filter and DC offset, Covox to row 1. A device must
            // therefore stand in the table ahead of its own options.
            if (d.row.column == 0) ++rows[g];
            layouts[g]->addWidget(box, rows[g], d.row.column);
        } else {
            layouts[g]->addWidget(box, rows[g]++, 0);
        }
        const int id = d.row.id;
        // Connected to clicked, which setChecked does not emit, so the boxes that Exclude clears
        // do not call it again.
        connect(box, &QCheckBox::clicked, this, [this, id](bool on) { Exclude(id, on); });
        // The table is local to the constructor, so the closures are copied into m_rows for
        // OnApply.
        m_rows.push_back({d.row.id, d.get, d.set, box});
    }
    auto* kbLabel = new QLabel(QStringLiteral("Вид виртуальной клавиатуры:"), groups[4]);
    m_keyboard = Named(new QComboBox(groups[4]), 1137);
    m_keyboard->addItems({Str(IDS_KEYBOARD_BUTTONS), Str(IDS_KEYBOARD_MEMBRANE)});
    m_keyboard->setCurrentIndex(g_Config.virtualKeyboardType == 1 ? 1 : 0);
    auto* ivLabel = new QLabel(QStringLiteral("Интервал обновления дампа регистров:"), groups[4]);
    m_interval = Named(new QComboBox(groups[4]), 1138);
    for (int v : kIntervals) m_interval->addItem(QString::number(v));
    const int* at = std::find(std::begin(kIntervals), std::end(kIntervals), g_Config.registersDumpInterval);
    // An interval that is not in the list, such as 7, selects the first entry, 0, and saving then
    // stores that 0.
    m_interval->setCurrentIndex(at == std::end(kIntervals) ? 0 : int(at - std::begin(kIntervals)));
    // The check boxes of this group fill column 0 from row 0 down, so the two lists go beside them
    // in columns 1 and 2.
    layouts[4]->addWidget(kbLabel, 0, 1);
    layouts[4]->addWidget(m_keyboard, 0, 2);
    layouts[4]->addWidget(ivLabel, 1, 1);
    layouts[4]->addWidget(m_interval, 1, 2);
    top->setRowStretch(3, 1);
}

void BKSettDlg_2::Exclude(int id, bool on) {
    // Only ticking excludes. Unticking leaves the others alone, so a whole set may be off.
    if (!on) return;
    // Ticking 1253 finds it in the first set and clears 1141 and 1142; an id in neither set
    // changes nothing. Only the boxes change here, and g_Config follows in OnApply.
    for (const auto& set : kExclusive) {
        if (std::find(std::begin(set), std::end(set), id) == std::end(set)) continue;
        for (Row& r : m_rows) {
            if (r.id != id && std::find(std::begin(set), std::end(set), r.id) != std::end(set)) r.box->setChecked(false);
        }
    }
}

int BKSettDlg_2::OnApply() {
    int result = 0;
    for (Row& r : m_rows) {
        // Compared with the live field, so a box ticked and unticked again counts as no change.
        // Everything on this page reports 1, never 0x100.
        if (r.box->isChecked() != r.get()) {
            r.set(r.box->isChecked());
            result |= 1;
        }
    }
    if (m_keyboard->currentIndex() != g_Config.virtualKeyboardType) {
        g_Config.virtualKeyboardType = m_keyboard->currentIndex();
        result |= 1;
    }
    // A combo box without a selection has index -1, which the clamp turns into the first interval.
    const int interval = kIntervals[std::clamp(m_interval->currentIndex(), 0, 10)];
    if (interval != g_Config.registersDumpInterval) {
        g_Config.registersDumpInterval = interval;
        result |= 1;
    }
    return result;
}

bool BKSettDlg_2::event(QEvent* e) { return ApplyEvent(e, [this] { return OnApply(); }) || QWidget::event(e); }

// ------------------------------------------------------------ page 3 ---

namespace {
// The combo box lists these in the same order, so its index selects the rate. The clamp to 0 to 3
// in OnApply depends on there being four.
constexpr int kRates[4] = {44100, 48000, 96000, 192000};
// A preset is shown by its string, and OnApply gets the frequency back by parsing the text. The
// string must therefore begin with the number in hertz; value only serves to recognise the
// configured frequency.
struct Clock {
    unsigned text;
    int value;
};
constexpr Clock kClocks[4] = {
    {IDS_AY_CLOCK_ZX, 1774400}, {IDS_AY_CLOCK_12_8, 1500000}, {IDS_AY_CLOCK_12_7, 1714286}, {IDS_AY_CLOCK_12_67, 1789772}};
// Equal to the value of the IDS_AY_CLOCK_12_7 preset: 12000000 / 7, rounded up to a whole number
// of hertz.
constexpr int kDefaultClock = 1714286;
}  // namespace

// ffmpeg reads raw bgra frames from its standard input ("-i -"). Such frames carry no size of
// their own, so the two %d after -s have to stay in the command for width and height.
const wchar_t* const BKSettDlg_3::kDefaultCaptureCommand =
    L"ffmpeg.exe -y -f rawvideo -vcodec rawvideo -s %dx%d -pix_fmt bgra -framerate 48.828 -i - -c:v libx264 -crf 18 "
    L"-preset slow -vf scale=1024:768";

BKSettDlg_3::BKSettDlg_3(std::function<AdapterList()> adapters, QWidget* parent)
    : QWidget(parent), m_adapters(std::move(adapters)) {
    setObjectName("315");
    CConfig& c = g_Config;
    auto* top = new QGridLayout(this);

    auto* render = new QGroupBox(QStringLiteral("Рендер"), this);
    auto* rl = new QGridLayout(render);
    rl->addWidget(new QLabel(QStringLiteral("Рендер экрана:"), render), 0, 0);
    m_screenRender = Named(new QComboBox(render), 1082);
    m_screenRender->addItems({Str(IDS_RENDER_OPENGL), Str(IDS_RENDER_D2D), Str(IDS_RENDER_VFW), Str(IDS_RENDER_D3D)});
    // The index is stored as the render type itself, so reordering the items would change what a
    // saved configuration means. A value outside the list shows the first item.
    m_screenRender->setCurrentIndex(c.screenRenderType >= 0 && c.screenRenderType <= 3 ? c.screenRenderType : 0);
    rl->addWidget(m_screenRender, 0, 1);
    rl->addWidget(new QLabel(QStringLiteral("Рендер осциллографа:"), render), 1, 0);
    m_oscRender = Named(new QComboBox(render), 1083);
    m_oscRender->addItems({Str(IDS_RENDER_OPENGL), Str(IDS_RENDER_D2D), Str(IDS_RENDER_GDIPLUS)});
    m_oscRender->setCurrentIndex(c.oscilloscopeRenderType >= 0 && c.oscilloscopeRenderType <= 2 ? c.oscilloscopeRenderType : 0);
    rl->addWidget(m_oscRender, 1, 1);
    top->addWidget(render, 0, 0);

    auto* sound = new QGroupBox(QStringLiteral("Звук"), this);
    auto* sl = new QGridLayout(sound);
    sl->addWidget(new QLabel(QStringLiteral("Частота аудио (Гц):"), sound), 0, 0);
    m_rate = Named(new QComboBox(sound), 1084);
    for (int r : kRates) m_rate->addItem(QString::number(r));
    const int* rate = std::find(std::begin(kRates), std::end(kRates), c.soundSampleRate);
    // A configured rate that is not in the list selects 44100.
    m_rate->setCurrentIndex(rate == std::end(kRates) ? 0 : int(rate - std::begin(kRates)));
    sl->addWidget(m_rate, 0, 1, 1, 2);
    const QStringList models = {Str(IDS_AY_MODEL_AY8910), Str(IDS_AY_MODEL_YM2149)};
    sl->addWidget(new QLabel(QStringLiteral("Модель муз. процессора:"), sound), 1, 0);
    m_model[0] = Named(new QComboBox(sound), 1085);
    sl->addWidget(m_model[0], 1, 1, 1, 2);
    auto* secondLabel = Named(new QLabel(QStringLiteral("Муз. процессор #2:"), sound), 1298);
    sl->addWidget(secondLabel, 2, 0);
    m_second = Named(new QCheckBox(sound), 1134);
    m_second->setChecked(c.secondAY8910Enabled);
    sl->addWidget(m_second, 2, 1);
    m_model[1] = Named(new QComboBox(sound), 1086);
    sl->addWidget(m_model[1], 2, 2);
    for (int i = 0; i < 2; ++i) {
        m_model[i]->addItems(models);
        // There are two models, and any stored value other than 0 shows the second.
        m_model[i]->setCurrentIndex(c.soundChipModel[i] == 0 ? 0 : 1);
    }
    m_multiModeLabel = Named(new QLabel(QStringLiteral("Режим работы 2xAY:"), sound), 1307);
    sl->addWidget(m_multiModeLabel, 3, 0);
    m_multiMode = Named(new QComboBox(sound), 1308);
    m_multiMode->addItems({Str(IDS_AY_MODE_QUENDREL), Str(IDS_AY_MODE_GRYPHON), Str(IDS_AY_MODE_TURBOSOUND)});
    m_multiMode->setCurrentIndex(c.multiAYWorkMode >= 0 && c.multiAYWorkMode <= 2 ? c.multiAYWorkMode : 0);
    sl->addWidget(m_multiMode, 3, 1, 1, 2);
    sl->addWidget(new QLabel(QStringLiteral("Рабочая частота (Гц):"), sound), 4, 0);
    m_clock = Named(new QComboBox(sound), 1087);
    // Editable, so a frequency outside the presets can be typed; OnApply decides whether it is in
    // range.
    m_clock->setEditable(true);
    // Stays a plain number unless a preset matches: 1750000 is shown as digits, 1774400 as the
    // text of its preset.
    QString clockText = QString::number(c.soundChipFrequency);
    for (const Clock& k : kClocks) {
        m_clock->addItem(Str(k.text));
        if (k.value == c.soundChipFrequency) clockText = Str(k.text);
    }
    // Set after the loop, because adding the first item to an empty combo box selects it.
    m_clock->setCurrentText(clockText);
    sl->addWidget(m_clock, 4, 1, 1, 2);
    top->addWidget(sound, 1, 0);
    connect(m_second, &QCheckBox::clicked, this, &BKSettDlg_3::EnableSecondChip);

    auto* shots = new QGroupBox(QStringLiteral("Скриншоты и интерфейс"), this);
    auto* hl = new QGridLayout(shots);
    m_originSize = Named(new QCheckBox(QStringLiteral("Размер скриншотов 512*256"), shots), 1107);
    m_originSize->setChecked(c.originScreenshotSize);
    hl->addWidget(m_originSize, 0, 0, 1, 2);
    m_shotNumberLabel = Named(new QLabel(QStringLiteral("Номер след. скриншота:"), shots), 1318);
    hl->addWidget(m_shotNumberLabel, 1, 0);
    m_shotNumber = Named(new QLineEdit(QString::number(c.screenshotNumber), shots), 1108);
    // The upper bound is the largest int, so any accepted number survives the conversion in
    // OnApply.
    m_shotNumber->setValidator(new QIntValidator(0, 2147483647, m_shotNumber));
    hl->addWidget(m_shotNumber, 1, 1);
    m_dateName = Named(new QCheckBox(QStringLiteral("Дата и Время вместо номера"), shots), 1317);
    m_dateName->setChecked(c.dateInsteadOfScreenshotNumber);
    hl->addWidget(m_dateName, 2, 0, 1, 2);
    m_bigButtons = Named(
        new QCheckBox(QStringLiteral("Большие иконки Панели Инструментов (* требуется рестарт эмулятора)"), shots), 1109);
    m_bigButtons->setChecked(c.bigButtons);
    hl->addWidget(m_bigButtons, 3, 0, 1, 2);
    m_exclusive = Named(
        new QCheckBox(QStringLiteral("Открывать файлы образов монопольно (* требуется рестарт эмулятора)"), shots), 1259);
    m_exclusive->setChecked(c.exclusiveOpenImageFiles);
    hl->addWidget(m_exclusive, 4, 0, 1, 2);
    top->addWidget(shots, 0, 1, 2, 1);
    connect(m_dateName, &QCheckBox::clicked, this, &BKSettDlg_3::EnableScreenshotNumber);

    auto* capture = new QGroupBox(QStringLiteral("Захват видео"), this);
    auto* cl = new QGridLayout(capture);
    cl->addWidget(new QLabel(QStringLiteral("Командная строка FFMPEG:"), capture), 0, 0);
    m_capture = Named(new QLineEdit(Q(c.ffmpegCmdLine), capture), 1110);
    m_capture->setMinimumWidth(480);
    // The command is longer than the edit is likely to show; this brings its beginning into view.
    m_capture->setCursorPosition(0);
    m_capture->setEnabled(c.ffmpegPresent);
    cl->addWidget(m_capture, 1, 0);
    QPushButton* defaults = Button(capture, 1111, QStringLiteral("По умолчанию"));
    cl->addWidget(defaults, 1, 1);
    cl->addWidget(new QLabel(QStringLiteral("Внимание!  '-s %dx%d'  удалять нельзя!"), capture), 2, 0, 1, 2);
    connect(defaults, &QPushButton::clicked, this, [this] { m_capture->setText(QString::fromWCharArray(kDefaultCaptureCommand)); });
    top->addWidget(capture, 2, 0, 1, 2);

    auto* net = new QGroupBox(QStringLiteral("Сеть"), this);
    auto* nl = new QHBoxLayout(net);
    nl->addWidget(new QLabel(QStringLiteral("Адаптер:"), net));
    m_adapter = Named(new QComboBox(net), 2028);
    nl->addWidget(m_adapter, 1);
    // The list is asked for here and again in OnApply. Without a source it is empty, and the
    // adapter setting then stays as it is.
    const AdapterList list = m_adapters ? m_adapters() : AdapterList();
    // With no adapter chosen yet the first one is offered; it is stored
    // only when the settings are saved.
    m_initialAdapter = c.azNetworkAdapter.empty() && !list.empty() ? list.front().first : c.azNetworkAdapter;
    for (size_t i = 0; i < list.size(); ++i) {
        m_adapter->addItem(Q(list[i].second));
        if (list[i].first == m_initialAdapter) m_adapter->setCurrentIndex(int(i));
    }
    top->addWidget(net, 3, 0, 1, 2);
    top->setRowStretch(4, 1);

    // Setting the check boxes above emitted no clicked, so the dependent controls get their first
    // state here.
    EnableSecondChip();
    EnableScreenshotNumber();
}

void BKSettDlg_3::EnableSecondChip() {
    const bool on = m_second->isChecked();
    // Only the second chip's controls follow the box; the first chip's model stays selectable.
    // Their values are stored even while they are disabled.
    m_model[1]->setEnabled(on);
    m_multiMode->setEnabled(on);
    m_multiModeLabel->setEnabled(on);
}

void BKSettDlg_3::EnableScreenshotNumber() {
    // Inverted: a name made of date and time needs no number.
    const bool on = !m_dateName->isChecked();
    m_shotNumber->setEnabled(on);
    m_shotNumberLabel->setEnabled(on);
}

bool BKSettDlg_3::Validate() {
    const std::wstring command = m_capture->text().toStdWString();
    // An unchanged command passes without being checked, so a stored one that would be refused
    // does not keep the other settings from being saved.
    if (command == g_Config.ffmpegCmdLine || IsValidCaptureCommand(command)) return true;
    ShowMessageBox(kBadCaptureCommand, MB_OK | MB_ICONWARNING);
    return false;
}

int BKSettDlg_3::OnApply() {
    CConfig& c = g_Config;
    int result = 0;
    // Writes a field only when the value differs and adds the flag only then, so saving an
    // unedited page returns 0.
    auto store = [&result](auto& field, auto value, int flag) {
        if (field != value) {
            field = value;
            result |= flag;
        }
    };
    int screen = m_screenRender->currentIndex(), osc = m_oscRender->currentIndex();
    // Covers index -1, no selection, as well as anything past the last renderer.
    if (screen < 0 || screen > 3) screen = 0;
    if (osc < 0 || osc > 2) osc = 0;
    store(c.screenRenderType, screen, 0x100);
    store(c.oscilloscopeRenderType, osc, 0x100);
    store(c.soundSampleRate, kRates[std::clamp(m_rate->currentIndex(), 0, 3)], 0x100);
    store(c.multiAYWorkMode, std::max(m_multiMode->currentIndex(), 0), 1);
    for (int i = 0; i < 2; ++i) store(c.soundChipModel[i], std::max(m_model[i]->currentIndex(), 0), 0x100);
    // The leading decimal number of the text; outside the chips' range the
    // standard 12 MHz / 7.
    int clock = WStrToInt(m_clock->currentText().toStdWString()).value_or(0);
    // Both limits are themselves accepted. A failed conversion has become 0 and so ends as
    // 1714286, as does a typed 3500000.
    if (clock < 1000000 || clock > 2000000) clock = kDefaultClock;
    store(c.soundChipFrequency, clock, 0x100);
    if (m_second->isChecked() != c.secondAY8910Enabled) {
        c.secondAY8910Enabled = m_second->isChecked();
        result |= 1;
    }
    store(c.originScreenshotSize, m_originSize->isChecked(), 1);
    store(c.bigButtons, m_bigButtons->isChecked(), 0x100);
    store(c.exclusiveOpenImageFiles, m_exclusive->isChecked(), 0x100);
    store(c.screenshotNumber, m_shotNumber->text().toInt(), 1);
    store(c.dateInsteadOfScreenshotNumber, m_dateName->isChecked(), 1);
    store(c.ffmpegCmdLine, m_capture->text().toStdWString(), 1);
    // A fresh list may be shorter than the one shown, so the index is checked against its size
    // before use.
    const AdapterList list = m_adapters ? m_adapters() : AdapterList();
    const int at = m_adapter->currentIndex();
    if (at >= 0 && size_t(at) < list.size()) {
        const std::wstring& name = list[size_t(at)].first;
        // With an empty setting and adapters X and Y, saving the offered X stores it without a
        // flag, while choosing Y stores it and reports 0x100.
        if (name != c.azNetworkAdapter) {
            // The adapter offered for an empty setting counts as unchanged.
            if (name != m_initialAdapter) result |= 0x100;
            c.azNetworkAdapter = name;
        }
    }
    return result;
}

bool BKSettDlg_3::event(QEvent* e) { return ApplyEvent(e, [this] { return OnApply(); }) || QWidget::event(e); }

// ------------------------------------------------------------ dialog ---

CSettingsDlg::CSettingsDlg(QWidget* parent, std::function<BKSettDlg_3::AdapterList()> adapters)
    : CBaseDialog(parent), m_adapters(adapters ? std::move(adapters) : &CSettingsDlg::HostAdapters) {
    setObjectName("316");
    setWindowTitle(QStringLiteral("Настройки"));
}

// The default source when the caller passes none to the constructor. The network source object
// lives only for this call.
BKSettDlg_3::AdapterList CSettingsDlg::HostAdapters() { return CHostNetworkSource().EnumNetworkAdapters(); }

bool CSettingsDlg::OnInitDialog() {
    // If the base class fails to initialise, no controls or pages are created.
    if (!CBaseDialog::OnInitDialog()) return false;
    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    top->addLayout(head);
    head->addWidget(new QLabel(QStringLiteral("Текущая Конфигурация:"), this));
    const int model = g_Config.FindBKModel();
    auto* title = Named(new QLabel(Str(g_BKModels[model].titleId), this), 1260);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    head->addWidget(title, 1);
    head->addWidget(Named(new QLabel(CAboutDlg::BuildText(), this), 1013));
    m_tabs = Named(new QTabWidget(this), 1112);
    top->addWidget(m_tabs, 1);
    // The order of these calls is both the order of the tabs and the order in which OnOK applies
    // the pages: the first page, the third, then the second.
    AddPage(new BKSettDlg_1(m_tabs), IDS_SETTINGS_TAB_DRIVES);
    AddPage(new BKSettDlg_3(m_adapters, m_tabs), IDS_SETTINGS_TAB_INTERFACE);
    AddPage(new BKSettDlg_2(m_tabs), IDS_SETTINGS_TAB_OPTIONS);

    auto* buttons = new QGridLayout;
    top->addLayout(buttons);
    // The object names 1 and 2 are the values of IDOK and IDCANCEL. Saving takes the id of OK,
    // although the other button is the one labelled "ОК".
    QPushButton* save = Button(this, 1, QStringLiteral("Сохранить изменения"));
    QPushButton* keep = Button(this, 2, QStringLiteral("ОК, Всё устраивает"));
    keep->setAutoDefault(true);
    // Enter presses the button that leaves everything unchanged, so saving takes a deliberate
    // click.
    keep->setDefault(true);
    buttons->addWidget(save, 0, 0);
    buttons->addWidget(keep, 0, 1);
    buttons->addWidget(new QLabel(QStringLiteral("Закрыть окно, сохранить изменения\nи перезапустить конфигурацию."), this), 1, 0);
    buttons->addWidget(new QLabel(QStringLiteral("Закрыть окно, ничего не меняя."), this), 1, 1);
    connect(save, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(keep, &QPushButton::clicked, this, [this] { OnCancel(); });
    return true;
}

void CSettingsDlg::AddPage(QWidget* page, unsigned label) {
    m_tabs->addTab(page, Str(label));
    // Kept beside the tab widget because its clear() removes the tabs without deleting the pages,
    // and ClosePages still needs to reach them.
    m_pages.push_back(page);
}

void CSettingsDlg::ClosePages() {
    m_tabs->clear();
    // The pages go once the click that closes the dialog has been handled.
    for (QWidget* p : m_pages) {
        // Hidden at once, since deleteLater leaves the page alive until control returns to the
        // event loop.
        p->hide();
        p->deleteLater();
    }
    // The pointers would dangle after the deletion; with the list empty, a second call does
    // nothing.
    m_pages.clear();
}

void CSettingsDlg::OnOK() {
    // A capture command the capture cannot take is refused before anything
    // is stored.
    for (QWidget* p : m_pages) {
        // The cast gives null for the other two pages, so only the page with the capture command
        // is checked.
        if (auto* interface = qobject_cast<BKSettDlg_3*>(p); interface && !interface->Validate()) {
            // Brings the refused field into view; the dialog stays open with all edits in place.
            m_tabs->setCurrentWidget(p);
            return;
        }
    }
    int flags = 0;
    for (QWidget* p : m_pages) {
        CMessageEvent apply(WM_SETTINGS_APPLY);
        // sendEvent returns after the page has handled the event, so the event can live on the
        // stack and its result can be read on the next line.
        QCoreApplication::sendEvent(p, &apply);
        flags |= int(apply.result);
    }
    // Follows the apply loop, since it empties m_pages and gives up the controls that hold the
    // edits.
    ClosePages();
    // 0x100 takes precedence: flags of 0x101 end with 256 and flags of 1 with IDOK. Saving without
    // any change ends with 0, just as cancelling does.
    EndDialog((flags & 0x100) ? 256 : (flags & 1) ? IDOK : 0);
}

void CSettingsDlg::OnCancel() {
    // The edits exist only in the pages' controls, so dropping the pages discards them and
    // g_Config needs no restoring.
    ClosePages();
    EndDialog(0);
}
