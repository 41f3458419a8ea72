/*
 * Keeps the tail of a menu in step with a stored list. Actions before position fixed_ are the
 * menu's own commands and stay untouched; those from there on are list items, mirrored in items_.
 * A chosen list item is handed to the callback as its original text.
 */
#include "app/FavoritesSrc.h"

#include <QAction>
#include <QMenu>

#include "app/KvarnSrc.h"

TMruMenu::TMruMenu(QMenu *menu, const QString &registryKey, int fixed,
                   std::function<void(const QString &)> onItem, QObject *parent)
    : QObject(parent), menu_(menu), key_(registryKey), fixed_(fixed), onItem_(std::move(onItem)) {
    connect(menu_, &QMenu::triggered, this, &TMruMenu::Triggered);
}

// Inserts at position fixed_, so texts read as a, b, c end up as c, b, a.
void TMruMenu::InsertItem(const QString &text) {
    const QList<QAction *> actions = menu_->actions();
    QAction *before = actions.size() > fixed_ ? actions[fixed_] : nullptr;
    auto *a = new QAction(menu_);
    // A path may hold '&': doubled, it shows as itself instead of a mnemonic.
    a->setText(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
    a->setData(text);
    a->setProperty("mruItem", true);
    menu_->insertAction(before, a);
    items_.prepend(text);
}

void TMruMenu::Load(int limit) {
    const QList<QAction *> actions = menu_->actions();
    // The action list is a copy, so removals do not shift the index.
    for (int i = fixed_; i < actions.size(); ++i) {
        menu_->removeAction(actions[i]);
        if (actions[i]->parent() == menu_) delete actions[i];
    }
    items_.clear();
    for (const QString &text : kvarn::ReadMruList(key_, limit)) InsertItem(text);
}

bool TMruMenu::Add(const QString &text, int limit) {
    // The store decides first; if it refuses, the menu stays unchanged.
    if (!kvarn::AddMruValue(key_, limit, text)) return false;
    InsertItem(text);
    return true;
}

void TMruMenu::Forget() {
    items_.clear();
    const QList<QAction *> actions = menu_->actions();
    for (int i = fixed_; i < actions.size(); ++i) {
        menu_->removeAction(actions[i]);
        if (actions[i]->parent() == menu_) delete actions[i];
    }
    kvarn::ClearMruList(key_);
}

void TMruMenu::Triggered(QAction *a) {
    const int at = static_cast<int>(menu_->actions().indexOf(a));
    // Fixed commands lie below fixed_, and an action from a submenu gives -1; both are ignored.
    if (at < fixed_ || !onItem_) return;
    onItem_(a->data().isValid() ? a->data().toString() : a->text());
}
