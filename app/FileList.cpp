/*
 * Shows archive entries as a flat table with its own painting, selection and keyboard handling.
 * Rows enter through the model's SetRows; the view passes each cell to the delegate, which asks
 * the view for the row's state and the model for its text. The selection is held as node pointers,
 * in a list for the order and a set for lookup, and both must change together. The hot row and the
 * Shift anchor are row numbers, so they mark positions, not entries. Opening, going up and
 * dragging out are only announced by signals, which the owner has to act on.
 */
#include "app/FileList.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "app/PathTree.h"
#include "app/SizeText.h"

// ---------------------------------------------------------------------------
// Model

int TFileListModel::rowCount(const QModelIndex &parent) const {
    // A valid parent is a row, and rows have no children, so the tree view sees a flat list.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TFileListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : lcCount;
}

QString TFileListModel::CellText(int row, int column) const {
    const TListRow &r = Row(row);
    switch (column) {
    case lcName: return r.Caption;
    case lcExt: return r.Ext;
    case lcType: return r.Type;
    case lcTime: return kvarn::ListDateText(r.Node->Date);
    default: break;
    }
    // Folder rows leave size, packed size and ratio empty; the columns answered above apply to
    // files and folders alike.
    if (r.Folder) return QString();
    switch (column) {
    case lcSize: return kvarn::SizeText(r.Node->UnpackedSize);
    case lcPacked: return kvarn::SizeText(r.Node->PackedSize);
    case lcRatio: return QString::number(r.Node->Ratio) + QLatin1Char('%');
    default: return QString();
    }
}

QVariant TFileListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
    case Qt::DisplayRole: return CellText(index.row(), index.column());
    case Qt::DecorationRole:
        return index.column() == lcName ? QVariant(Row(index.row()).Icon) : QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == lcSize || index.column() == lcPacked)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (index.column() == lcRatio || index.column() == lcTime)
            return QVariant(Qt::AlignHCenter | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= lcCount) return {};
    if (role == Qt::DisplayRole) return captions_[static_cast<std::size_t>(section)];
    if (role == Qt::TextAlignmentRole) {
        if (section == lcSize || section == lcPacked)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (section == lcRatio || section == lcTime)
            return QVariant(Qt::AlignHCenter | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

// The reset makes the view drop its indexes, and its modelReset signal clears the Shift anchor.
// The selection list is not touched, so a caller that replaces the nodes has to clear it
// separately with ClearSelectionList.
void TFileListModel::SetRows(std::vector<TListRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Searches by node pointer from the top and gives -1 when the node has no row.
int TFileListModel::RowOf(const CPathTree *node) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Node == node) return static_cast<int>(i);
    return -1;
}

// The column is not checked and must lie between 0 and lcCount - 1. The signal is what makes a
// visible header show the new text.
void TFileListModel::SetCaption(int column, const QString &text) {
    captions_[static_cast<std::size_t>(column)] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// ---------------------------------------------------------------------------
// Painting

namespace {
const QColor kSelected(255, 255, 190);
const QColor kHotSelected(255, 0, 195);
const QColor kHot(200, 0, 140);
const QColor kCtrlHotSelected(0, 200, 0);
const QColor kCtrlHot(0, 0, 0);
const QColor kShade(240, 240, 255);
const QColor kGrid(224, 224, 224);
} // namespace

TFileListDelegate::TFileListDelegate(TFileList *list) : QStyledItemDelegate(list), list_(list) {}

QSize TFileListDelegate::sizeHint(const QStyleOptionViewItem &opt, const QModelIndex &index) const {
    QSize s = QStyledItemDelegate::sizeHint(opt, index);
    // Gives the rows the same height that VisibleRows divides by; a different hint here would make
    // paging jump by the wrong number of rows.
    s.setHeight(list_->RowHeight());
    return s;
}

void TFileListDelegate::paint(QPainter *p, const QStyleOptionViewItem &opt,
                              const QModelIndex &index) const {
    // Leaves before the first Row call, which does not check its index, so no row is read while
    // the rows are being replaced.
    if (list_->Clearing()) return;
    const auto *model = list_->Model();
    const int row = index.row();
    const int column = index.column();
    const TListRow &r = model->Row(row);
    const bool selected = list_->IsSelected(row);
    const bool hot = row == list_->HotRow();
    const QRect cell = opt.rect;

    p->save();
    QColor text = opt.palette.color(QPalette::Text);
    if (hot) {
        // The hot row is filled inside a 2-pixel margin of the whole row.
        QRect fill = cell.adjusted(0, 2, 0, -2);
        if (column == 0) fill.setLeft(fill.left() + 2);
        if (column == model->columnCount() - 1) fill.setRight(fill.right() - 2);
        QColor c = list_->CtrlMode() ? (selected ? kCtrlHotSelected : kCtrlHot)
                                     : (selected ? kHotSelected : kHot);
        p->fillRect(fill, c);
        text = Qt::white;
    } else if (selected) {
        p->fillRect(cell, kSelected);
    } else if (TFileList::IsShaded(row, model->rowCount())) {
        // Counting from the end keeps the last row shaded whatever the count: of 5 rows, 4, 2 and
        // 0 are shaded; of 4 rows, 3 and 1.
        p->fillRect(cell, kShade);
    }

    // Grid: the cell's right and bottom edges.
    p->setPen(kGrid);
    p->drawLine(cell.topRight(), cell.bottomRight());
    p->drawLine(cell.bottomLeft(), cell.bottomRight());

    QFont font = opt.font;
    if (r.Folder) font.setBold(true);
    p->setFont(font);
    QRect textRect = cell.adjusted(4, 0, -4, 0);
    if (column == lcName) {
        // In an 18-pixel row the icon starts 1 pixel down. In a cell whose left edge is 0 it
        // covers x 4 to 19, and the caption starts at 24.
        const QRect iconRect(textRect.left(), cell.top() + (cell.height() - 16) / 2, 16, 16);
        if (!r.Icon.isNull()) r.Icon.paint(p, iconRect);
        textRect.setLeft(iconRect.right() + 5);
    }
    const QString s = model->CellText(row, column);
    const auto align = Qt::Alignment(model->data(index, Qt::TextAlignmentRole).toInt());
    p->setPen(text);
    // The text is shortened with the font it is drawn in, because a bold folder name needs more
    // width than opt.font would give.
    p->drawText(textRect, static_cast<int>(align),
                QFontMetrics(font).elidedText(s, Qt::ElideRight, textRect.width()));
    p->restore();
}

// ---------------------------------------------------------------------------
// The view

TFileList::TFileList(QWidget *parent) : QTreeView(parent), model_(new TFileListModel(this)) {
    setModel(model_);
    // The anchor is a row number, so it means nothing once the rows have been replaced.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { anchor_ = -1; });
    setItemDelegate(new TFileListDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, move events would come only while a button is held, and the hot row would
    // not follow a free pointer.
    setMouseTracking(true);
    setAllColumnsShowFocus(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setTextElideMode(Qt::ElideRight);
    setFocusPolicy(Qt::StrongFocus);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    header()->setSectionResizeMode(QHeaderView::Fixed);
    header()->setStretchLastSection(true);
}

bool TFileList::IsSelected(int row) const {
    // The delegate asks this for every cell it paints, so it looks in the set instead of searching
    // the ordered list.
    return row >= 0 && row < RowCount() && selected_.contains(model_->Row(row).Node);
}

// Ignores rows out of range and rows already selected, so a node is listed once and the signal
// means a real change. It does not repaint; the caller does.
void TFileList::AddToSelection(int row) {
    if (row < 0 || row >= RowCount()) return;
    CPathTree *n = model_->Row(row).Node;
    if (selected_.contains(n)) return;
    selected_.insert(n);
    selection_.append(n);
    emit SelectionListChanged();
}

void TFileList::RemoveFromSelection(int row) {
    if (row < 0 || row >= RowCount()) return;
    CPathTree *n = model_->Row(row).Node;
    // The set's answer decides first: a row that was not selected leaves the list alone and sends
    // no signal.
    if (!selected_.remove(n)) return;
    selection_.removeOne(n);
    emit SelectionListChanged();
}

void TFileList::ToggleSelection(int row) {
    if (IsSelected(row))
        RemoveFromSelection(row);
    else
        AddToSelection(row);
}

void TFileList::ClearSelectionList() {
    const bool had = !selection_.isEmpty();
    selection_.clear();
    selected_.clear();
    if (had) emit SelectionListChanged();
}

// Nodes selected earlier keep their places and the others follow in row order. One signal is sent
// for the whole change, not one for each row.
void TFileList::SelectAll() {
    if (RowCount() == 0) return;
    selection_.reserve(RowCount());
    for (int i = 0; i < RowCount(); ++i) {
        CPathTree *n = model_->Row(i).Node;
        if (!selected_.contains(n)) {
            selected_.insert(n);
            selection_.append(n);
        }
    }
    emit SelectionListChanged();
    viewport()->update();
    setFocus();
}

void TFileList::SelectNone() {
    if (RowCount() == 0) return;
    selection_.clear();
    selected_.clear();
    emit SelectionListChanged();
    viewport()->update();
    setFocus();
}

// Builds the new list from the rows that were not selected, in row order: with rows A, B, C, D and
// C and A selected, the result is B, D. Both containers are replaced before the signal, so a
// receiver sees them in agreement.
void TFileList::InvertSelection() {
    if (RowCount() == 0) return;
    QList<CPathTree *> kept;
    QSet<CPathTree *> keptSet;
    // Rows that stay keep their order; newly selected rows follow in row order.
    for (int i = 0; i < RowCount(); ++i) {
        CPathTree *n = model_->Row(i).Node;
        if (!selected_.contains(n)) {
            kept.append(n);
            keptSet.insert(n);
        }
    }
    selection_ = std::move(kept);
    selected_ = std::move(keptSet);
    emit SelectionListChanged();
    viewport()->update();
    setFocus();
}

int TFileList::RowAt(const QPoint &viewportPos) const {
    const QModelIndex idx = indexAt(viewportPos);
    return idx.isValid() ? idx.row() : -1;
}

void TFileList::RepaintRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    // Column 0 gives the row's top and height; the rectangle is then widened to the whole viewport
    // so that every cell is redrawn.
    const QRect r = visualRect(model_->index(row, 0));
    viewport()->update(QRect(0, r.top(), viewport()->width(), r.height()));
}

void TFileList::SetHotRow(int i) {
    if (i == hot_) return;
    const int old = hot_;
    // Either the old or the new row may be -1, for no hot row; RepaintRow ignores that value.
    hot_ = i;
    RepaintRow(old);
    RepaintRow(hot_);
}

// Counts whole rows only, 5 for a height of 100 pixels and 18-pixel rows, and at least 1 so that
// the page keys still move in a tiny view.
int TFileList::VisibleRows() const { return std::max(1, viewport()->height() / RowHeight()); }

// A larger font makes taller rows: the text never gets clipped.
int TFileList::RowHeight() const { return std::max(kRowHeight, fontMetrics().height() + 4); }

int TFileList::TopRow() const {
    // The point lies just inside the top left corner, where the first visible row is; an empty
    // list gives 0.
    const int r = RowAt(QPoint(1, 1));
    return r < 0 ? 0 : r;
}

void TFileList::MoveHotRow(int i) {
    if (i < 0 || i >= RowCount()) return;
    const QModelIndex idx = model_->index(i, 0);
    // Scrolling comes first because the row's rectangle, which places the pointer, is only right
    // afterwards.
    scrollTo(idx);
    // The pointer follows the hot row when it is over the list (a platform
    // that does not let programs move it just keeps it where it is).
    const QRect vr = visualRect(idx);
    const QPoint global = QCursor::pos();
    const QRect area(viewport()->mapToGlobal(QPoint(0, 0)), viewport()->size());
    if (area.contains(global) && QGuiApplication::platformName() != QLatin1String("wayland"))
        QCursor::setPos(global.x(), viewport()->mapToGlobal(QPoint(0, vr.top() + 5)).y());
    // Needed even after moving the pointer, since the pointer may be elsewhere or may not be
    // movable.
    SetHotRow(i);
}

void TFileList::ResetTypeAhead() {
    lastChar_ = QChar();
    typeCount_ = 1;
}

// Repeating a letter steps through the rows that start with it and then wraps. With captions
// alpha, beta, Apex, typing a three times finds row 0, then row 2, then no third match, so the
// count restarts and row 0 is found again. Captions match in either case, but a then A counts as a
// new letter and starts from the first match.
void TFileList::TypeAhead(QChar c) {
    const ushort u = c.unicode();
    if (u < 32 || u >= 128 || QStringLiteral("\"*/:<>?\\|").contains(c)) return;
    if (c != lastChar_) typeCount_ = 1;
    auto find = [&](int n) {
        int seen = 0;
        for (int i = 0; i < RowCount(); ++i) {
            const QString &cap = model_->Row(i).Caption;
            if (cap.isEmpty()) continue;
            if (cap.at(0).toLower() == c.toLower() && ++seen == n) return i;
        }
        return -1;
    };
    int row = find(typeCount_);
    if (row >= 0) {
        MoveHotRow(row);
        lastChar_ = c;
        ++typeCount_;
        return;
    }
    if (typeCount_ == 1) return;
    typeCount_ = 1;
    row = find(1);
    if (row >= 0) {
        MoveHotRow(row);
        lastChar_ = c;
        typeCount_ = 2;
    }
}

void TFileList::keyPressEvent(QKeyEvent *e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (e->key() == Qt::Key_Control && !ctrlMode_) {
        ctrlMode_ = true;
        RepaintRow(hot_);
    }
    // This is -1 for an empty list; the moves below then pass a row that MoveHotRow rejects, or
    // are skipped.
    const int last = RowCount() - 1;
    switch (e->key()) {
    case Qt::Key_Up:
        if (ctrl) {
            emit GoUpRequested();
            e->ignore();   // passed on
            return;
        }
        // Up wraps from the first row to the last and does nothing without a hot row, whereas Down
        // then starts at row 0.
        if (hot_ >= 0) MoveHotRow(hot_ == 0 ? last : hot_ - 1);
        break;
    case Qt::Key_Down:
        if (hot_ < 0)
            MoveHotRow(0);
        else
            MoveHotRow(hot_ >= last ? 0 : hot_ + 1);
        break;
    case Qt::Key_PageDown:
        // With no hot row and 10 visible rows this goes to row 9, the last one of the first page.
        if (hot_ != last) MoveHotRow(std::min(last, hot_ + VisibleRows()));
        break;
    case Qt::Key_PageUp:
        if (hot_ != 0) MoveHotRow(std::max(0, hot_ - VisibleRows()));
        break;
    case Qt::Key_End:
        if (ctrl) {
            if (hot_ != last) MoveHotRow(last);
        } else {
            // Without Ctrl, End stays on the visible page: top row 20 with 10 visible rows gives
            // row 29, or the last row if that comes sooner.
            MoveHotRow(std::min(last, TopRow() + VisibleRows() - 1));
        }
        break;
    case Qt::Key_Home:
        if (ctrl) {
            if (hot_ != 0) MoveHotRow(0);
        } else {
            MoveHotRow(TopRow());
        }
        break;
    case Qt::Key_Backspace:
        emit GoUpRequested();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The signal carries -1 when no row is hot, so the receiver has to check the row.
        if (!ctrl) emit ViewRequested(hot_);
        break;
    default:
        if (!ctrl && !(e->modifiers() & Qt::AltModifier) && e->text().size() == 1)
            TypeAhead(e->text().at(0));
        break;
    }
    e->accept();   // the view's own keyboard navigation never runs
}

void TFileList::keyReleaseEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Control && ctrlMode_) {
        ctrlMode_ = false;
        RepaintRow(hot_);
    }
    e->accept();
}

void TFileList::focusOutEvent(QFocusEvent *e) {
    // Once the focus is gone, the release of Ctrl is delivered elsewhere, and the hot row would
    // keep its Ctrl colours.
    if (ctrlMode_) {
        ctrlMode_ = false;
        RepaintRow(hot_);
    }
    QTreeView::focusOutEvent(e);
}

void TFileList::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton) {
        press_ = e->position().toPoint();
        pressed_ = true;
        const int row = RowAt(press_);
        // A Shift-click only adds rows and leaves the anchor in place, so the next one extends
        // from the same row: anchor 5 and a click on 2 add rows 2 to 5. Without a usable anchor it
        // acts as a plain click.
        if (row >= 0 && (e->modifiers() & Qt::ShiftModifier) && anchor_ >= 0 && anchor_ < RowCount()) {
            // Shift: every row from the last clicked one to this one joins.
            for (int r = std::min(anchor_, row); r <= std::max(anchor_, row); ++r) AddToSelection(r);
            viewport()->update();
        } else if (row >= 0) {
            // A plain or Ctrl click toggles the one row.
            ToggleSelection(row);
            RepaintRow(row);
            anchor_ = row;
        }
    }
    e->accept();   // the view's own selection and current row stay unused
}

void TFileList::mouseDoubleClickEvent(QMouseEvent *e) {
    // Qt sends this event in place of the second press, so a double-click toggles the row once,
    // not twice.
    if (e->button() != Qt::LeftButton) return;
    const int row = RowAt(e->position().toPoint());
    if (row >= 0) emit RowDoubleClicked(row);
    e->accept();
}

void TFileList::mouseMoveEvent(QMouseEvent *e) {
    const QPoint pos = e->position().toPoint();
    if (window()->isActiveWindow() && !hasFocus()) setFocus(Qt::MouseFocusReason);
    const int row = RowAt(pos);
    // A drag starts once per press, when the pointer is more than 1 pixel away on either axis and
    // something is selected. The button state is checked as well as pressed_, in case the release
    // never reached this widget.
    if (pressed_ && !dragging_ && (e->buttons() & Qt::LeftButton) &&
        (std::abs(pos.x() - press_.x()) > 1 || std::abs(pos.y() - press_.y()) > 1) &&
        !selection_.isEmpty()) {
        dragging_ = true;
        if (row >= 0) {
            // The press may just have deselected this row; adding the row under the pointer puts
            // it into the drag.
            AddToSelection(row);
            RepaintRow(row);
        }
        emit DragOutRequested();
    }
    SetHotRow(row);
    if (row < 0) setToolTip(QString());
    e->accept();
}

void TFileList::mouseReleaseEvent(QMouseEvent *e) {
    pressed_ = false;
    dragging_ = false;
    press_ = QPoint();
    e->accept();
}

bool TFileList::viewportEvent(QEvent *e) {
    // The pointer left the rows: no row is hot any more.
    if (e->type() == QEvent::Leave) {
        SetHotRow(-1);
        setToolTip(QString());
    }
    return QTreeView::viewportEvent(e);
}
