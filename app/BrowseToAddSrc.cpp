// The "Browse to add..." dialog.
#include "app/BrowseToAddSrc.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/FolderTrees.h"
#include "app/LangFiles.h"

using kvarn::TranslateText;

TDlgBrowseToAdd::TDlgBrowseToAdd(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgBrowseToAdd"));
    model_ = new QFileSystemModel(this);
    // AllEntries brings in files as well as folders, since a single file can be picked; hidden
    // entries are listed too, without "." and "..".
    model_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    model_->setRootPath(QStringLiteral("/"));
    tree_ = new QTreeView(this);
    tree_->setObjectName(QStringLiteral("ZipTreeView1"));
    tree_->setModel(model_);
    tree_->setRootIndex(model_->index(QStringLiteral("/")));
    // Column 0, the name, is the only one left visible.
    for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->header()->hide();
    // Connected after setModel, because that call gives the view a new selection model. SelectPath
    // may itself move the current item and so come back here; the nested call finds the item
    // already current and goes no further.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &cur) {
                if (cur.isValid()) SelectPath(model_->filePath(cur));
            });

    lblFolder_ = new QLabel(this);
    lblWildcard_ = new QLabel(this);
    folderEdit_ = new QLineEdit(this);
    folderEdit_->setObjectName(QStringLiteral("Edit1"));
    maskEdit_ = new QLineEdit(QStringLiteral("*.*"), this);
    maskEdit_->setObjectName(QStringLiteral("Edit2"));
    lblFolder_->setBuddy(folderEdit_);
    lblWildcard_->setBuddy(maskEdit_);
    btnOK_ = new QPushButton(this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true);
    btnCancel_ = new QPushButton(this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto *grid = new QGridLayout;
    grid->addWidget(lblFolder_, 0, 0);
    grid->addWidget(folderEdit_, 0, 1);
    grid->addWidget(lblWildcard_, 1, 0);
    grid->addWidget(maskEdit_, 1, 1);
    grid->setColumnStretch(1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tree_, 1);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(420, 460);
    // Needs the tree and both edits to exist, as it fills them: the dialog opens with the home
    // folder and "*.*".
    SelectPath(QDir::homePath());
    ui::StartTreeAt(tree_, model_, QDir::homePath());

    Recaption();
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

// The registered callback holds this pointer, so it must be withdrawn before the dialog is gone.
TDlgBrowseToAdd::~TDlgBrowseToAdd() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

void TDlgBrowseToAdd::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    // FontMode 0 renews only the captions, 1 only the font, and other values both.
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    setWindowTitle(TranslateText(QStringLiteral("Browse to add...")));
    lblFolder_->setText(TranslateText(QStringLiteral("&Folder:")));
    lblWildcard_->setText(TranslateText(QStringLiteral("&Wildcard:")));
    btnOK_->setText(TranslateText(QStringLiteral("&OK")));
    btnCancel_->setText(TranslateText(QStringLiteral("&Cancel")));
}

// Reads the edit rather than the tree, so a typed folder counts: "/home" gives "/home/", "/" stays
// as it is and an empty text stays empty.
QString TDlgBrowseToAdd::Folder() const {
    QString f = folderEdit_->text();
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

QString TDlgBrowseToAdd::Wildcard() const { return maskEdit_->text(); }

void TDlgBrowseToAdd::SelectPath(const QString &path) {
    // Only absolute paths stand for places on disk (the tree's root has none).
    if (!path.startsWith(QLatin1Char('/'))) return;
    const QFileInfo info(path);
    QString folder;
    // For a file /home/docs/a.txt the edits get "/home/docs/" and "a.txt"; for the folder
    // /home/docs they get "/home/docs/" and "*.*". A path that does not exist is not a folder, so
    // it is split like a file.
    if (info.isDir()) {
        folder = info.absoluteFilePath();
        maskEdit_->setText(QStringLiteral("*.*"));
    } else {
        folder = info.absolutePath();
        maskEdit_->setText(info.fileName());
    }
    // The root already ends with the slash and must not get a second one.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    folderEdit_->setText(folder);
    const QModelIndex index = model_->index(path);
    // Skipping the item that is already current ends the round trip through currentChanged; an
    // invalid index leaves the tree alone while the edits keep the new proposal.
    if (index.isValid() && tree_->currentIndex() != index) {
        tree_->setCurrentIndex(index);
        tree_->scrollTo(index);
    }
}
