#pragma once
// Brelvik's main window: the image folder or the open disk's catalogue in
// one list, the F1-F8 commands, the status bar, and every way of opening an
// image (the file dialog, a floppy drive, the command line, a dropped file,
// the image folder). The image manager does the disk work; this dialog shows
// its results and asks its questions.
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "diskimage/DiskProbe.h"
#include "explorer/BKImageManager.h"
#include "explorer/app/BKListCtrl.h"
#include "explorer/app/RegStore.h"
#include "explorer/app/SmallDialogs.h"
#include "shell/controls/BaseDialog.h"

// The open-image dialog's filter from the explorer's "text|patterns|...||"
// form, each pattern also in capitals.
QString ImageFileFilter(const QString& filter);

// How the dialog meets the user outside itself. Each has a default that
// shows the real thing; tests put in their own answers.
struct CBrelvikHooks {
    // A message box with the caption of string 700: the button pressed.
    std::function<int(const QString& text, unsigned flags)> messageBox;
    // Runs one of the program's modal dialogs: its result (IDOK, IDCANCEL).
    std::function<int(CBaseDialog& dialog)> runDialog;
    // The open-image file dialog: the chosen path, empty when cancelled.
    std::function<QString(const QString& startFolder, const QString& filter)> openImageFile;
    // The folder picker of the extraction: the folder, empty when cancelled.
    std::function<QString(const QString& title, const QString& startFolder)> chooseFolder;
    // Shows a UTF-16 text file; true when the viewer is done with it.
    std::function<bool(const QString& file)> viewText;
};

class CBrelvikDlg : public CBaseDialog, public CBKListOwner, public CBKImageNotifier {
    Q_OBJECT
public:
    // `commandTail`: the command line after the program name.
    explicit CBrelvikDlg(const QString& commandTail = QString(), QWidget* parent = nullptr);
    ~CBrelvikDlg() override;

    CBrelvikHooks hooks;

    // --- set-up, image folder, opening (BrelvikDlg.cpp) ---
    void OpenImage();
    bool ListImageFolder();
    void RefreshList();
    void SetCommandState(int id, bool enable);
    void SetCommandStates(unsigned capabilities);
    bool CommandState(int id) const;
    void DisableCommands();
    void UpdateStatusBar();
    void ClearStatusBar();
    // The floppy drives of the host that exist, as the F2 menu offers them.
    static std::vector<std::filesystem::path> HostDrives();
    // A command line's path: blanks, then double quotes, off both ends.
    static QString TrimCommandTail(const QString& tail);
    // The text and flags of the box that shows a result code (an
    // IMAGE_ERROR_NUMBER, or an ADDOP_ERRORS code + 0x10000); false when
    // the code shows no box.
    static bool ResultText(uint32_t code, unsigned& flags, QString& text);

    // --- commands (BrelvikDlgCommands.cpp) ---
    void OnCommand(int id);
    void OnAbout();
    void OnOpenImageButton();
    void OpenImageDialog();
    void OnViewText();
    void OnViewSprite();
    void OnAdd();
    void OnRename();
    void OnExtract();
    void OnDelete();
    void OnChangeAddress();
    bool ChooseFolder(QString& folder);
    void OnDriveChosen(const std::filesystem::path& drive);
    // A file dropped on the dialog (not the list): opened as an image.
    void OpenDroppedImage(const QString& path);

    // --- settings (BrelvikDlg.cpp) ---
    void LoadSettings();
    void SaveSettings();

    // --- the list's messages ---
    void OnActivateEntry(int index) override;
    void OnActivateImageItem(int index, const QString& name) override;
    void OnSetControlState(int commandId, bool enable) override;
    bool GetControlState(int commandId) const override;
    void OnAddDroppedFiles(const QStringList& paths) override;
    bool AcceptsDrop() const override;
    void OnListCommand(int commandId) override;

    // --- the image manager's messages ---
    void ShowResult(unsigned flags, uint32_t code) override;
    int Ask(unsigned flags, const std::wstring& text) override;
    bool LeaveLogicalDisk() override;
    void EnterLogicalDisk(uint64_t offset, uint32_t size) override;
    void SetPathText(const std::wstring& text) override;
    void SetInfoText(const std::wstring& text) override;
    bool ViewTextFile(const std::filesystem::path& file) override;
    void ViewSprite(const std::wstring& title, std::vector<uint8_t> data, uint32_t length) override;

    int ShowMessage(const QString& text, unsigned flags);
    int ShowMessageId(unsigned id);

    // --- state, for the window and its tests ---
    CBKListCtrl* List() const { return m_List; }
    CBKImageManager& Manager() { return m_Manager; }
    CDlgStatusBar* StatusBar() const { return m_StatusBar; }
    QMenu* DriveMenu() const { return m_hDriveMenu; }
    const QString& ImagePath() const { return m_strImagePath; }
    const QString& ImagesPath() const { return m_strImagesPath; }
    void SetImagesPath(const QString& p) { m_strImagesPath = p; }
    const QString& StoresPath() const { return m_strStoresPath; }
    const QString& LoadPath() const { return m_strLoadPath; }
    const QString& CommandLinePath() const { return m_strCommandLine; }
    const DiskProbeResult& Probe() const { return m_Probe; }
    int FolderSelection() const { return m_nFolderSel; }
    QCheckBox* UseBinBox() const { return m_chkUseBin; }
    QCheckBox* UseLongBinBox() const { return m_chkUseLongBin; }
    QCheckBox* AnalyseBox() const { return m_chkUseAnalyseExtract; }
    QString PathText() const { return m_pPathText->text(); }
    QString InfoText() const { return m_pInfoText->text(); }

protected:
    bool OnInitDialog() override;
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void OnOK() override;
    void OnCancel() override;

private:
    QPushButton* AddButton(QLayout* row, int id, const char* text, const char* tip);
    void CreateDriveMenu();
    void OnCheckUseBin();
    void OnCheckLongBin();
    void OnCheckAnalyse();
    void CloseDialog();
    // Refills the list at the position it had and gives it the focus.
    void Refill(int top, int focus);
    // The items of the selection taken one at a time, each the next selected
    // item after the previous one in the list as it then is.
    void ForEachSelected(const std::function<void(int index, const BKCatalogEntry& e)>& f);
    void OnAddPaths(const QStringList& paths);

    CRegStore m_RegStore;
    CBKImageManager m_Manager;
    CDlgStatusBar* m_StatusBar = nullptr;
    QCheckBox* m_chkUseBin = nullptr;
    QCheckBox* m_chkUseLongBin = nullptr;
    QCheckBox* m_chkUseAnalyseExtract = nullptr;
    CBKListCtrl* m_List = nullptr;
    QLabel* m_pPathText = nullptr;
    QLabel* m_pInfoText = nullptr;
    QToolButton* m_pImageButton = nullptr;
    bool m_bStatusBarReady = false;
    QString m_strImagesPath, m_strStoresPath, m_strLoadPath;
    QString m_strImagePath;
    QString m_strCommandLine;
    DiskProbeResult m_Probe;
    std::vector<int> m_FolderSelStack;
    int m_nFolderSel = 0;
    std::map<int, bool> m_AllowedCommands;
    std::map<int, bool> m_CommandStates;
    QMenu* m_hDriveMenu = nullptr;
    bool m_bClosed = false;
    bool m_bForwardingEnter = false;
};
