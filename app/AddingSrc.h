// The "Adding Files.." progress dialog: where the archive goes, the file
// being added and the count, the elapsed time (a one-second timer), a bar for
// the file and one for the whole run, and Cancel. It only shows; the adding
// workflow decides what Cancel does (CancelRequested) and closes it.
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TDlgAdding : public QDialog {
    Q_OBJECT
public:
    explicit TDlgAdding(QWidget *parent = nullptr);
    ~TDlgAdding() override;

    void SetArchive(const QString &fileName, const QString &folder);
    void SetCurrent(const QString &fileName, std::int64_t count);
    void SetProgress(int byFile, int byArchive);
    int FileProgress() const;
    int GroupProgress() const;
    QString Value(const char *objectName) const;

    // The elapsed-time timer ("Timer3"): reset by Start, paused while a
    // question is asked.
    void StartTimer();
    void StopTimer();
    void ResumeTimer();
    int ElapsedSeconds() const { return elapsed_; }
    QPushButton *CancelButton() const { return btnCancel_; }

    void Recaption();

signals:
    void CancelRequested();

public slots:
    // Esc asks to cancel as the button does; the dialog never closes by itself.
    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void Tick();

    QGroupBox *gbInfo_;
    QLabel *captions_[5], *values_[5];
    QProgressBar *animate_;
    QLabel *lblFile_, *lblGroup_;
    QProgressBar *pbFile_, *pbGroup_;
    QPushButton *btnCancel_;
    QTimer *timer_;
    int elapsed_ = 0;
    int languageId_ = -1;
};
