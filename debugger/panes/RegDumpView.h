#pragma once
// The register panes: small tables of octal values in caption boxes, stacked
// down the pane, some of whose cells are typed over in place.
//
//   CRegDumpDocPaneDlgViewHelper  the tables: built from a static
//                                 description, shown or hidden with their
//                                 box, sized to their rows
//   CRegDumpViewCPU               R0-PC and the PSW, the system registers,
//                                 the A16M/SMK512 paging registers, the CPU
//                                 frequency controls
//   CRegDumpViewFDD               the floppy controller's, the IDE drives'
//                                 and the OPTOK controller's registers
//
// What the cells hold and what an edit does is the models' of
// debugger/RegisterDump.h; the panes only show and forward.
#include <QColor>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <functional>
#include <vector>

#include "debugger/RegisterDump.h"
#include "debugger/panes/DebugPane.h"
#include "shell/controls/MultiEditListCtrl.h"

class CDebugger;
class CPlatform;
class QBoxLayout;

// A table's static description: its list and caption box ids, its caption,
// its columns, and its rows' fixed texts (a label per coloured column; an
// empty text leaves the cell for a value).
struct RegTableColumn {
    int width = 60;         // pixels at 96 dpi
    bool coloured = false;  // the button-face background: a label column
    bool editable = false;
};
struct RegTableLayout {
    int listId = 0;
    int captionId = 0;  // 0: no box of its own
    const char* caption = "";
    std::vector<RegTableColumn> columns;
    std::vector<std::vector<const char*>> rows;  // texts by row, then column (null: empty)
};

class CRegDumpDocPaneDlgViewHelper : public CDebugPane {
    Q_OBJECT
public:
    using CDebugPane::CDebugPane;

    struct Table {
        CMultiEditListCtrl* list = nullptr;
        QGroupBox* box = nullptr;
        bool shown = true;
    };

    // The margins around a table in its box, scaled from 96 dpi.
    int MarginX() const { return 4 * logicalDpiX() / 96; }
    int MarginY() const { return 5 * logicalDpiY() / 96; }

protected:
    // The pane's tables and controls live in a content widget that
    // scrolls when the dock is smaller than they are.
    bool OnInitDialog() override;
    QWidget* Content() const { return m_content; }
    // The content, laid out now, goes into the scrolling area.
    void PlaceContent();
    // A list with its columns, rows, label texts and colours, in a box of
    // its own when the table has a caption; added to `into` when given.
    Table SetupTable(const RegTableLayout& form, QBoxLayout* into);
    // The list sized to its rows and columns.
    void FitTable(Table& t) const;
    // The list and its box enabled and shown, or disabled and hidden, by
    // the table's flag.
    static void ShowTable(Table& t);
    // The button-face colour the label columns are drawn on.
    QColor LabelColour() const { return palette().color(QPalette::Button); }
    // The row height of the tables' lists.
    int RowHeight() const;

private:
    QWidget* m_content = nullptr;
    class QScrollArea* m_scroll = nullptr;
};

class CRegDumpViewCPU : public CRegDumpDocPaneDlgViewHelper {
    Q_OBJECT
public:
    CRegDumpViewCPU(CDebugger& debugger, CPlatform& platform, QWidget* parent = nullptr);

    CCpuRegisterDump& Model() { return m_model; }
    SecondForm Form() const { return m_form; }
    CMultiEditListCtrl* CpuList() const { return m_cpu.list; }
    CMultiEditListCtrl* SystemList() const { return m_system.list; }
    CMultiEditListCtrl* PagedList() const { return m_paged.list; }
    QSpinBox* FrequencyField() const { return m_frequency; }

    // The values shown again (nothing while the pane is hidden).
    void UpdateRegisters();
    // The frequency field and its range from the platform; the buttons'
    // states with it. `maximumMode`: the maximum frequency is on.
    void SetCpuFrequencyRange(bool maximumMode);
    // The paging table shown while the machine has paged extra memory.
    void UpdateLayout();

signals:
    // A frequency button pressed: the frame's command of that id runs
    // (32799 slower, 32778 faster, 32780 standard, 32927 maximum).
    void command(int id);
    // The frequency typed into the field was stored (message 1131).
    void frequencyChanged();
    // The PC was typed: the listing goes there (message 1125).
    void pcEdited(uint16_t pc);
    // The paging registers were typed: the dumps are refilled (message 1138).
    void dumpsChanged();

protected:
    bool OnInitDialog() override;

private:
    void ShowCpuRow(int row);
    void OnCommit(const NMMULTIEDIT& nm, int list);

    CPlatform& m_platform;
    CCpuRegisterDump m_model;
    SecondForm m_form = SecondForm::Decimal;
    Table m_cpu, m_system, m_paged;
    QSpinBox* m_frequency = nullptr;
    QPushButton* m_slower = nullptr;
    QPushButton* m_faster = nullptr;
    QPushButton* m_standard = nullptr;
    QPushButton* m_maximum = nullptr;
    QPushButton* m_formButton = nullptr;
};

class CRegDumpViewFDD : public CRegDumpDocPaneDlgViewHelper {
    Q_OBJECT
public:
    CRegDumpViewFDD(CDebugger& debugger, CPlatform& platform, QWidget* parent = nullptr);

    CFddRegisterDump& Model() { return m_model; }
    const Table& FloppyTable() const { return m_floppy; }
    const Table& IdeTable() const { return m_ide; }
    const Table& OptokTable() const { return m_optok; }

    void UpdateRegisters();
    // Each table shown while its hardware is there.
    void UpdateLayout();

protected:
    bool OnInitDialog() override;

private:
    CFddRegisterDump m_model;
    Table m_floppy, m_ide, m_optok;
};
