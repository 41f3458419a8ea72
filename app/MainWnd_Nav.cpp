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

void TMainWnd::EnterFolder(CPathTree *node) {
    listValid_ = false;
    if (!TPathTree::IsValid(node) || reading_) return;
    if (node->FirstChild ? node->FirstChild == currentLevel_ : enteredEmpty_ == node) return;
    if ((currentLevel_ || enteredEmpty_) && !node->IsFolder()) return;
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

void TMainWnd::GoUp() {
    if (reading_ || !tree_) {
        listValid_ = false;
        return;
    }
    CPathTree *root = tree_->Root();
    if (enteredEmpty_) {
        CPathTree *folder = enteredEmpty_;
        currentLevel_ = folder->FirstSibling();
        SelectTreeItem(folder->Parent ? folder->Parent : root);
        enteredEmpty_ = nullptr;
        listValid_ = true;
    } else if (currentLevel_ && currentLevel_->Parent) {
        CPathTree *parent = currentLevel_->Parent;
        currentLevel_ = parent->FirstSibling();
        if (parent->Parent) SelectTreeItem(parent->Parent);
        listValid_ = true;
        CPathTree *above = currentLevel_->Parent;
        UPPER->setEnabled(above && above != root);
    } else {
        listValid_ = false;
    }
}

void TMainWnd::SelectTreeItem(CPathTree *node) {
    if (plTree->isHidden() || !TPathTree::IsValid(node) || !node->TreeItem) return;
    const bool was = treeChanging_;
    treeChanging_ = true;
    TreeView1->setCurrentItem(node->TreeItem);
    TreeView1->scrollToItem(node->TreeItem);
    treeChanging_ = was;
}

void TMainWnd::TreeView1Change(QTreeWidgetItem *item) {
    if (treeChanging_ || !item) return;
    auto *node = static_cast<CPathTree *>(item->data(0, Qt::UserRole).value<void *>());
    if (!TPathTree::IsValid(node)) return;
    EnterFolder(node);
    FillList();
}

void TMainWnd::ShowPath() {
    CPathTree *folder = enteredEmpty_ ? enteredEmpty_ : (currentLevel_ ? currentLevel_->Parent : nullptr);
    if (folder) {
        // Paths are shown to the user with '/', as everywhere on this desktop.
        const QString text = QStringLiteral("ROOT/") + folder->InnerPath().replace(QLatin1Char('\\'), QLatin1Char('/'));
        Label3->setText(text);
        Label3->setToolTip(text);
    } else {
        Label3->setText(currentLevel_ ? QStringLiteral("ROOT") : QString());
        Label3->setToolTip(QString());
    }
}

void TMainWnd::AddRecent(const QString &path) {
    if (!listValid_) return;
    SetCaption(TranslateText(kBaseCaption) + QStringLiteral(" [") + path + QLatin1Char(']'));
    for (int i = 0; i < ComboBox1->count(); ++i)
        if (ComboBox1->itemText(i).compare(path, Qt::CaseInsensitive) == 0) return;
    ComboBox1->insertItem(0, path);
    ComboBox1->setCurrentIndex(0);
}

void TMainWnd::UPPERClick() {
    GoUp();
    if (listValid_) FillList();
}

void TMainWnd::ListGoUp() { UPPERClick(); }

void TMainWnd::ListDoubleClick(int row) {
    if (row < 0 || row >= ListView1->RowCount()) return;
    const TListRow &r = ListView1->Model()->Row(row);
    if (r.Folder) {
        EnterFolder(r.Node);
        FillList();
    } else {
        // Viewing the entry comes with the extraction workflow.
        ListView1->RemoveFromSelection(row);
        ListView1->viewport()->update();
    }
}

// Enter on the hot row: a folder is entered; viewing a file comes with the
// extraction workflow.
void TMainWnd::ListView(int row) {
    if (row < 0 || row >= ListView1->RowCount()) return;
    const TListRow &r = ListView1->Model()->Row(row);
    if (!r.Folder) return;
    EnterFolder(r.Node);
    FillList();
}

void TMainWnd::ComboBox1Change(int index) {
    const QString text = ComboBox1->itemText(index);
    if (text.isEmpty()) return;
    ComboBox1->setToolTip(text);
    OpenArchiveFile(text);
}

void TMainWnd::SpeedButton13Click() {
    if (archivePath_.isEmpty()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(archivePath_).absolutePath()));
}

void TMainWnd::Closearchive1Click() {
    if (reading_) return;   // the reading thread owns the tree until it ends
    treeChanging_ = true;
    ListView1->setCursor(Qt::WaitCursor);
    TreeView1->clear();
    ListView1->SetHotRow(-1);
    ListView1->ClearSelectionList();
    ListView1->Model()->Clear();
    VovOR1.SetArchiveFile(std::string());
    Label3->clear();
    Label3->setToolTip(QString());
    archivePath_.clear();
    SetCaption(TranslateText(kBaseCaption));
    currentLevel_ = enteredEmpty_ = nullptr;
    tree_.reset();
    listValid_ = false;
    UPPER->setEnabled(false);
    DisableArchiveCommands();
    UpdateSelectionCommands();
    commentForm_->SetComment(QString());
    commentForm_->hide();
    ListView1->unsetCursor();
    if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
    ClearStatus(0, 5);
    treeChanging_ = false;
}
