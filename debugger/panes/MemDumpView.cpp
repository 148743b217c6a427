/*
 * Shows memory as a grid of octal values that can be scrolled, typed over, saved and loaded. The
 * pane owns one CMemDump and the list works on it by reference, so the top address, source and
 * segment live in one place; the controls change it and the list is then refilled from it.
 * Scrolling inside the list ends in Moved, which emits topMoved; the pane posts this to itself as
 * WM_SHOW_ADDRESS, and ShowAddress brings the address field into step. The controls exist only
 * from OnInitDialog on, so methods that may run earlier test their pointers.
 */
#include "debugger/panes/MemDumpView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "base/MessageBoxes.h"
#include "base/NumberText.h"
#include "base/Text.h"
#include "config/Config.h"
#include "debugger/DumpFile.h"
#include "debugger/panes/DumpParamDlg.h"
#include "debugger/panes/OctalControls.h"
#include "shell/controls/HostMessages.h"
#include "shell/controls/MessageEvent.h"

namespace {
QString Q(const std::wstring& s) { return QString::fromStdWString(s); }
// Three octal digits of a byte.
QString ByteText(uint8_t b) {
    std::wstring s;
    FormatOctalByte(b, s);
    return Q(s);
}
}  // namespace

// ---------------------------------------------------------------- list ---

CDumpListCtrl::CDumpListCtrl(CMemDump& dump, QWidget* parent) : CMultiEditListCtrl(parent), m_dump(dump) {
    setObjectName(QStringLiteral("1035"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // The dump scrolls through its source by its own bar, not the rows'.
    m_bar = new QScrollBar(Qt::Vertical, this);
    // A row covers 8 bytes, so the dragged position is rounded down to a multiple of 8: 1021
    // becomes 1016.
    connect(m_bar, &QScrollBar::sliderMoved, this, [this](int v) {
        m_dump.MoveTo(uint32_t(v) & ~7u);
        Moved();
    });
    // Qt emits actionTriggered before the bar's new value takes effect. The dump is moved at once,
    // but the redraw is queued, because a value set by Fill now would be overwritten when the bar
    // finishes its own step.
    connect(m_bar, &QScrollBar::actionTriggered, this, [this](int action) {
        const int rows = RowsPerPage();
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: m_dump.ScrollBy(CMemDump::Scroll::LineDown, rows); break;
        case QAbstractSlider::SliderSingleStepSub: m_dump.ScrollBy(CMemDump::Scroll::LineUp, rows); break;
        case QAbstractSlider::SliderPageStepAdd: m_dump.ScrollBy(CMemDump::Scroll::PageDown, rows); break;
        case QAbstractSlider::SliderPageStepSub: m_dump.ScrollBy(CMemDump::Scroll::PageUp, rows); break;
        case QAbstractSlider::SliderToMinimum: m_dump.ScrollBy(CMemDump::Scroll::Home, rows); break;
        case QAbstractSlider::SliderToMaximum: m_dump.ScrollBy(CMemDump::Scroll::End, rows); break;
        // Dragging also arrives as an action (SliderMove) and is left to the sliderMoved handler.
        default: return;
        }
        // The bar's own move is replaced by the dump's.
        QMetaObject::invokeMethod(this, [this] { Moved(); }, Qt::QueuedConnection);
    });
    // After an accepted edit the whole list is refilled, so the character column follows the new
    // value. When Edit returns false nothing is refilled.
    onNotify = [this](const NMMULTIEDIT& nm) {
        // Only a commit writes; the editor's offer is always accepted.
        if (nm.code == NM_MULTIEDIT_COMMIT && m_dump.Edit(nm.row, nm.column, nm.text.toStdWString(), m_mode)) Fill();
        return 0;
    };
}

// Integer division drops a partly visible row: a viewport 205 pixels high with rows of 20 gives
// 10. A zero row height gives 0 instead of a division by zero.
int CDumpListCtrl::RowsPerPage() const {
    const int h = verticalHeader()->defaultSectionSize();
    return h > 0 ? viewport()->height() / h : 0;
}

void CDumpListCtrl::SetDumpMode(CMemDump::Mode mode) {
    // m_columnsMade forces the first call through, since m_mode already starts as Words and would
    // otherwise look unchanged.
    if (!m_columnsMade || mode != m_mode) {
        m_columnsMade = true;
        m_mode = mode;
        // With the rows gone, UpdateDump sees a different row count and makes them anew, which
        // also marks the new last column read-only.
        DeleteAllRows();
        // Either mode covers 8 bytes a row: four words headed 00, 02, 04, 06, or eight bytes
        // headed 00 to 07. The two extra columns are the address and the characters.
        const int values = mode == CMemDump::Mode::Words ? 4 : 8;
        setColumnCount(values + 2);
        QStringList heads{QStringLiteral("Адрес")};
        for (int i = 0; i < values; ++i)
            heads << QString::asprintf("%02d", mode == CMemDump::Mode::Words ? 2 * i : i);
        heads << QStringLiteral("01234567");
        setHorizontalHeaderLabels(heads);
        // The widths are meant for 96 dpi and scaled from there: at 144 dpi the address column's
        // 60 becomes 90.
        const int dpi = logicalDpiX();
        setColumnWidth(0, 60 * dpi / 96);
        for (int i = 1; i <= values; ++i) setColumnWidth(i, (mode == CMemDump::Mode::Words ? 68 : 34) * dpi / 96);
        setColumnWidth(values + 1, 70 * dpi / 96);
    }
    UpdateDump();
}

void CDumpListCtrl::UpdateDump() {
    const int count = RowsPerPage();
    // Rows are remade only when the number that fits has changed; an ordinary refresh keeps them
    // and just refills the cells.
    if (rowCount() != count) {
        DeleteAllRows();
        for (int i = 0; i < count; ++i) InsertRow(i);
        for (int i = 0; i < count; ++i) {
            // The address and the characters are derived from the dump, so only the value columns
            // between them can be typed over.
            SetCellReadOnly(i, 0);
            SetCellReadOnly(i, columnCount() - 1);
        }
    }
    Fill();
}

void CDumpListCtrl::Fill() {
    const int count = rowCount();
    // The loop below indexes this vector without a check, so Rows must return at least as many
    // rows as asked for.
    const std::vector<CMemDump::Row> rows = m_dump.Rows(count, m_mode);
    const int values = m_mode == CMemDump::Mode::Words ? 4 : 8;
    for (int r = 0; r < count; ++r) {
        const CMemDump::Row& row = rows[size_t(r)];
        // Only the low 16 bits of the address are shown: 65544 appears as octal 10.
        SetCellText(Q(WordToOctalString(uint16_t(row.address))) + QLatin1Char(':'), r, 0);
        for (int c = 0; c < values; ++c) {
            if (m_mode == CMemDump::Mode::Words) {
                SetCellWord(row.values[c], r, c + 1);
            } else {
                // Three digits, red while they differ from the last refill.
                SetCellText(ByteText(uint8_t(row.values[c])), r, c + 1);
            }
        }
        SetCellText(Q(row.chars), r, values + 1);
    }
    const int lower = int(m_dump.Lower());
    // While the thumb is held down, setValue can emit sliderMoved itself, which would lead back
    // into MoveTo and Fill. Blocking the signals prevents that loop.
    m_bar->blockSignals(true);
    m_bar->setRange(lower, int(m_dump.Upper()) + 8);
    // The bar counts in bytes, so 20 rows make a page step of 160. The max keeps the step at 8
    // when no row fits.
    m_bar->setPageStep(8 * std::max(count, 1));
    m_bar->setSingleStep(8);
    m_bar->setValue(int(m_dump.Top()));
    m_bar->blockSignals(false);
}

// For moves that start in the list. ShowAddress refills through UpdateDump instead, which emits
// nothing, so the pane's answer to topMoved does not set off another one.
void CDumpListCtrl::Moved() {
    Fill();
    emit topMoved(m_dump.Top());
}

void CDumpListCtrl::resizeEvent(QResizeEvent* e) {
    CMultiEditListCtrl::resizeEvent(e);
    const int w = m_bar->sizeHint().width();
    setViewportMargins(0, 0, w, 0);
    // The bar stands at the right edge, inside the frame and below the column header.
    m_bar->setGeometry(width() - w - frameWidth(), frameWidth() + horizontalHeader()->height(), w,
                       height() - 2 * frameWidth() - horizontalHeader()->height());
    // A new height may fit a different number of rows. Before the first SetDumpMode there are no
    // columns, and UpdateDump would address column -1.
    if (m_columnsMade) UpdateDump();
}

// The navigation keys scroll the dump instead of moving the cell selection; every other key goes
// to the base list. The default branch returns, so kind is set whenever it is dereferenced.
void CDumpListCtrl::keyPressEvent(QKeyEvent* e) {
    const int rows = RowsPerPage();
    std::optional<CMemDump::Scroll> kind;
    switch (e->key()) {
    case Qt::Key_Up: kind = CMemDump::Scroll::LineUp; break;
    case Qt::Key_Down: kind = CMemDump::Scroll::LineDown; break;
    case Qt::Key_PageUp: kind = CMemDump::Scroll::PageUp; break;
    case Qt::Key_PageDown: kind = CMemDump::Scroll::PageDown; break;
    case Qt::Key_Home: kind = CMemDump::Scroll::Home; break;
    case Qt::Key_End: kind = CMemDump::Scroll::End; break;
    default: CMultiEditListCtrl::keyPressEvent(e); return;
    }
    m_dump.ScrollBy(*kind, rows);
    Moved();
}

void CDumpListCtrl::wheelEvent(QWheelEvent* e) {
    m_dump.Wheel(e->angleDelta().y(), e->modifiers() & Qt::ControlModifier, RowsPerPage());
    Moved();
    // Accepting the event keeps the wheel from being passed on to the parent widget.
    e->accept();
}

// ---------------------------------------------------------------- pane ---

CMemDumpView::CMemDumpView(CPlatform& platform, QWidget* parent) : CDebugPane(parent), m_dump(platform) {
    setObjectName(QStringLiteral("309"));
}

CMemDumpView::~CMemDumpView() = default;

bool CMemDumpView::OnInitDialog() {
    if (!CDebugPane::OnInitDialog()) return false;
    auto* top = new QHBoxLayout;
    m_address = new CEnterEdit(1034, this);
    m_address->setObjectName(QStringLiteral("1034"));
    m_address->setMaxLength(6);
    m_address->setFont(MonoFont());
    m_address->setFixedWidth(QFontMetrics(MonoFont()).horizontalAdvance(QStringLiteral("0000000")) + 12);
    SetTip(m_address, QStringLiteral("Здесь задаётся адрес дампа в восьмеричной форме."));
    top->addWidget(m_address);
    m_mode = new QPushButton(QStringLiteral("WORD"), this);
    m_mode->setObjectName(QStringLiteral("1033"));
    m_mode->setAutoDefault(false);
    SetTip(m_mode, QStringLiteral("Смена режима отображения дампа слова/байты."));
    top->addWidget(m_mode);
    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("1292"));
    SetTip(m_source, QStringLiteral("Выбор фиксированной страницы памяти для отображения."));
    top->addWidget(m_source);
    m_page = new QComboBox(this);
    m_page->setObjectName(QStringLiteral("1293"));
    // The index is the page number passed to SelectSource. The starts lie 040000 octal (16384)
    // bytes apart, so index 2 is 100000 octal, or 32768.
    m_page->addItems({QStringLiteral("000000"), QStringLiteral("040000"), QStringLiteral("100000"),
                      QStringLiteral("140000")});
    SetTip(m_page, QStringLiteral("Начальный адрес для выбранной страницы."));
    top->addWidget(m_page);
    top->addStretch(1);

    auto* files = new QHBoxLayout;
    m_save = new CShiftButton(QStringLiteral("Сохр.Дамп"), this);
    m_save->setObjectName(QStringLiteral("1281"));
    SetTip(m_save, QStringLiteral("Сохранить дамп памяти в файл в формате .bin\nС зажатым 'Shift' - параметры операции."));
    m_load = new CShiftButton(QStringLiteral("Загр.Дамп"), this);
    m_load->setObjectName(QStringLiteral("1285"));
    SetTip(m_load, QStringLiteral("Загрузить дамп памяти в формате .bin\nС зажатым 'Shift' - параметры операции."));
    for (QPushButton* b : {static_cast<QPushButton*>(m_save), static_cast<QPushButton*>(m_load)}) {
        b->setAutoDefault(false);
        files->addWidget(b);
    }
    connect(m_save, &QPushButton::clicked, this, [this] { OnSaveDump(); });
    connect(m_load, &QPushButton::clicked, this, [this] { OnLoadDump(m_load->ShiftHeld()); });
    m_segmentLabel = new QLabel(QStringLiteral("Сегмент AZBK (восьм.):"), this);
    m_segmentLabel->setObjectName(QStringLiteral("2030"));
    m_segment = new COctalEdit(this);
    m_segment->setObjectName(QStringLiteral("2024"));
    m_segment->setMaxLength(6);
    m_segment->setFont(MonoFont());
    m_segment->setFixedWidth(QFontMetrics(MonoFont()).horizontalAdvance(QStringLiteral("0000000")) + 12);
    m_segmentSpin = new COctSpinButtonCtrl(this);
    m_segmentSpin->setObjectName(QStringLiteral("2029"));
    m_segmentSpin->SetRange(0, CMemDump::kSegments - 1);
    m_segmentSpin->SetPosition(m_dump.Segment());
    m_segment->setText(Q(WordToOctalString(uint16_t(m_dump.Segment()))));
    m_segment->SetPartner(m_segmentSpin);
    m_segmentSpin->SetPartner(m_segment);
    // Connected only after the initial text is set, so filling the field does not run
    // OnSegmentChanged while the list does not exist yet.
    connect(m_segment, &QLineEdit::textChanged, this, [this] { OnSegmentChanged(); });
    files->addWidget(m_segmentLabel);
    files->addWidget(m_segment);
    files->addWidget(m_segmentSpin);
    files->addStretch(1);

    m_list = new CDumpListCtrl(m_dump, this);
    m_list->setFont(MonoFont());
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height has to be set before SetDumpMode, because RowsPerPage divides by it to decide
    // how many rows to make.
    m_list->verticalHeader()->setDefaultSectionSize(QFontMetrics(MonoFont()).height() + 4);
    m_list->SetDumpMode(CMemDump::Mode::Words);
    // Posted, not called directly, so the list finishes its own key, wheel or bar handling before
    // ShowAddress refills it. Qt's event queue takes ownership of the event.
    connect(m_list, &CDumpListCtrl::topMoved, this, [this](uint32_t a) {
        QCoreApplication::postEvent(this, new CMessageEvent(WM_SHOW_ADDRESS, intptr_t(a)));
    });
    connect(m_mode, &QPushButton::clicked, this, [this] {
        // Holds the mode before the switch, so the caption set below names the mode now shown:
        // leaving words gives BYTE.
        const bool words = m_list->Mode() == CMemDump::Mode::Words;
        m_list->SetDumpMode(words ? CMemDump::Mode::Bytes : CMemDump::Mode::Words);
        m_mode->setText(words ? QStringLiteral("BYTE") : QStringLiteral("WORD"));
    });
    connect(m_source, &QComboBox::currentIndexChanged, this, [this] { OnSourceChosen(); });
    connect(m_page, &QComboBox::currentIndexChanged, this, [this] { OnSourceChosen(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addLayout(files);
    layout->addWidget(m_list, 1);
    // Applies the source and page already held by m_dump, which a FillSources call made before the
    // controls existed may have chosen.
    FillSources(m_dump.Source(), m_dump.Page());
    ShowAddress(m_dump.Top());
    return true;
}

void CMemDumpView::FillSources(int source, int page) {
    m_dump.SelectSource(source, page);
    // Without controls the choice is still stored in the dump, and OnInitDialog shows it later.
    if (!m_source) return;
    // Clearing and refilling the combo changes its current index, which would run OnSourceChosen
    // with a half-filled list and replace the source just selected.
    const QSignalBlocker a(m_source), b(m_page);
    m_source->clear();
    for (const std::wstring& n : m_dump.SourceNames()) m_source->addItem(Q(n));
    m_source->setEnabled(m_source->count() > 1);
    // The combos take what the dump reports after SelectSource, not the arguments, so they show
    // the selection actually in force.
    m_source->setCurrentIndex(m_dump.Source());
    m_page->setCurrentIndex(m_dump.Page());
    m_page->setEnabled(m_dump.PageWindowed());
    EnableSegment(m_dump.Segmented());
    // Passing the current mode keeps existing columns and just refills the rows.
    m_list->SetDumpMode(m_list->Mode());
    if (m_address) m_address->setText(Q(WordToOctalString(uint16_t(m_dump.Top()))));
}

// Serves both combos: whichever changed, source and page are selected together, and the controls
// that depend on them are enabled to match.
void CMemDumpView::OnSourceChosen() {
    m_dump.SelectSource(m_source->currentIndex(), m_page->currentIndex());
    m_page->setEnabled(m_dump.PageWindowed());
    EnableSegment(m_dump.Segmented());
    ShowAddress(m_dump.Top());
}

void CMemDumpView::EnableSegment(bool on) {
    // m_segmentEnabled starts as true, like the freshly created widgets, so the first call with
    // false does disable them.
    if (!m_segment || on == m_segmentEnabled) return;
    m_segmentEnabled = on;
    for (QWidget* w : {static_cast<QWidget*>(m_segmentLabel), static_cast<QWidget*>(m_segment),
                       static_cast<QWidget*>(m_segmentSpin)})
        w->setEnabled(on);
}

// Runs on every change of the text, so a segment takes effect while it is being typed, without
// Enter.
void CMemDumpView::OnSegmentChanged() {
    const int segment = LeadingOctalWord(m_segment->text().toStdWString());
    if (segment >= CMemDump::kSegments) {
        // Refused with the bound written back, which then takes effect.
        ShowMessageBoxText(L"Введите целое число от 000000 до 017777.", MB_OK | MB_ICONWARNING);
        // Changing the text triggers textChanged and enters this method again with a valid value.
        // That inner call selects the segment, so the outer one just returns.
        m_segment->setText(Q(WordToOctalString(uint16_t(CMemDump::kSegments - 1))));
        return;
    }
    if (!m_dump.SetSegment(segment)) return;
    ShowAddress(m_dump.Top());
}

// A set runDialog replaces the modal loop altogether. Otherwise a CBaseDialog is run by DoModal
// and any other dialog by exec.
int CMemDumpView::Run(QDialog& d) {
    if (runDialog) return runDialog(d);
    auto* base = dynamic_cast<CBaseDialog*>(&d);
    return base ? base->DoModal() : d.exec();
}

// In global coordinates, because the dialogs position themselves on the screen by it. Without a
// button the rectangle is invalid, and they then skip the move.
QRect CMemDumpView::ButtonRect(QWidget* button) const {
    return button ? QRect(button->mapToGlobal(QPoint(0, 0)), button->size()) : QRect();
}

QString CMemDumpView::AskBinFile(bool save) {
    PaneFileQuestion q;
    q.save = save;
    q.folder = QString::fromStdWString(PathToWide(g_Config.programDir));
    q.filters = BinFileFilters();
    q.suffix = QStringLiteral("bin");
    // Callers take an empty path as no file chosen and stop there.
    return (askFile ? askFile : AskPaneFile)(this, q).path;
}

void CMemDumpView::OnSaveDump() {
    CSvDmpParamDlg d(ButtonRect(m_save), this);
    if (Run(d) != IDOK) return;
    int64_t length = d.Length();
    // Checked before the file question, so a refused range ends the operation without asking for a
    // name.
    if (!ClampDumpRange(m_dump, d.Start(), length)) return;
    const QString path = AskBinFile(true);
    if (path.isEmpty()) return;
    SaveDumpFile(m_dump, d.Start(), int(length), WideToPath(path.toStdWString()));
}

void CMemDumpView::OnLoadDump(bool withParameters) {
    if (!withParameters) {
        const QString path = AskBinFile(false);
        if (path.isEmpty()) return;
        // Address 0 means the address stored in the file itself.
        LoadDumpFile(m_dump, WideToPath(path.toStdWString()), 0);
    } else {
        // The configurations of the BK-0011 and BK-0011M boards.
        const bool paged = g_Config.modelIndex >= 10 && g_Config.modelIndex <= 20;
        CLdDmpParamDlg d(ButtonRect(m_load), paged, this);
        if (Run(d) != IDOK) return;
        const QString path = AskBinFile(false);
        if (path.isEmpty()) return;
        LoadDumpFileInPages(m_dump, WideToPath(path.toStdWString()), d.Address(), d.Page0(), d.Page1());
    }
    // Reached after both kinds of load, whatever their outcome; a cancelled question has already
    // returned.
    if (m_list) m_list->UpdateDump();
}

void CMemDumpView::ShowAddress(uint32_t address) {
    m_dump.MoveTo(address);
    // The field shows the top read back after MoveTo, not the address asked for, so field and
    // first row agree even if the dump adjusted it.
    if (m_address) m_address->setText(Q(WordToOctalString(uint16_t(m_dump.Top()))));
    if (m_list) m_list->UpdateDump();
}

void CMemDumpView::Refresh() {
    if (m_list) m_list->UpdateDump();
}

bool CMemDumpView::event(QEvent* e) {
    const unsigned t = unsigned(e->type());
    if (t == WM_SHOW_ADDRESS) {
        // The address travels in wParam, put there by the topMoved connection. The dump is already
        // at that top, so this mainly updates the field.
        ShowAddress(uint32_t(static_cast<CMessageEvent*>(e)->wParam));
        return true;
    }
    if (t == WM_ADDRESS_ENTERED) {
        if (m_address) ShowAddress(LeadingOctalWord(m_address->text().toStdWString()));
        return true;
    }
    return CDebugPane::event(e);
}

void CMemDumpView::focusInEvent(QFocusEvent* e) {
    CDebugPane::focusInEvent(e);
    // Focus given to the pane goes on to the list, so the navigation keys scroll the dump straight
    // away.
    if (m_list) m_list->setFocus();
}
