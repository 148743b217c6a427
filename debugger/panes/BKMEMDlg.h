#pragma once
// The memory-map dialog: the machine's RAM, page by page, drawn as BK
// screens in two views, two pages to a tab. Beside each view: colour or
// black and white, grey levels in black and white, a page loaded from or
// saved to a picture file (with Shift, a BK binary file), and the page in
// the sprite viewer. Modeless; the main frame keeps at most one.
//
// The pages are CMemoryMap's: their memory is looked up again at every
// refresh, load and save, so a machine rebuilt under the dialog leaves it
// nothing stale to draw from.
#include <QRect>
#include <functional>
#include <memory>

#include "debugger/MemoryMap.h"
#include "debugger/panes/PaneFiles.h"
#include "shell/controls/BaseDialog.h"

class CPlatform;
class CScreen;
class CShiftButton;
class QPushButton;
class QTabBar;

class CBKMEMDlg : public CBaseDialog {
    Q_OBJECT
public:
    explicit CBKMEMDlg(CPlatform& platform, QWidget* parent = nullptr);
    ~CBKMEMDlg() override;

    CMemoryMap& Map() { return m_map; }
    // View 0 the upper, 1 the lower; null when it could not be made.
    CScreen* View(int n) const { return m_views[n & 1].get(); }
    int CurrentTab() const;
    // The two views drawn again from the pages' memory as it is now (the
    // main frame's 20 ms timer).
    void RefreshViews();

    // The five buttons of view n.
    void OnColor(int n);
    void OnGreyScale(int n);
    void LoadPage(int n, bool binary);
    void SavePage(int n, bool binary);
    void OpenSpriteView(int n);
    // How the dialog asks for files (a test answers instead).
    PaneFileAsker askFile;

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    void CreateScreenView(int n);
    void ShowTab(int tab);
    void ShowPage(int n);
    PaneFileAnswer Ask(const PaneFileQuestion& q);
    // The button of view n with its index 0-4 (CL, BW, LD, SV, SPR).
    QPushButton* Button(int n, int index) const { return m_buttons[n & 1][index]; }

    CPlatform& m_platform;
    CMemoryMap m_map;
    QTabBar* m_tabs = nullptr;
    std::unique_ptr<CScreen> m_views[2];
    QWidget* m_viewRows[2] = {};
    QPushButton* m_buttons[2][5] = {};
};
