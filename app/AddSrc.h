// The "Prepare to Add..." dialog: the files to add (dropped in, browsed or
// typed), the archive's name and type, the options, the ratio. It is created
// once and reused, so its choices last for the session; the file list, the
// password and "Delete file after added" start empty for every add.
// Paths are in the outside form ('/'); a folder is listed as "folder/*.*".
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;
class TButtonRow;
class TDlgAddAdv;
class TDlgBrowseToAdd;
class TDlgComment;

class TDlgAdd : public QDialog {
    Q_OBJECT
public:
    // The type list, in the order of its items.
    // The type list's order: the add slots of the format table (duvFormats).
    enum TTypeIndex { tiZip, tiCab, tiLha, tiTar, tiBh, tiJar, tiUue, tiCount };

    explicit TDlgAdd(QWidget *parent = nullptr);
    ~TDlgAdd() override;

    // Before each show: empties the file list (unless `keepList`), unchecks
    // "Delete file after added", forgets the password, adds `dropped`.
    void Prepare(const QStringList &dropped, bool keepList = false);

    // Adds a path to the file list: a folder becomes "folder/*.*"; a path
    // already listed is ignored.
    void AddPath(const QString &path);
    const QStringList &Files() const { return files_; }

    QString ArchiveName() const;
    void SetArchiveName(const QString &name);
    int TypeIndex() const;
    void SetTypeIndex(int index);
    bool IncludeSubdirs() const;
    bool RelativePath() const;
    bool CreateSfx() const;
    bool DeleteAfter() const;
    bool PasswordSet() const { return passwordSet_; }
    QString Password() const { return password_; }
    QString Comment() const;
    // 0 Store ... 4 Max.
    int Ratio() const;
    TDlgAddAdv &Advanced() const { return *adv_; }
    TDlgComment &CommentDialog() const { return *comment_; }

    // Picks the archive's name ("B&rowse"): a save dialog unless tests replace it.
    std::function<QString(const QString &title, const QString &filter, const QString &proposed)> PickArchive;
    // Runs the browse dialog; tests replace it (answer: the path to add, or empty).
    std::function<QString(TDlgBrowseToAdd &dlg)> RunBrowse;

    // The type word of an index ("ZIP", "CAB", "LZH", "TAR", "BH", "JAR").
    static QString TypeWord(int index);

    void Recaption();

public slots:
    void TypeChanged();
    void BrowseClick();
    void BrowseArchiveClick();
    void ClearClick();
    void DeleteItemsClick();
    void PasswordClick();
    void CommentClick();
    void AdvancedClick();
    void OKClick();

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void ReloadList();
    void ApplyTopmost();
    void SetPasswordState(bool set);
    void UpdateCommentButton();

    QStringList files_;
    bool passwordSet_ = false;
    QString password_;
    TDlgAddAdv *adv_;
    TDlgComment *comment_;
    TDlgBrowseToAdd *browse_ = nullptr;

    QLabel *lblDrag_;
    QGroupBox *gbFiles_, *gbArchive_, *gbOptions_, *gbRatio_;
    QListWidget *fileList_;
    QPushButton *btnBrowse_, *btnClear_, *btnExplorer_;
    QMenu *popup_;
    QAction *actDeleteItems_, *actClear_;
    QLabel *lblName_, *lblType_, *lblRatio_;
    QLineEdit *archiveEdit_;
    QPushButton *btnBrowseArchive_;
    QComboBox *typeBox_, *ratio_;
    QCheckBox *includeSubdirs_, *relativePath_, *createSfx_, *deleteAfter_;
    QPushButton *btnComment_, *btnPassword_, *btnAdvanced_;
    TButtonRow *buttons_ = nullptr;
    QPushButton *btnOK_, *btnCancel_, *btnHelp_;
    QToolButton *btnTopmost_;
    int languageId_ = -1;
};
