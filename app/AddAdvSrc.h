// The "Advanced add options..." dialog: exclusions by name and attribute, the
// date stored for added files and two miscellaneous switches. It keeps a
// saved copy of its values: OK saves the controls, Cancel puts the saved
// values back, so a cancelled visit changes nothing the next add uses.
#pragma once

#include <QDialog>
#include <QStringList>

#include "engine/core/duvGbls.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TDlgAddAdv : public QDialog {
    Q_OBJECT
public:
    // The values the dialog stands for (the saved copy).
    struct TValues {
        QString Exclude;                    // patterns divided by ';'
        bool ExReadOnly = false, ExHidden = false, ExSystem = false, ExArchive = false;
        TDateAttribute Date = daFileDate;
        bool StoreEmptyFolders = true;
        bool StoreCompressed = true;        // "Dont compress files already compressed"
    };

    explicit TDlgAddAdv(QWidget *parent = nullptr);
    ~TDlgAddAdv() override;

    const TValues &Saved() const { return saved_; }
    // The exclusion patterns: every piece before a ';', then the rest when
    // it is not empty; empty pieces stand for nothing and are dropped.
    static QStringList SplitExclude(const QString &field);

    void Recaption();

public slots:
    void OKClick();
    void ResetClick();
    // Cancel, Esc and the close box: the saved values go back into the controls.
    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    TValues FromControls() const;
    void ToControls(const TValues &v);

    TValues saved_;
    QGroupBox *gbExclude_, *gbAttr_, *gbDate_, *gbMisc_;
    QLabel *lblName_, *lblDivide_, *lblFullPath_, *lblNote_;
    QLineEdit *ed_;
    QCheckBox *chkReadOnly_, *chkHidden_, *chkSystem_, *chkArchive_;
    QPushButton *btnAll_, *btnNone_;
    QRadioButton *rbFileDate_, *rbSysDate_, *rbNewest_;
    QCheckBox *chkEmptyDirs_, *chkCompressed_;
    QPushButton *btnOK_, *btnCancel_, *btnReset_;
    int languageId_ = -1;
};
