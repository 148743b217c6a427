#pragma once
// The AZBK register pane: the card's I/O registers in ten tables by
// function. The mapper's box holds the sixteen windows' pages with each
// window's access beside them and the mapper's masks; below it, in two
// columns, DMA, the service controller and the screen, then Covox, the AY
// latches, the palettes, the blitter and the UART. Every table but the
// blitter's and the UART's takes typed values, which go to the card.
#include "debugger/RegisterDump.h"
#include "debugger/panes/RegDumpView.h"

class CAZBKDumpView : public CRegDumpDocPaneDlgViewHelper {
    Q_OBJECT
public:
    CAZBKDumpView(CDebugger& debugger, CPlatform& platform, QWidget* parent = nullptr);

    CAzbkRegisterDump& Model() { return m_model; }
    CMultiEditListCtrl* List(CAzbkRegisterDump::Table t) const { return m_tables[t].list; }
    // The text colour of a disabled window that the highlight mask marks.
    static QColor HighlightColour() { return QColor(0x00, 0xCC, 0xCC); }

    // Every table read from the card again (the frame asks only while the
    // card is there and the pane is shown).
    void UpdateRegisters();

protected:
    bool OnInitDialog() override;

private:
    void ShowWindow(int window, uint16_t page, const CAzbkRegisterDump::Access& access);
    void OnCommit(CAzbkRegisterDump::Table t, const NMMULTIEDIT& nm);

    CAzbkRegisterDump m_model;
    Table m_tables[CAzbkRegisterDump::kTables];
};
