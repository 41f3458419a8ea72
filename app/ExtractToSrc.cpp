// The "Extract to..." dialog.
#include "app/ExtractToSrc.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/ButtonRow.h"
#include "app/KvarnSrc.h"
#include "app/FolderTrees.h"
#include "app/LangFiles.h"
#include "app/UiHelpers.h"

using kvarn::TranslateText;
using ui::Tr;

namespace {

// Creates one option button without a text, which Recaption sets later. The button group makes the
// options exclude each other, and the object name lets the button be found by name.
QRadioButton *Radio(QWidget *parent, const char *name, QVBoxLayout *layout, QButtonGroup *group) {
    auto *r = new QRadioButton(parent);
    r->setObjectName(QString::fromLatin1(name));
    layout->addWidget(r);
    group->addButton(r);
    return r;
}

} // namespace

TDlgExtractTo::TDlgExtractTo(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgExtractTo"));

    grpTarget_ = new QGroupBox(this);
    lblTarget_ = new QLabel(grpTarget_);
    TargetBox = new QComboBox(grpTarget_);
    TargetBox->setObjectName(QStringLiteral("ComboBox1"));
    TargetBox->setEditable(true);
    // Without this, pressing Enter in the box would add the typed text to the list, which should
    // hold only what FillHistory put there.
    TargetBox->setInsertPolicy(QComboBox::NoInsert);
    TargetBox->setMinimumContentsLength(40);
    // The width follows the 40 characters set above and not the longest entry, so a long path in
    // the history cannot stretch the dialog.
    TargetBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The label's "&E" mnemonic moves the focus to the box through this link.
    lblTarget_->setBuddy(TargetBox);
    lblNote_ = new QLabel(grpTarget_);
    lblNote_->setWordWrap(true);
    auto *t = new QVBoxLayout(grpTarget_);
    t->addWidget(lblTarget_);
    t->addWidget(TargetBox);
    t->addWidget(lblNote_);

    // Takes both pointers by reference, so one call sets the member for the box and the local
    // variable for its layout. The returned button group is owned by the box and goes away with
    // it.
    auto group = [this](QGroupBox *&box, QVBoxLayout *&layout) {
        box = new QGroupBox(this);
        layout = new QVBoxLayout(box);
        return new QButtonGroup(box);
    };
    QVBoxLayout *lo = nullptr, *le = nullptr, *lp = nullptr;
    QButtonGroup *go = group(grpOptions_, lo);
    radExtractAll = Radio(grpOptions_, "radExtractAll", lo, go);
    radExtractSelected = Radio(grpOptions_, "radExtractSelected", lo, go);
    radNewFiles = Radio(grpOptions_, "radNewFiles", lo, go);
    QButtonGroup *ge = group(grpExists_, le);
    radPromptMe = Radio(grpExists_, "radPromptMe", le, ge);
    radSkipIt = Radio(grpExists_, "radSkipIt", le, ge);
    radAutoOver = Radio(grpExists_, "radAutoOver", le, ge);
    QButtonGroup *gp = group(grpPath_, lp);
    radAbsolute = Radio(grpPath_, "radAbsolute", lp, gp);
    radRelative = Radio(grpPath_, "radRelative", lp, gp);
    radNoPath = Radio(grpPath_, "RadioButton1", lp, gp);
    // Each group starts with one button checked. As the groups are exclusive, a click can move the
    // mark but not remove it, so a reader of the options finds one choice per group.
    radExtractAll->setChecked(true);
    radPromptMe->setChecked(true);
    radAbsolute->setChecked(true);

    ShowFolderAfter = new QCheckBox(this);
    ShowFolderAfter->setObjectName(QStringLiteral("CheckBox1"));
    ShowFolderAfter->setChecked(true);
    ExitAfter = new QCheckBox(this);
    ExitAfter->setObjectName(QStringLiteral("CheckBox2"));

    buttons_ = new TButtonRow(this);
    btnOK_ = buttons_->OK;
    btnCancel_ = buttons_->Cancel;
    btnHelp_ = buttons_->Help;
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);

    // Folders only; the model reads the file system lazily, as levels open.
    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // The model starts to load and watch folders only once a root path is set.
    folders_->setRootPath(QDir::rootPath());
    FolderView = new QTreeView(this);
    FolderView->setObjectName(QStringLiteral("ZipTreeView1"));
    FolderView->setModel(folders_);
    // Column 0 holds the name; the model's further columns, such as size and date, are of no use
    // for choosing a folder.
    for (int c = 1; c < folders_->columnCount(); ++c) FolderView->hideColumn(c);
    FolderView->header()->hide();
    FolderView->setSortingEnabled(true);
    FolderView->sortByColumn(0, Qt::AscendingOrder);
    FolderView->setMinimumWidth(220);
    FolderView->setCurrentIndex(folders_->index(QDir::homePath()));
    ui::StartTreeAt(FolderView, folders_, QDir::homePath());
    // Connected after the home folder was made current, so that this first selection is not taken
    // for a choice of the user.
    connect(FolderView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TDlgExtractTo::FolderChosen);

    auto *options = new QHBoxLayout;
    options->addWidget(grpOptions_);
    options->addWidget(grpExists_);
    auto *left = new QVBoxLayout;
    left->addWidget(grpTarget_);
    left->addLayout(options);
    left->addWidget(grpPath_);
    left->addWidget(ShowFolderAfter);
    left->addWidget(ExitAfter);
    left->addStretch(1);
    left->addLayout(buttons_);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addWidget(FolderView, 2);

    // Tab order follows the reading order: target, options, checks, buttons, tree.
    QWidget *order[] = {TargetBox, radExtractAll, radExtractSelected, radNewFiles, radPromptMe,
                        radSkipIt, radAutoOver, radAbsolute, radRelative, radNoPath,
                        ShowFolderAfter, ExitAfter, btnOK_, btnCancel_, btnHelp_, FolderView};
    // Each call links a widget to the one before it, hence the start at 1. The pairs have to be
    // set from first to last, because a later call may move a widget already placed in the chain.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    Recaption();
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

TDlgExtractTo::~TDlgExtractTo() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

// Runs at construction and again from the registered callback. FontMode 1 changes only the font, 0
// only the texts, other values both. The digits 1 to 9 are Alt shortcuts across all three option
// groups, so each must stay unique in the dialog.
void TDlgExtractTo::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    setWindowTitle(Tr("Extract to..."));
    grpTarget_->setTitle(Tr("[ Extraction Target ]"));
    lblTarget_->setText(Tr("&Extract to:"));
    lblNote_->setText(Tr("* If the directory does not exist, it will be created anyway..."));
    grpOptions_->setTitle(Tr("[ Extraction Options ]"));
    radExtractAll->setText(Tr("(&1) Extract all files"));
    radExtractSelected->setText(Tr("(&2) Extract selected files"));
    radNewFiles->setText(Tr("(&3) Extract only new files"));
    grpExists_->setTitle(Tr("[ When file exists ]"));
    radPromptMe->setText(Tr("(&4) Prompt me"));
    radSkipIt->setText(Tr("(&5) Skip it"));
    radSkipIt->setToolTip(Tr("Existing files are skipped without asking"));
    radAutoOver->setText(Tr("(&6) Overwrite without prompt"));
    grpPath_->setTitle(Tr("[ Path Options ]"));
    radAbsolute->setText(Tr("(&7) Use full path of archive"));
    radRelative->setText(Tr("(&8) Use relative path"));
    radNoPath->setText(Tr("(&9) Flat mode (All to same dir)"));
    ShowFolderAfter->setText(Tr("&Show me where are the files after done"));
    ExitAfter->setText(Tr("E&xit after done"));
    buttons_->Retext();
}

// Refilling a combo box disturbs its edit text, so the text is saved first and put back last. With
// "D:\out" in the box and a history of "C:\a" and "C:\b", clear() empties the box, addItems()
// selects "C:\a", index -1 empties it again, and setEditText() restores "D:\out".
void TDlgExtractTo::FillHistory(const QStringList &history) {
    // showEvent passes history_ itself, so this may be a self-assignment; clearing history_ first
    // would lose the list.
    history_ = history;
    const QString text = TargetBox->currentText();
    TargetBox->clear();
    TargetBox->addItems(history);
    TargetBox->setCurrentIndex(-1);
    TargetBox->setEditText(text);
}

void TDlgExtractTo::SetTarget(const QString &folder) {
    // Has to come before setEditText, because selecting no item also clears the edit text.
    TargetBox->setCurrentIndex(-1);
    TargetBox->setEditText(folder);
}

// Blanks around a typed or pasted path are dropped; a box with only blanks gives an empty string.
QString TDlgExtractTo::Target() const { return TargetBox->currentText().trimmed(); }

void TDlgExtractTo::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    // Rebuilds the list from the stored history and keeps the proposed target. It goes before
    // selectAll(), since it rewrites the edit text and would undo the selection. With all the text
    // selected, typing replaces the proposal at once.
    FillHistory(history_);
    TargetBox->setFocus();
    TargetBox->lineEdit()->selectAll();
}

void TDlgExtractTo::FolderChosen() {
    // Only real folders of the file system, never a virtual place.
    const QString path = folders_->filePath(FolderView->currentIndex());
    // While the dialog is hidden, a change in the tree must not overwrite a target set through
    // SetTarget. An invalid index gives an empty path, which is not absolute and is dropped here
    // too.
    if (!isVisible() || !QDir::isAbsolutePath(path)) return;
    // The model returns paths with forward slashes; on Windows "C:/a/b" goes into the box as
    // "C:\a\b".
    TargetBox->setEditText(QDir::toNativeSeparators(path));
}
