// The options dialog: the program-wide font, the external viewer, the
// lengths of the Favorites and History lists (and clearing them), and the
// file associations of the archive types.
#pragma once

#include <QDialog>
#include <functional>

#include "app/KvarnSrc.h"

class QCheckBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

class TDlgOptions : public QDialog {
    Q_OBJECT
public:
    // `settings` is the window's: OK changes and saves it.
    explicit TDlgOptions(kvarn::TSettings &settings, QWidget *parent = nullptr);
    ~TDlgOptions() override;

    QTabWidget *Pages = nullptr;
    QFontComboBox *cb1 = nullptr;
    QLineEdit *ed3 = nullptr;   // font size
    QLineEdit *ed4 = nullptr;   // viewer
    QLineEdit *ed5 = nullptr;   // viewer parameters
    QLineEdit *ed2 = nullptr;   // favorite records
    QLineEdit *ed1 = nullptr;   // history records
    QCheckBox *Assoc[kvarn::kArchiveExtensionCount] = {};

    // Picks the viewer program; tests replace it.
    std::function<QString(const QString &title, const QString &filter)> PickProgram;

    // Whether the last OK changed the global font's name or size.
    bool FontChanged() const { return fontChanged_; }

    void Recaption();

public slots:
    void Button1Click();   // OK
    void b1Click();        // clear favorites
    void b2Click();        // clear history
    void b3Click();        // select all associations
    void b4Click();        // clear all associations
    void btnBrowseClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void ed3Change(const QString &text);
    void ReadAssociations();
    void ApplyAssociations();

    kvarn::TSettings &settings_;
    QLabel *lblFont_, *lblSize_, *lblPath_, *lblParams_, *lblFav_, *lblHist_;
    QGroupBox *grpFont_, *grpViewer_;
    QWidget *pgView_, *pgFav_, *pgHist_, *pgAssoc_;
    QPushButton *btnBrowse_, *b1_, *b2_, *b3_, *b4_;
    QPushButton *btnOK_, *btnCancel_, *btnHelp_;
    bool shownState_[kvarn::kArchiveExtensionCount] = {};
    bool fontChanged_ = false;
    int languageId_ = -1;
};
