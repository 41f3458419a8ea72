// Filling the file list from the current level, icons and type names of
// entries, sorting by a column with folders first.
#include <QApplication>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QLabel>
#include <QMimeDatabase>
#include <QTreeWidget>

#include "app/FileList.h"
#include "app/LangFiles.h"
#include "app/MainWnd.h"
#include "app/SizeText.h"

using kvarn::TranslateText;

namespace {
// The icon is looked up on the first call and kept for later ones. A theme may lack either name,
// so the chain ends at Qt's own file icon.
QIcon DefaultFileIcon() {
    static const QIcon icon = [] {
        QIcon i = QIcon::fromTheme(QStringLiteral("application-x-generic"));
        if (i.isNull()) i = QIcon::fromTheme(QStringLiteral("text-x-generic"));
        return i.isNull() ? QFileIconProvider().icon(QFileIconProvider::File) : i;
    }();
    return icon;
}

// The extension of an entry name, with its dot ("" when none).
QString EntryExt(const QString &name) {
    // Comparing the two positions keeps a dot in a folder name from counting: in "a.b\readme" the
    // dot is at 1 and the backslash at 3, so the result is "". With neither present both are -1
    // and the result is "" too. A name ending in a dot gives ".".
    const qsizetype slash = name.lastIndexOf(QLatin1Char('\\'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? name.mid(dot) : QString();
}
} // namespace

// Returns the icon and hands the type text back through the reference. A trailing backslash is
// what marks a folder, so callers pass just "\" to get the folder pair. File results are cached by
// extension, since FillList asks once for each file row.
QIcon TMainWnd::EntryIconAndType(const QString &name, QString &type) {
    if (name.endsWith(QLatin1Char('\\'))) {
        if (folderType_.isEmpty()) {
            folderType_ = QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment();
            if (folderType_.isEmpty()) folderType_ = QStringLiteral("Folder");
        }
        type = folderType_;
        static const QIcon folder = [] {
            const QIcon i = QIcon::fromTheme(QStringLiteral("folder"));
            return i.isNull() ? QFileIconProvider().icon(QFileIconProvider::Folder) : i;
        }();
        return folder;
    }
    const QString ext = EntryExt(name);
    // A bare trailing dot is told apart from no extension at all: both get the unknown type text,
    // but "name." gets an empty icon.
    if (ext.isEmpty() || ext == QLatin1String(".")) {
        type = TranslateText("Unknown file type");
        return ext.isEmpty() ? DefaultFileIcon() : QIcon();
    }
    // Lower case lets "A.TXT" and "b.txt" share one cache entry.
    const QString key = ext.toLower();
    auto it = typeCache_.constFind(key);
    if (it == typeCache_.constEnd()) {
        // The entry exists only inside the archive, so a made-up name such as "x.txt" is matched
        // by extension alone and no file is opened.
        const QMimeType mime =
            QMimeDatabase().mimeTypeForFile(QStringLiteral("x") + key, QMimeDatabase::MatchExtension);
        QIcon icon;
        QString text;
        if (!mime.isValid() || mime.isDefault()) {
            icon = DefaultFileIcon();
            text = TranslateText("Unknown file type");
        } else {
            icon = QIcon::fromTheme(mime.iconName());
            if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
            if (icon.isNull()) icon = DefaultFileIcon();
            text = TranslateText(mime.comment());
        }
        // Failed lookups are stored as well, so an unknown extension costs one database search.
        // The iterator now points at the new pair, which the lines below read.
        it = typeCache_.insert(key, qMakePair(icon, text));
    }
    type = it->second;
    return it->first;
}

// Rebuilds the rows from the sibling chain that starts at currentLevel_. It does nothing while
// listValid_ is false, which is how the navigation methods report that there is no new level to
// show.
void TMainWnd::FillList() {
    if (!listValid_ || reading_ || !tree_) return;
    // A null level with enteredEmpty_ set means an empty folder is open. Without that test its
    // list would show the root row instead of staying empty.
    if (!currentLevel_ && !enteredEmpty_) currentLevel_ = tree_->Root();

    fileList_->setUpdatesEnabled(false);
    fileList_->SetClearing(true);
    fileList_->SetHotRow(-1);
    fileList_->Model()->Clear();
    fileList_->ClearSelectionList();
    fileList_->setCursor(Qt::WaitCursor);
    folderTree_->setCursor(Qt::WaitCursor);
    UpdateSelectionCommands();

    // Counted ahead of the fill to size the vector and to choose the label: 100 nodes fill without
    // it, 101 show it.
    std::size_t count = 0;
    for (CPathTree *n = currentLevel_; n; n = n->Next) ++count;
    lastFillAnimated_ = count > 100;
    if (lastFillAnimated_) {
        FillingLabel->setParent(this);
        FillingLabel->setGeometry(QRect(fileList_->mapTo(this, QPoint(0, 0)), fileList_->size()));
        FillingLabel->setPalette(fileList_->viewport()->palette());
        FillingLabel->setBackgroundRole(QPalette::Base);
        FillingLabel->show();
        FillingLabel->raise();
        // Painted at once, because the loops below do not return to the event loop until the list
        // is full.
        FillingLabel->repaint();
    }

    std::vector<TListRow> rows;
    rows.reserve(count);
    QString folderType;
    const QIcon folderIcon = EntryIconAndType(QStringLiteral("\\"), folderType);
    int folders = 0, files = 0;
    std::uint64_t unpacked = 0, packed = 0;
    for (CPathTree *n = currentLevel_; n; n = n->Next) {
        if (!n->IsFolder()) continue;
        TListRow r;
        r.Node = n;
        r.Folder = true;
        r.Caption = n->Name;
        r.SortName = n->Name;
        r.Icon = folderIcon;
        r.Type = folderType;
        rows.push_back(std::move(r));
        ++folders;
    }
    for (CPathTree *n = currentLevel_; n; n = n->Next) {
        if (n->IsFolder()) continue;
        TListRow r;
        r.Node = n;
        // Splits at the last dot: "a.tar.gz" gives SortName "a.tar" and Ext "gz". The " *" of an
        // encrypted entry goes into Caption alone, so it does not affect sorting.
        const qsizetype dot = n->Name.lastIndexOf(QLatin1Char('.'));
        r.SortName = dot >= 0 ? n->Name.left(dot) : n->Name;
        r.Ext = dot >= 0 ? n->Name.mid(dot + 1) : QString();
        r.Caption = n->Encrypted ? r.SortName + QStringLiteral(" *") : r.SortName;
        r.Icon = EntryIconAndType(n->Path, r.Type);
        rows.push_back(std::move(r));
        ++files;
        unpacked += n->UnpackedSize;
        packed += n->PackedSize;
    }
    fileList_->Model()->SetRows(std::move(rows));
    ShowPath();
    if (lastSort_ >= 0) {
        // ColumnClick flips the order when the column is the one already sorted. Flipping it here
        // first cancels that: order 0 becomes 1, then 0 again, and the user's direction survives a
        // change of folder.
        sortOrder_ ^= 1;
        ColumnClick(lastSort_);
    }
    SetStatusTotals(files, folders, unpacked, packed);

    fileList_->scrollToTop();
    fileList_->SetClearing(false);
    fileList_->setUpdatesEnabled(true);
    FillingLabel->hide();
    fileList_->unsetCursor();
    folderTree_->unsetCursor();
}

// The totals are kept in level_ so that the status line can be rebuilt for a new selection without
// walking the level again.
void TMainWnd::SetStatusTotals(int files, int folders, std::uint64_t unpacked, std::uint64_t packed) {
    level_ = {files, folders, unpacked, packed, true};
    ShowLevelTotals();
}

void TMainWnd::ShowLevelTotals() {
    if (!level_.Valid) return;
    // Packed size as a percentage of the original: 250 of 1000 bytes gives 25.00. A level holding
    // no bytes gives 0 instead of a division by zero.
    const double ratio = level_.Unpacked == 0 ? 0.0
                                              : static_cast<double>(level_.Packed) /
                                                    static_cast<double>(level_.Unpacked) * 100.0;
    QString text;
    if (const auto selected = fileList_->Selection().size())
        text = TranslateText("Selected: ") + kvarn::GroupDigits(static_cast<std::uint64_t>(selected)) +
               QStringLiteral(" | ");
    SetStatus(5, text + QStringLiteral("F: ") + kvarn::GroupDigits(static_cast<std::uint64_t>(level_.Files)) +
                     QStringLiteral(" | D: ") + kvarn::GroupDigits(static_cast<std::uint64_t>(level_.Folders)) +
                     QStringLiteral(" | O: ") + kvarn::SizeText(level_.Unpacked) + QStringLiteral(" | P: ") +
                     kvarn::SizeText(level_.Packed) + QStringLiteral(" | R: ") +
                     QString::number(ratio, 'f', 2) + QLatin1Char('%'));
}

// The folder test returns before sortOrder_ is applied, so folders stay above files in descending
// order too. Names and extensions compare case-sensitively, which puts "TXT" before "txt".
int TMainWnd::CompareRows(const TListRow &a, const TListRow &b, int column) const {
    if (a.Folder != b.Folder) return a.Folder ? -1 : 1;
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    int r = 0;
    switch (column) {
    case lcName: r = QString::compare(a.SortName, b.SortName, Qt::CaseSensitive); break;
    case lcSize: r = cmp(a.Node->UnpackedSize, b.Node->UnpackedSize); break;
    case lcPacked: r = cmp(a.Node->PackedSize, b.Node->PackedSize); break;
    case lcRatio: r = cmp(a.Node->Ratio, b.Node->Ratio); break;
    case lcTime: r = cmp(a.Node->Date, b.Node->Date); break;
    // Columns without a case of their own, the type column among them, sort by extension.
    default: r = QString::compare(a.Ext, b.Ext, Qt::CaseSensitive); break;
    }
    return sortOrder_ == 1 ? -r : r;
}

// "Less than" must be strict for a sort: equal rows yield 0 and so false both ways round.
void TMainWnd::SortList(int column) {
    fileList_->Model()->SortRows(
        [this, column](const TListRow &a, const TListRow &b) { return CompareRows(a, b, column) < 0; });
}

// A click on the sorted column reverses it, while a click on another column keeps the current
// direction. lastSort_ must hold the old column until the captions are done, as both the flip and
// the caption reset depend on it.
void TMainWnd::ColumnClick(int column) {
    if (column < 0 || column >= lcCount) return;
    if (column == lastSort_) sortOrder_ ^= 1;
    const int hot = fileList_->HotRow();
    // Sorting changes row numbers, so the hot row is remembered by its node and looked up again
    // afterwards.
    CPathTree *focused = hot >= 0 ? fileList_->Model()->Row(hot).Node : nullptr;
    SortList(column);
    if (focused) {
        const int row = fileList_->Model()->RowOf(focused);
        fileList_->SetHotRow(row);
        fileList_->scrollTo(fileList_->Model()->index(row, 0));
    }
    static const char *const columns[lcCount] = {"Name", "Ext", "Size", "Packed", "Ratio", "Time", "Type"};
    auto *model = fileList_->Model();
    // Writing the plain caption back removes the " +" or " -" mark from the column sorted before.
    if (lastSort_ >= 0 && lastSort_ != column)
        model->SetCaption(lastSort_, TranslateText(QString::fromLatin1(columns[lastSort_])));
    model->SetCaption(column, TranslateText(QString::fromLatin1(columns[column])) +
                                  (sortOrder_ == 0 ? QStringLiteral(" +") : QStringLiteral(" -")));
    lastSort_ = column;
    fileList_->viewport()->update();
}

void TMainWnd::SelectAllClicked() { fileList_->SelectAll(); }
void TMainWnd::SelectNoneClicked() { fileList_->SelectNone(); }
void TMainWnd::InvertSelectionClicked() { fileList_->InvertSelection(); }
