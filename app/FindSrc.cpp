/*
 * Runs a search through the archives of a folder and lists the matching entries. FindClicked turns
 * the dialog's fields into settings for the engine's finder, whose callbacks add result rows,
 * update the status line and note errors while the search runs. The Stop button only sets a flag,
 * which the callback for the current archive passes on to the finder. Each row stores the archive
 * and folder to open, and HitActivated hands these to OnOpenHit.
 */
#include "app/FindSrc.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "app/SizeText.h"
#include "app/UiHelpers.h"
#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/listing/duvFindFile.h"
#include "engine/listing/duvVovOR.h"

using namespace ui;

namespace {
enum TColumn { colArchive, colEntry, colSize, colDate, colCount };
// Both values are stored on the archive column's cell; the writer in FindClicked and the reader in
// HitActivated must use the same column.
constexpr int kArchiveRole = Qt::UserRole, kFolderRole = Qt::UserRole + 1;
} // namespace

TDlgFind::TDlgFind(QWidget *parent) : QDialog(parent) {
    setObjectName("DlgFind");
    folder_ = new QLineEdit(QDir::homePath(), this);
    folder_->setObjectName("edFolder");
    auto *browse = new QPushButton(this);
    browse->setObjectName("btnBrowse");
    spec_ = new QLineEdit("*.*", this);
    spec_->setObjectName("edSpec");
    subfolders_ = new QCheckBox(this);
    subfolders_->setObjectName("cbSubfolders");
    subfolders_->setChecked(true);
    nested_ = new QCheckBox(this);
    nested_->setObjectName("cbNested");
    find_ = new QPushButton(this);
    find_->setObjectName("btnFindNow");
    // As the default button it is also pressed by Enter in the edit fields.
    find_->setDefault(true);
    stop_button_ = new QPushButton(this);
    stop_button_->setObjectName("btnStop");
    stop_button_->setEnabled(false);
    results_ = new QTreeWidget(this);
    results_->setObjectName("lvResults");
    results_->setColumnCount(colCount);
    results_->setRootIsDecorated(false);
    results_->setSortingEnabled(true);
    status_ = new QLabel(this);
    status_->setObjectName("lbStatus");

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(this), 0, 0);
    grid->addWidget(folder_, 0, 1);
    grid->addWidget(browse, 0, 2);
    grid->addWidget(new QLabel(this), 1, 0);
    grid->addWidget(spec_, 1, 1);
    grid->addWidget(subfolders_, 2, 1);
    grid->addWidget(nested_, 3, 1);
    grid->addWidget(find_, 1, 2);
    grid->addWidget(stop_button_, 2, 2);
    grid->addWidget(results_, 4, 0, 1, 3);
    grid->addWidget(status_, 5, 0, 1, 3);
    Retranslate();
    resize(720, 440);

    connect(browse, &QPushButton::clicked, this, &TDlgFind::BrowseClicked);
    connect(find_, &QPushButton::clicked, this, &TDlgFind::FindClicked);
    connect(stop_button_, &QPushButton::clicked, this, &TDlgFind::StopClicked);
    connect(results_, &QTreeWidget::itemActivated, this, &TDlgFind::HitActivated);
}

void TDlgFind::Retranslate() {
    setWindowTitle(Tr("Find in archives"));
    const auto labels = findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    labels[0]->setText(Tr("&Folder:"));
    labels[0]->setBuddy(folder_);
    labels[1]->setText(Tr("&Files:"));
    labels[1]->setBuddy(spec_);
    findChild<QPushButton *>("btnBrowse")->setText(Tr("&Browse"));
    subfolders_->setText(Tr("Search &subfolders"));
    nested_->setText(Tr("Search &inside nested archives"));
    find_->setText(Tr("F&ind"));
    stop_button_->setText(Tr("S&top"));
    results_->setHeaderLabels({Tr("Archive"), Tr("Name"), Tr("Size"), Tr("Modified")});
}

void TDlgFind::SetFolder(const QString &folder) { folder_->setText(folder); }

void TDlgFind::BrowseClicked() {
    const QString dir = QFileDialog::getExistingDirectory(this, Tr("Find in archives"), folder_->text());
    // A cancelled dialog returns an empty string, and the folder already entered then stays.
    if (!dir.isEmpty()) folder_->setText(dir);
}

void TDlgFind::FindClicked() {
    // The search handles window events while it runs, so this method can be entered again before
    // it has finished; a second search would clear the rows of the first.
    if (running_) return;
    results_->clear();
    // With sorting on, a row could be moved while its columns are still being filled in; the sort
    // is done once at the end.
    results_->setSortingEnabled(false);
    stop_ = false;
    running_ = true;
    find_->setEnabled(false);
    stop_button_->setEnabled(true);

    TduvFindFile finder;
    finder.RecurseDirs = subfolders_->isChecked();
    finder.RecurseNestedArchives = nested_->isChecked();
    TStringList specs;
    // Specifications are separated by semicolons and trimmed: "a.txt; g*" gives a.txt, g* and
    // g*.*, while blank parts are dropped.
    for (const QString &s : spec_->text().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        std::string spec = s.trimmed().toStdString();
        if (spec.empty()) continue;
        specs.Add(spec);
        // The engine matches the extension on its own: "g*" also means "g.txt".
        if (spec.back() == '*') specs.Add(spec + ".*");
    }
    // A field with nothing but blanks or semicolons searches for everything.
    if (specs.Empty()) specs.Add("*.*");
    finder.SetFileSpec(specs);
    finder.SetRootDir(win32::ToInsidePath(folder_->text().toStdString()));
    int hits = 0, errors = 0;
    QString lastError;
    finder.OnCurrentArchive = [&](TObject *, const std::string &archive) {
        status_->setText(Format("Searching %s", FromEngine(ExtractFileName(archive))));
        win32::ProcessMessages();
        // Read after the events have been handled, so a Stop click processed just now cancels at
        // this archive. A click made later waits for the next archive to be announced.
        if (stop_) finder.SetCancel(true);
    };
    finder.OnFoundFile = [&](TObject *sender) {
        auto *listing = dynamic_cast<TVovOR *>(sender);
        // Entry details are read from the sender, so a sender of another type cannot be listed and
        // is not counted.
        if (!listing) return;
        ++hits;
        QString shown = Outside(finder.TopArchive());
        const std::string &chain = finder.ParentArchive();
        if (!chain.empty()) {
            // Appends each part of the chain after the first, since the outermost archive is
            // already shown. For a.zip\b.zip\c.zip the separators are at 5 and 11, which adds
            // b.zip and then c.zip; in the last round next is npos and substr stops at the end of
            // the string. The archive that holds the entry follows after the loop.
            std::size_t from = chain.find('\\');
            while (from != std::string::npos && from + 1 < chain.size()) {
                const std::size_t next = chain.find('\\', from + 1);
                shown += " > " + FromEngine(chain.substr(from + 1, next - from - 1));
                from = next;
            }
            shown += " > " + FromEngine(ExtractFileName(listing->ArchiveFile()));
        }
        const std::string entry = listing->FileName();
        // Created with the tree as parent, so the tree owns the row and clear() deletes it.
        auto *item = new QTreeWidgetItem(results_);
        item->setText(colArchive, shown);
        // Only the shown name gets forward slashes; the folder stored for opening keeps the
        // engine's separators.
        item->setText(colEntry, FromEngine(entry).replace(QLatin1Char('\\'), QLatin1Char('/')));
        item->setText(colSize, kvarn::SizeText(listing->UnpackedSize));
        item->setText(colDate, kvarn::ListDateText(listing->Date));
        item->setData(colArchive, kArchiveRole, Outside(finder.TopArchive()));
        // A nested hit opens its outermost archive at its top level.
        item->setData(colArchive, kFolderRole,
                      chain.empty() ? FromEngine(ExtractFilePath(entry)) : QString());
    };
    finder.OnError = [&](TObject *, const std::string &file, const std::string &extended,
                         const std::string &, std::int32_t code) {
        // Errors are counted, but each text replaces the one before, so the final status shows the
        // last error only.
        ++errors;
        lastError = Outside(file) + ": " + FromEngine(LoadErrorStr(code)) +
                    (extended.empty() ? QString() : " " + FromEngine(extended));
    };
    // The callbacks hold references to finder, hits, errors and lastError, so these locals must
    // live until Find returns; the totals are read only after that.
    finder.Find("*.*");

    results_->setSortingEnabled(true);
    results_->resizeColumnToContents(colArchive);
    running_ = false;
    find_->setEnabled(true);
    stop_button_->setEnabled(false);
    QString text = Format("%d files found", QStringList{QString::number(hits)});
    if (errors) text += " — " + lastError;
    status_->setText(text);
}

void TDlgFind::HitActivated(QTreeWidgetItem *item) {
    // OnOpenHit may be unset, and calling an empty std::function throws.
    if (!item || !OnOpenHit) return;
    OnOpenHit(item->data(colArchive, kArchiveRole).toString(),
              item->data(colArchive, kFolderRole).toString());
}
