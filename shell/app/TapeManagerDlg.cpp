/*
 * Shows what a tape manager object makes of sound input and tape files, and passes the user's
 * commands to it. Sound blocks go from the input device to the manager, whose capture the monitor
 * widget then draws; chosen files go to it as paths. The dialog is also the manager's view:
 * through that interface the manager adds log lines, refreshes the table and enables saving.
 * Decoder results are posted as Qt events, so they are handled in the dialog's own thread.
 * Shutdown runs once, by whichever way the dialog ends, and stops the input before the manager.
 */
#include "shell/app/TapeManagerDlg.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "base/NumberText.h"
#include "base/StringIds.h"
#include "base/StringTable.h"
#include "base/Text.h"
#include "config/Config.h"
#include "devices/sound/host/AudioSource.h"
#include "shell/app/FileChooser.h"
#include "shell/controls/Controls.h"
#include "shell/controls/HostMessages.h"

namespace {

QString Str(unsigned id) { return QString::fromStdWString(LoadStringW(id)); }
// The text of a file-type filter up to its first vertical bar.
QString FilterTitle(unsigned id) { return Str(id).section(QLatin1Char('|'), 0, 0); }

// The information box's first line in the program's run comes without a
// line break before it; every later line, also in a later opening of the
// dialog, after one.
bool g_TapeInfoFirstLine = true;

// A result of the decoder thread on its way to the dialog.
class CTapeDecodedEvent : public QEvent {
public:
    // The message number serves directly as the Qt event type, which event() compares on arrival.
    // The result is moved in, so the event owns it while it waits in the queue.
    explicit CTapeDecodedEvent(CTapeDecoder::Result r) : QEvent(QEvent::Type(WM_TAPE_DECODED)), result(std::move(r)) {}
    CTapeDecoder::Result result;
};

}  // namespace

// The rows of the list, their texts made when the list draws them.
class CTapeListModel : public QAbstractTableModel {
public:
    // Holds the manager by reference and copies no rows. After rows are added or removed Reset
    // must be called, or the view goes on with the old row count.
    CTapeListModel(const CTapeManager& manager, QObject* parent) : QAbstractTableModel(parent), m_manager(manager) {}

    // The table is flat, so a valid parent, meaning a row, has no children. Without this test the
    // tree view would find the whole list again under each row.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(m_manager.Rows().size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 8; }

    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        // The order of the titles is the column order, shared with the switch in data(), the
        // right-aligned range in Alignment() and the widths in InitList().
        static const unsigned titles[8] = {IDS_TAPE_COL_TYPE,   IDS_TAPE_COL_NAME, IDS_TAPE_COL_ADDRESS,
                                           IDS_TAPE_COL_LENGTH, IDS_TAPE_COL_TIME, IDS_TAPE_COL_WAVE_LENGTH,
                                           IDS_TAPE_COL_CRC,    IDS_TAPE_COL_PATH};
        if (o != Qt::Horizontal || section < 0 || section >= 8) return {};
        if (role == Qt::DisplayRole) return Str(titles[section]);
        if (role == Qt::TextAlignmentRole) return int(Alignment(section));
        return {};
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // The row is checked against the current list, because a view can still ask for an index
        // from before the list shrank.
        if (!index.isValid() || size_t(index.row()) >= m_manager.Rows().size()) return {};
        // The fields are taken once per call, so the tests and the text below work on the same
        // values.
        const CTapeUnit::Fields f = m_manager.Rows()[size_t(index.row())].entry->Get();
        // Column 0 has only this picture; its text request ends in the default case of the switch.
        if (role == Qt::DecorationRole && index.column() == 0) return CTapeManagerDlg::TypeIcon(f.type);
        if (role == Qt::TextAlignmentRole) return int(Alignment(index.column()));
        if (role != Qt::DisplayRole) return {};
        const QString unknown = Str(IDS_TAPE_UNKNOWN);
        // A negative value means not known. Others are cut to 16 bits before formatting, so 65537
        // would show as the word 1, and 512 as octal 1000.
        auto octal = [&](int v) {
            if (v < 0) return unknown;
            std::wstring s;
            FormatOctalWord(uint16_t(v), s);
            return QString::fromStdWString(s);
        };
        switch (index.column()) {
            case 1: return f.name.empty() ? unknown : QString::fromStdWString(f.name);
            case 2: return octal(f.address);
            case 3: return octal(f.length);
            // Zero is a valid time and is shown as such; only a negative one counts as unknown.
            // The wave length follows the same rule.
            case 4: return f.time < 0 ? unknown : QString::fromStdWString(FormatTimeMs(f.time));
            case 5: return f.waveLength < 0 ? unknown : QString::fromStdWString(IntToGroupedString(f.waveLength));
            case 6: return Str(f.checksumGood ? IDS_TAPE_CRC_OK : IDS_TAPE_CRC_ERR);
            case 7: return QString::fromStdWString(PathToWide(f.path));
            default: return {};
        }
    }

    // Makes the view read the row count and all cells anew, which also drops the selection.
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    // Announces changed contents from the first cell to the last of column 7 and keeps the
    // selection. It fits only an unchanged row count. An empty list is skipped, as it has no
    // corner cells to name.
    void Refresh() {
        if (rowCount({}) > 0) emit dataChanged(index(0, 0), index(rowCount({}) - 1, 7));
    }

private:
    // Columns 2 to 5, the numbers, are set to the right so that their digits line up; the rest
    // start at the left.
    static Qt::Alignment Alignment(int column) {
        return (column >= 2 && column <= 5 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    }
    const CTapeManager& m_manager;
};

// The newest second of sound: the left channel around the upper quarter
// line, the right around the lower.
class CTapeMonitor : public QFrame {
public:
    CTapeMonitor(const CTapeCapture& capture, QWidget* parent) : QFrame(parent), m_capture(capture) {
        setFrameShape(QFrame::Box);
        setMinimumHeight(60);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QFrame::paintEvent(e);
        QPainter p(this);
        // One pixel on each side is left out so that the white fill does not cover the box frame
        // drawn by the base class.
        const QRect area = rect().adjusted(1, 1, -1, -1);
        p.fillRect(area, Qt::white);
        // Until there is a block, the area stays white.
        const double* block = m_capture.NewestBlock();
        if (!block || area.width() <= 0) return;
        // A quarter of the height is the deflection of a sample of 1.0. In an area 80 pixels high
        // h is 20: the left channel swings around 20 and the right around 60, so at full level
        // they meet at 40 without overlapping.
        const int h = area.height() / 4;
        const int n = int(CTapeCapture::kBlockFrames);
        for (int x = 0; x < area.width(); ++x) {
            // One frame is picked for each pixel column, with no averaging. At a width of 400,
            // column 100 takes the frame a quarter into the block. The product is made in 64 bits
            // so that it cannot overflow, and f stays below n because x stays below the width.
            const size_t f = size_t(int64_t(x) * n / area.width());
            // Frames are interleaved, the left sample at the even index and the right one after
            // it.
            const int left = int(h * block[2 * f]), right = int(h * block[2 * f + 1]);
            // Screen y grows downwards, so the sample is subtracted to make positive values point
            // up.
            p.drawLine(area.left() + x, area.top() + h, area.left() + x, area.top() + h - left);
            p.drawLine(area.left() + x, area.top() + 3 * h, area.left() + x, area.top() + 3 * h - right);
        }
    }

private:
    const CTapeCapture& m_capture;
};

QIcon CTapeManagerDlg::TypeIcon(int type) {
    // BIN a page of code, WAVE a sound wave, a state file's tape or a raw
    // capture a cassette.
    QPixmap px(32, 32);
    // A new pixmap has undefined contents, so it must be cleared before drawing.
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 60), 2));
    switch (type) {
        case CTapeUnit::TYPE_BINARY:
            p.setBrush(QColor(250, 250, 235));
            p.drawRect(QRectF(7, 3, 18, 26));
            // Three lines of text, at y 9, 14 and 19.
            for (int y = 9; y <= 23; y += 5) p.drawLine(11, y, 21, y);
            break;
        case CTapeUnit::TYPE_WAVE: {
            QPainterPath w;
            w.moveTo(2, 16);
            // Eight arcs that swing down and up in turn: x = 2 gives 2 / 4 = 0, even, and bends
            // down to control point 28; x = 6 gives 1, odd, and bends up to 4. Each ends on the
            // middle line at x + 2, the last at 32.
            for (int x = 2; x <= 30; x += 4) w.quadTo(x + 1, (x / 4) % 2 ? 4 : 28, x + 2, 16);
            p.setPen(QPen(QColor(30, 90, 200), 2.5));
            p.drawPath(w);
            break;
        }
        default:
            p.setBrush(QColor(60, 60, 70));
            p.drawRoundedRect(QRectF(2, 7, 28, 18), 3, 3);
            p.setBrush(QColor(230, 230, 230));
            p.drawEllipse(QRectF(7, 11, 7, 7));
            p.drawEllipse(QRectF(18, 11, 7, 7));
            break;
    }
    return QIcon(px);
}

// The manager gets the dialog as its view here, before any widget exists. AddInfoLine,
// RowsChanged, Repaint and EnableSave therefore test their pointers for null.
CTapeManagerDlg::CTapeManagerDlg(QWidget* parent)
    : CBaseDialog(parent), m_manager(*this, g_TapesFolder) {
    setObjectName(QStringLiteral("TapeManagerDlg"));
    setWindowTitle(QStringLiteral("Менеджер лент"));
    m_saveFolder = QString::fromStdWString(PathToWide(g_TapesFolder));
}

// Covers a dialog destroyed without being cancelled or closed; after either of those the call does
// nothing.
CTapeManagerDlg::~CTapeManagerDlg() { Shutdown(); }

QString CTapeManagerDlg::InfoText() const { return QString::fromStdWString(m_infoText); }

// Builds the widgets first, then opens the input, starts the manager and attaches the list. The
// monitor has to exist before the input opens, because OnWaveData uses it without a test.
bool CTapeManagerDlg::OnInitDialog() {
    if (!CBaseDialog::OnInitDialog()) return false;
    auto* grid = new QGridLayout(this);
    // Left: the save folder, the list, the monitor and the log; right: the
    // input devices and the commands.
    auto* folderRow = new QHBoxLayout();
    folderRow->addWidget(new QLabel(QStringLiteral("Сохранять в папку:"), this));
    m_folder = new QLineEdit(this);
    m_folder->setObjectName(QString::number(IDC_FOLDER));
    m_folder->setReadOnly(true);
    folderRow->addWidget(m_folder, 1);
    grid->addLayout(folderRow, 0, 0);
    m_list = new QTreeView(this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setMinimumSize(480, 180);
    // The list spans rows 1 and 2; row 1 takes all spare height, so the list is what grows with
    // the dialog.
    grid->addWidget(m_list, 1, 0, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Монитор:"), this), 3, 0);
    m_monitor = new CTapeMonitor(m_manager.Capture(), this);
    m_monitor->setObjectName(QString::number(IDC_MONITOR));
    grid->addWidget(m_monitor, 4, 0);
    grid->addWidget(new QLabel(QStringLiteral("Информация:"), this), 5, 0);
    m_info = new QPlainTextEdit(this);
    m_info->setObjectName(QString::number(IDC_INFO));
    m_info->setReadOnly(true);
    m_info->setMaximumHeight(110);
    grid->addWidget(m_info, 6, 0);

    auto* side = new QVBoxLayout();
    side->addWidget(new QLabel(QStringLiteral("Устройства ввода:"), this));
    m_devices = new QComboBox(this);
    m_devices->setMaximumWidth(260);
    m_devices->setObjectName(QString::number(IDC_DEVICES));
    side->addWidget(m_devices);
    // Each call appends to the right-hand column, so the order of the calls is the order on the
    // screen.
    auto button = [this, side](int id, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::number(id));
        side->addWidget(b);
        return b;
    };
    connect(button(IDC_SET_FOLDER, "Задать папку..."), &QPushButton::clicked, this, &CTapeManagerDlg::OnSetFolder);
    connect(button(IDC_ADD_FILES, "&Добавить файлы..."), &QPushButton::clicked, this, &CTapeManagerDlg::OnAddFiles);
    m_delete = button(IDC_DELETE, "Удалить файлы");
    connect(m_delete, &QPushButton::clicked, this, &CTapeManagerDlg::OnDeleteFiles);
    m_saveAs = new QComboBox(this);
    m_saveAs->setMaximumWidth(260);
    m_saveAs->setObjectName(QString::number(IDC_SAVE_AS));
    side->addWidget(m_saveAs);
    side->addStretch(1);
    grid->addLayout(side, 0, 1, 3, 1);
    grid->setColumnMinimumWidth(1, 200);
    auto* hint = new QGroupBox(this);
    auto* hintLayout = new QVBoxLayout(hint);
    auto* hintText = new QLabel(QStringLiteral("Подсоедините магнитофон и нажмите ВОСПР."), hint);
    hintText->setAlignment(Qt::AlignCenter);
    hintText->setWordWrap(true);
    hintLayout->addWidget(hintText);
    grid->addWidget(hint, 3, 1, 3, 1);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("2"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &CTapeManagerDlg::OnCancel);
    grid->addWidget(close, 6, 1, Qt::AlignBottom);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    m_input = new CAudioInput(this);
    // Set before the device is opened, so that the first block already has a receiver.
    m_input->onBlock = [this](const int16_t* frames, size_t count) { OnWaveData(frames, count); };
    // With no device the box is disabled and the input is never opened, so m_capturing stays
    // false. The message is inserted above the entry FillDeviceList has already put there.
    if (FillDeviceList() == 0) {
        m_devices->setEnabled(false);
        m_devices->insertItem(0, Str(IDS_TAPE_NO_CAPTURE_DEVICE), -1);
        m_devices->setCurrentIndex(0);
    } else {
        m_capturing = OpenWaveIn();
    }
    // The activated signal comes only from a choice by the user, so the index set by code does not
    // reopen the device.
    connect(m_devices, qOverload<int>(&QComboBox::activated), this, &CTapeManagerDlg::OnDeviceChange);
    m_manager.Start();
    InitList();
    InitSaveAsCombo();
    UpdateData(false);
    // Saving and deleting stay off until the manager turns them on through EnableSave.
    EnableSave(false);
    return true;
}

// Moves the folder between m_saveFolder and its box: true reads the box into the variable, false
// shows the variable. Before the box is made it does nothing and still reports success.
bool CTapeManagerDlg::UpdateData(bool save) {
    if (!m_folder) return true;
    if (save) {
        m_saveFolder = m_folder->text();
    } else {
        m_folder->setText(m_saveFolder);
    }
    return true;
}

void CTapeManagerDlg::InitList() {
    m_model = new CTapeListModel(m_manager, this);
    // The model must be set before the widths below, since the header has no sections without it.
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // SelectedRows depends on this: Qt's selectedRows() reports only rows selected across all
    // their columns.
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Sizes are given for 96 dpi and scaled: at 144 dpi the icons become 24 pixels and a width of
    // 100 becomes 150.
    const int dpi = logicalDpiX();
    m_list->setIconSize(QSize(16, 16) * dpi / 96);
    static const int widths[8] = {20, 100, 60, 60, 40, 80, 40, 300};
    for (int c = 0; c < 8; ++c) m_list->header()->resizeSection(c, widths[c] * dpi / 96);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CTapeManagerDlg::ShowListMenu);
}

void CTapeManagerDlg::InitSaveAsCombo() {
    // The first entry is the box's caption, not a format. The numbers are what OnSaveAsChosen
    // translates.
    m_saveAs->addItem(Str(IDS_TAPE_SAVE_AS), 0);
    m_saveAs->addItem(FilterTitle(IDS_TAP_FILTER), 1);
    m_saveAs->addItem(FilterTitle(IDS_WAV_FILTER), 2);
    m_saveAs->addItem(FilterTitle(IDS_BIN_FILTER), 3);
    m_saveAs->setCurrentIndex(0);
    connect(m_saveAs, qOverload<int>(&QComboBox::activated), this, &CTapeManagerDlg::OnSaveAsChosen);
}

// Fills the box and returns the total reported by the input class; OnInitDialog takes zero as no
// device. The default entry carries -1 and the others their own index, which OpenWaveIn hands to
// Open().
int CTapeManagerDlg::FillDeviceList() {
    m_devices->clear();
    int total = 0;
    const std::vector<CAudioInput::Device> devices = CAudioInput::Devices(&total);
    if (total > 0) {
        m_devices->addItem(Str(IDS_TAPE_DEFAULT_DEVICE), -1);
        for (const auto& d : devices) m_devices->addItem(d.name, d.index);
    } else {
        m_devices->addItem(Str(IDS_TAPE_NO_DEVICES), -1);
    }
    m_devices->setCurrentIndex(0);
    return total;
}

bool CTapeManagerDlg::OpenWaveIn() {
    UpdateData(true);
    const int device = m_devices->currentData().toInt();
    if (!m_input->Open(device)) return false;
    // Reached only when the device has opened, so the new recording does not start with blocks
    // from the one before.
    m_manager.Capture().ClearBlockRing();
    return true;
}

void CTapeManagerDlg::CloseWaveIn() {
    // The input does not exist if the dialog is destroyed before OnInitDialog has run.
    if (m_input) m_input->Close();
}

// The argument is not needed, as OpenWaveIn reads the current entry. If opening fails, m_capturing
// becomes false and the next choice tries again without closing first.
void CTapeManagerDlg::OnDeviceChange(int) {
    if (m_capturing) CloseWaveIn();
    m_capturing = OpenWaveIn();
}

void CTapeManagerDlg::OnWaveData(const int16_t* frames, size_t count) {
    // A block that still arrives after Shutdown must not reach the stopped manager.
    if (m_shutDown) return;
    m_manager.OnInputBlock(frames, count);
    // Only schedules a repaint; if several blocks come before it, just the newest is drawn.
    m_monitor->update();
}

void CTapeManagerDlg::PostDecoded(CTapeDecoder::Result result) {
    // postEvent may be called from any thread and takes ownership of the event, so nothing is
    // deleted here.
    QCoreApplication::postEvent(this, new CTapeDecodedEvent(std::move(result)));
}

bool CTapeManagerDlg::event(QEvent* e) {
    if (unsigned(e->type()) == WM_TAPE_DECODED) {
        // A result that was still queued at shutdown is dropped, but the event counts as handled
        // either way.
        if (!m_shutDown) m_manager.OnTapeDecoded(static_cast<CTapeDecodedEvent*>(e)->result);
        return true;
    }
    return CBaseDialog::event(e);
}

// The text is kept even while there is no box to show it. The box is refilled as a whole, with CR
// LF turned into the single LF it works with, and then scrolled down again because setPlainText
// returns it to the top.
void CTapeManagerDlg::AddInfoLine(const std::wstring& text) {
    AppendInfoLine(m_infoText, text, kInfoLimit, g_TapeInfoFirstLine);
    if (!m_info) return;
    m_info->setPlainText(QString::fromStdWString(m_infoText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_info->verticalScrollBar()->setValue(m_info->verticalScrollBar()->maximum());
}

void CTapeManagerDlg::RowsChanged() {
    if (m_model) m_model->Reset();
}

void CTapeManagerDlg::Repaint() {
    if (m_model) m_model->Refresh();
}

void CTapeManagerDlg::EnableSave(bool on) {
    if (m_saveAs) m_saveAs->setEnabled(on);
    if (m_delete) m_delete->setEnabled(on);
}

std::vector<int> CTapeManagerDlg::SelectedRows() const {
    std::vector<int> rows;
    if (!m_list || !m_list->selectionModel()) return rows;
    for (const QModelIndex& i : m_list->selectionModel()->selectedRows()) rows.push_back(i.row());
    // Qt does not promise an order for the selected rows; sorting hands them to the manager in
    // list order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CTapeManagerDlg::OnAddFiles() {
    QStringList files;
    if (askFiles) {
        files = askFiles();
    } else {
        files = QFileDialog::getOpenFileNames(this, QString(), m_saveFolder,
                                              QtFileFilter(Str(IDS_TAPE_FILES_FILTER)), nullptr,
                                              QFileDialog::DontUseNativeDialog);
    }
    // An empty list means the choice was cancelled.
    if (files.isEmpty()) return;
    std::vector<std::filesystem::path> paths;
    for (const QString& f : files) paths.push_back(WideToPath(f.toStdWString()));
    m_manager.AddFiles(paths);
}

void CTapeManagerDlg::OnDeleteFiles() { m_manager.OnDeleteFiles(SelectedRows()); }

void CTapeManagerDlg::OnSetFolder() {
    UpdateData(true);
    QString chosen;
    if (askFolder) {
        chosen = askFolder();
    } else {
        CBrowseForFolder picker(this, m_saveFolder, Str(IDS_TAPE_CHOOSE_FOLDER));
        if (picker.SelectFolder()) chosen = picker.ChosenFolder();
    }
    // After a cancelled choice the old folder stays.
    if (!chosen.isEmpty()) m_saveFolder = chosen;
    UpdateData(false);
}

// Turns the entry's number into a format: entry 2 becomes FORMAT_WAV, while the caption, number 0,
// becomes -1, which is passed on too.
void CTapeManagerDlg::OnSaveAsChosen(int item) {
    UpdateData(true);
    const int data = m_saveAs->itemData(item).toInt();
    const int format = data == 1 ? CTapeUnit::FORMAT_TAP
                       : data == 2 ? CTapeUnit::FORMAT_WAV
                       : data == 3 ? CTapeUnit::FORMAT_BIN
                                   : -1;
    // Back to the caption, so the box works like a menu. The number had to be read before this,
    // and the change does not call this method again.
    m_saveAs->setCurrentIndex(0);
    UpdateData(false);
    m_manager.SaveSelected(SelectedRows(), format, WideToPath(m_saveFolder.toStdWString()));
}

void CTapeManagerDlg::OnSelectAll() {
    if (m_list) m_list->selectAll();
}

void CTapeManagerDlg::OnDeselectAll() {
    if (m_list) m_list->clearSelection();
}

void CTapeManagerDlg::ShowListMenu(const QPoint& at) {
    // The popup "Команды" of the list's menu.
    QMenu popup(this);
    popup.setTitle(QStringLiteral("Команды"));
    popup.addAction(QStringLiteral("&Выбрать всё"), this, &CTapeManagerDlg::OnSelectAll)
        ->setObjectName(QString::number(ID_SELECT_ALL));
    popup.addAction(QStringLiteral("Снять выделение"), this, &CTapeManagerDlg::OnDeselectAll)
        ->setObjectName(QString::number(ID_DESELECT_ALL));
    QAction* del = popup.addAction(QStringLiteral("Удалить файлы"), this, &CTapeManagerDlg::OnDeleteFiles);
    del->setObjectName(QString::number(IDC_DELETE));
    // In the menu, deleting depends on the selection at the moment of opening; the button depends
    // on EnableSave instead.
    del->setEnabled(!SelectedRows().empty());
    // The position is in viewport coordinates, below the header, hence the mapping from the
    // viewport. The call returns when the menu closes, so the popup can live on the stack.
    popup.exec(m_list->viewport()->mapToGlobal(at));
}

// Called from OnCancel, closeEvent and the destructor; the flag lets only the first call through.
// It is set before anything is closed, so blocks and results arriving meanwhile are ignored.
void CTapeManagerDlg::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    if (m_capturing) m_capturing = false;
    CloseWaveIn();
    m_manager.Shutdown();
}

void CTapeManagerDlg::OnCancel() {
    Shutdown();
    CBaseDialog::OnCancel();
}

void CTapeManagerDlg::closeEvent(QCloseEvent* e) {
    Shutdown();
    CBaseDialog::closeEvent(e);
}
