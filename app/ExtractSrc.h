// The "Extracting files..." progress dialog: the archive, the target, the
// entry being extracted, the count so far, the elapsed time, a bar for the
// entry and one for the whole run, and Cancel (after a confirmation).
#pragma once

#include <QDialog>
#include <functional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

class TDlgExtract : public QDialog {
    Q_OBJECT
public:
    explicit TDlgExtract(QWidget *parent = nullptr);
    ~TDlgExtract() override;

    // Before a run: the names, both bars at 0, "00:00:00", Cancel enabled.
    void Start(const QString &archiveName, const QString &targetFolder);
    void SetCurrent(const QString &fileName, int count);
    void SetProgress(int byFile, int byArchive);
    void SetElapsed(int seconds);
    static QString ElapsedText(int seconds);   // "hh:mm:ss"

    QLabel *ArchiveValue() const { return values_[0]; }
    QLabel *TargetValue() const { return values_[1]; }
    QLabel *CurrentValue() const { return values_[2]; }
    QLabel *CountValue() const { return values_[3]; }
    QLabel *ElapsedValue() const { return values_[4]; }
    QProgressBar *FileBar() const { return fileBar_; }
    QProgressBar *GroupBar() const { return groupBar_; }
    QPushButton *CancelButton() const { return btnCancel_; }

    // Called around the confirmation so that the elapsed time stops.
    std::function<void(bool asking)> Asking;

    void Recaption();

signals:
    // The user confirmed Cancel.
    void CancelRequested();

public slots:
    void CancelClick();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    QGroupBox *grpInfo_;
    QLabel *captions_[5];
    QLabel *values_[5];
    QLabel *lblAnimation_;
    QLabel *lblFileBar_, *lblGroupBar_;
    QProgressBar *fileBar_, *groupBar_;
    QProgressBar *busy_;
    QPushButton *btnCancel_;
    int languageId_ = -1;
};
