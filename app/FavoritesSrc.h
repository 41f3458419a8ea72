// The Favorites and History menus: a numbered list in the registry store
// shown as menu items after the menu's fixed commands. Loading shows the
// oldest first; an item added while running goes to the top of the list part
// until the next start. Item texts are the paths themselves.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;

class TMruMenu : public QObject {
    Q_OBJECT
public:
    // `fixed`: the commands and the separator before the list part.
    TMruMenu(QMenu *menu, const QString &registryKey, int fixed,
             std::function<void(const QString &)> onItem, QObject *parent = nullptr);

    // Replaces the list part with the stored list (values "0" up to limit-1).
    void Load(int limit);
    // Adds to the stored list; when it was added there, the item goes to the
    // first list position. False when the text was already in the list.
    bool Add(const QString &text, int limit);
    // Empties the list, the menu's list part and the stored values.
    void Forget();
    const QStringList &Items() const { return items_; }
    QMenu *Menu() const { return menu_; }

private:
    void InsertItem(const QString &text);
    void Triggered(QAction *a);

    QMenu *menu_;
    QString key_;
    int fixed_;
    std::function<void(const QString &)> onItem_;
    QStringList items_;   // in menu order
};
