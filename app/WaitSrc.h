// The "Waiting for you..." dialog shown while an entry extracted for viewing
// is open: OK removes the temporary copies, Keep it leaves them, Where shows
// the folder, Reopen opens the file again.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;

class TDlgWait : public QDialog {
    Q_OBJECT
public:
    explicit TDlgWait(QWidget *parent = nullptr);
    ~TDlgWait() override;

    // The extracted names (inside the archive, '\' separated; the viewed
    // file first) and the folder they were extracted into (outside form).
    void SetFiles(const QStringList &fileSpec, const QString &folder);
    QString ViewedFile() const;   // the outside path of the first name
    QString OpenedText() const;   // "is opened." or "could not be opened."

    // Opens a file (the viewer; false when nothing opened it) and shows a
    // folder; the flow sets them.
    std::function<bool(const QString &file)> OpenFile;
    std::function<void(const QString &folder)> ShowFolder;

    void Recaption();

public slots:
    void OKClick();
    void KeepClick();
    void WhereClick();
    void ReopenClick();

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    bool Open();
    void ShowOpened(bool opened);

    QLabel *lblName_, *lblOpened_, *lines_[4];
    QPushButton *btnOK_, *btnKeep_, *btnWhere_, *btnReopen_;
    QStringList fileSpec_;
    QString folder_;
    int languageId_ = -1;
    bool opened_ = true;
};
