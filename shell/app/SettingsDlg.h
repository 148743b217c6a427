#pragma once
// The settings dialog 316 "Настройки": the settings that are not plain menu
// switches, on three pages of a tab control.
//
// "Сохранить изменения" sends message 1154 to every page; each stores what
// changed into the settings and answers with its flags: 1 something was
// stored, 0x100 the machine must be built again for it. The dialog ends
// with 256 when any page asks for the rebuild, IDOK when something was
// stored, else 0; "ОК, Всё устраивает" (the default button, also Esc)
// stores nothing and ends with 0. Controls carry their dialog ids as
// object names.
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/controls/BaseDialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;

// Page 1, template 313: the drive and hard-disk images, the debugger's
// addresses, the start address and the CPU frequency.
class BKSettDlg_1 : public QWidget {
    Q_OBJECT
public:
    explicit BKSettDlg_1(QWidget* parent = nullptr);
    // Message 1154: stores what changed; the result flags.
    int OnApply();

    enum { kHdd0, kHdd1, kDriveA, kDriveB, kDriveC, kDriveD, kEntries };
    // An image entry: the path it had (relative to the image folder), the
    // one chosen ("<empty>" until then), and whether it is unchanged (0),
    // swapped (1) or changed (2).
    struct ImageEntry {
        int edit = 0;
        std::wstring initial;
        std::wstring chosen;
        int state = 0;
    };
    const ImageEntry& Entry(int i) const { return m_entries[size_t(i)]; }

    // The buttons' actions.
    void ClearImage(int entry);
    void BrowseImage(int entry);
    void CreateEmptyImage(int entry);
    void SwapHardDisks();

protected:
    bool event(QEvent* e) override;

private:
    void ShowEntry(int entry);

    ImageEntry m_entries[kEntries];
    QLineEdit* m_edits[kEntries] = {};
    QLineEdit* m_dump = nullptr;
    QLineEdit* m_disasm = nullptr;
    QLineEdit* m_startAddress = nullptr;
    QLineEdit* m_frequency = nullptr;
};

// Page 2, template 314: the on/off options, the on-screen keyboard's kind
// and the register-dump interval.
class BKSettDlg_2 : public QWidget {
    Q_OBJECT
public:
    explicit BKSettDlg_2(QWidget* parent = nullptr);
    int OnApply();

protected:
    bool event(QEvent* e) override;

private:
    // A box ticked clears its partners: Covox, Menestrel and the AY share
    // the parallel port, as do the joystick, the mouse and the load block.
    void Exclude(int id, bool on);

    struct Row {
        int id;
        std::function<bool()> get;
        std::function<void(bool)> set;
        QCheckBox* box;
    };
    std::vector<Row> m_rows;
    QComboBox* m_keyboard = nullptr;
    QComboBox* m_interval = nullptr;
};

// Page 3, template 315: renderers, sound rate and sound chips, screenshot
// and capture options, the AZBK card's network adapter.
class BKSettDlg_3 : public QWidget {
    Q_OBJECT
public:
    // `adapters`: the host's network adapters as (name, description).
    using AdapterList = std::vector<std::pair<std::wstring, std::wstring>>;
    BKSettDlg_3(std::function<AdapterList()> adapters, QWidget* parent = nullptr);
    int OnApply();
    // The encoder's command line must be one the capture can take; false
    // (the user told why) keeps the dialog open.
    bool Validate();
    // The standard encoder command line (button 1111).
    static const wchar_t* const kDefaultCaptureCommand;

protected:
    bool event(QEvent* e) override;

private:
    void EnableSecondChip();
    void EnableScreenshotNumber();

    std::function<AdapterList()> m_adapters;
    std::wstring m_initialAdapter;  // the setting, or the first adapter when it is empty
    QComboBox* m_screenRender = nullptr;
    QComboBox* m_oscRender = nullptr;
    QComboBox* m_rate = nullptr;
    QComboBox* m_model[2] = {};
    QCheckBox* m_second = nullptr;
    QComboBox* m_multiMode = nullptr;
    QLabel* m_multiModeLabel = nullptr;
    QComboBox* m_clock = nullptr;
    QCheckBox* m_originSize = nullptr;
    QLineEdit* m_shotNumber = nullptr;
    QLabel* m_shotNumberLabel = nullptr;
    QCheckBox* m_dateName = nullptr;
    QCheckBox* m_bigButtons = nullptr;
    QCheckBox* m_exclusive = nullptr;
    QLineEdit* m_capture = nullptr;
    QComboBox* m_adapter = nullptr;
};

class CSettingsDlg : public CBaseDialog {
    Q_OBJECT
public:
    explicit CSettingsDlg(QWidget* parent = nullptr, std::function<BKSettDlg_3::AdapterList()> adapters = {});
    QTabWidget* Tabs() const { return m_tabs; }

    // The host's network adapters.
    static BKSettDlg_3::AdapterList HostAdapters();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void AddPage(QWidget* page, unsigned label);
    void ClosePages();

    std::function<BKSettDlg_3::AdapterList()> m_adapters;
    QTabWidget* m_tabs = nullptr;
    std::vector<QWidget*> m_pages;
};
