// The main frame's file commands: printing, the floppy drives' buttons with
// their pop-up menus, loading a tape, the Tools menu, and a drive's image
// opened in the disk-image explorer.
#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>

#include "base/StringTable.h"
#include "base/Text.h"
#include "base/ToolsEntry.h"
#include "config/BKModels.h"
#include "config/Config.h"
#include "core/Platform.h"
#include "debugger/Debugger.h"
#include "devices/floppy/FDDStd.h"
#include "devices/screen/host/Screen.h"
#include "shell/app/CommandPictures.h"
#include "shell/app/FileChooser.h"
#include "shell/app/MainFrame.h"
#include "shell/app/MainFrameFiles.h"

namespace {

// The helpers below turn the program's wide strings and its string table, read as UTF-8, into the
// QString that Qt's widgets take.
QString Q(const std::wstring& s) { return QString::fromStdWString(s); }
QString Str(unsigned id) { return QString::fromStdString(LoadStringUtf8(id)); }

}  // namespace

// The printed header starts as the string table's default. OnFilePrintListing replaces it with
// whatever the user last accepted in the print dialog.
CFrameFiles::CFrameFiles() : printer(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    print.header = Str(IDS_PRINT_HEADER);
}

// Defined here, where QPrinter is a complete type: the header just forward-declares it, and the
// unique_ptr member needs the full class to delete it.
CFrameFiles::~CFrameFiles() = default;

// The runDialog hook, when set, stands in for the dialog's own exec, so callers must rely on
// nothing but the returned code.
int CMainFrame::RunFrameDialog(QDialog& dialog) { return runDialog ? runDialog(dialog) : dialog.exec(); }

// Null both when the machine has no floppy controller and when its controller is of another class.
// The pointer is looked up anew on each call and kept in no member, so callers test it every time.
CFDDStd326* CMainFrame::Floppy() { return dynamic_cast<CFDDStd326*>(m_p.GetFDD()); }

// m_files has to exist before the drive and Tools set-up, which store their actions, menus and
// scanned list in it.
void CMainFrame::CreateFileCommands() {
    m_files = std::make_unique<CFrameFiles>();
    QMenu* file = findChild<QMenu*>(QStringLiteral("FileMenu"));
    // May be null: Qt's insertAction and insertSeparator then append, so the items still land in
    // the menu.
    QAction* exit = findChild<QAction*>(QStringLiteral("57665"));
    if (file) {
        auto* print = new QAction(QStringLiteral("&Печать..."), file);
        print->setObjectName(QStringLiteral("32827"));
        print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
        connect(print, &QAction::triggered, this, &CMainFrame::OnFilePrintListing);
        auto* setup = new QAction(QStringLiteral("Нас&тройка печати..."), file);
        setup->setObjectName(QStringLiteral("57606"));
        connect(setup, &QAction::triggered, this, [this] {
            // The dialog edits the kept printer itself, so the next print job uses the new page
            // set-up without any copying.
            QPageSetupDialog dialog(m_files->printer.get(), this);
            RunFrameDialog(dialog);
            FocusView();
        });
        // Each insertion goes directly before Exit, which gives the order print, page set-up,
        // separator, Exit.
        file->insertAction(exit, print);
        file->insertAction(exit, setup);
        file->insertSeparator(exit);
    }
    CreateDriveCommands();
    InitToolsMenu();
}

// ------------------------------------------------------------ printing ---

void CMainFrame::OnFilePrintListing() {
    // The listing's page count disassembles: the table exists from here on.
    BuildInstructionTable(false, InstructionTableOptions::FromConfig());
    // The decode context holds a bare pointer to this target. The lambda shares ownership, so the
    // target lives as long as any copy of the lambda does, the dialog's included.
    auto target = std::make_shared<CPlatformTarget>(m_p);
    auto context = [target] {
        DecodeContext c;
        c.Target = target.get();
        return c;
    };
    CPrintDlg dialog(m_files->printer.get(), context, this);
    // A reference into the dialog, not a copy: the fields filled in below are its starting values,
    // and after acceptance the same fields hold the user's choices.
    CPrintOptions& o = *dialog.Options();
    const PrintSettings& s = m_files->print;
    o.header = s.header;
    o.printScreen = s.printScreen;
    o.inverse = s.inverse;
    o.from = g_Config.startDisasmAddress;
    // Without a listing pane to give an end, the range starts and ends at the same address.
    o.to = listingEnd ? listingEnd() : o.from;
    if (RunFrameDialog(dialog) == QDialog::Accepted) {
        // Kept for the next print, and only on acceptance. The address range is left out, since
        // every opening takes it from the configuration and the listing again.
        m_files->print = {o.printScreen, o.inverse, o.header};
        PrintJob job;
        // Fills just the PrintChoice part of the job; the context and the picture are set
        // separately below.
        static_cast<PrintChoice&>(job) = o;
        job.context = context();
        if (o.printScreen && m_view->Screen()) job.picture = m_view->Screen()->Screenshot();
        PrintPages(*m_files->printer, job);
    }
    FocusView();
}

// -------------------------------------------------------------- drives ---

void CMainFrame::CreateDriveCommands() {
    for (int n = 0; n < 4; ++n) {
        const QChar letter(QLatin1Char(char('A' + n)));
        auto* button = new QAction(QStringLiteral("Дисковод %1").arg(letter), this);
        button->setObjectName(QString::number(32834 + n));
        connect(button, &QAction::triggered, this, [this, n] { OnDriveCommand(n); });
        // Only a floppy controller with that drive takes an image.
        AddRule(button, [this, n](QAction* a) {
            CFDDStd326* f = Floppy();
            a->setEnabled(f && f->HasDrive(n));
        });
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("DriveMenu%1").arg(letter));
        QAction* detach = menu->addAction(QStringLiteral("Выгрузить"));
        detach->setObjectName(QString::number(32838 + n));
        connect(detach, &QAction::triggered, this, [this, n] { OnDetachImage(n); });
        QAction* explore = menu->addAction(QStringLiteral("Открыть в Brelvik"));
        explore->setObjectName(QString::number(32842 + n));
        connect(explore, &QAction::triggered, this, [this, n] { OnOpenInExplorer(n); });
        // A disabled item that serves as a label for the image's name. PrepareDriveMenu finds the
        // items by position, so this one must stay last and the explorer item second.
        QAction* image = menu->addAction(QString::fromStdWString(std::wstring(g_EmptyMarker)));
        image->setObjectName(QString::number(32846 + n));
        image->setEnabled(false);
        connect(menu, &QMenu::aboutToShow, this, [this, n] { PrepareDriveMenu(n); });
        button->setMenu(menu);
        m_files->driveButtons[n] = button;
        m_files->driveMenus[n] = menu;
        // Reads driveButtons[n], so it has to follow the assignment above.
        UpdateDriveButton(n);
    }
}

// Runs each time the menu is about to open, so the image's name and the explorer item match the
// drive at that moment.
void CMainFrame::PrepareDriveMenu(int n) {
    const QList<QAction*> items = m_files->driveMenus[n]->actions();
    CFDDStd326* f = Floppy();
    const bool attached = f && f->IsAttached(n);
    items.last()->setText(attached ? Q(g_Config.GetShortDriveImage(n)) : QString::fromStdWString(std::wstring(g_EmptyMarker)));
    items[1]->setVisible(m_files->tools.explorer >= 0 && attached);
}

// Takes its state from the controller, not from the configuration: a drive without an attached
// image shows the empty marker even if an image is saved for it. Call it after every attach or
// detach.
void CMainFrame::UpdateDriveButton(int n) {
    CFDDStd326* f = Floppy();
    const bool attached = f && f->IsAttached(n);
    // The pictures of the drive with and without a disk.
    m_files->driveButtons[n]->setIcon(CommandPicture(attached ? 32829 : 32828));
    m_files->driveButtons[n]->setToolTip(
        QStringLiteral("Дисковод %1: ").arg(QLatin1Char(char('A' + n))) +
        (attached ? Q(g_Config.GetShortDriveImage(n)) : QString::fromStdWString(std::wstring(g_EmptyMarker))));
}

// The controller's drives change only while the machine stands.
void CMainFrame::WithDrivesStill(const std::function<void(CFDDStd326&)>& change) {
    CFDDStd326* f = Floppy();
    if (!f) return;
    // Read before the suspend, so a machine that already stood still is not set running
    // afterwards.
    const bool running = m_p.IsRunning();
    m_p.SuspendCPU(false);
    change(*f);
    if (running) m_p.ResumeCPU(false);
}

// A cancelled choice gives an empty path and changes neither the configuration nor the drive. A
// chosen image is saved even when there is no floppy controller, in which case WithDrivesStill
// does nothing.
void CMainFrame::OnDriveCommand(int n) {
    FileChoice c;
    c.folder = Q(g_ImgFolder.wstring());
    c.filter = Str(IDS_FLOPPY_IMAGE_FILTER);
    c.preview = FileChoice::Preview::DiskImage;
    const QString path = ChooseFile(m_view, c);
    if (!path.isEmpty()) {
        const std::filesystem::path image = WideToPath(path.toStdWString());
        g_Config.SetDriveImage(n, image);
        WithDrivesStill([&](CFDDStd326& f) { f.Attach(n, PathToWide(image)); });
    }
    UpdateDriveButton(n);
    FocusView();
}

// The saved image is replaced by the empty marker whether or not a controller is there to detach
// from.
void CMainFrame::OnDetachImage(int n) {
    WithDrivesStill([n](CFDDStd326& f) { f.Detach(n); });
    UpdateDriveButton(n);
    g_Config.SetDriveImage(n, std::filesystem::path(std::wstring(g_EmptyMarker)));
}

// Lends the drive's image to the external program: stop the machine, detach, start the process,
// and let the done handler undo this when the process ends. It does nothing without a found
// explorer, a saved image and a floppy controller.
void CMainFrame::OnOpenInExplorer(int n) {
    const std::filesystem::path image = g_Config.GetDriveImage(n);
    if (m_files->tools.explorer < 0 || image.empty() || PathToWide(image) == g_EmptyMarker || !Floppy()) return;
    // One explorer at a time holds a drive's image.
    if (m_files->explorer) return;
    const ToolEntry& explorer = m_files->tools.tools[size_t(m_files->tools.explorer)];
    // The machine stands and the drive lets go of the image, so the two
    // programs never hold the file at once; the window stays live.
    m_p.StopEmulation();
    // The configuration keeps the image's path, unlike in OnDetachImage, because the detachment is
    // temporary.
    Floppy()->Detach(n);
    UpdateDriveButton(n);
    auto* process = new QProcess(this);
    process->setProgram(Q(PathToWide(explorer.program)));
    // The explorer takes the rest of its command line as the path.
    process->setArguments({Q(PathToWide(image))});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The explorer gets no input from the emulator's own console.
    process->setStandardInputFile(QProcess::nullDevice());
    m_files->explorer = process;
    m_files->explorerDrive = n;
    // Holds the image path by value, as the configuration may change meanwhile. The controller is
    // asked for again for the same reason, and a null one just skips the attach.
    auto done = [this, process, n, image] {
        // Clearing the pointer below makes a second call return here, so the image is attached and
        // the machine started once per process.
        if (m_files->explorer != process) return;
        m_files->explorer = nullptr;
        m_files->explorerDrive = -1;
        // The handler runs inside one of the process's own signals, so the object must not be
        // deleted on the spot.
        process->deleteLater();
        if (CFDDStd326* f = Floppy()) f->Attach(n, PathToWide(image));
        UpdateDriveButton(n);
        m_p.StartEmulationThread();
        UpdateCommandStates();
    };
    connect(process, &QProcess::finished, this, done);
    // A process that fails to start never emits finished, so this is the one signal that can give
    // the image back. Other errors are left to finished; a crash, for one, still emits it.
    connect(process, &QProcess::errorOccurred, this, [done](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) done();
    });
    process->start();
}

void CMainFrame::ReleaseExplorer() {
    // Movra ends first: the explorer goes on with the image on its own.
    if (QProcess* p = m_files ? m_files->explorer.data() : nullptr) {
        // Cut off first, so that done can no longer reach a frame that is going away. Taking the
        // parent away then keeps the frame's destructor from deleting the QProcess, which would
        // kill the explorer.
        p->disconnect(this);
        p->setParent(nullptr);
        m_files->explorer = nullptr;
    }
}

bool CMainFrame::ExplorerRunning() const { return m_files && m_files->explorer; }

// ---------------------------------------------------------------- tape ---

void CMainFrame::OnLoadTape() {
    FileChoice c;
    c.folder = Q(g_TapesFolder.wstring());
    c.filter = Str(IDS_TAPE_FILES_FILTER);
    c.suffix = Str(IDS_TAP_EXTENSION).mid(1);
    c.preview = FileChoice::Preview::Tape;
    const QString path = ChooseFile(m_view, c);
    // Playing is toggled only after a successful load; a cancelled choice or a failed load leaves
    // the tape's state alone.
    if (!path.isEmpty() && m_p.LoadTapeFile(WideToPath(path.toStdWString()))) ToggleTapePlay();
    FocusView();
}

// --------------------------------------------------------------- tools ---

void CMainFrame::InitToolsMenu() {
    QMenu* help = findChild<QMenu*>(QStringLiteral("HelpMenu"));
    auto* tools = new QMenu(QStringLiteral("&Инструменты"), this);
    tools->setObjectName(QStringLiteral("ToolsMenu"));
    // Placed just before Help, or at the end of the bar when there is no Help menu.
    menuBar()->insertMenu(help ? help->menuAction() : nullptr, tools);
    m_files->toolsMenu = tools;
    // Scanned once, here. A tool's position in this list is its command number, which
    // OnToolsCommand uses as an index, so the list must keep its order.
    m_files->tools = ScanToolsFolder(g_ToolsFolder);
    for (size_t i = 0; i < m_files->tools.tools.size(); ++i) {
        QAction* a = tools->addAction(Q(m_files->tools.tools[i].caption));
        // Names count up from 197, so the third tool is 199.
        a->setObjectName(QString::number(197 + int(i)));
        const int n = int(i);
        connect(a, &QAction::triggered, this, [this, n] { OnToolsCommand(n); });
    }
    tools->menuAction()->setEnabled(!m_files->tools.tools.empty());
}

const ToolsList& CMainFrame::Tools() const { return m_files->tools; }

// Returns false for a number outside the list as well as for a program that did not start. The
// negative test comes before the cast to size_t, which would turn -1 into a huge index.
bool CMainFrame::OnToolsCommand(int n) {
    if (n < 0 || size_t(n) >= m_files->tools.tools.size()) return false;
    const ToolEntry& e = m_files->tools.tools[size_t(n)];
    QString program = Q(PathToWide(e.program));
    QStringList args;
    for (const std::string& a : e.arguments) args << QString::fromStdString(a);
    // A console program gets a terminal of its own, as it would from the
    // desktop; without one it runs as it is.
    if (e.reply == kToolsReplyConsole) {
        const QString terminal = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
        if (!terminal.isEmpty()) {
            // Prepended in reverse: program first, then -e. A tool p with the argument x thus runs
            // as x-terminal-emulator -e p x.
            args.prepend(program);
            args.prepend(QStringLiteral("-e"));
            program = terminal;
        }
    }
    // A tool that cannot be started is silently not started.
    return QProcess::startDetached(program, args);
}
