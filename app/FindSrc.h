// TDlgFind, "Find in archives": a folder, entry specifications, the subfolder
// and nested-archive switches, and a list of hits found by the engine's
// archive finder. A double-click asks the main window to open the hit's
// outermost archive at the folder of the entry.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QLabel;

class TDlgFind : public QDialog {
    Q_OBJECT
public:
    explicit TDlgFind(QWidget *parent = nullptr);

    // The archive (outside form) and the entry's folder inside it ('\' separators, maybe empty).
    std::function<void(const QString &archive, const QString &folder)> OnOpenHit;

    void SetFolder(const QString &folder);
    void FindClicked();
    void StopClicked() { stop_ = true; }
    QTreeWidget *Results() const { return results_; }

private:
    void BrowseClicked();
    void HitActivated(QTreeWidgetItem *item);
    void Retranslate();

    QLineEdit *folder_ = nullptr;
    QLineEdit *spec_ = nullptr;
    QCheckBox *subfolders_ = nullptr;
    QCheckBox *nested_ = nullptr;
    QPushButton *find_ = nullptr;
    QPushButton *stop_button_ = nullptr;
    QTreeWidget *results_ = nullptr;
    QLabel *status_ = nullptr;
    bool stop_ = false;
    bool running_ = false;
};
