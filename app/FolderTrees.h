// Where the file-system trees of the dialogs (Extract to, Browse to add)
// start: at a folder (the home folder), opened and scrolled into the middle of the
// view, rather than at the closed root of the whole file system.
#pragma once

#include <QString>

class QFileSystemModel;
class QTreeView;

namespace ui {

// Opens the levels down to `folder` and scrolls it into the middle. The model
// reads folders lazily: as the levels above it arrive and push it down, the
// view follows until the folder's own level has been read.
void StartTreeAt(QTreeView *tree, QFileSystemModel *model, const QString &folder);

} // namespace ui
