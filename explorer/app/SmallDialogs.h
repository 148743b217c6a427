#pragma once
// The explorer's small windows: the load-address and rename dialogs, the
// file-and-folder picker of the add command, and the main dialog's status
// bar with its five panes.
#include <QLabel>
#include <QStatusBar>
#include <QString>
#include <QStringList>

#include "shell/controls/BaseDialog.h"

class QFileSystemModel;
class QLineEdit;
class QTreeView;

// A load address typed in octal: the leading octal digits, 0 when there
// are none ("1777" -> 1023, "9" -> 0), cut to 16 bits.
int ParseOctalAddress(const QString& text);

// "Изменить адрес загрузки": the address as six octal digits.
class CChangeAddrDlg : public CBaseDialog {
    Q_OBJECT
public:
    CChangeAddrDlg(int address, QWidget* parent = nullptr);
    int GetAddress() const { return ParseOctalAddress(m_strAddress); }
    QLineEdit* Edit() const { return m_pEdit; }

protected:
    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

private:
    QString m_strAddress;
    QLineEdit* m_pEdit = nullptr;
};

// "Переименование": the name, changed or not.
class CRenameDlg : public CBaseDialog {
    Q_OBJECT
public:
    CRenameDlg(const QString& name, QWidget* parent = nullptr);
    const QString& Name() const { return m_strName; }
    QLineEdit* Edit() const { return m_pEdit; }

protected:
    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

private:
    QString m_strName;
    QLineEdit* m_pEdit = nullptr;
};

// "Выберите файлы и папки": a folder tree beside the list of the folder
// shown; OK takes the selected entries of the list, files and folders.
class CFFPickerDlg : public CBaseDialog {
    Q_OBJECT
public:
    explicit CFFPickerDlg(QWidget* parent = nullptr);
    // The folder shown first.
    void SetFolder(const QString& folder) { m_strFolder = folder; }
    const QString& Folder() const { return m_strFolder; }
    // After OK: full paths, in the list's order.
    const QStringList& ChosenPaths() const { return m_Chosen; }
    QTreeView* List() const { return m_pList; }
    QTreeView* Tree() const { return m_pTree; }
    QLineEdit* PathEdit() const { return m_pPath; }
    QFileSystemModel* ListModel() const { return m_pListModel; }
    // Shows `folder` in the tree and the list.
    void GoTo(const QString& folder);

protected:
    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

private:
    QString m_strFolder;
    QStringList m_Chosen;
    QTreeView* m_pList = nullptr;
    QTreeView* m_pTree = nullptr;
    QLineEdit* m_pPath = nullptr;
    QFileSystemModel* m_pListModel = nullptr;
    QFileSystemModel* m_pTreeModel = nullptr;
};

// The status bar of the main dialog: the image path (stretching), the disk
// system, the size, "Системный" and R or RW.
class CDlgStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CDlgStatusBar(QWidget* parent = nullptr);
    void SetPaneText(int pane, const QString& text);
    QString PaneText(int pane) const;
    static constexpr int kPanes = 5;

private:
    QLabel* m_Panes[kPanes] = {};
};
