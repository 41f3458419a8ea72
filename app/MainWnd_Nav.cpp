// Navigation between folder levels, the path display, the Recent box,
// "Find the archive..." and closing the archive.
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include "app/CommentSrc.h"
#include "app/FileList.h"
#include "app/LangFiles.h"
#include "app/MainWnd.h"

using kvarn::TranslateText;

// Changes the navigation state but not the rows; callers follow it with FillList. listValid_ is
// cleared first, so every early return makes that FillList do nothing and leaves the list as it
// is.
void TMainWnd::EnterFolder(CPathTree *node) {
    listValid_ = false;
    if (!TPathTree::IsValid(node) || reading_) return;
    // The folder is already open. One with children is recognised by its first child, an empty one
    // by enteredEmpty_.
    if (node->FirstChild ? node->FirstChild == currentLevel_ : enteredEmpty_ == node) return;
    if ((currentLevel_ || enteredEmpty_) && !node->IsFolder()) return;
    // Exactly one of the two pointers is set here. FillList, GoUp and ShowPath tell an empty
    // folder from a filled one by which it is.
    if (node->FirstChild) {
        currentLevel_ = node->FirstChild;
        enteredEmpty_ = nullptr;
    } else {
        enteredEmpty_ = node;
        currentLevel_ = nullptr;
    }
    UPPER->setEnabled(true);
    listValid_ = true;
    if (node != tree_->Root()) SelectTreeItem(node);
}

// Moves the state one level up and reports through listValid_, which UPPERClick checks before
// refilling. It ends false when there is no higher level or a read is running.
void TMainWnd::GoUp() {
    if (reading_ || !tree_) {
        listValid_ = false;
        return;
    }
    CPathTree *root = tree_->Root();
    if (enteredEmpty_) {
        CPathTree *folder = enteredEmpty_;
        // An empty folder has no child to climb from, so the new level is the folder's own row of
        // siblings. Leaving the empty A\B lists the contents of A and selects A in the tree.
        currentLevel_ = folder->FirstSibling();
        SelectTreeItem(folder->Parent ? folder->Parent : root);
        enteredEmpty_ = nullptr;
        listValid_ = true;
    } else if (currentLevel_ && currentLevel_->Parent) {
        CPathTree *parent = currentLevel_->Parent;
        // The parent of the listed nodes is the open folder, and its siblings form the level
        // above. Leaving X\Y lists the contents of X, and UPPER stays enabled because X is not the
        // root; leaving X lists the top level and disables it.
        currentLevel_ = parent->FirstSibling();
        if (parent->Parent) SelectTreeItem(parent->Parent);
        listValid_ = true;
        CPathTree *above = currentLevel_->Parent;
        UPPER->setEnabled(above && above != root);
    } else {
        listValid_ = false;
    }
}

// treeChanging_ keeps FolderTreeChanged from treating this selection as a user's click and
// entering the folder again. The old value is restored rather than cleared, since a caller may
// already hold the flag.
void TMainWnd::SelectTreeItem(CPathTree *node) {
    if (plTree->isHidden() || !TPathTree::IsValid(node) || !node->TreeItem) return;
    const bool was = treeChanging_;
    treeChanging_ = true;
    folderTree_->setCurrentItem(node->TreeItem);
    folderTree_->scrollToItem(node->TreeItem);
    treeChanging_ = was;
}

void TMainWnd::FolderTreeChanged(QTreeWidgetItem *item) {
    if (treeChanging_ || !item) return;
    // The pointer was stored by AddTreeItems and belongs to tree_, so items must not outlive that
    // tree.
    auto *node = static_cast<CPathTree *>(item->data(0, Qt::UserRole).value<void *>());
    if (!TPathTree::IsValid(node)) return;
    EnterFolder(node);
    FillList();
}

void TMainWnd::ShowPath() {
    // An empty folder names itself; otherwise the parent of the listed nodes is the open folder. A
    // level without a parent is the root row, shown as plain "ROOT", and no level at all clears
    // the text.
    CPathTree *folder = enteredEmpty_ ? enteredEmpty_ : (currentLevel_ ? currentLevel_->Parent : nullptr);
    if (folder) {
        // Paths are shown to the user with '/', as everywhere on this desktop.
        const QString text = QStringLiteral("ROOT/") + folder->InnerPath().replace(QLatin1Char('\\'), QLatin1Char('/'));
        ArchiveSizeLabel->setText(text);
        ArchiveSizeLabel->setToolTip(text);
    } else {
        ArchiveSizeLabel->setText(currentLevel_ ? QStringLiteral("ROOT") : QString());
        ArchiveSizeLabel->setToolTip(QString());
    }
}

// A read that reported an error has cleared listValid_, so such an archive is neither put in the
// caption nor remembered. A path already in the box, ignoring case, keeps its place.
void TMainWnd::AddRecent(const QString &path) {
    if (!listValid_) return;
    SetCaption(TranslateText(kBaseCaption) + QStringLiteral(" [") + path + QLatin1Char(']'));
    for (int i = 0; i < recentBox_->count(); ++i)
        if (recentBox_->itemText(i).compare(path, Qt::CaseInsensitive) == 0) return;
    recentBox_->insertItem(0, path);
    recentBox_->setCurrentIndex(0);
}

void TMainWnd::UPPERClick() {
    GoUp();
    if (listValid_) FillList();
}

void TMainWnd::ListGoUp() { UPPERClick(); }

// FillList replaces the model's rows, so r must not be read after that call.
void TMainWnd::ListDoubleClick(int row) {
    if (row < 0 || row >= fileList_->RowCount()) return;
    const TListRow &r = fileList_->Model()->Row(row);
    if (r.Folder) {
        EnterFolder(r.Node);
        FillList();
    } else {
        // Viewing the entry comes with the extraction workflow.
        fileList_->RemoveFromSelection(row);
        fileList_->viewport()->update();
    }
}

// Enter on the hot row: a folder is entered; viewing a file comes with the
// extraction workflow.
void TMainWnd::ListView(int row) {
    if (row < 0 || row >= fileList_->RowCount()) return;
    const TListRow &r = fileList_->Model()->Row(row);
    if (!r.Folder) return;
    EnterFolder(r.Node);
    FillList();
}

void TMainWnd::RecentBoxChanged(int index) {
    // An index of -1, meaning no selection, gives an empty text and stops here.
    const QString text = recentBox_->itemText(index);
    if (text.isEmpty()) return;
    recentBox_->setToolTip(text);
    OpenArchiveFile(text);
}

void TMainWnd::OpenArchiveFolderClicked() {
    if (archivePath_.isEmpty()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(archivePath_).absolutePath()));
}

void TMainWnd::CloseArchiveClicked() {
    if (reading_) return;   // the reading thread owns the tree until it ends
    // Clearing the tree can change its current item; the flag keeps that from starting navigation
    // halfway through the teardown.
    treeChanging_ = true;
    fileList_->setCursor(Qt::WaitCursor);
    folderTree_->clear();
    fileList_->SetHotRow(-1);
    fileList_->ClearSelectionList();
    fileList_->Model()->Clear();
    VovOR1.SetArchiveFile(std::string());
    ArchiveSizeLabel->clear();
    ArchiveSizeLabel->setToolTip(QString());
    archivePath_.clear();
    SetCaption(TranslateText(kBaseCaption));
    currentLevel_ = enteredEmpty_ = nullptr;
    // Rows, tree items and the level pointers all refer to nodes owned by tree_, so they are
    // cleared above before the nodes are freed.
    tree_.reset();
    listValid_ = false;
    UPPER->setEnabled(false);
    DisableArchiveCommands();
    UpdateSelectionCommands();
    commentForm_->SetComment(QString());
    commentForm_->hide();
    fileList_->unsetCursor();
    if (recentBox_->count() > 0) recentBox_->setCurrentIndex(0);
    ClearStatus(0, 5);
    treeChanging_ = false;
}

// Walks down one part at a time, matching folders without regard to case. "docs\img\" splits into
// "docs" and "img", as empty parts are skipped. An empty path leaves node at the root, so nothing
// is entered.
void TMainWnd::EnterStoredFolder(CPathTree *root, const QString &folder) {
    CPathTree *node = root;
    for (const QString &part : folder.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        CPathTree *child = node ? node->FirstChild : nullptr;
        while (child && !(child->IsFolder() && child->Name.compare(part, Qt::CaseInsensitive) == 0))
            child = child->Next;
        if (!child) return;   // not in this archive: stay at the top
        node = child;
    }
    if (node && node != root) EnterFolder(node);
}
