// The "Rename file" dialog: asks for a new name of an existing file, kept in
// the same folder. Used when an extracted or added file already exists and by
// the archive's own rename.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TDlgRename : public QDialog {
    Q_OBJECT
public:
    explicit TDlgRename(QWidget *parent = nullptr);
    ~TDlgRename() override;

    // The full name of the existing file; empties and focuses the new name.
    void SetOriginalName(const QString &fullName);
    QString OriginalName() const { return original_; }
    // After OK: the existing file's folder followed by the typed name.
    QString NewName() const { return newName_; }

    // Asks for a new name of `fullName` (either separator); true with the
    // new full name in `fullName`, false (unchanged) when cancelled.
    static bool Ask(QWidget *parent, QString &fullName);

    void Recaption();

public slots:
    void OKClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    QLabel *lblOriginalCaption_, *lblOriginal_, *lblNewCaption_;
    QLineEdit *editNewName_;
    QPushButton *btnOK_, *btnCancel_;
    QString original_, newName_;
    int languageId_ = -1;
};
