// The "Waiting for you..." dialog.
#include "app/WaitSrc.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/LangFiles.h"

using kvarn::TranslateText;

// The flags ask for a title bar without a close button, so the user leaves through one of the
// buttons or Escape. The constructor only builds and wires the widgets; their texts come from
// Recaption.
TDlgWait::TDlgWait(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("DlgWait"));
    lblName_ = new QLabel(this);
    lblName_->setObjectName(QStringLiteral("lblName"));
    lblName_->setTextFormat(Qt::PlainText);
    QFont bold = lblName_->font();
    bold.setBold(true);
    lblName_->setFont(bold);
    QPalette red = lblName_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblName_->setPalette(red);
    lblOpened_ = new QLabel(this);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(lblName_);
    nameRow->addWidget(lblOpened_);
    nameRow->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    for (QLabel *&l : lines_) {
        l = new QLabel(this);
        layout->addWidget(l);
    }
    btnOK_ = new QPushButton(this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true);
    btnKeep_ = new QPushButton(this);
    btnKeep_->setObjectName(QStringLiteral("btnKeep"));
    btnWhere_ = new QPushButton(this);
    btnWhere_->setObjectName(QStringLiteral("btnWhere"));
    btnReopen_ = new QPushButton(this);
    btnReopen_->setObjectName(QStringLiteral("btnReopen"));
    connect(btnOK_, &QPushButton::clicked, this, &TDlgWait::OKClick);
    connect(btnKeep_, &QPushButton::clicked, this, &TDlgWait::KeepClick);
    connect(btnWhere_, &QPushButton::clicked, this, &TDlgWait::WhereClick);
    connect(btnReopen_, &QPushButton::clicked, this, &TDlgWait::ReopenClick);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btnOK_, btnKeep_, btnWhere_, btnReopen_}) buttons->addWidget(b);
    layout->addLayout(buttons);

    // Must come after every label and button exists, because it writes to all of them. The
    // registered callback captures this, which is why the destructor has to unregister it.
    Recaption();
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

TDlgWait::~TDlgWait() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

void TDlgWait::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    // FontMode 0 updates only the texts, 1 only the font, and any other value both.
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    if (lang.FontMode == 1) return;
    setWindowTitle(TranslateText(QStringLiteral("Waiting for you...")));
    // Repeats the remembered state in the new language without opening the file again.
    ShowOpened(opened_);
    const char *l[4] = {"After finished viewing the file, Press OK",
                        "If you want to leave the file on disk, Press Keep it",
                        "If you want to see where the file is, Press Where",
                        "If you want to open the file again, Press Reopen"};
    for (int i = 0; i < 4; ++i) lines_[i]->setText(TranslateText(QString::fromLatin1(l[i])));
    btnOK_->setText(TranslateText(QStringLiteral("&OK")));
    btnKeep_->setText(TranslateText(QStringLiteral("&Keep it")));
    btnWhere_->setText(TranslateText(QStringLiteral("&Where")));
    btnReopen_->setText(TranslateText(QStringLiteral("&Reopen")));
}

void TDlgWait::SetFiles(const QStringList &fileSpec, const QString &folder) {
    fileSpec_ = fileSpec;
    folder_ = folder;
    // Only the last component is shown: "docs\a.txt" appears as "a.txt". An empty list clears the
    // label.
    lblName_->setText(fileSpec.isEmpty() ? QString()
                                         : fileSpec.first().section(QLatin1Char('\\'), -1));
}

QString TDlgWait::ViewedFile() const {
    if (fileSpec_.isEmpty()) return QString();
    return QDir(folder_).filePath(QString(fileSpec_.first()).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

// False means only that there is no file to open. An opener that fails still gives true, and the
// label reports the failure; with no OpenFile set the file counts as opened.
bool TDlgWait::Open() {
    const QString f = ViewedFile();
    if (f.isEmpty() || !QFileInfo::exists(f)) return false;
    ShowOpened(!OpenFile || OpenFile(f));
    return true;
}

// The dialog never claims the file is open when the opener failed.
void TDlgWait::ShowOpened(bool opened) {
    opened_ = opened;
    lblOpened_->setText(TranslateText(opened ? QStringLiteral("is opened.") : QStringLiteral("could not be opened.")));
}

void TDlgWait::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    // After the dialog is up, so that a missing file can end it.
    QTimer::singleShot(0, this, [this] {
        // Ends with the same result as Keep it, so nothing is deleted on this path.
        if (!Open()) done(QDialog::Rejected);
    });
}

QString TDlgWait::OpenedText() const { return lblOpened_->text(); }

// The result is ignored: if the file has gone meanwhile, the dialog stays up and the label keeps
// its last text.
void TDlgWait::ReopenClick() { Open(); }

void TDlgWait::WhereClick() {
    if (ShowFolder) ShowFolder(folder_);
}

// Removes what the view extracted: the first component of every name below
// the folder (a component that could lead elsewhere is never followed), then
// the folder itself when that left it empty (it was made for this view).
void TDlgWait::OKClick() {
    // An empty folder would make QDir stand for the current directory, and the deletions below
    // would then happen there.
    if (!folder_.isEmpty()) {
        const QDir dir(folder_);
        for (const QString &item : fileSpec_) {
            // "docs\a\b.txt" gives "docs", so one removal takes the whole subtree. Later names
            // under the same component no longer exist and are skipped.
            const QString first = QString(item).replace(QLatin1Char('/'), QLatin1Char('\\'))
                                      .section(QLatin1Char('\\'), 0, 0);
            if (first.isEmpty() || first == QLatin1String(".") || first == QLatin1String(".."))
                continue;
            const QFileInfo fi(dir.filePath(first));
            // The link test must come before isDir, which follows links: the link itself is
            // removed and its target left alone. It also catches a dangling link, for which
            // exists() is false.
            if (fi.isSymLink() || !fi.exists()) {
                if (fi.isSymLink()) QFile::remove(fi.filePath());
                continue;
            }
            if (fi.isDir())
                QDir(fi.filePath()).removeRecursively();
            else
                QFile::remove(fi.filePath());
        }
        // rmdir removes only an empty directory, so the folder survives if it holds anything not
        // named in fileSpec_.
        dir.rmdir(folder_);
    }
    done(QDialog::Accepted);
}

void TDlgWait::KeepClick() { done(QDialog::Rejected); }

void TDlgWait::keyPressEvent(QKeyEvent *e) {
    // Escape acts as OK and deletes the copies. QDialog's own handling would reject instead, which
    // leaves them on disk.
    if (e->key() == Qt::Key_Escape) {
        OKClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TDlgWait::closeEvent(QCloseEvent *e) {
    // A close request from the window system does not say whether to keep or delete the files, so
    // it is refused; the dialog ends through done().
    e->ignore();
}
