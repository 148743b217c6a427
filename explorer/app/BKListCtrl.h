#pragma once
// The explorer's one list: the image folder (its sub-folders and disk
// images) or the catalogue of the open disk. Beside the control's own
// selection it keeps a mark per catalogue item, set with Insert, Ctrl+A,
// Shift- and Ctrl-clicks; moving the focus keeps marked items selected.
// It tells its owner (the main dialog) what the user does with it.
#include <QFont>
#include <QStringList>
#include <QTableWidget>
#include <cstdint>

#include "explorer/BKImageManager.h"

// What the list tells the main dialog.
class CBKListOwner {
public:
    virtual ~CBKListOwner() = default;
    // Enter or a double click on a catalogue item.
    virtual void OnActivateEntry(int index) = 0;
    // Enter or a double click on an item of the image folder.
    virtual void OnActivateImageItem(int index, const QString& name) = 0;
    // A catalogue item became selected: the command may be enabled or not.
    virtual void OnSetControlState(int commandId, bool enable) = 0;
    // The state last set for a command (the context menu asks).
    virtual bool GetControlState(int commandId) const = 0;
    // Host files dropped on the list; whether a drop may start at all.
    virtual void OnAddDroppedFiles(const QStringList& paths) = 0;
    virtual bool AcceptsDrop() const = 0;
    // A command of the context menu.
    virtual void OnListCommand(int commandId) = 0;
};

class CBKListCtrl : public QTableWidget, public CBKListSink {
    Q_OBJECT
public:
    enum class Mode { ImageFolder = 0, Catalog = 1 };
    // Kinds of image-folder items, in the high half of their item data.
    static constexpr uint32_t kKindUp = 0, kKindFolder = 1, kKindImage = 4;
    // Colours of the list's texts, 0x00BBGGRR.
    static constexpr uint32_t kColorProtected = 0xA00000;
    static constexpr uint32_t kColorHidden = 0x666666;
    static constexpr uint32_t kColorLogicalDisk = 0x00A000;
    static constexpr uint32_t kColorDeleted = 0xCCCCCC;
    static constexpr uint32_t kColorBad = 0x0000CC;
    static constexpr uint32_t kColorFolder = 0x800000;

    explicit CBKListCtrl(QWidget* parent = nullptr);
    void SetOwner(CBKListOwner* owner) { m_pOwner = owner; }
    void SetManager(const CBKImageManager* manager) { m_pManager = manager; }

    // Empties the list and sets up the columns of the mode.
    void SetColumns(Mode mode);
    Mode GetMode() const { return m_nMode; }
    bool HasExtraColumn() const { return m_bExtraColumn; }

    // --- image-folder mode ---
    void AddFolderItem(const QStringList& texts, uint32_t data);
    // Up item, folders, images; each group by name (UTF-16 code units).
    void SortFolderItems();
    static bool CompareFolderItems(uint32_t dataA, const QString& textA, uint32_t dataB, const QString& textB);
    uint32_t FolderItemData(int row) const;

    // --- the manager's list ---
    void SetExtraColumn(unsigned titleId) override;
    void DeleteAllItems() override;
    void ShowItems(const std::vector<BKListRow>& rows, int topIndex, int focusIndex) override;
    int TopIndex() const override;
    int FocusIndex() const override;
    std::vector<int> Selection() const override;
    void TakeFocus() override;

    // --- marks ---
    bool IsMarked(int row) const;
    void ClearMarks();
    void MarkAll();
    void ToggleMark(int row);
    void MarkRange(int a, int b);
    void SetFocusItem(int from, int to, bool keep);
    bool AllMarked() const { return m_bAllMarked; }

    // The colour of a catalogue item's text (0x00BBGGRR) and whether it is
    // bold, by the record's flags.
    static uint32_t CatalogColor(uint32_t flags, uint32_t normal);
    static bool CatalogBold(uint32_t flags) { return flags & (FS_ATTR_DIR | FS_ATTR_LOGDISK); }
    // What selecting a record allows: view (1011, 1012), delete (1016),
    // rename (1014), change address (32776).
    static void CommandsForRecord(const BKCatalogEntry& e, bool& view, bool& change, bool& address);

    // Rows one page holds.
    int PageRows() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void Activate(int row);
    void MoveFocus(int direction, int from, bool keep);
    void PageBack(int focus, bool keep);
    void PageForward(int focus, bool keep);
    void MakeVisible(int row);
    void Select(int row, bool on);
    void SetMarked(int row, bool on);
    void OnSelectionChanged(const QItemSelection& selected);
    void ShowContextMenu(const QPoint& globalPos);

    QFont m_boldFont;
    QFont m_normalFont;
    bool m_bExtraColumn = false;
    Mode m_nMode = Mode::ImageFolder;
    bool m_bAllMarked = false;
    int m_nAnchor = 0;
    CBKListOwner* m_pOwner = nullptr;
    const CBKImageManager* m_pManager = nullptr;
};
