/*
 * Scrolls a file-system tree to a folder and repeats that as the model loads directories, until
 * the folder's parent has been read.
 */
#include "app/FolderTrees.h"

#include <QDir>
#include <QFileSystemModel>
#include <QTreeView>
#include <memory>

namespace ui {

void StartTreeAt(QTreeView *tree, QFileSystemModel *model, const QString &folder) {
    const QString path = QDir::cleanPath(folder);
    const QModelIndex index = model->index(path);
    if (!index.isValid()) return;
    tree->scrollTo(index, QAbstractItemView::PositionAtCenter);   // opens the levels above it
    const QString parent = QFileInfo(path).absolutePath();
    // The handler has to disconnect itself, but its connection exists only after connect returns;
    // the shared pointer lets the lambda see the value assigned later.
    auto follow = std::make_shared<QMetaObject::Connection>();
    *follow = QObject::connect(model, &QFileSystemModel::directoryLoaded, tree,
                               [tree, model, path, parent, follow](const QString &loaded) {
                                   if (loaded != QLatin1String("/") && !path.startsWith(loaded)) return;
                                   tree->scrollTo(model->index(path), QAbstractItemView::PositionAtCenter);
                                   if (QDir::cleanPath(loaded) == parent) QObject::disconnect(*follow);
                               });
}

} // namespace ui
