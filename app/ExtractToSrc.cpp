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

#include "app/KvarnSrc.h"
#include "app/LangFiles.h"

using kvarn::TranslateText;

namespace {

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
    ComboBox1 = new QComboBox(grpTarget_);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setMinimumContentsLength(40);
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lblTarget_->setBuddy(ComboBox1);
    lblNote_ = new QLabel(grpTarget_);
    lblNote_->setWordWrap(true);
    auto *t = new QVBoxLayout(grpTarget_);
    t->addWidget(lblTarget_);
    t->addWidget(ComboBox1);
    t->addWidget(lblNote_);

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
    RadioButton1 = Radio(grpPath_, "RadioButton1", lp, gp);
    radExtractAll->setChecked(true);
    radPromptMe->setChecked(true);
    radAbsolute->setChecked(true);

    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    CheckBox2 = new QCheckBox(this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));

    btnOK_ = new QPushButton(this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true);
    btnCancel_ = new QPushButton(this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnHelp_ = new QPushButton(this);
    btnHelp_->setObjectName(QStringLiteral("btnHelp"));
    btnHelp_->setAutoDefault(false);
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp_, &QPushButton::clicked, this, [] { kvarn::OpenHelp(); });

    // Folders only; the model reads the file system lazily, as levels open.
    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders_->setRootPath(QDir::rootPath());
    ZipTreeView1 = new QTreeView(this);
    ZipTreeView1->setObjectName(QStringLiteral("ZipTreeView1"));
    ZipTreeView1->setModel(folders_);
    for (int c = 1; c < folders_->columnCount(); ++c) ZipTreeView1->hideColumn(c);
    ZipTreeView1->header()->hide();
    ZipTreeView1->setSortingEnabled(true);
    ZipTreeView1->sortByColumn(0, Qt::AscendingOrder);
    ZipTreeView1->setMinimumWidth(220);
    ZipTreeView1->setCurrentIndex(folders_->index(QDir::homePath()));
    connect(ZipTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TDlgExtractTo::FolderChosen);

    auto *options = new QHBoxLayout;
    options->addWidget(grpOptions_);
    options->addWidget(grpExists_);
    auto *left = new QVBoxLayout;
    left->addWidget(grpTarget_);
    left->addLayout(options);
    left->addWidget(grpPath_);
    left->addWidget(CheckBox1);
    left->addWidget(CheckBox2);
    left->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    buttons->addWidget(btnHelp_);
    left->addLayout(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addWidget(ZipTreeView1, 2);

    // Tab order follows the reading order: target, options, checks, buttons, tree.
    QWidget *order[] = {ComboBox1, radExtractAll, radExtractSelected, radNewFiles, radPromptMe,
                        radSkipIt, radAutoOver, radAbsolute, radRelative, RadioButton1,
                        CheckBox1, CheckBox2, btnOK_, btnCancel_, btnHelp_, ZipTreeView1};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    Recaption();
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

TDlgExtractTo::~TDlgExtractTo() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

void TDlgExtractTo::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    auto tr = [](const char *s) { return TranslateText(QString::fromUtf8(s)); };
    setWindowTitle(tr("Extract to..."));
    grpTarget_->setTitle(tr("[ Extraction Target ]"));
    lblTarget_->setText(tr("&Extract to:"));
    lblNote_->setText(tr("* If the directory does not exist, it will be created anyway..."));
    grpOptions_->setTitle(tr("[ Extraction Options ]"));
    radExtractAll->setText(tr("(&1) Extract all files"));
    radExtractSelected->setText(tr("(&2) Extract selected files"));
    radNewFiles->setText(tr("(&3) Extract only new files"));
    grpExists_->setTitle(tr("[ When file exists ]"));
    radPromptMe->setText(tr("(&4) Prompt me"));
    radSkipIt->setText(tr("(&5) Skip it"));
    radSkipIt->setToolTip(tr("Existing files are skipped without asking"));
    radAutoOver->setText(tr("(&6) Overwrite without prompt"));
    grpPath_->setTitle(tr("[ Path Options ]"));
    radAbsolute->setText(tr("(&7) Use full path of archive"));
    radRelative->setText(tr("(&8) Use relative path"));
    RadioButton1->setText(tr("(&9) Flat mode (All to same dir)"));
    CheckBox1->setText(tr("&Show me where are the files after done"));
    CheckBox2->setText(tr("E&xit after done"));
    btnOK_->setText(tr("&OK"));
    btnCancel_->setText(tr("&Cancel"));
    btnHelp_->setText(tr("&Help"));
}

void TDlgExtractTo::FillHistory(const QStringList &history) {
    history_ = history;
    const QString text = ComboBox1->currentText();
    ComboBox1->clear();
    ComboBox1->addItems(history);
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(text);
}

void TDlgExtractTo::SetTarget(const QString &folder) {
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(folder);
}

QString TDlgExtractTo::Target() const { return ComboBox1->currentText().trimmed(); }

void TDlgExtractTo::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    FillHistory(history_);
    ComboBox1->setFocus();
    ComboBox1->lineEdit()->selectAll();
}

void TDlgExtractTo::FolderChosen() {
    // Only real folders of the file system, never a virtual place.
    const QString path = folders_->filePath(ZipTreeView1->currentIndex());
    if (!isVisible() || !QDir::isAbsolutePath(path)) return;
    ComboBox1->setEditText(QDir::toNativeSeparators(path));
}
