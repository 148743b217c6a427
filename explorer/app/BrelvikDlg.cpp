// Brelvik's main dialog: set-up, the image folder, opening images, the
// status bar, the settings, and what the list and the image manager tell it.
#include "explorer/app/BrelvikDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <system_error>

#include "base/Host.h"
#include "base/Text.h"
#include "diskimage/viewer/SprWnd.h"
#include "explorer/FormatWide.h"
#include "explorer/NameHelpers.h"
#include "explorer/app/BrelvikApp.h"
#include "explorer/app/BrelvikIds.h"
#include "shell/controls/MessageEvent.h"

namespace {

QString Str(unsigned id) { return QString::fromStdWString(ExplorerStringOrNotice(id)); }
QString FromWide(const std::wstring& s) { return QString::fromStdWString(s); }
// toStdString gives UTF-8, and on Linux a path takes those bytes as they are, so Cyrillic names
// survive the trip.
std::filesystem::path ToPath(const QString& s) { return std::filesystem::path(s.toStdString()); }

// The capability bit of each command, in the order the commands are set.
const struct {
    // SetCommandStates and DisableCommands both walk this table, so a command missing from it gets
    // no limit from the disk's capabilities.
    int command;
    unsigned bit;
} kCapabilities[] = {
    {IDC_BUTTON_EXTRACT, 0x01}, {IDC_BUTTON_VIEW, 0x02},   {IDC_BUTTON_SPRITE, 0x04},  {IDC_BUTTON_ADD, 0x08},
    {IDC_BUTTON_DELETE, 0x10},  {IDC_BUTTON_RENAME, 0x20}, {ID_CHANGE_ADDRESS, 0x100},
};

}  // namespace

// The manager starts with no list, because the list widget is only built in OnInitDialog, which
// then hands it over with SetList.
CBrelvikDlg::CBrelvikDlg(const QString& commandTail, QWidget* parent)
    : CBaseDialog(parent), m_Manager(nullptr, this), m_strCommandLine(commandTail) {
    setWindowTitle(QStringLiteral("Brelvik"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(BrelvikIcon());
    setAcceptDrops(true);
}

// The list is a child widget and is deleted by the base class after the members are gone.
// Detaching it first means the manager has no list to call while it is being destroyed.
CBrelvikDlg::~CBrelvikDlg() { m_Manager.SetList(nullptr); }

// The object name is the decimal id, and SetCommandState finds the button by that name, so the two
// must stay in step. Without focus or auto-default a button takes neither the keyboard nor Enter
// from the list.
QPushButton* CBrelvikDlg::AddButton(QLayout* row, int id, const char* text, const char* tip) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::number(id));
    if (tip) b->setToolTip(QString::fromUtf8(tip));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    row->addWidget(b);
    return b;
}

// The order matters here: the widgets come first, then the settings that tick the check boxes,
// then the status bar, and only then does the manager get the list and the folder get listed.
bool CBrelvikDlg::OnInitDialog() {
    if (!CBaseDialog::OnInitDialog()) return false;
    m_strImagePath.clear();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    m_pPathText = new QLabel(QStringLiteral("Путь"), this);
    m_pPathText->setObjectName(QString::number(IDC_STATIC_PATH));
    m_pPathText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_pPathText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_pPathText);

    auto* buttons = new QHBoxLayout;
    AddButton(buttons, IDC_BUTTON_ABOUT, "F1 ИНФО", "О программе и справка (F1)");
    // This is a tool button because CreateDriveMenu may hang a menu on it. AddButton makes push
    // buttons only, so the object name and the focus policy are set by hand.
    m_pImageButton = new QToolButton(this);
    m_pImageButton->setObjectName(QString::number(IDC_BUTTON_IMAGE));
    m_pImageButton->setText(QStringLiteral("F2 ОБРАЗ"));
    m_pImageButton->setFocusPolicy(Qt::NoFocus);
    m_pImageButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_pImageButton, &QToolButton::clicked, this, [this] { OnCommand(IDC_BUTTON_IMAGE); });
    buttons->addWidget(m_pImageButton);
    AddButton(buttons, IDC_BUTTON_VIEW, "F3 ПРОСМ", "Просмотреть файл как текст (F3)");
    AddButton(buttons, IDC_BUTTON_SPRITE, "F4 ГРАФ.ВИД", "Просмотреть файл как рисунок (F4)");
    AddButton(buttons, IDC_BUTTON_ADD, "F5 ДОБАВИТЬ", "Добавить файлы /папки (F5)");
    AddButton(buttons, IDC_BUTTON_RENAME, "F6 ПЕРЕИМ", "Переименовать файл / папку (F6)");
    AddButton(buttons, IDC_BUTTON_EXTRACT, "F7 ИЗВЛЕЧЬ", "Извлечь файлы / папки (F7)");
    AddButton(buttons, IDC_BUTTON_DELETE, "F8 УДАЛИТЬ", "Удалить файлы / папки (F8)");
    buttons->addStretch(1);
    layout->addLayout(buttons);

    m_List = new CBKListCtrl(this);
    m_List->setObjectName(QString::number(IDC_LIST));
    m_List->SetOwner(this);
    m_List->SetManager(&m_Manager);
    m_List->setMinimumSize(640, 320);
    layout->addWidget(m_List, 1);

    m_pInfoText = new QLabel(QStringLiteral("Информация"), this);
    m_pInfoText->setObjectName(QString::number(IDC_STATIC_INFO));
    layout->addWidget(m_pInfoText);
    auto* bottom = new QHBoxLayout;
    m_chkUseBin = new QCheckBox(QStringLiteral("Использовать формат .bin"), this);
    m_chkUseBin->setObjectName(QString::number(IDC_CHECK_USEBIN));
    m_chkUseLongBin = new QCheckBox(QStringLiteral("Длинный формат .bin"), this);
    m_chkUseLongBin->setObjectName(QString::number(IDC_CHECK_LONGBIN));
    m_chkUseAnalyseExtract = new QCheckBox(QStringLiteral("Создавать лог анализа извлекаемых файлов"), this);
    m_chkUseAnalyseExtract->setObjectName(QString::number(IDC_CHECK_ANALYSE));
    for (QCheckBox* c : {m_chkUseBin, m_chkUseLongBin, m_chkUseAnalyseExtract}) {
        c->setFocusPolicy(Qt::NoFocus);
        bottom->addWidget(c);
    }
    // clicked comes only from the user, not from setChecked. Code that sets a box itself must call
    // the handler too, as LoadSettings does.
    connect(m_chkUseBin, &QCheckBox::clicked, this, [this] { OnCheckUseBin(); });
    connect(m_chkUseLongBin, &QCheckBox::clicked, this, [this] { OnCheckLongBin(); });
    connect(m_chkUseAnalyseExtract, &QCheckBox::clicked, this, [this] { OnCheckAnalyse(); });
    bottom->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("ЗАКРЫТЬ"), this);
    close->setObjectName(QString::number(IDC_BUTTON_CLOSE));
    close->setAutoDefault(false);
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QPushButton::clicked, this, [this] { CloseDialog(); });
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // The check boxes must exist by now, since their saved states are put straight into them.
    LoadSettings();

    // The keys of the commands. F2 does what a click on the button's face
    // does: the open-image file dialog.
    const struct {
        QKeySequence key;
        int command;
    } keys[] = {
        {Qt::Key_F1, IDC_BUTTON_ABOUT},      {Qt::Key_F2, IDC_OPEN_IMAGE_KEY}, {Qt::Key_F3, ID_VIEW_TEXT},
        {Qt::Key_F4, ID_VIEW_SPRITE},        {Qt::Key_F5, IDC_BUTTON_ADD},     {Qt::Key_F6, ID_RENAME},
        {Qt::Key_F7, ID_EXTRACT},            {Qt::Key_F8, ID_DELETE},          {Qt::Key_Delete, IDC_BUTTON_DELETE},
        {QKeySequence(Qt::ALT | Qt::Key_A), ID_CHANGE_ADDRESS},
    };
    for (const auto& k : keys) {
        auto* s = new QShortcut(k.key, this);
        // The lambda outlives this function and its local table, so it captures a copy of the
        // number and not a reference to the entry.
        const int command = k.command;
        connect(s, &QShortcut::activated, this, [this, command] { OnCommand(command); });
    }

    m_StatusBar = new CDlgStatusBar(this);
    layout->addWidget(m_StatusBar);
    // Until this is set, UpdateStatusBar and ClearStatusBar return at once, so they may be called
    // before the bar exists.
    m_bStatusBarReady = true;

    m_Manager.SetList(m_List);
    m_List->SetColumns(CBKListCtrl::Mode::ImageFolder);
    CreateDriveMenu();
    OnCheckLongBin();
    OnCheckUseBin();
    m_nFolderSel = 0;
    RefreshList();
    // No disk is open yet, so the commands of the table start out both disabled and disallowed,
    // and the info line says that no image is loaded.
    DisableCommands();

    const QString path = TrimCommandTail(m_strCommandLine);
    m_strCommandLine = path;
    // The event is posted, not handled here, so the image opens once the event loop runs and the
    // set-up has finished. Qt owns the posted event and deletes it.
    if (!path.isEmpty()) QCoreApplication::postEvent(this, new CMessageEvent(UM_OPEN_CMDLINE_IMAGE));
    return true;
}

// The quotes come off after the outer blanks, and blanks are not looked for again. From the tail [
// " a.dsk" ] the first two loops leave [" a.dsk"] and the last two leave [ a.dsk], with its inner
// blank kept. A tail of blanks alone ends up empty, and then nothing is opened.
QString CBrelvikDlg::TrimCommandTail(const QString& tail) {
    // Blanks, tabs and line breaks, then double quotes, off both ends; what
    // the quotes enclosed stays as it is.
    QString s = tail;
    // Just these four characters count as blanks; other Unicode spaces, which QString::trimmed
    // would remove, stay part of the path.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!s.isEmpty() && blank(s.front())) s.remove(0, 1);
    while (!s.isEmpty() && blank(s.back())) s.chop(1);
    while (!s.isEmpty() && s.front() == u'"') s.remove(0, 1);
    while (!s.isEmpty() && s.back() == u'"') s.chop(1);
    return s;
}

// Receives the event that OnInitDialog posts for the command line. Returning true marks it as
// handled; other events go on to the base class.
bool CBrelvikDlg::event(QEvent* e) {
    if (e->type() == QEvent::Type(UM_OPEN_CMDLINE_IMAGE)) {
        m_strImagePath = m_strCommandLine;
        OpenImage();
        return true;
    }
    return CBaseDialog::event(e);
}

// --- opening ---

void CBrelvikDlg::OpenImage() {
    // The probe runs before anything shown is touched, so a file that cannot be read or recognised
    // leaves the open disk, its list and m_Probe as they were.
    const DiskProbeResult probe = ProbeDiskImage(ToPath(m_strImagePath));
    if (probe.osType == DISK_OS_TYPE::READ_ERROR || probe.osType == DISK_OS_TYPE::UNKNOWN) {
        ShowMessageId(probe.osType == DISK_OS_TYPE::READ_ERROR ? IDS_IMAGE_READ_FAILED : IDS_UNKNOWN_FILE_SYSTEM);
        // The disk shown stays, and with it the path it was opened from: a
        // logical disk left later is found again in that image, not in the
        // file that failed.
        m_strImagePath = m_Manager.FileSystem() ? QString::fromStdString(m_Probe.path.string()) : QString();
        return;
    }
    m_Probe = probe;
    m_List->SetColumns(CBKListCtrl::Mode::Catalog);
    m_Manager.Reset();
    // False marks a whole image; EnterLogicalDisk passes true for a disk inside one. The result is
    // a set of capability bits, and zero means that the disk could not be opened.
    const unsigned caps = m_Manager.Open(m_Probe, false);
    if (caps) {
        // The limits are set before the list is filled, so a selection made during filling is
        // checked against this disk and not the one before it.
        SetCommandStates(caps);
        m_Manager.FillList(0, 0);
    } else {
        ShowMessageId(IDS_NOT_ENOUGH_MEMORY);
    }
    UpdateStatusBar();
}

// Appends rows without emptying the list, so the caller must have done that with SetColumns or
// DeleteAllItems. Returns false, with nothing added, when the path is empty or is not a folder.
bool CBrelvikDlg::ListImageFolder() {
    if (m_strImagesPath.isEmpty() || !QFileInfo(m_strImagesPath).isDir()) return false;
    // The member itself becomes absolute, and SaveSettings later stores it in that form.
    m_strImagesPath = QDir(m_strImagesPath).absolutePath();
    m_pPathText->setText(m_strImagesPath);
    m_List->AddFolderItem({QStringLiteral(".."), FromWide(kTypeUpLink)}, CBKListCtrl::kKindUp << 16);
    // An entry that vanished or cannot be read is passed over; a folder
    // that cannot be read further ends the listing where it is.
    std::error_code ec;
    uint32_t index = 0;
    // The index advances for skipped entries too, since continue still runs the increment. It is
    // the entry's place in the directory walk, so the listed items can have gaps between their
    // numbers.
    for (std::filesystem::directory_iterator it(ToPath(m_strImagesPath), ec), end; !ec && it != end;
         it.increment(ec), ++index) {
        const QString name = QString::fromStdString(it->path().filename().string());
        // A separate error code keeps one unreadable entry from ending the loop, whose condition
        // tests ec.
        std::error_code kind;
        if (it->is_directory(kind)) {
            // The kind goes in the high half and the index in the low half. An image at index 7
            // gets (4 << 16) + 7 = 0x40007, and OnActivateImageItem shifts it right by 16 to get
            // the 4 back.
            m_List->AddFolderItem({name, FromWide(kTypeDirectory)}, (CBKListCtrl::kKindFolder << 16) + index);
            continue;
        }
        if (kind || !it->is_regular_file(kind)) continue;
        // The extension keeps its leading dot and is lowered before the search, so upper and lower
        // case in the file name make no difference.
        const std::wstring ext = LowerRu(PathToWide(it->path().extension()));
        if (std::find(std::begin(g_ImageExtensions), std::end(g_ImageExtensions), ext) == std::end(g_ImageExtensions))
            continue;
        // Each file with a matching extension is probed on every listing. One whose file system is
        // not recognised is still listed, under the name DiskOsName gives for it.
        const DiskProbeResult p = ProbeDiskImage(it->path());
        m_List->AddFolderItem({name, QString::number(p.imageSize), FromWide(DiskOsName(p.osType)),
                               p.bootable ? QStringLiteral("Да") : QStringLiteral("Нет")},
                              (CBKListCtrl::kKindImage << 16) + index);
    }
    // The directory iterator promises no order. After sorting, a row number no longer matches the
    // index in the item data.
    m_List->SortFolderItems();
    return true;
}

// Shows the current folder again with the remembered row selected. Without a usable folder the
// list is left empty with the catalogue's columns.
void CBrelvikDlg::RefreshList() {
    if (!ListImageFolder()) {
        m_List->SetColumns(CBKListCtrl::Mode::Catalog);
        return;
    }
    // The folder may have shrunk since the row was remembered: row 12 in a list of 5 rows becomes
    // row 4. The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    const int row = std::clamp(m_nFolderSel, 0, std::max(0, m_List->rowCount() - 1));
    m_List->clearSelection();
    m_List->selectRow(row);
    m_List->setCurrentCell(row, 0);
    m_List->scrollTo(m_List->model()->index(row, 0));
}

// m_FolderSelStack remembers the row left behind in each folder on the way down. Entering folders
// from row 3 and then row 5 stacks 3 and 5; going up twice restores 5 and then 3. Above the
// starting folder the stack is empty and row 0 is selected.
void CBrelvikDlg::OnActivateImageItem(int index, const QString& name) {
    m_nFolderSel = index;
    switch (m_List->FolderItemData(index) >> 16) {
        case CBKListCtrl::kKindImage:
            // m_nFolderSel already holds this row, so closing the image later brings the selection
            // back to it.
            m_strImagePath = QDir(m_strImagesPath).filePath(name);
            OpenImage();
            return;
        case CBKListCtrl::kKindUp: {
            QDir dir(m_strImagesPath);
            // cdUp fails at the root, and the path then stays unchanged.
            if (dir.cdUp()) m_strImagesPath = dir.absolutePath();
            m_nFolderSel = 0;
            if (!m_FolderSelStack.empty()) {
                m_nFolderSel = m_FolderSelStack.back();
                m_FolderSelStack.pop_back();
            }
            break;
        }
        case CBKListCtrl::kKindFolder:
            m_FolderSelStack.push_back(m_nFolderSel);
            m_nFolderSel = 0;
            m_strImagesPath = QDir(m_strImagesPath).filePath(name);
            break;
        default: return;
    }
    m_List->DeleteAllItems();
    RefreshList();
}

std::vector<std::filesystem::path> CBrelvikDlg::HostDrives() {
    std::vector<std::filesystem::path> drives;
    for (const char* name : {"/dev/fd0", "/dev/fd1"}) {
        std::error_code ec;
        // The overload with an error code does not throw: a device that cannot be examined counts
        // as absent.
        if (std::filesystem::exists(name, ec)) drives.emplace_back(name);
    }
    return drives;
}

void CBrelvikDlg::CreateDriveMenu() {
    // A: and B: are the host's first two floppy drives, where they exist.
    m_hDriveMenu = new QMenu(m_pImageButton);
    for (const std::filesystem::path& d : HostDrives()) {
        const QString letter = d == "/dev/fd0" ? QStringLiteral("A:") : QStringLiteral("B:");
        QAction* a = m_hDriveMenu->addAction(letter + QStringLiteral("  ") + QString::fromStdString(d.string()));
        connect(a, &QAction::triggered, this, [this, d] { OnDriveChosen(d); });
    }
    // Without drives the menu is not attached, and the button stays a plain one with no arrow.
    if (m_hDriveMenu->isEmpty()) return;
    m_pImageButton->setMenu(m_hDriveMenu);
    // In this mode only the arrow opens the menu; a click on the face still emits clicked and so
    // runs IDC_BUTTON_IMAGE.
    m_pImageButton->setPopupMode(QToolButton::MenuButtonPopup);
}

// A drive is opened like an image file, with its device path in place of the file name. The focus
// goes back to the list whether or not the opening worked.
void CBrelvikDlg::OnDriveChosen(const std::filesystem::path& drive) {
    m_strImagePath = QString::fromStdString(drive.string());
    OpenImage();
    m_List->setFocus();
}

void CBrelvikDlg::OpenDroppedImage(const QString& path) {
    m_strImagePath = path;
    OpenImage();
}

// --- commands' states and the status bar ---

void CBrelvikDlg::SetCommandState(int id, bool enable) {
    // The address change has no button to look up, only a recorded state, which CommandState
    // reports.
    if (id != ID_CHANGE_ADDRESS)
        if (QWidget* w = findChild<QWidget*>(QString::number(id))) w->setEnabled(enable);
    m_CommandStates[id] = enable;
}

// m_AllowedCommands holds what the disk permits, m_CommandStates what is enabled at the moment; a
// selection may change the second only within the first. With 0x12B, extract, view, add, rename
// and change address are allowed, while sprite and delete are not.
void CBrelvikDlg::SetCommandStates(unsigned capabilities) {
    for (const auto& c : kCapabilities) {
        const bool allowed = (capabilities & c.bit) != 0;
        m_AllowedCommands[c.command] = allowed;
        SetCommandState(c.command, allowed);
    }
}

// A command whose state was never set counts as disabled.
bool CBrelvikDlg::CommandState(int id) const {
    const auto it = m_CommandStates.find(id);
    return it != m_CommandStates.end() && it->second;
}

void CBrelvikDlg::DisableCommands() {
    // Without a disk nothing may be enabled again by a selection either.
    for (const auto& c : kCapabilities) {
        m_AllowedCommands[c.command] = false;
        SetCommandState(c.command, false);
    }
    m_pInfoText->setText(Str(IDS_NO_IMAGE_LOADED));
}

void CBrelvikDlg::UpdateStatusBar() {
    if (!m_bStatusBarReady) return;
    m_StatusBar->SetPaneText(0, m_strImagePath);
    m_StatusBar->SetPaneText(1, FromWide(m_Manager.GetOsName(m_Probe.osType)));
    // Whole kilobytes, rounded down: 819200 bytes give 800, and so do 819300.
    m_StatusBar->SetPaneText(2, FromWide(FormatWide(ExplorerString(IDS_IMAGE_SIZE_KB), int(m_Probe.imageSize / 1024))));
    m_StatusBar->SetPaneText(3, m_Probe.bootable ? Str(IDS_SYSTEM_DISK) : QString());
    const CBKFloppyImage_Prototype* fs = m_Manager.FileSystem();
    m_StatusBar->SetPaneText(4, fs && fs->IsReadOnly() ? QStringLiteral("R") : QStringLiteral("RW"));
}

void CBrelvikDlg::ClearStatusBar() {
    if (!m_bStatusBarReady) return;
    for (int i = 0; i < CDlgStatusBar::kPanes; ++i) m_StatusBar->SetPaneText(i, QString());
}

// --- settings ---

void CBrelvikDlg::LoadSettings() {
    m_RegStore.Open();
    m_strImagesPath = m_RegStore.ReadString(QStringLiteral("ImagesPath"));
    m_strStoresPath = m_RegStore.ReadString(QStringLiteral("StoresPath"));
    m_strLoadPath = m_RegStore.ReadString(QStringLiteral("LoadPath"));
    m_chkUseLongBin->setChecked(m_RegStore.ReadBool(QStringLiteral("UseLongBin")));
    OnCheckLongBin();
    m_chkUseBin->setChecked(m_RegStore.ReadBool(QStringLiteral("UseBin")));
    OnCheckUseBin();
    m_chkUseAnalyseExtract->setChecked(m_RegStore.ReadBool(QStringLiteral("UseAnalyseExtract")));
    OnCheckAnalyse();
    m_RegStore.Close();
}

// Also closes the manager, so it belongs only to the end of the dialog and cannot serve as a save
// in between.
void CBrelvikDlg::SaveSettings() {
    m_RegStore.Open();
    m_RegStore.WriteString(QStringLiteral("ImagesPath"), m_strImagesPath);
    m_RegStore.WriteString(QStringLiteral("StoresPath"), m_strStoresPath);
    m_RegStore.WriteString(QStringLiteral("LoadPath"), m_strLoadPath);
    m_RegStore.WriteBool(QStringLiteral("UseBin"), m_chkUseBin->isChecked());
    m_RegStore.WriteBool(QStringLiteral("UseLongBin"), m_chkUseLongBin->isChecked());
    m_RegStore.WriteBool(QStringLiteral("UseAnalyseExtract"), m_chkUseAnalyseExtract->isChecked());
    m_RegStore.Close();
    m_Manager.Close();
}

void CBrelvikDlg::OnCheckUseBin() {
    m_Manager.m_bUseBin = m_chkUseBin->isChecked();
    // The long-format box is greyed while .bin is off but keeps its tick, so the choice is still
    // there when .bin is turned on again, and it is saved either way.
    m_chkUseLongBin->setEnabled(m_chkUseBin->isChecked());
    if (m_List) m_List->setFocus();
}

void CBrelvikDlg::OnCheckLongBin() {
    m_Manager.m_bUseLongBin = m_chkUseLongBin->isChecked();
    if (m_List) m_List->setFocus();
}

void CBrelvikDlg::OnCheckAnalyse() {
    m_Manager.m_bUseAnalyseExtract = m_chkUseAnalyseExtract->isChecked();
    if (m_List) m_List->setFocus();
}

void CBrelvikDlg::CloseDialog() {
    // The close button, Esc and the window's close event all lead here. The flag lets the settings
    // be written and the dialog ended once, even if ending it raises another close event.
    if (m_bClosed) return;
    m_bClosed = true;
    SaveSettings();
    EndDialog(IDOK);
}

void CBrelvikDlg::closeEvent(QCloseEvent* e) {
    CloseDialog();
    e->accept();
}

// Esc closes the window as its close box does, settings kept.
void CBrelvikDlg::OnCancel() { CloseDialog(); }
// Enter never closes it: the list takes it.
void CBrelvikDlg::OnOK() {}

void CBrelvikDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // The list's own handling leaves Enter on an empty list to its
        // parent, which is here: it is not handed over a second time.
        if (!m_bForwardingEnter) {
            m_bForwardingEnter = true;
            // sendEvent returns only after the list has dealt with the key, so the flag covers
            // exactly the nested call that could come back here.
            QCoreApplication::sendEvent(m_List, e);
            m_bForwardingEnter = false;
        }
        // Accepted in both cases, so Enter does not reach the base class's own key handling.
        e->accept();
        return;
    }
    CBaseDialog::keyPressEvent(e);
}

void CBrelvikDlg::focusInEvent(QFocusEvent* e) {
    CBaseDialog::focusInEvent(e);
    if (m_List) m_List->setFocus();
}

void CBrelvikDlg::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

// A drop on the dialog opens an image, unlike one on the list, which adds files to the disk. Only
// the first item counts, and it must be a local file.
void CBrelvikDlg::dropEvent(QDropEvent* e) {
    const QList<QUrl> urls = e->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    e->acceptProposedAction();
    OpenDroppedImage(urls.front().toLocalFile());
}

// --- the list's messages ---

void CBrelvikDlg::OnActivateEntry(int index) { m_Manager.Activate(index, m_Manager.EntryAt(index)); }

// A selection cannot enable what the disk forbids: with capability 0x10 missing, a request to
// enable delete is dropped here. Commands with no entry in the map pass through.
void CBrelvikDlg::OnSetControlState(int commandId, bool enable) {
    const auto it = m_AllowedCommands.find(commandId);
    if (it != m_AllowedCommands.end() && !it->second) return;
    SetCommandState(commandId, enable);
}

bool CBrelvikDlg::GetControlState(int commandId) const { return CommandState(commandId); }

// With no disk open a drop is let in as well, so that OnAddDroppedFiles can answer it with a
// message.
bool CBrelvikDlg::AcceptsDrop() const { return !m_Manager.FileSystem() || CommandState(IDC_BUTTON_ADD); }

void CBrelvikDlg::OnAddDroppedFiles(const QStringList& paths) {
    // Files go only onto a disk that takes them; with no disk the manager
    // says that none is open.
    if (m_Manager.FileSystem() && !CommandState(IDC_BUTTON_ADD)) return;
    // Paths longer than 2560 UTF-16 units are left out without a message; the rest go on in their
    // order.
    QStringList kept;
    for (const QString& p : paths)
        if (p.size() <= 2560) kept << p;
    OnAddPaths(kept);
}

void CBrelvikDlg::OnListCommand(int commandId) { OnCommand(commandId); }

// --- the image manager's messages ---

bool CBrelvikDlg::ResultText(uint32_t code, unsigned& flags, QString& text) {
    if (flags == 0) flags = MB_ICONWARNING;
    // Codes below 0x10000 index the image errors. A high half of 1 marks an adding error, numbered
    // by the low half: 0x10003 is adding error 3. With another high half the result is false, and
    // ShowResult shows nothing.
    if (code < 0x10000) {
        text = code < uint32_t(kImageErrorCount) ? QString::fromWCharArray(ImageErrorText(int(code)))
                                                 : QStringLiteral("Ошибочный параметр в IMAGE_ERROR_NUMBER");
        return true;
    }
    if ((code >> 16) != 1) return false;
    const uint32_t op = code & 0xFFFF;
    if (op < uint32_t(kAddOpErrorCount)) {
        // Replaces the caller's flags altogether, its button choice included, so a known adding
        // error gets the error icon and an OK button.
        flags = MB_ICONERROR;
        text = QString::fromWCharArray(AddOpErrorText(int(op)));
    } else {
        text = QStringLiteral("Ошибочный параметр в ADDOP_ERRORS");
    }
    return true;
}

void CBrelvikDlg::ShowResult(unsigned flags, uint32_t code) {
    QString text;
    if (ResultText(code, flags, text)) ShowMessage(text, flags);
}

int CBrelvikDlg::Ask(unsigned flags, const std::wstring& text) {
    return ShowMessage(FromWide(text), flags ? flags : unsigned(MB_ICONWARNING));
}

// Returns false after stepping out to the enclosing disk, and true when there was none and the
// image was closed in favour of the folder list. In the first case the list is not refilled here.
bool CBrelvikDlg::LeaveLogicalDisk() {
    if (m_Manager.LeaveLogicalDisk()) {
        const CBKFloppyImage_Prototype* fs = m_Manager.FileSystem();
        const uint32_t size = fs->ImageInfo().imageSize;
        m_Probe = ProbeDiskImage(ToPath(m_strImagePath), fs->ImageInfo().baseOffset);
        // The enclosing disk is probed again at its own base offset, but its size is taken from
        // the manager's image information and overrides the probe's figure.
        m_Probe.imageSize = size;
        SetCommandStates(m_Manager.GetCapabilities());
        UpdateStatusBar();
        return false;
    }
    m_Manager.Close();
    DisableCommands();
    ClearStatusBar();
    m_strImagePath.clear();
    m_List->SetColumns(CBKListCtrl::Mode::ImageFolder);
    RefreshList();
    return true;
}

void CBrelvikDlg::EnterLogicalDisk(uint64_t offset, uint32_t size) {
    DiskProbeResult probe;
    // The probe takes a 32-bit offset. A larger one is not cut down to fit: no probe is made, and
    // the result keeps its default values.
    if (offset <= 0xFFFFFFFFu) probe = ProbeDiskImage(ToPath(m_strImagePath), uint32_t(offset));
    probe.imageSize = size;
    // Nothing has changed yet at this point, so a failure leaves the enclosing disk open and
    // listed.
    if (probe.osType == DISK_OS_TYPE::READ_ERROR || probe.osType == DISK_OS_TYPE::UNKNOWN) {
        ShowMessageId(probe.osType == DISK_OS_TYPE::READ_ERROR ? IDS_IMAGE_READ_FAILED : IDS_UNKNOWN_FILE_SYSTEM);
        UpdateStatusBar();
        return;
    }
    m_Probe = probe;
    const unsigned caps = m_Manager.Open(m_Probe, true);
    if (caps) {
        SetCommandStates(caps);
        m_List->DeleteAllItems();
        m_Manager.FillList(0, 0);
    } else {
        ShowMessageId(IDS_NOT_ENOUGH_MEMORY);
        // Back to the enclosing disk, which is still whole.
        if (m_Manager.LeaveLogicalDisk()) Refill(0, 0);
    }
    UpdateStatusBar();
}

// Rebuilds the list from the open disk, with the given top row and focused item, and returns the
// keyboard to it.
void CBrelvikDlg::Refill(int top, int focus) {
    m_List->DeleteAllItems();
    m_Manager.FillList(top, focus);
    m_List->setFocus();
}

void CBrelvikDlg::SetPathText(const std::wstring& text) { m_pPathText->setText(FromWide(text)); }
void CBrelvikDlg::SetInfoText(const std::wstring& text) { m_pInfoText->setText(FromWide(text)); }

bool CBrelvikDlg::ViewTextFile(const std::filesystem::path& file) {
    const QString path = QString::fromStdString(file.string());
    // When set, the hook stands in for the desktop's viewer, and its answer is passed on
    // unchanged.
    if (hooks.viewText) return hooks.viewText(path);
    // The desktop's viewer runs on its own and opens the file when it is
    // ready: the file stays until the image manager ends.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return false;
}

void CBrelvikDlg::ViewSprite(const std::wstring& title, std::vector<uint8_t> data, uint32_t length) {
    // Makes the data exactly length bytes: longer data is cut and shorter data is filled up with
    // zeros, so 100 bytes with a length of 128 gain 28.
    data.resize(length);
    auto* wnd = new CSprWnd(std::move(data), ExplorerSpritePalettes(), kExplorerSpriteIds, false, this);
    wnd->setWindowTitle(FromWide(title));
    wnd->move(0, 0);
    wnd->resize(200, 200);
    wnd->show();
}

// Bits 4 to 7 of the flags choose the icon and bits 0 to 3 the buttons. An unknown icon value
// shows none, and an unknown button value shows OK alone. The result is an ID value, not Qt's own;
// a hook, when set, answers without a box being shown.
int CBrelvikDlg::ShowMessage(const QString& text, unsigned flags) {
    if (hooks.messageBox) return hooks.messageBox(text, flags);
    QMessageBox box(this);
    box.setWindowTitle(Str(IDS_MSG_CAPTION));
    box.setText(text);
    switch (flags & 0xF0) {
        case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: break;
    }
    const struct {
        QMessageBox::StandardButton button;
        int id;
    } kButtons[] = {{QMessageBox::Ok, IDOK},   {QMessageBox::Yes, IDYES},      {QMessageBox::No, IDNO},
                    {QMessageBox::Cancel, IDCANCEL}};
    switch (flags & 0xF) {
        case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
        case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    // The box comes to the front, also over a sprite window.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.raise();
    box.activateWindow();
    const int pressed = box.exec();
    for (const auto& b : kButtons)
        if (b.button == pressed) return b.id;
    // Reached when the result matches no button of the table. A Yes/No box then counts as No and
    // the others as Cancel, so an unanswered question is not taken for consent.
    return (flags & 0xF) == MB_YESNO ? IDNO : IDCANCEL;
}

// An id of 0 shows a box with empty text and skips the string lookup.
int CBrelvikDlg::ShowMessageId(unsigned id) { return ShowMessage(id ? Str(id) : QString(), MB_OK); }
