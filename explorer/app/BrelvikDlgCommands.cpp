// The main dialog's file commands: F1 to F8, Delete, Alt+A and the list's
// context menu.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "base/Host.h"
#include "explorer/app/AboutDlg.h"
#include "explorer/app/BrelvikDlg.h"
#include "explorer/app/BrelvikIds.h"
#include "shell/controls/Controls.h"

namespace {

QString Str(unsigned id) { return QString::fromStdWString(ExplorerStringOrNotice(id)); }

}  // namespace

// "Описание|*.a;*.b|...||" as the Qt file dialog writes it: "Описание (*.a *.A *.b *.B);;...".
QString ImageFileFilter(const QString& filter) {
    // The closing "||" leaves empty pieces at the end, and the first empty description stops the
    // loop. "Disks|*.img;*.BKD||" splits into "Disks", "*.img;*.BKD", "" and "", and gives "Disks
    // (*.img *.IMG *.BKD)". A description with no pattern piece after it is dropped by the loop
    // condition.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        // Linux names differ by case: "*.img" takes "X.IMG" too.
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p;
            // A pattern that is already its own capital form, such as "*.*", is listed once.
            if (p.toUpper() != p) patterns << p.toUpper();
        }
        out << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
    }
    return out.join(QStringLiteral(";;"));
}

void CBrelvikDlg::OnCommand(int id) {
    // A command whose button is greyed does nothing, also from its key or
    // the context menu; the address command has no button and always runs.
    const auto enabled = [this](int button) {
        // Finds the button by its object name, which is its id in decimal. A button that is not
        // found counts as disabled, so its command does not run.
        const QWidget* w = findChild<QWidget*>(QString::number(button));
        return w && w->isEnabled();
    };
    switch (id) {
        case IDC_BUTTON_ABOUT: OnAbout(); break;
        case IDC_OPEN_IMAGE_KEY:
        case IDC_BUTTON_IMAGE: OnOpenImageButton(); break;
        case IDC_BUTTON_VIEW:
        // The menu id shares its button's case and is tested against that button, so both routes
        // obey the same enabled state.
        case ID_VIEW_TEXT:
            if (enabled(IDC_BUTTON_VIEW)) OnViewText();
            break;
        case IDC_BUTTON_SPRITE:
        case ID_VIEW_SPRITE:
            if (enabled(IDC_BUTTON_SPRITE)) OnViewSprite();
            break;
        case IDC_BUTTON_ADD:
            if (enabled(IDC_BUTTON_ADD)) OnAdd();
            break;
        case IDC_BUTTON_RENAME:
        case ID_RENAME:
            if (enabled(IDC_BUTTON_RENAME)) OnRename();
            break;
        case IDC_BUTTON_EXTRACT:
        case ID_EXTRACT:
            if (enabled(IDC_BUTTON_EXTRACT)) OnExtract();
            break;
        case IDC_BUTTON_DELETE:
        case ID_DELETE:
            if (enabled(IDC_BUTTON_DELETE)) OnDelete();
            break;
        case ID_CHANGE_ADDRESS: OnChangeAddress(); break;
        default: break;
    }
}

void CBrelvikDlg::OnAbout() {
    CAboutDlg dlg(this);
    if (hooks.runDialog) {
        hooks.runDialog(dlg);
    } else {
        dlg.DoModal();
    }
    // The handlers give the focus back to the list whether the command ran or was cancelled, so
    // the keyboard goes on working there.
    m_List->setFocus();
}

void CBrelvikDlg::OnOpenImageButton() {
    // The dialog returns early on a cancel, so the focus is set out here, where each outcome
    // reaches it.
    OpenImageDialog();
    m_List->setFocus();
}

void CBrelvikDlg::OpenImageDialog() {
    const QString filter = ImageFileFilter(Str(IDS_FILTER_IMAGES));
    const QString chosen = hooks.openImageFile
                               ? hooks.openImageFile(m_strImagesPath, filter)
                               : QFileDialog::getOpenFileName(this, QString(), m_strImagesPath, filter);
    // An empty path means a cancel. Choosing the path already held does nothing, so that image is
    // not opened again.
    if (chosen.isEmpty() || chosen == m_strImagePath) return;
    // OpenImage takes no argument, so the new path has to be stored before the call.
    m_strImagePath = chosen;
    m_strImagesPath = QFileInfo(chosen).absolutePath();
    OpenImage();
}

void CBrelvikDlg::OnViewText() {
    // True asks for the text view; OnViewSprite passes false to the same method.
    m_Manager.ViewSelected(true);
    m_List->setFocus();
}

void CBrelvikDlg::OnViewSprite() {
    m_Manager.ViewSelected(false);
    m_List->setFocus();
}

void CBrelvikDlg::OnAdd() {
    CFFPickerDlg dlg(this);
    if (!m_strLoadPath.isEmpty()) dlg.SetFolder(m_strLoadPath);
    const int result = hooks.runDialog ? hooks.runDialog(dlg) : dlg.DoModal();
    if (result == IDOK && !dlg.ChosenPaths().isEmpty()) {
        // The folder of the first chosen file becomes the picker's next starting folder. The test
        // for an empty list above is what allows front() here.
        m_strLoadPath = QFileInfo(dlg.ChosenPaths().front()).absolutePath();
        OnAddPaths(dlg.ChosenPaths());
    }
    m_List->setFocus();
}

void CBrelvikDlg::OnAddPaths(const QStringList& paths) {
    std::vector<std::filesystem::path> list;
    for (const QString& p : paths) list.emplace_back(p.toStdString());
    m_Manager.AddHostPaths(list);
}

void CBrelvikDlg::ForEachSelected(const std::function<void(int, const BKCatalogEntry&)>& f) {
    // The number of turns is fixed before the first call, because f may change the list and move
    // entries. An entry that moves down could otherwise be met again and again.
    const size_t turns = m_List->Selection().size();
    int previous = -1;
    for (size_t turn = 0; turn < turns; ++turn) {
        int next = -1;
        // The selection is read afresh on each turn and the first index above the previous one is
        // taken, which relies on ascending order. With 2, 5 and 7 selected, f gets 2, 5, 7; if 7
        // is no longer selected after the second call, the loop ends there.
        for (int i : m_List->Selection())
            if (i > previous) {
                next = i;
                break;
            }
        if (next < 0) break;
        f(next, m_Manager.EntryAt(next));
        previous = next;
    }
}

void CBrelvikDlg::OnRename() {
    ForEachSelected([this](int, const BKCatalogEntry& e) {
        // The up-link has no name of its own to change.
        if (e.recordType == FS_RECORD_UPLINK) return;
        const QString name = QString::fromStdWString(e.name);
        CRenameDlg dlg(name, this);
        const int result = hooks.runDialog ? hooks.runDialog(dlg) : dlg.DoModal();
        // This leaves only the current item: a cancel, an empty name or an unchanged name skips
        // it, and the dialog still comes up for the next selected one.
        if (result != IDOK || dlg.Name().isEmpty() || dlg.Name() == name) return;
        BKCatalogEntry changed = e;
        changed.name = dlg.Name().toStdWString();
        m_Manager.UpdateSelected(changed);
    });
    m_List->setFocus();
}

void CBrelvikDlg::OnChangeAddress() {
    ForEachSelected([this](int, const BKCatalogEntry& e) {
        // One matching flag is enough to skip the entry, so directories, logical disks and links
        // never bring up the address dialog.
        if (e.recordType == FS_RECORD_UPLINK || (e.flags & (FS_ATTR_DIR | FS_ATTR_LOGDISK | FS_ATTR_LINK))) return;
        CChangeAddrDlg dlg(e.loadAddress, this);
        const int result = hooks.runDialog ? hooks.runDialog(dlg) : dlg.DoModal();
        if (result != IDOK || dlg.GetAddress() == e.loadAddress) return;
        // The edit goes into a copy that keeps the entry's other fields, and the manager gets the
        // whole record.
        BKCatalogEntry changed = e;
        changed.loadAddress = dlg.GetAddress();
        m_Manager.UpdateSelected(changed);
    });
    m_List->setFocus();
}

bool CBrelvikDlg::ChooseFolder(QString& folder) {
    if (hooks.chooseFolder) {
        folder = hooks.chooseFolder(Str(IDS_CHOOSE_TARGET_FOLDER), m_strStoresPath);
        // On false the caller's string may already have been overwritten with an empty one, so it
        // must be used only after true.
        return !folder.isEmpty();
    }
    CBrowseForFolder picker(this, m_strStoresPath, Str(IDS_CHOOSE_TARGET_FOLDER));
    if (!picker.SelectFolder()) return false;
    folder = picker.ChosenFolder();
    return !folder.isEmpty();
}

void CBrelvikDlg::OnExtract() {
    QString folder;
    if (ChooseFolder(folder)) {
        // Stored only after a real choice, so a cancel keeps the earlier folder as the next
        // starting point.
        m_strStoresPath = folder;
        m_Manager.ExtractSelected(std::filesystem::path(folder.toStdString()));
    }
    m_List->setFocus();
}

void CBrelvikDlg::OnDelete() {
    m_Manager.DeleteSelected();
    m_List->setFocus();
}
