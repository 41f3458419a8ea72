// The "Extract to..." dialog: the target folder (an editable box whose list
// is the History of targets, and a folder tree), which entries, what to do
// with existing files, how stored paths are used, and what happens after.
// Created once and reused, so its choices last for the program's run.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeView;
class TButtonRow;

class TDlgExtractTo : public QDialog {
    Q_OBJECT
public:
    explicit TDlgExtractTo(QWidget *parent = nullptr);
    ~TDlgExtractTo() override;

    // The box's list becomes `history`; the text in the box stays.
    void FillHistory(const QStringList &history);
    // Puts a proposed target into the box with no list item selected.
    void SetTarget(const QString &folder);
    QString Target() const;

    QComboBox *TargetBox = nullptr;
    QTreeView *FolderView = nullptr;
    QRadioButton *radExtractAll = nullptr, *radExtractSelected = nullptr, *radNewFiles = nullptr;
    QRadioButton *radPromptMe = nullptr, *radSkipIt = nullptr, *radAutoOver = nullptr;
    QRadioButton *radAbsolute = nullptr, *radRelative = nullptr, *radNoPath = nullptr;
    QCheckBox *ShowFolderAfter = nullptr;   // show the folder after done
    QCheckBox *ExitAfter = nullptr;   // exit after done

    void Recaption();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void FolderChosen();

    QLabel *lblTarget_, *lblNote_;
    QGroupBox *grpTarget_, *grpOptions_, *grpExists_, *grpPath_;
    TButtonRow *buttons_ = nullptr;
    QPushButton *btnOK_, *btnCancel_, *btnHelp_;
    QFileSystemModel *folders_ = nullptr;
    QStringList history_;
    int languageId_ = -1;
};
