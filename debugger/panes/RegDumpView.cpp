/*
 * Builds the register panes' tables from static descriptions and moves values between their cells
 * and the register models. Each pane first lets the base class make an empty scroll area, then
 * fills Content() with tables through SetupTable, and calls PlaceContent at the end. UpdateLayout
 * takes from the model which optional tables are shown, and UpdateRegisters copies the model's
 * values into the cells. In the CPU pane a committed edit goes the other way, through OnCommit
 * into the model, and the cell is then filled from the model again.
 */
#include "debugger/panes/RegDumpView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Platform.h"

namespace {

QString U(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// The three kinds of column: Label is coloured and fixed, Value can be typed over, Shown holds a
// value that is only displayed.
constexpr RegTableColumn Label(int width) { return {width, true, false}; }
constexpr RegTableColumn Value(int width = 60) { return {width, false, true}; }
constexpr RegTableColumn Shown(int width = 60) { return {width, false, false}; }

// ---- the CPU pane's tables ----
const RegTableLayout kCpuTable{
    1029, 1294, "Регистры CPU:", {Label(38), Value(60), Value(70)},
    {{"R0"}, {"R1"}, {"R2"}, {"R3"}, {"R4"}, {"R5"}, {"SP"}, {"PC"}, {"PSW"}}};
// Row numbers go to the model unchanged, so the order here must match the model's. A null text
// keeps column 1 free for the left value; the last three rows stop after the left label and have
// no register on the right.
const RegTableLayout kSystemTable{1030,
                                1031,
                                "Системные регистры:",
                                {Label(78), Value(60), Label(60), Value(60)},
                                {{"177660", nullptr, "177700"},
                                 {"177662|Чт", nullptr, "177702"},
                                 {"177662|Зп", nullptr, "177704"},
                                 {"177664", nullptr, "177706"},
                                 {"177714|Чт", nullptr, "177710"},
                                 {"177714|Зп", nullptr, "177712"},
                                 {"177716|Чт"},
                                 {"177716|ЗпЗ"},
                                 {"177716|ЗпП"}}};
const RegTableLayout kPagedTable{1028, 1032, "A16M/СМК:", {Label(78), Value(60)}, {{"Режим"}, {"Код стр."}}};

// ---- the floppy pane's tables ----
const RegTableLayout kFloppyTable{
    1045, 1295, "Регистры FDD:", {Label(60), Shown(), Shown()}, {{"Rgm", "Read", "Write"}, {"177130"}, {"177132"}}};
// The position in this list is the register number that UpdateRegisters passes to the model, which
// loops over exactly these ten; a change here needs the same change there.
const char* const kIdeRegs[] = {"1F0", "1F1", "1F2", "1F3", "1F4", "1F5", "1F6", "1F7", "3F6", "3F7"};
// Each register name goes into columns 0 and 3, one for each drive, which leaves columns 1 and 2
// for the master's values and 4 and 5 for the slave's. The heading takes row 0, so register 0
// stands in row 1.
RegTableLayout IdeLayout() {
    RegTableLayout s{1046, 1296, "Регистры HDD:   Master                    Slave",
                   {Label(38), Shown(), Shown(), Label(38), Shown(), Shown()}, {{"Rgm", "Read", "Write", "Rgm", "Read", "Write"}}};
    for (const char* r : kIdeRegs) s.rows.push_back({r, nullptr, nullptr, r});
    return s;
}
const RegTableLayout kOptokTable{2025,
                               2027,
                               "Регистры КНГМД OПТОК:",
                               {Label(150), Shown()},
                               {{"177620 RW Данные"},
                                {"177622 RW Сектор"},
                                {"177624 RW Дорожка"},
                                {"177626 W Команда"},
                                {"177626 R Состояние"},
                                {"177630 W Управление"}}};

}  // namespace

// ------------------------------------------------------------- tables ---

bool CRegDumpDocPaneDlgViewHelper::OnInitDialog() {
    if (!CDebugPane::OnInitDialog()) return false;
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The content belongs to the pane only until PlaceContent hands it to the scroll area.
    m_content = new QWidget(this);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(m_scroll);
    return true;
}

// A scroll area shows a widget whose layout was made before it was set;
// the pane lays itself out while it is being shown, after Qt showed the
// children it had then, so the new ones are shown here.
void CRegDumpDocPaneDlgViewHelper::PlaceContent() {
    m_scroll->setWidget(m_content);
    m_content->show();
    m_scroll->show();
}

// SetupTable sets the rows to this height and FitTable multiplies by it, so both must use the same
// value or the last row is cut off or followed by a gap.
int CRegDumpDocPaneDlgViewHelper::RowHeight() const { return QFontMetrics(MonoFont()).height() + 4; }

// Without a caption id the list sits directly on the content and Table::box stays null, which the
// other helpers allow for. A description's row must not have more texts than there are columns,
// since the item of each text is used without a null check.
CRegDumpDocPaneDlgViewHelper::Table CRegDumpDocPaneDlgViewHelper::SetupTable(const RegTableLayout& form,
                                                                            QBoxLayout* into) {
    Table t;
    QWidget* holder = m_content;
    if (form.captionId) {
        t.box = new QGroupBox(U(form.caption), m_content);
        t.box->setObjectName(QString::number(form.captionId));
        auto* inBox = new QVBoxLayout(t.box);
        inBox->setContentsMargins(MarginX(), MarginY(), MarginX(), MarginY());
        holder = t.box;
    }
    t.list = new CMultiEditListCtrl(holder);
    t.list->setObjectName(QString::number(form.listId));
    t.list->setFont(MonoFont());
    t.list->horizontalHeader()->hide();
    t.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t.list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t.list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t.list->verticalHeader()->setDefaultSectionSize(RowHeight());
    t.list->setShowGrid(true);
    // The columns must exist before rows are inserted, because the label texts are written into
    // the new rows' items at once.
    t.list->setColumnCount(int(form.columns.size()));
    for (size_t c = 0; c < form.columns.size(); ++c) {
        // Widths are given for 96 dpi and scaled in whole pixels: 60 becomes 75 at 120 dpi, and 38
        // becomes 47.
        t.list->setColumnWidth(int(c), form.columns[c].width * logicalDpiX() / 96);
    }
    for (size_t r = 0; r < form.rows.size(); ++r) {
        t.list->InsertRow(int(r));
        for (size_t c = 0; c < form.rows[r].size(); ++c) {
            if (form.rows[r][c]) t.list->item(int(r), int(c))->setText(U(form.rows[r][c]));
        }
    }
    const QColor label = LabelColour();
    for (size_t c = 0; c < form.columns.size(); ++c) {
        if (form.columns[c].coloured) {
            for (int r = 0; r < t.list->rowCount(); ++r) {
                if (QTableWidgetItem* it = t.list->item(r, int(c))) it->setBackground(label);
            }
        }
        t.list->SetColumnEditable(form.columns[c].editable, int(c));
    }
    // The size is summed from the finished rows and columns, so this comes after both loops.
    FitTable(t);
    if (t.box) t.box->layout()->addWidget(t.list);
    if (into) into->addWidget(t.box ? static_cast<QWidget*>(t.box) : t.list);
    return t;
}

void CRegDumpDocPaneDlgViewHelper::FitTable(Table& t) const {
    // The frame counts on both sides. At 96 dpi with a frame of 1 the CPU table is 38 + 60 + 70 +
    // 2 = 170 pixels wide. The list's own scroll bars are off, so a smaller size would hide cells.
    int w = 2 * t.list->frameWidth();
    for (int c = 0; c < t.list->columnCount(); ++c) w += t.list->columnWidth(c);
    const int h = 2 * t.list->frameWidth() + RowHeight() * t.list->rowCount();
    t.list->setFixedSize(w, h);
}

void CRegDumpDocPaneDlgViewHelper::ShowTable(Table& t) {
    // Where there is a box, the list inside it is hidden and disabled along with it.
    QWidget* outer = t.box ? static_cast<QWidget*>(t.box) : t.list;
    outer->setEnabled(t.shown);
    outer->setVisible(t.shown);
}

// --------------------------------------------------------------- CPU ---

CRegDumpViewCPU::CRegDumpViewCPU(CDebugger& debugger, CPlatform& platform, QWidget* parent)
    : CRegDumpDocPaneDlgViewHelper(parent), m_platform(platform), m_model(debugger, platform) {
    setObjectName(QStringLiteral("311"));
}

bool CRegDumpViewCPU::OnInitDialog() {
    if (!CRegDumpDocPaneDlgViewHelper::OnInitDialog()) return false;
    auto* layout = new QVBoxLayout(Content());
    layout->setContentsMargins(MarginX(), MarginY(), MarginX(), MarginY());

    // The frequency controls: slower, the field with its spin, faster,
    // standard, maximum.
    layout->addWidget(new QLabel(QStringLiteral("Частота CPU:"), this));
    auto* freq = new QHBoxLayout;
    // The buttons are not auto-default, so Enter pressed elsewhere in a dialog does not click
    // them. One width, taken from three characters, serves all four.
    auto button = [this, freq](int id, const char* text, const char* tip) {
        auto* b = new QPushButton(U(text), this);
        b->setObjectName(QString::number(id));
        b->setAutoDefault(false);
        b->setFixedWidth(QFontMetrics(b->font()).horizontalAdvance(QStringLiteral("<<<")) + 12);
        SetTip(b, U(tip));
        freq->addWidget(b);
        return b;
    };
    m_slower = button(1023, "<<", "Уменьшить частоту процессора БК на 1000 Гц");
    m_frequency = new QSpinBox(this);
    m_frequency->setObjectName(QStringLiteral("1027"));
    m_frequency->setRange(CPlatform::kMinFrequency, CPlatform::kMaxFrequency);
    m_frequency->setFont(MonoFont());
    m_frequency->setMinimumWidth(QFontMetrics(MonoFont()).horizontalAdvance(QStringLiteral("1000000000")) + 24);
    SetTip(m_frequency, QStringLiteral("Поле для ручного задания частоты."));
    freq->addWidget(m_frequency);
    m_faster = button(1024, ">>", "Увеличить частоту процессора БК на 1000 Гц");
    m_standard = button(1022, "X", "Установить обычную частоту процессора БК, заданную по умолчанию для выбранной конфигурации");
    m_maximum = button(1297, "^", "Установить максимальную 'частоту процессора БК'. Применять осторожно!");
    m_maximum->setCheckable(true);
    freq->addStretch(1);
    layout->addLayout(freq);
    // These four buttons change nothing themselves; the field and the button states follow when
    // SetCpuFrequencyRange is called.
    connect(m_slower, &QPushButton::clicked, this, [this] { emit command(32799); });
    connect(m_faster, &QPushButton::clicked, this, [this] { emit command(32778); });
    connect(m_standard, &QPushButton::clicked, this, [this] { emit command(32780); });
    connect(m_maximum, &QPushButton::clicked, this, [this] { emit command(32927); });
    // This also runs while a number is being typed, for each intermediate value the field accepts.
    // SetCpuFrequencyRange blocks the signal, so a value coming from the platform is not stored a
    // second time.
    connect(m_frequency, &QSpinBox::valueChanged, this, [this](int hz) {
        m_platform.SetCurrentFrequency(std::clamp(hz, CPlatform::kMinFrequency, CPlatform::kMaxFrequency));
        emit frequencyChanged();
    });

    // The CPU table with the second-form button to its right.
    auto* cpuRow = new QHBoxLayout;
    m_cpu = SetupTable(kCpuTable, cpuRow);
    m_formButton = new QPushButton(QStringLiteral("DEC"), this);
    m_formButton->setObjectName(QStringLiteral("1025"));
    m_formButton->setAutoDefault(false);
    SetTip(m_formButton, QStringLiteral("Переключение режима дополнительного представления содержимого регистров."));
    cpuRow->addWidget(m_formButton, 0, Qt::AlignTop);
    cpuRow->addStretch(1);
    layout->addLayout(cpuRow);
    connect(m_formButton, &QPushButton::clicked, this, [this] {
        m_form = m_form == SecondForm::Decimal ? SecondForm::Hex : SecondForm::Decimal;
        m_formButton->setText(m_form == SecondForm::Decimal ? QStringLiteral("DEC") : QStringLiteral("HEX"));
        // While the machine runs only the form is switched; the cells take it up at the next
        // UpdateRegisters.
        if (m_platform.IsStoppedInDebugger()) {
            for (int r = 0; r < CCpuRegisterDump::kCpuRows; ++r) ShowCpuRow(r);
        }
    });

    auto* rest = new QVBoxLayout;
    m_system = SetupTable(kSystemTable, rest);
    m_paged = SetupTable(kPagedTable, rest);
    auto* restRow = new QHBoxLayout;
    restRow->addLayout(rest);
    restRow->addStretch(1);
    layout->addLayout(restRow);
    layout->addStretch(1);
    // The system table's right half has six registers.
    for (int r = CCpuRegisterDump::kSystemRightRows; r < CCpuRegisterDump::kSystemRows; ++r) {
        // SetupTable made the whole of column 3 editable, so the cells without a register, rows 6
        // to 8, are closed here one by one.
        m_system.list->SetCellReadOnly(r, 3);
        m_system.list->item(r, 3)->setBackground(LabelColour());
    }
    // Letters and hexadecimal digits are typed into the CPU table.
    m_cpu.list->SetNumericOnly(false);
    // The last argument tells OnCommit which table the edit came from. OnCommit returns nothing,
    // so the comma expression supplies the 0 the callback returns.
    m_cpu.list->onNotify = [this](const NMMULTIEDIT& nm) { return OnCommit(nm, 0), 0; };
    m_system.list->onNotify = [this](const NMMULTIEDIT& nm) { return OnCommit(nm, 1), 0; };
    m_paged.list->onNotify = [this](const NMMULTIEDIT& nm) { return OnCommit(nm, 2), 0; };
    // All three tables are shown first; UpdateLayout then sets the paging table's flag from the
    // model and may hide it again.
    for (Table* t : {&m_cpu, &m_system, &m_paged}) ShowTable(*t);
    UpdateLayout();
    PlaceContent();
    return true;
}

void CRegDumpViewCPU::ShowCpuRow(int row) {
    // The list is null until OnInitDialog has built the tables.
    if (!m_cpu.list) return;
    m_cpu.list->SetCellWord(m_model.CpuValue(row), row, 1);
    m_cpu.list->SetCellText(QString::fromStdWString(m_model.CpuSecondText(row, m_form)), row, 2);
}

void CRegDumpViewCPU::UpdateRegisters() {
    // A hidden pane keeps its old values, so it needs another call once it is visible. The one
    // null check stands for all three lists, which are made together in OnInitDialog.
    if (!isVisible() || !m_cpu.list) return;
    for (int r = 0; r < CCpuRegisterDump::kCpuRows; ++r) ShowCpuRow(r);
    for (int r = 0; r < CCpuRegisterDump::kSystemRows; ++r) {
        m_system.list->SetCellWord(m_model.SystemValue(r, 1), r, 1);
        // The model is asked by table column: column 3 of row 0 is the register labelled 177700.
        if (r < CCpuRegisterDump::kSystemRightRows) m_system.list->SetCellWord(m_model.SystemValue(r, 3), r, 3);
    }
    if (m_model.PagedShown()) {
        for (int r = 0; r < CCpuRegisterDump::kPagedRows; ++r) m_paged.list->SetCellWord(m_model.PagedValue(r), r, 1);
    }
}

void CRegDumpViewCPU::OnCommit(const NMMULTIEDIT& nm, int list) {
    if (nm.code != NM_MULTIEDIT_COMMIT) return;
    const std::wstring text = nm.text.trimmed().toStdWString();
    switch (list) {
    case 0:
        // The form goes along because column 2 holds text in the current second form. Both columns
        // show the same register, so an accepted edit redraws the whole row.
        if (m_model.EditCpu(nm.row, nm.column, text, m_form)) {
            ShowCpuRow(nm.row);
            if (nm.row == CCpuRegisterDump::kPcRow) emit pcEdited(m_model.CpuValue(nm.row));
        }
        break;
    case 1:
        if (m_model.EditSystem(nm.row, nm.column, text)) {
            m_system.list->SetCellWord(m_model.SystemValue(nm.row, nm.column), nm.row, nm.column);
        }
        break;
    default:
        // Unlike the other two tables, the result is not tested: the cell is filled from the model
        // and the dumps are refilled after every commit.
        m_model.EditPaged(nm.row, text);
        m_paged.list->SetCellWord(m_model.PagedValue(nm.row), nm.row, 1);
        emit dumpsChanged();
        break;
    }
}

void CRegDumpViewCPU::SetCpuFrequencyRange(bool maximumMode) {
    if (!m_frequency) return;
    const int hz = m_platform.GetCurrentFrequency();
    {
        // Without the blocker, setRange or setValue could emit valueChanged, which would store the
        // frequency again and report it as typed by the user.
        const QSignalBlocker quiet(m_frequency);
        m_frequency->setRange(CPlatform::kMinFrequency, CPlatform::kMaxFrequency);
        m_frequency->setValue(hz);
    }
    m_slower->setEnabled(hz > CPlatform::kMinFrequency);
    m_faster->setEnabled(hz < CPlatform::kMaxFrequency);
    m_maximum->setChecked(maximumMode);
}

void CRegDumpViewCPU::UpdateLayout() {
    // The frame may call this before the tables are built.
    if (!m_paged.list) return;
    m_paged.shown = m_model.PagedShown();
    ShowTable(m_paged);
}

// ------------------------------------------------------------ floppy ---

CRegDumpViewFDD::CRegDumpViewFDD(CDebugger& debugger, CPlatform& platform, QWidget* parent)
    : CRegDumpDocPaneDlgViewHelper(parent), m_model(debugger, platform) {
    setObjectName(QStringLiteral("312"));
}

bool CRegDumpViewFDD::OnInitDialog() {
    if (!CRegDumpDocPaneDlgViewHelper::OnInitDialog()) return false;
    auto* layout = new QVBoxLayout(Content());
    layout->setContentsMargins(MarginX(), MarginY(), MarginX(), MarginY());
    auto* tables = new QVBoxLayout;
    m_floppy = SetupTable(kFloppyTable, tables);
    m_ide = SetupTable(IdeLayout(), tables);
    m_optok = SetupTable(kOptokTable, tables);
    auto* row = new QHBoxLayout;
    row->addLayout(tables);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    // The header rows stand on the labels' colour.
    m_floppy.list->SetTopRowBkColor(LabelColour());
    m_ide.list->SetTopRowBkColor(LabelColour());
    for (Table* t : {&m_floppy, &m_ide, &m_optok}) t->shown = false;
    // Called only after all three tables are made, because UpdateLayout checks just the floppy
    // list for null and then uses the others too.
    UpdateLayout();
    PlaceContent();
    return true;
}

void CRegDumpViewFDD::UpdateLayout() {
    if (!m_floppy.list) return;
    m_floppy.shown = m_model.FloppyShown();
    m_ide.shown = m_model.IdeShown();
    m_optok.shown = m_model.OptokShown();
    for (Table* t : {&m_floppy, &m_ide, &m_optok}) ShowTable(*t);
}

void CRegDumpViewFDD::UpdateRegisters() {
    if (!isVisible() || !m_floppy.list) return;
    // The flags are those of the last UpdateLayout, so after a change of hardware that must run
    // before the values are refreshed.
    if (m_floppy.shown) {
        for (int r = 0; r < 2; ++r) {
            // Row 0 is the heading, so register 0 (177130) goes to row 1, with the read value in
            // column 1 and the written one in column 2.
            m_floppy.list->SetCellWord(m_model.FloppyValue(r, false), r + 1, 1);
            m_floppy.list->SetCellWord(m_model.FloppyValue(r, true), r + 1, 2);
        }
    }
    if (m_ide.shown) {
        for (int reg = 0; reg < 10; ++reg) {
            for (int drive = 0; drive < 2; ++drive) {
                // Each drive takes three columns, its label first: for drive 1 and register 7 the
                // values land in row 8, columns 4 and 5, beside the slave's 1F7.
                m_ide.list->SetCellWord(m_model.IdeValue(drive, reg, false), reg + 1, 3 * drive + 1);
                m_ide.list->SetCellWord(m_model.IdeValue(drive, reg, true), reg + 1, 3 * drive + 2);
            }
        }
    }
    if (m_optok.shown) {
        // This table has no heading row, so the register number is the row number.
        for (int r = 0; r < CFddRegisterDump::kOptokRows; ++r) m_optok.list->SetCellWord(m_model.OptokValue(r), r, 1);
    }
}
