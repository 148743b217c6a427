/*
 * Builds three modal dialogs and a status bar from Qt widgets. Each dialog makes its widgets in
 * OnInitDialog, while UpdateData moves values between them and the members that the getters read,
 * so the widgets must exist before UpdateData runs. In the picker, tree and list both report to
 * GoTo, which brings the two views, the path line and the stored folder into step. The status bar
 * works on its own, with its panes reached by index.
 */
#include "explorer/app/SmallDialogs.h"

#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include "explorer/app/BrelvikIds.h"

namespace {

// OK (id 1, the default button) and Отмена (2).
QDialogButtonBox* OkCancel(CBaseDialog* dlg) {
    auto* box = new QDialogButtonBox(dlg);
    QPushButton* ok = box->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    QPushButton* cancel = box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    // The roles given above decide which signal a click sends, so the captions can change without
    // touching the result.
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return box;
}

}  // namespace

int ParseOctalAddress(const QString& text) {
    int value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('7')) break;
        // Each digit shifts in three bits, and masking at every step keeps the low 16 bits and the
        // int from overflowing: "200001" gives 1. Parsing stops at the first other character, so
        // "128" gives 10.
        value = ((value << 3) | (c.unicode() - '0')) & 0xFFFF;
    }
    return value;
}

// --- load address ---

CChangeAddrDlg::CChangeAddrDlg(int address, QWidget* parent)
    : CBaseDialog(parent), m_strAddress(QStringLiteral("%1").arg(unsigned(address) & 0xFFFF, 6, 8, QLatin1Char('0'))) {
    setWindowTitle(QStringLiteral("Изменить адрес загрузки"));
}

bool CChangeAddrDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QString::number(IDC_EDIT_ADDRESS));
    // The box takes digits only.
    m_pEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_pEdit));
    layout->addWidget(m_pEdit);
    layout->addWidget(OkCancel(this));
    if (!CBaseDialog::OnInitDialog()) return false;
    m_pEdit->setFocus();
    return true;
}

bool CChangeAddrDlg::UpdateData(bool save) {
    if (save) {
        // The text is kept as typed and becomes a number only in GetAddress. The validator lets 8,
        // 9 and an empty box through, so "18" counts as 1 and an empty box as 0.
        m_strAddress = m_pEdit->text();
    } else {
        m_pEdit->setText(m_strAddress);
    }
    return true;
}

// --- rename ---

CRenameDlg::CRenameDlg(const QString& name, QWidget* parent) : CBaseDialog(parent), m_strName(name) {
    setWindowTitle(QStringLiteral("Переименование"));
}

bool CRenameDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QString::number(IDC_EDIT_RENAME));
    m_pEdit->setMinimumWidth(240);
    layout->addWidget(m_pEdit);
    layout->addWidget(OkCancel(this));
    if (!CBaseDialog::OnInitDialog()) return false;
    m_pEdit->setFocus();
    return true;
}

bool CRenameDlg::UpdateData(bool save) {
    if (save) {
        // The name is taken as it stands, untrimmed and possibly empty; checking it is left to the
        // caller.
        m_strName = m_pEdit->text();
    } else {
        m_pEdit->setText(m_strName);
        // With the old name selected, the first key typed replaces it.
        m_pEdit->selectAll();
    }
    return true;
}

// --- file-and-folder picker ---

CFFPickerDlg::CFFPickerDlg(QWidget* parent) : CBaseDialog(parent) {
    setWindowTitle(QStringLiteral("Выберите файлы и папки"));
}

bool CFFPickerDlg::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* split = new QSplitter(this);
    // Tree and list need a model each, because the filter and the root path belong to the model:
    // folders only here, files as well in the list.
    m_pTreeModel = new QFileSystemModel(this);
    m_pTreeModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    m_pTreeModel->setRootPath(QStringLiteral("/"));
    m_pTree = new QTreeView(split);
    m_pTree->setObjectName(QString::number(IDC_PICKER_TREE));
    m_pTree->setModel(m_pTreeModel);
    for (int c = 1; c < m_pTreeModel->columnCount(); ++c) m_pTree->hideColumn(c);
    m_pTree->header()->hide();

    m_pListModel = new QFileSystemModel(this);
    m_pListModel->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    m_pList = new QTreeView(split);
    m_pList->setObjectName(QString::number(IDC_PICKER_LIST));
    m_pList->setModel(m_pListModel);
    m_pList->setRootIsDecorated(false);
    // The list is a tree view kept flat: a folder in it is opened through GoTo and never unfolds,
    // so its rows all belong to one folder.
    m_pList->setItemsExpandable(false);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    split->setStretchFactor(1, 2);
    split->setMinimumSize(680, 380);
    layout->addWidget(split, 1);

    m_pPath = new QLineEdit(this);
    m_pPath->setObjectName(QString::number(IDC_PICKER_PATH));
    m_pPath->setReadOnly(true);
    layout->addWidget(m_pPath);
    layout->addWidget(OkCancel(this));

    // A folder chosen in the tree is shown in the list; a folder opened in
    // the list is shown in both.
    connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i) {
                if (i.isValid()) GoTo(m_pTreeModel->filePath(i));
            });
    connect(m_pList, &QTreeView::activated, this, [this](const QModelIndex& i) {
        if (m_pListModel->isDir(i)) GoTo(m_pListModel->filePath(i));
    });
    // GoTo uses both views, both models and the path line, so it can be called only once all of
    // them are made.
    GoTo(m_strFolder.isEmpty() ? QDir::homePath() : m_strFolder);
    // Paths from an earlier showing must not pass for a new choice.
    m_Chosen.clear();
    return CBaseDialog::OnInitDialog();
}

void CFFPickerDlg::GoTo(const QString& folder) {
    const QString path = QDir(folder).absolutePath();
    // Moving the tree's current item below fires currentChanged, which calls GoTo again; the list
    // already has its new root by then, so the nested call ends here. The root path is compared
    // too, because an unset root index equals the invalid index of an unknown path.
    if (m_pList->rootIndex() == m_pListModel->index(path) && m_pListModel->rootPath() == path) return;
    m_pList->setRootIndex(m_pListModel->setRootPath(path));
    // Entries selected in the folder just left must not be taken on OK.
    m_pList->clearSelection();
    const QModelIndex inTree = m_pTreeModel->index(path);
    if (inTree.isValid() && m_pTree->currentIndex() != inTree) {
        m_pTree->setCurrentIndex(inTree);
        m_pTree->scrollTo(inTree);
    }
    // Native separators are for display only; m_strFolder keeps Qt's forward slashes.
    m_pPath->setText(QDir::toNativeSeparators(path));
    m_strFolder = path;
}

bool CFFPickerDlg::UpdateData(bool save) {
    if (!save) return true;
    m_Chosen.clear();
    QModelIndexList rows = m_pList->selectionModel()->selectedRows();
    // The selection model gives rows in no promised order, so rows 5, 1, 3 are sorted to 1, 3, 5
    // as the list shows them.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : rows) m_Chosen << m_pListModel->filePath(i);
    return true;
}

// --- status bar ---

CDlgStatusBar::CDlgStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("59393"));  // 0xE801
    // A width of 0 marks the stretching pane; the others are minimum widths in pixels.
    const int widths[kPanes] = {0, 70, 50, 70, 24};
    for (int i = 0; i < kPanes; ++i) {
        m_Panes[i] = new QLabel(this);
        m_Panes[i]->setObjectName(QStringLiteral("pane%1").arg(i));
        m_Panes[i]->setFrameShape(QFrame::StyledPanel);
        m_Panes[i]->setFrameShadow(QFrame::Sunken);
        if (widths[i]) {
            // At least the pane's width; wider where the font needs it.
            m_Panes[i]->setMinimumWidth(widths[i]);
            // Permanent widgets sit at the right and stay visible during a temporary message,
            // which hides the stretching pane.
            addPermanentWidget(m_Panes[i]);
        } else {
            addWidget(m_Panes[i], 1);
        }
    }
    setSizeGripEnabled(true);
}

void CDlgStatusBar::SetPaneText(int pane, const QString& text) {
    // An index outside 0 to 4 is ignored here and reads as empty text in PaneText.
    if (pane >= 0 && pane < kPanes) m_Panes[pane]->setText(text);
}

QString CDlgStatusBar::PaneText(int pane) const { return pane >= 0 && pane < kPanes ? m_Panes[pane]->text() : QString(); }
