#pragma once
// A memory-dump pane: the start address field, the words/bytes switch, the
// memory source and its page window, and the dump (8 bytes a row in octal
// with their characters; values that changed since the last refresh in
// red; a double click on a value types over it). The rows are CMemDump's.
#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <functional>
#include <memory>

#include "debugger/MemDump.h"
#include "shell/controls/Controls.h"
#include "debugger/panes/DebugPane.h"
#include "debugger/panes/PaneFiles.h"
#include "shell/controls/MultiEditListCtrl.h"

class CPlatform;
class COctalEdit;
class COctSpinButtonCtrl;
class CShiftButton;
class QLabel;

class CDumpListCtrl : public CMultiEditListCtrl {
    Q_OBJECT
public:
    explicit CDumpListCtrl(CMemDump& dump, QWidget* parent = nullptr);
    CMemDump::Mode Mode() const { return m_mode; }
    // The columns of a mode (rebuilt only when it changes), and the rows.
    void SetDumpMode(CMemDump::Mode mode);
    // The rows that fit, filled from the top address.
    void UpdateDump();
    int RowsPerPage() const;
    QScrollBar* ScrollBar() const { return m_bar; }

signals:
    // The top address moved (message 1125 to the pane).
    void topMoved(uint32_t address);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void Fill();
    void Moved();
    CMemDump& m_dump;
    CMemDump::Mode m_mode = CMemDump::Mode::Words;
    bool m_columnsMade = false;
    QScrollBar* m_bar = nullptr;
};

class CMemDumpView : public CDebugPane {
    Q_OBJECT
public:
    CMemDumpView(CPlatform& platform, QWidget* parent = nullptr);
    ~CMemDumpView() override;

    CMemDump& Dump() { return m_dump; }
    CDumpListCtrl* List() const { return m_list; }
    // The source list filled again from the machine's regions, with the
    // saved source and page chosen when they are there.
    void FillSources(int source, int page);
    // The list refilled at its top (the timer and message 1138).
    void Refresh();
    // The top address shown in the field and listed from.
    void ShowAddress(uint32_t address);

    // "Сохр.Дамп" (1281): a range asked for and saved as a BK binary file.
    // "Загр.Дамп" (1285): a BK binary file loaded at its own address; with
    // Shift held, at an address and with the pages the load dialog asks for.
    void OnSaveDump();
    void OnLoadDump(bool withParameters);
    // How the pane runs its modal dialogs and asks for files (a test
    // answers them instead).
    std::function<int(QDialog&)> runDialog;
    PaneFileAsker askFile;

protected:
    bool OnInitDialog() override;
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void OnSourceChosen();
    // The AZBK segment typed or stepped (2024).
    void OnSegmentChanged();
    // The segment's controls follow the source.
    void EnableSegment(bool on);
    int Run(QDialog& d);
    QRect ButtonRect(QWidget* button) const;
    QString AskBinFile(bool save);
    CMemDump m_dump;
    CShiftButton* m_save = nullptr;
    CShiftButton* m_load = nullptr;
    QLabel* m_segmentLabel = nullptr;
    COctalEdit* m_segment = nullptr;
    COctSpinButtonCtrl* m_segmentSpin = nullptr;
    bool m_segmentEnabled = true;
    CEnterEdit* m_address = nullptr;
    QPushButton* m_mode = nullptr;
    QComboBox* m_source = nullptr;
    QComboBox* m_page = nullptr;
    CDumpListCtrl* m_list = nullptr;
};
