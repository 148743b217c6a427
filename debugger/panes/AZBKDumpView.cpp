/*
 * Lays out the AZBK registers as ten lists and keeps them in step with the card through a
 * CAzbkRegisterDump model. OnInitDialog() builds the lists from kPaneTables and points their
 * notifications at OnCommit(). UpdateRegisters() pulls values from the model into the lists;
 * OnCommit() pushes a typed value the other way and then redraws its cell. Column 1 holds the
 * value in each table, and the mapper's window table alone has an access text in column 2, so its
 * rows are drawn by ShowWindow().
 */
#include "debugger/panes/AZBKDumpView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "base/NumberText.h"

namespace {

using D = CAzbkRegisterDump;

struct AzbkPaneTable {
    D::Table table;
    int listId;
    int captionId;  // 0: in the mapper's box
    const char* caption;
};
// Looked up as kPaneTables[t], so the entries must follow the Table enum; m_tables uses the same
// index.
constexpr AzbkPaneTable kPaneTables[D::kTables] = {
    {D::MapperLeft, 2017, 2018, "Маппер"}, {D::MapperRight, 2019, 0, ""},
    {D::Dma, 2007, 2008, "DMA"},           {D::Controller, 2011, 2012, "Контроллер"},
    {D::Screen, 2013, 2014, "Экран"},      {D::Covox, 2009, 2010, "COVOX"},
    {D::Ay, 2022, 2023, "AY"},             {D::Palettes, 2015, 2016, "Палитры"},
    {D::Blitter, 2031, 2032, "Блиттер"},   {D::Uart, 2020, 2021, "UART"},
};

// Labels are the registers' addresses; every value can be typed over (the
// blitter's and the UART's go nowhere); the mapper's windows have their
// access column.
RegTableLayout Layout(const AzbkPaneTable& t, std::vector<std::string>& labels) {
    RegTableLayout s;
    s.listId = t.listId;
    // The mapper's caption id goes to the group box made in OnInitDialog(), so the list's own
    // layout carries 0.
    s.captionId = t.table == D::MapperLeft ? 0 : t.captionId;
    s.caption = t.caption;
    s.columns = {{60, true, false}, {60, false, true}};
    if (t.table == D::MapperLeft) s.columns.push_back({30, true, false});
    labels.clear();
    for (int r = 0; r < D::Rows(t.table); ++r) {
        const std::wstring a = WordToOctalString(D::Address(t.table, r));
        labels.emplace_back(a.begin(), a.end());
    }
    // A second pass, once labels has stopped growing: a reallocation would invalidate c_str()
    // pointers taken earlier. The caller owns the strings, so they outlive this call.
    for (const std::string& l : labels) s.rows.push_back({l.c_str()});
    return s;
}

}  // namespace

CAZBKDumpView::CAZBKDumpView(CDebugger& debugger, CPlatform& platform, QWidget* parent)
    : CRegDumpDocPaneDlgViewHelper(parent), m_model(debugger, platform) {
    setObjectName(QStringLiteral("507"));
}

bool CAZBKDumpView::OnInitDialog() {
    if (!CRegDumpDocPaneDlgViewHelper::OnInitDialog()) return false;
    auto* layout = new QVBoxLayout(Content());
    layout->setContentsMargins(MarginX(), MarginY(), MarginX(), MarginY());
    // Reused for each table: Layout() clears it, so SetupTable() has to use up one layout before
    // the next Layout() call.
    std::vector<std::string> labels;

    // The mapper's box: the windows' table and the masks' table side by side.
    auto* mapper = new QGroupBox(QString::fromUtf8(kPaneTables[D::MapperLeft].caption), Content());
    mapper->setObjectName(QString::number(kPaneTables[D::MapperLeft].captionId));
    auto* inMapper = new QHBoxLayout(mapper);
    inMapper->setContentsMargins(MarginX(), MarginY(), MarginX(), MarginY());
    for (D::Table t : {D::MapperLeft, D::MapperRight}) {
        // No parent layout is given, as the next line places the list itself, top-aligned: six
        // mask rows stand beside sixteen window rows.
        m_tables[t] = SetupTable(Layout(kPaneTables[t], labels), nullptr);
        inMapper->addWidget(m_tables[t].list, 0, Qt::AlignTop);
    }
    m_tables[D::MapperLeft].box = mapper;
    inMapper->addStretch(1);
    layout->addWidget(mapper);

    // Two columns below it.
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    for (D::Table t : {D::Dma, D::Controller, D::Screen}) m_tables[t] = SetupTable(Layout(kPaneTables[t], labels), left);
    for (D::Table t : {D::Covox, D::Ay, D::Palettes, D::Blitter, D::Uart}) {
        m_tables[t] = SetupTable(Layout(kPaneTables[t], labels), right);
    }
    left->addStretch(1);
    right->addStretch(1);
    columns->addLayout(left);
    columns->addSpacing(2 * MarginX());
    columns->addLayout(right);
    columns->addStretch(1);
    layout->addLayout(columns);
    layout->addStretch(1);
    for (const AzbkPaneTable& pt : kPaneTables) {
        const D::Table t = pt.table;
        // t is captured by value, since the loop variable is gone by the time a notification
        // comes.
        m_tables[t].list->onNotify = [this, t](const NMMULTIEDIT& nm) {
            OnCommit(t, nm);
            return 0;
        };
    }
    PlaceContent();
    return true;
}

void CAZBKDumpView::ShowWindow(int window, uint16_t page, const D::Access& access) {
    CMultiEditListCtrl* list = m_tables[D::MapperLeft].list;
    const QColor colour = access.highlighted ? HighlightColour() : QColor(0, 0, 0);
    list->SetCellColor(colour, window, 1);
    list->SetCellColor(colour, window, 2);
    list->SetCellWord(page, window, 1);
    list->SetCellText(QString::fromStdWString(access.text), window, 2);
}

void CAZBKDumpView::UpdateRegisters() {
    // The lists are made together in OnInitDialog(), so testing the first is enough to tell
    // whether it has run.
    if (!m_tables[0].list) return;
    for (int r = 0; r < D::Rows(D::MapperRight); ++r) {
        m_tables[D::MapperRight].list->SetCellWord(m_model.Value(D::MapperRight, r), r, 1);
    }
    for (int w = 0; w < D::kWindows; ++w) ShowWindow(w, m_model.Value(D::MapperLeft, w), m_model.WindowAccess(w));
    for (D::Table t : {D::Dma, D::Covox, D::Controller, D::Ay, D::Screen, D::Palettes, D::Blitter, D::Uart}) {
        for (int r = 0; r < D::Rows(t); ++r) m_tables[t].list->SetCellWord(m_model.Value(t, r), r, 1);
    }
}

void CAZBKDumpView::OnCommit(D::Table t, const NMMULTIEDIT& nm) {
    if (nm.code != NM_MULTIEDIT_COMMIT || nm.column != 1) return;
    const std::wstring text = nm.text.trimmed().toStdWString();
    D::Access access;
    if (!m_model.Edit(t, nm.row, text, &access)) {
        // A register the card takes no edit of keeps showing its value.
        m_tables[t].list->SetCellWord(m_model.Value(t, nm.row), nm.row, 1);
        return;
    }
    if (t == D::MapperLeft) {
        // The page is parsed from the text just as Edit() does it, so the cell shows the very page
        // that access was judged on.
        ShowWindow(nm.row, LeadingOctalWord(text), access);
    } else {
        // Read back rather than echoed, so the cell shows what the register reports after the
        // write.
        m_tables[t].list->SetCellWord(m_model.Value(t, nm.row), nm.row, 1);
    }
}
