// The main window's file list: a report view that paints its own rows
// (selected rows, the hot row, zebra shading, a grid) and keeps its own
// selection list of entry nodes instead of the view's selection. Keys move
// the hot row (and the pointer with it), single clicks select, typed first
// letters find rows.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <vector>

struct CPathTree;

struct TListRow {
    CPathTree *Node = nullptr;
    bool Folder = false;
    QString Caption;   // file: name without extension (+ " *" when encrypted); folder: name
    QString Ext;       // without the dot
    QString SortName;  // the name without extension (folders: the name)
    QIcon Icon;
    QString Type;
};

enum TListColumn { lcName, lcExt, lcSize, lcPacked, lcRatio, lcTime, lcType, lcCount };

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Replaces every row in one reset.
    void SetRows(std::vector<TListRow> rows);
    void Clear() { SetRows({}); }
    const TListRow &Row(int r) const { return rows_[static_cast<std::size_t>(r)]; }
    int RowOf(const CPathTree *node) const;
    // Reorders the rows by a "less than" of rows.
    template <class Less> void SortRows(Less less);
    void SetCaption(int column, const QString &text);
    QString Caption(int column) const { return captions_[static_cast<std::size_t>(column)]; }
    // The cell text of a row (what the view shows).
    QString CellText(int row, int column) const;

private:
    std::vector<TListRow> rows_;
    std::array<QString, lcCount> captions_;
};

class TFileList;

class TFileListDelegate : public QStyledItemDelegate {
public:
    explicit TFileListDelegate(TFileList *list);
    void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &opt, const QModelIndex &index) const override;

private:
    TFileList *list_;
};

class TFileList : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 18;   // at the default font; never less
    int RowHeight() const;

    explicit TFileList(QWidget *parent = nullptr);
    TFileListModel *Model() const { return model_; }
    int RowCount() const { return model_->rowCount(); }

    // --- the selection list (nodes, in the order they were selected) ---
    const QList<CPathTree *> &Selection() const { return selection_; }
    bool IsSelected(int row) const;
    void AddToSelection(int row);
    void RemoveFromSelection(int row);
    void ToggleSelection(int row);
    void ClearSelectionList();     // without repainting (the list is being refilled)
    void SelectAll();
    void SelectNone();
    void InvertSelection();

    // --- the hot row ---
    int HotRow() const { return hot_; }
    // Moves the hot row to row i for the keys and type-ahead: scrolls it into
    // view and brings the pointer to it.
    void MoveHotRow(int i);
    void SetHotRow(int i);          // just the mark (mouse tracking)
    bool CtrlMode() const { return ctrlMode_; }
    int VisibleRows() const;        // rows that fit the view
    int TopRow() const;

    // Rows painted with the zebra shade: counted from the last row.
    static bool IsShaded(int row, int rowCount) { return (rowCount - 1 - row) % 2 == 0; }
    // Type-ahead: finds the row for a typed character (as a key press would).
    void TypeAhead(QChar c);

    // Hides the list's own drawing of a row while the rows are replaced.
    void SetClearing(bool on) { clearing_ = on; }
    bool Clearing() const { return clearing_; }

signals:
    void SelectionListChanged();
    void GoUpRequested();                 // Ctrl+Up
    void ViewRequested(int row);          // Enter on the hot row
    void RowDoubleClicked(int row);
    void DragOutRequested();              // the pointer moved with the button down

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    int RowAt(const QPoint &viewportPos) const;
    void RepaintRow(int row);
    void ResetTypeAhead();

    TFileListModel *model_;
    QList<CPathTree *> selection_;
    QSet<CPathTree *> selected_;
    int hot_ = -1;
    int anchor_ = -1;   // the row a Shift-click extends from
    bool ctrlMode_ = false;
    bool clearing_ = false;
    QPoint press_;
    bool pressed_ = false;
    bool dragging_ = false;
    QChar lastChar_;
    int typeCount_ = 1;
};

template <class Less> void TFileListModel::SortRows(Less less) {
    emit layoutAboutToBeChanged();
    std::stable_sort(rows_.begin(), rows_.end(), less);
    emit layoutChanged();
}
