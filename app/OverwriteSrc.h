// The "Confirm overwriting..." dialog: an entry about to be extracted over an
// existing file. Its answers are the dialog's results: Accepted (Overwrite),
// Rejected (Skip), kAbort (Terminate) and kRetry (Rename, the new full name
// in NewName()).
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

class TDlgOverwrite : public QDialog {
    Q_OBJECT
public:
    static constexpr int kAbort = 3;   // the Windows answer numbers
    static constexpr int kRetry = 4;

    // What the dialog shows of one file.
    struct TFileFacts {
        QString Size, Date, Attributes;
    };

    explicit TDlgOverwrite(QWidget *parent = nullptr);
    ~TDlgOverwrite() override;

    void SetFacts(const QString &fullName, const TFileFacts &disk, const TFileFacts &archive);
    bool ApplyToAll() const;
    void SetApplyToAll(bool on);
    QString NewName() const { return newName_; }

    void Recaption();

public slots:
    void OverwriteClick();
    void SkipClick();
    void RenameClick();
    void TerminateClick();

private:
    QLabel *lblQuestion_, *lblFileName_;
    QGroupBox *grpName_, *grpDisk_, *grpArchive_;
    QLabel *lblCaptions_[2][3];
    QLabel *lblValues_[2][3];
    QCheckBox *applyToAll_;
    QPushButton *btnOverwrite_, *btnSkip_, *btnRename_, *btnTerminate_;
    QString fullName_, newName_;
    int languageId_ = -1;
};
