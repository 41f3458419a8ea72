// The options dialog: the program-wide font, the external viewer, the
// lengths of the Favorites and History lists (and clearing them), and the
// file associations of the archive types.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "app/KvarnSrc.h"

class QCheckBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TButtonRow;

class TDlgOptions : public QDialog {
    Q_OBJECT
public:
    // `settings` is the window's: OK changes and saves it.
    explicit TDlgOptions(kvarn::TSettings &settings, QWidget *parent = nullptr);
    ~TDlgOptions() override;
    // The Options command: shows the dialog; a font changed by OK applies at
    // once to every window.
    static void Run(kvarn::TSettings &settings, QWidget *parent);

    QTabWidget *Pages = nullptr;
    QFontComboBox *FontBox = nullptr;
    QLineEdit *FontSizeEdit = nullptr;   // font size
    QLineEdit *ViewerEdit = nullptr;   // viewer
    QLineEdit *ViewerParamsEdit = nullptr;   // viewer parameters
    QLineEdit *FavoriteCountEdit = nullptr;   // favorite records
    QLineEdit *HistoryCountEdit = nullptr;   // history records
    std::vector<QCheckBox *> Assoc;

    // Picks the viewer program; tests replace it.
    std::function<QString(const QString &title, const QString &filter)> PickProgram;

    // Whether the last OK changed the global font's name or size.
    bool FontChanged() const { return fontChanged_; }

    void Recaption();

public slots:
    void OKClicked();   // OK
    void ClearFavoritesClicked();        // clear favorites
    void ClearHistoryClicked();        // clear history
    void SelectAllAssociationsClicked();        // select all associations
    void ClearAssociationsClicked();        // clear all associations
    void btnBrowseClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void FontSizeChanged(const QString &text);
    void ReadAssociations();
    void ApplyAssociations();

    kvarn::TSettings &settings_;
    QLabel *lblFont_, *lblSize_, *lblPath_, *lblParams_, *lblFav_, *lblHist_;
    QGroupBox *grpFont_, *grpViewer_;
    QWidget *pgView_, *pgFav_, *pgHist_, *pgAssoc_;
    QPushButton *btnBrowse_, *clearFavorites_, *clearHistory_, *selectAllAssoc_, *clearAssoc_;
    TButtonRow *buttons_ = nullptr;
    QPushButton *btnOK_, *btnCancel_, *btnHelp_;
    std::vector<bool> shownState_;
    bool fontChanged_ = false;
    int languageId_ = -1;
};
