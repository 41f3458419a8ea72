// The adding workflow's dialogs as a user sees them, in English and in the
// shipped German: every caption must fit its control (no cut texts), and
// each dialog has a default button. With KVARN_SCREENSHOT_DIR set the
// pictures are kept there (the user guide's images come from this test).
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "app/AddSrc.h"
#include "app/AddAdvSrc.h"
#include "app/AddingSrc.h"
#include "app/ArcPropSrc.h"
#include "app/BrowseToAddSrc.h"
#include "app/CommentDlgSrc.h"
#include "app/CommentSrc.h"
#include "app/KvarnSrc.h"
#include "app/LangFiles.h"
#include "tests/app/AppTestUtil.h"

namespace {

// The captions that do not fit their control, as "name: text".
QStringList CutTexts(QWidget &top) {
    // Only single-line labels on view are measured: a wrapped label may need more width than it
    // has and still show its whole text over several lines. Widths mean something only once the
    // dialog has been laid out, so call this after show().
    QStringList cut;
    for (QLabel *l : top.findChildren<QLabel *>()) {
        if (!l->isVisible() || l->wordWrap() || l->text().isEmpty()) continue;
        if (l->sizeHint().width() > l->width()) cut << l->objectName() + ": " + l->text();
    }
    for (QAbstractButton *b : top.findChildren<QAbstractButton *>()) {
        if (!b->isVisible() || b->text().isEmpty()) continue;
        if (b->sizeHint().width() > b->width()) cut << b->objectName() + ": " + b->text();
    }
    for (QGroupBox *g : top.findChildren<QGroupBox *>()) {
        // The title is measured by hand, with 16 pixels on top of the text itself: a title 100
        // pixels wide needs a box of at least 116.
        const int need = g->fontMetrics().horizontalAdvance(g->title()) + 16;
        if (g->isVisible() && need > g->width()) cut << g->objectName() + ": " + g->title();
    }
    return cut;
}

bool HasDefaultButton(QWidget &top) {
    for (QPushButton *b : top.findChildren<QPushButton *>())
        if (b->isDefault()) return true;
    return false;
}

// Shows the dialog, waits until it is exposed and lets pending events run, so that the layout has
// settled before widths are compared. The checks are non-fatal: after a cut caption the picture is
// still taken and the dialog still hidden. Pass false for needsDefault when a dialog is not held
// to the default button rule.
void Look(QWidget &dlg, const QString &file, bool needsDefault = true) {
    dlg.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QCoreApplication::processEvents();
    EXPECT_EQ(CutTexts(dlg), QStringList{}) << file.toStdString();
    if (needsDefault) {
        EXPECT_TRUE(HasDefaultButton(dlg)) << file.toStdString();
    }
    const QByteArray dir = qgetenv("KVARN_SCREENSHOT_DIR");
    if (!dir.isEmpty()) dlg.grab().save(QString::fromLocal8Bit(dir) + "/" + file);
    dlg.hide();
}

// Each dialog is built afresh on every call, so its captions come from the language chosen
// beforehand. The suffix keeps the pictures of one language from overwriting those of the other.
void LookAtEveryDialog(const QString &suffix) {
    TDlgAdd add;
    add.Prepare({QStringLiteral("/home/ann/Documents/*.*"), QStringLiteral("/home/ann/notes/todo.txt")});
    add.SetArchiveName(QStringLiteral("/home/ann/backup.zip"));
    Look(add, "add-dialog" + suffix + ".png");

    TDlgBrowseToAdd browse;
    browse.SelectPath(QStringLiteral("/usr/share"));
    Look(browse, "browse-to-add" + suffix + ".png");

    TDlgAddAdv adv;
    Look(adv, "add-advanced" + suffix + ".png");

    TDlgAdding adding;
    adding.SetArchive(QStringLiteral("backup.zip"), QStringLiteral("/home/ann"));
    adding.SetCurrent(QStringLiteral("todo.txt"), 1234);
    adding.StartTimer();
    // Shown before the progress is set; the show() inside Look then changes nothing for a window
    // that is already visible.
    adding.show();
    adding.SetProgress(40, 65);
    Look(adding, "adding" + suffix + ".png");
    adding.StopTimer();

    TDlgComment comment;
    Look(comment, "add-comment" + suffix + ".png", false);

    TDlgArcProp prop;
    TDlgArcProp::TFacts facts;
    facts.Path = QStringLiteral("/home/ann/backup.zip");
    facts.Type = QStringLiteral("ZIP");
    facts.Unpacked = 5432100;
    facts.Packed = 1234500;
    facts.Files = 1234;
    facts.Ratio = 77;
    prop.SetFacts(facts);
    Look(prop, "archive-properties" + suffix + ".png");

    TCommentForm form;
    form.SetComment(QStringLiteral("This archive is copyrighted.\n\nAuthor: Ann\nPurpose: a backup"));
    Look(form, "comment-window" + suffix + ".png", false);
}

TEST(AddLooks, EveryDialogInEnglishAndGerman) {
    const QString oldDir = kvarn::ProgramDir();
    kvarn::SetProgramDir(QStringLiteral(KVARN_BIN_DIR));
    auto &lang = kvarn::TLanguages::Instance();
    lang.Choose(-1);
    LookAtEveryDialog("");
    const QStringList names = lang.Scan(QStringLiteral(KVARN_BIN_DIR) + "/Languages");
    // indexOf gives -1 for a missing name, and -1 is also the value this test uses to get English,
    // so the check below has to come before Choose.
    const int german = static_cast<int>(names.indexOf(QStringLiteral("Deutsch")));
    ASSERT_GE(german, 0) << "the shipped German language file";
    ASSERT_TRUE(lang.Choose(german));
    LookAtEveryDialog("-de");
    // The language and the program folder are shared by the whole process; both are put back for
    // the tests that follow.
    lang.Choose(-1);
    kvarn::SetProgramDir(oldDir);
}

} // namespace
