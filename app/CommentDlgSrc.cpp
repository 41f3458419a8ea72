// The "Add Comment..." dialog. Files are read and written as the system code
// page (UTF-8); saving goes through QSaveFile, so a failed save never leaves
// a cut file in place of an older one.
#include "app/CommentDlgSrc.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "app/LangFiles.h"
#include "app/UiHelpers.h"
#include "platform/win32/Win32Hooks.h"

using kvarn::TranslateText;
using namespace ui;

namespace {
// "label|pattern|label|pattern" as the file dialog wants it.
QString QtFilter(const QString &filter) {
    // Splits into alternating labels and patterns; the loop takes them in pairs and drops a last
    // label that has no pattern. "Text file(*.txt)|*.txt" becomes "Text file(*.txt) (*.txt)".
    // Parentheses inside a pattern are removed first, so "*.*" and "(*.*)" give the same result.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).remove('(').remove(')') + ')';
    return out.join(QStringLiteral(";;"));
}
} // namespace

TDlgComment::TDlgComment(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgComment"));
    lblFrom_ = new QLabel(this);
    templateEdit_ = new QLineEdit(this);
    templateEdit_->setObjectName(QStringLiteral("Edit1"));
    templateEdit_->setReadOnly(true);
    lblFrom_->setBuddy(templateEdit_);
    btnBrowse_ = new QPushButton(QStringLiteral("..."), this);
    btnBrowse_->setObjectName(QStringLiteral("btnBrowse"));
    lblEnter_ = new QLabel(this);
    commentEdit_ = new QPlainTextEdit(this);
    commentEdit_->setObjectName(QStringLiteral("Memo1"));
    commentEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab types a tab character in the comment instead of moving the focus on.
    commentEdit_->setTabChangesFocus(false);
    lblEnter_->setBuddy(commentEdit_);
    // Cuts the text to its first kMaxLength UTF-16 units, whether typed, pasted or imported.
    // Setting the text raises the signal again, but the second pass finds exactly 65535 units and
    // stops.
    connect(commentEdit_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = commentEdit_->toPlainText();
        if (text.size() > kMaxLength) commentEdit_->setPlainText(text.left(kMaxLength));
    });
    btnOK_ = new QPushButton(this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    // Auto-default is turned off for all four buttons, so Enter in the read-only path field does
    // not press one of them and close the dialog.
    btnOK_->setAutoDefault(false);
    btnCancel_ = new QPushButton(this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnCancel_->setAutoDefault(false);
    btnSave_ = new QPushButton(this);
    btnSave_->setObjectName(QStringLiteral("btnSave"));
    btnSave_->setAutoDefault(false);
    btnBrowse_->setAutoDefault(false);
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &TDlgComment::reject);
    connect(btnBrowse_, &QPushButton::clicked, this, &TDlgComment::ImportClick);
    connect(btnSave_, &QPushButton::clicked, this, &TDlgComment::SaveClick);

    PickOpen = [this](const QString &title, const QString &filter) {
        return QFileDialog::getOpenFileName(this, title, QString(), filter);
    };
    // Built by hand rather than with the static call so that a default suffix can be set: a typed
    // name "notes" comes back as "notes.txt".
    PickSave = [this](const QString &title, const QString &filter) {
        QFileDialog dlg(this, title, QStringLiteral("Comment.txt"), filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("txt"));
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                : QString();
    };

    auto *top = new QHBoxLayout;
    top->addWidget(lblFrom_);
    top->addWidget(templateEdit_, 1);
    top->addWidget(btnBrowse_);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnSave_);
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblEnter_);
    layout->addWidget(commentEdit_, 1);
    layout->addLayout(buttons);
    resize(460, 360);
    setTabOrder(templateEdit_, btnBrowse_);
    setTabOrder(btnBrowse_, commentEdit_);
    setTabOrder(commentEdit_, btnOK_);
    setTabOrder(btnOK_, btnCancel_);
    setTabOrder(btnCancel_, btnSave_);

    Recaption();
    // Registered once the widgets exist, since the callback writes to them; the destructor
    // withdraws it because it holds this pointer.
    languageId_ = kvarn::TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

TDlgComment::~TDlgComment() { kvarn::TLanguages::Instance().UnregisterWindow(languageId_); }

void TDlgComment::Recaption() {
    auto &lang = kvarn::TLanguages::Instance();
    if (lang.FontMode != 0) setFont(lang.GlobalFont());
    // With FontMode 1 only the font is renewed and the captions stay; 0 renews only the captions,
    // and other values do both.
    if (lang.FontMode == 1) return;
    setWindowTitle(TranslateText(QStringLiteral("Add Comment...")));
    lblFrom_->setText(TranslateText(QStringLiteral("&From file:")));
    lblEnter_->setText(TranslateText(QStringLiteral("&Enter comment below:")));
    btnOK_->setText(TranslateText(QStringLiteral("&OK")));
    btnCancel_->setText(TranslateText(QStringLiteral("&Cancel")));
    btnSave_->setText(TranslateText(QStringLiteral("&Save")));
}

QString TDlgComment::Text() const { return commentEdit_->toPlainText(); }
void TDlgComment::SetText(const QString &text) { commentEdit_->setPlainText(text); }

QString TDlgComment::TemplateText() {
    static const char *const lines[] = {"This archive is copyrighted.", "", "Author:", "Homepages:",
                                        "Email:", "Copyright:", "Date:", "Address:", "Purpose:",
                                        "Files in package:"};
    QStringList out;
    for (const char *l : lines) out << (*l ? TranslateText(QString::fromUtf8(l)) : QString());
    return out.join(QLatin1Char('\n'));
}

// Each showing starts afresh from the template in the current language, so a text given to SetText
// beforehand is replaced. After OK the text stays readable through Text until the dialog is shown
// again.
void TDlgComment::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    templateEdit_->clear();
    commentEdit_->setPlainText(TemplateText());
    commentEdit_->setFocus();
}

void TDlgComment::reject() {
    // Emptied before the base class ends the dialog, so whoever is told of the rejection already
    // finds Text empty.
    commentEdit_->clear();
    QDialog::reject();
}

void TDlgComment::ImportClick() {
    const QString name = PickOpen(TranslateText(QStringLiteral("Add Comment...")),
                                  QtFilter(TranslateText(QStringLiteral("Text file(*.txt)|*.txt|All files(*.*)|*.*"))));
    if (name.isEmpty()) return;
    // Asked first because the import replaces the whole comment rather than adding to it.
    if (Box(Format("Are you sure to import comment from this file - %s?", name),
            TranslateText(QStringLiteral("Import comment")), win32::MB_YESNO | win32::MB_ICONQUESTION) !=
        win32::IDYES)
        return;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        Box(Format("Cannot read the comment file %s: ", name) + f.errorString(), windowTitle(),
            win32::MB_OK | win32::MB_ICONERROR);
        return;
    }
    // Set only once the file is open, so the field does not name a file that could not be read.
    templateEdit_->setText(name);
    // Reads at most 4 * 65535 = 262140 bytes, which bounds the memory used for a huge file. Valid
    // UTF-8 needs at most 3 bytes for each UTF-16 unit, so a full read gives at least 87380 units
    // before carriage returns are dropped. That is above the limit, and the textChanged handler
    // cuts the excess.
    QString text = QString::fromUtf8(f.read(4 * kMaxLength));
    // Turns CR LF line ends into the plain LF that the editor's text uses.
    text.remove(QLatin1Char('\r'));
    commentEdit_->setPlainText(text);
}

void TDlgComment::SaveClick() {
    if (commentEdit_->toPlainText().isEmpty()) {
        Box(TranslateText(QStringLiteral("Sorry, the comment is empty and it cannot be saved. Type something and try again...")),
            windowTitle(), win32::MB_OK | win32::MB_ICONWARNING);
        return;
    }
    // The caption "&Save" is reused as the dialog's title, without its shortcut mark.
    const QString name = PickSave(TranslateText(QStringLiteral("&Save")).remove(QLatin1Char('&')),
                                  QtFilter(TranslateText(QStringLiteral("Text file(*.txt)|*.txt|All files(*.*)|(*.*)"))));
    if (name.isEmpty()) return;
    QSaveFile f(name);
    const QByteArray bytes = commentEdit_->toPlainText().toUtf8() + '\n';
    // The steps run in order and stop at the first failure, so commit is reached only after every
    // byte was accepted. Until commit succeeds, a file already under that name keeps its old
    // content.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        Box(Format("Cannot save the comment to %s: ", name) + f.errorString(), windowTitle(),
            win32::MB_OK | win32::MB_ICONERROR);
}
