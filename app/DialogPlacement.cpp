/*
 * Moves modal top-level dialogs at each Show event, through one event filter on the application
 * object, which must therefore exist before the first call. Later calls only change the fallback
 * window, held in a QPointer that turns null once that window is destroyed.
 */
#include "app/DialogPlacement.h"

#include <QApplication>
#include <algorithm>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>

namespace kvarn {

namespace {

class TDialogPlacer : public QObject {
public:
    QPointer<QWidget> Main;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Show)
            // Modal ones only: a tool window such as the comment window keeps its place.
            if (auto *d = qobject_cast<QDialog *>(o); d && d->isWindow() && d->windowModality() != Qt::NonModal)
                Centre(*d);
        // False lets the dialog go on to handle its own Show event.
        return false;
    }

private:
    void Centre(QDialog &d) const {
        QWidget *over = d.parentWidget() ? d.parentWidget()->window() : Main.data();
        if (!over || over == &d || !over->isVisible()) return;
        QRect r = d.frameGeometry();
        r.moveCenter(over->frameGeometry().center());
        if (const QScreen *screen = over->screen()) {
            const QRect avail = screen->availableGeometry();
            // QRect::right() is left + width - 1, hence the + 1: on a screen spanning 0 to 1919, a
            // dialog 400 wide starts at 1520 at most. For one wider than the screen the outer max
            // wins and keeps its left edge visible.
            r.moveLeft(std::max(avail.left(), std::min(r.left(), avail.right() - r.width() + 1)));
            r.moveTop(std::max(avail.top(), std::min(r.top(), avail.bottom() - r.height() + 1)));
        }
        d.move(r.topLeft());
    }
};

} // namespace

void CentreDialogsOver(QWidget *mainWindow) {
    static TDialogPlacer *placer = nullptr;
    if (!placer) {
        placer = new TDialogPlacer;
        placer->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(placer);
    }
    placer->Main = mainWindow;
}

} // namespace kvarn
