// The About box: the product and its version, the interface language with
// its translator and the translator's mail address (a link that opens a new
// mail to it).
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace kvarn {

// What the About box shows for the built-in English.
extern const char *const kBuiltInTranslator;
extern const char *const kBuiltInTranslatorEmail;

class TAboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutBox(QWidget *parent = nullptr);
    ~TAboutBox() override;

    // Sets every text from the current language (the re-caption routine).
    void Recaption();
    // The address shown in the "Email:" row.
    QString Email() const { return email_; }

  public slots:
    void EmailClick();

  private:
    QLabel *lblProduct_;
    QLabel *lblLanguageCaption_, *lblLanguage_;
    QLabel *lblTranslatorCaption_, *lblTranslator_;
    QLabel *lblEmailCaption_, *lblEmail_;
    QPushButton *btnOK_;
    QString email_;
    int languageId_ = 0;
};

} // namespace kvarn
