// The About box.
#include "app/DlgAbout.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/KvarnSrc.h"
#include "app/LangFiles.h"

namespace kvarn {

const char *const kBuiltInTranslator = "The SorvaneZIP team";
const char *const kBuiltInTranslatorEmail = "translations@sorvane.example";

namespace {

QLabel *MakeLabel(QWidget *parent, const char *name) {
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    lblProduct_ = MakeLabel(this, "ProductName");
    QFont big = lblProduct_->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 3);
    lblProduct_->setFont(big);
    lblLanguageCaption_ = MakeLabel(this, "lblLanguageCaption");
    lblLanguage_ = MakeLabel(this, "lblLanguage");
    lblTranslatorCaption_ = MakeLabel(this, "lblTranslatorCaption");
    lblTranslator_ = MakeLabel(this, "lblTranslator");
    lblEmailCaption_ = MakeLabel(this, "lblEmailCaption");
    lblEmail_ = MakeLabel(this, "lblEmail");
    lblEmail_->setTextFormat(Qt::RichText);
    lblEmail_->setCursor(Qt::PointingHandCursor);
    // QLabel leaves external links closed by default, so a click only raises linkActivated and
    // EmailClick builds the real address.
    connect(lblEmail_, &QLabel::linkActivated, this, &TAboutBox::EmailClick);
    btnOK_ = new QPushButton(this);
    btnOK_->setObjectName(QStringLiteral("OKButton"));
    btnOK_->setDefault(true);
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);

    auto *rows = new QGridLayout;
    rows->addWidget(lblLanguageCaption_, 0, 0);
    rows->addWidget(lblLanguage_, 0, 1);
    rows->addWidget(lblTranslatorCaption_, 1, 0);
    rows->addWidget(lblTranslator_, 1, 1);
    rows->addWidget(lblEmailCaption_, 2, 0);
    rows->addWidget(lblEmail_, 2, 1);
    rows->setColumnStretch(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblProduct_);
    layout->addLayout(rows);
    layout->addWidget(btnOK_, 0, Qt::AlignHCenter);

    // The texts are set once directly, so the box is filled before its first exec(); the
    // registered callback then reruns the same routine.
    Recaption();
    languageId_ = TLanguages::Instance().RegisterWindow([this] { Recaption(); });
}

TAboutBox::~TAboutBox() {
    // The registered lambda captures this, so it has to be withdrawn before the box is gone.
    TLanguages::Instance().UnregisterWindow(languageId_);
}

void TAboutBox::Recaption() {
    auto &lang = TLanguages::Instance();
    // FontMode 0 sets the texts and leaves the font alone, 1 sets the font and leaves the texts
    // alone, and other values do both.
    if (lang.FontMode != 0)
        setFont(lang.GlobalFont());
    if (lang.FontMode == 1)
        return;
    // A negative index is taken as the built-in English: language name, translator and address
    // then come from constants, otherwise from the translations of the keys LanguageName,
    // Translator and TranslatorEmail.
    const bool english = lang.Current() < 0;
    setWindowTitle(TranslateText(QStringLiteral("About SorvaneZIP...")));
    lblProduct_->setText(TranslateText(QStringLiteral("Halbrook SorvaneZIP 2.0")));
    lblLanguageCaption_->setText(TranslateText(QStringLiteral("Language:")));
    lblTranslatorCaption_->setText(TranslateText(QStringLiteral("Translator:")));
    lblEmailCaption_->setText(TranslateText(QStringLiteral("Email:")));
    lblLanguage_->setText(english ? QStringLiteral("English")
                                  : TranslateText(QStringLiteral("LanguageName")));
    lblTranslator_->setText(english ? QString::fromUtf8(kBuiltInTranslator)
                                    : TranslateText(QStringLiteral("Translator")));
    // Kept unescaped, because EmailClick needs the plain address for its mailto link; only the
    // label gets the escaped form.
    email_ = english ? QString::fromUtf8(kBuiltInTranslatorEmail)
                     : TranslateText(QStringLiteral("TranslatorEmail"));
    // The link target is fixed; the address is only shown, escaped.
    lblEmail_->setText(QStringLiteral("<a href=\"#mail\">%1</a>").arg(email_.toHtmlEscaped()));
    btnOK_->setText(TranslateText(QStringLiteral("OK")));
}

void TAboutBox::EmailClick() {
    // Without an address a click does nothing, rather than opening a mail to nobody.
    if (!email_.isEmpty())
        OpenUrl(QUrl(QStringLiteral("mailto:") + email_, QUrl::TolerantMode));
}

void ShowAboutBox(QWidget *parent) {
    // Created once, like every dialog of the program, and kept until its
    // parent goes.
    static QPointer<TAboutBox> box;
    // The QPointer turns null when the parent deletes the box, and the next call then makes a new
    // one. While the box lives, the parent passed to later calls is ignored.
    if (!box)
        box = new TAboutBox(parent);
    box->exec();
}

} // namespace kvarn
