// The "Browse to add..." dialog: a tree of the file system with its files;
// picking a folder proposes all its files, picking a file proposes that file.
// Paths are in the outside form ('/').
#pragma once

#include <QDialog>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

class TDlgBrowseToAdd : public QDialog {
    Q_OBJECT
public:
    explicit TDlgBrowseToAdd(QWidget *parent = nullptr);
    ~TDlgBrowseToAdd() override;

    // Folder (always ending with '/') and Wildcard ("*.*" by default).
    QString Folder() const;
    QString Wildcard() const;
    // What the item at `path` proposes: a folder gives itself and "*.*", a
    // file its folder and its name. Selects it in the tree when it is shown.
    void SelectPath(const QString &path);

    void Recaption();

private:
    QFileSystemModel *model_;
    QTreeView *tree_;
    QLabel *lblFolder_, *lblWildcard_;
    QLineEdit *folderEdit_, *maskEdit_;
    QPushButton *btnOK_, *btnCancel_;
    int languageId_ = -1;
};
