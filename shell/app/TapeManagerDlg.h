#pragma once
// The tape manager: a real cassette recorder played into the host's sound
// input becomes a list of BK files, as do tape files chosen from disk; the
// list shows what the decoder found in each, and the chosen rows are saved
// as TAP, WAV or BIN files. The work is CTapeManager's; the dialog shows
// the list, the newest second of sound and a log, and forwards the
// commands.
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "shell/TapeManager.h"
#include "shell/controls/BaseDialog.h"

class CAudioInput;
class CTapeListModel;
class CTapeMonitor;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

class CTapeManagerDlg : public CBaseDialog, private CTapeManagerView {
    Q_OBJECT
public:
    // Control ids, also the controls' object names.
    enum : int {
        IDC_DEVICES = 1054, IDC_LIST = 1056, IDC_SET_FOLDER = 1053, IDC_ADD_FILES = 1057, IDC_DELETE = 1060,
        IDC_SAVE_AS = 1061, IDC_FOLDER = 1055, IDC_MONITOR = 1058, IDC_INFO = 1059,
        ID_SELECT_ALL = 32904, ID_DESELECT_ALL = 32918
    };
    // Characters the information box holds before it drops lines.
    static constexpr size_t kInfoLimit = 30000;

    explicit CTapeManagerDlg(QWidget* parent = nullptr);
    ~CTapeManagerDlg() override;

    CTapeManager& Manager() { return m_manager; }
    bool Capturing() const { return m_capturing; }
    const QString& SaveFolder() const { return m_saveFolder; }
    QString InfoText() const;
    QTreeView* List() const { return m_list; }

    // The commands, as the buttons and menus give them.
    void OnAddFiles();
    void OnDeleteFiles();
    void OnSetFolder();
    void OnSaveAsChosen(int item);
    void OnDeviceChange(int item);
    void OnSelectAll();
    void OnDeselectAll();
    // One buffer of the sound input.
    void OnWaveData(const int16_t* frames, size_t count);

    // Answers in place of the modal file and folder pickers (tests); an
    // empty answer cancels.
    std::function<QStringList()> askFiles;
    std::function<QString()> askFolder;

    // The list's type pictures, one per entry type.
    static QIcon TypeIcon(int type);

protected:
    bool OnInitDialog() override;
    bool UpdateData(bool save) override;
    void OnCancel() override;
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;

private:
    // --- CTapeManagerView ---
    void PostDecoded(CTapeDecoder::Result result) override;
    void AddInfoLine(const std::wstring& text) override;
    void RowsChanged() override;
    void Repaint() override;
    void EnableSave(bool on) override;

    int FillDeviceList();
    bool OpenWaveIn();
    void CloseWaveIn();
    void InitList();
    void InitSaveAsCombo();
    void ShowListMenu(const QPoint& at);
    std::vector<int> SelectedRows() const;
    void Shutdown();

    CTapeManager m_manager;
    CAudioInput* m_input = nullptr;
    bool m_capturing = false;
    bool m_shutDown = false;
    QString m_saveFolder;
    std::wstring m_infoText;
    CTapeListModel* m_model = nullptr;
    QTreeView* m_list = nullptr;
    QComboBox* m_devices = nullptr;
    QComboBox* m_saveAs = nullptr;
    QLineEdit* m_folder = nullptr;
    CTapeMonitor* m_monitor = nullptr;
    QPlainTextEdit* m_info = nullptr;
    QPushButton* m_delete = nullptr;
};
