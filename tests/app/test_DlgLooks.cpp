// The extraction workflow's dialogs as a user sees them, in English and in
// the shipped German: no text is cut off (each label, button and check box
// gets at least the width its text needs), every button and box has its
// shortcut, and OK-like buttons are the default. With KVARN_SHOTS_DIR set,
// each dialog is also saved there as a PNG (for the guide's pictures).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "app/ExtractSrc.h"
#include "app/ExtractToSrc.h"
#include "app/KvarnSrc.h"
#include "app/LangFiles.h"
#include "app/OptionsSrc.h"
#include "app/OverwriteSrc.h"
#include "app/PasswordSrc.h"
#include "app/RenameSrc.h"
#include "app/WaitSrc.h"
#include "support/TestSupport.h"

namespace {

// One dialog to check. The PNG and failure messages use the file field, make builds a fresh dialog
// already filled with sample data that the caller must delete, and defaultButton is the object
// name that findChild looks up.
struct Shot {
    const char *file;
    std::function<QDialog *()> make;
    const char *defaultButton;
};

// Compares real widths with the widths the widgets ask for, so the dialog must have been laid out
// and its pending events handled before this is called.
void CheckLooks(QDialog &d, const QString &language) {
    SCOPED_TRACE((d.objectName() + " " + language).toStdString());
    for (QLabel *l : d.findChildren<QLabel *>()) {
        // A label that wraps is left out, since its text can go on to the next line and its width
        // alone does not show whether it is cut off.
        if (!l->isVisibleTo(&d) || l->text().isEmpty() || l->wordWrap()) continue;
        EXPECT_GE(l->width(), l->minimumSizeHint().width()) << l->text().toStdString();
    }
    for (QAbstractButton *b : d.findChildren<QAbstractButton *>()) {
        // A bare "..." button has no words to cut off or to take a shortcut letter from.
        if (!b->isVisibleTo(&d) || b->text().isEmpty() || b->text() == "...") continue;
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        // Other kinds of button, such as tool buttons, are held to the width rule but need no
        // shortcut.
        if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b) || qobject_cast<QPushButton *>(b)) {
            // Qt makes the letter after '&' the Alt shortcut of the button.
            EXPECT_TRUE(b->text().contains('&')) << "no shortcut: " << b->text().toStdString();
        }
    }
}

TEST(DlgLooks, TextsFitShortcutsAndDefaultsInEnglishAndGerman) {
    const QString languages = QString::fromStdString(testsupport::BinDir()) + "/Languages";
    auto &lang = kvarn::TLanguages::Instance();
    const QStringList names = lang.Scan(languages);
    // A language is chosen by its position in the scanned list. A missing German file gives -1,
    // which would silently test English twice, so the next line stops there.
    const int german = static_cast<int>(names.indexOf("Deutsch"));
    ASSERT_GE(german, 0);
    // The options dialog's maker holds a reference to this object, so it has to outlive every
    // dialog made below.
    kvarn::TSettings settings;
    settings.EV = "/usr/bin/less";
    const Shot shots[] = {
        {"dlg-extract-to",
         [] {
             auto *d = new TDlgExtractTo;
             d->SetTarget("/home/ann/demo");
             return d;
         },
         "btnOK"},
        {"dlg-overwrite",
         [] {
             auto *d = new TDlgOverwrite;
             d->SetFacts("/home/ann/demo/docs/readme.txt", {"1,234", "2024-05-17 12:34", "A"},
                         {"2,048", "2024-06-01 09:00", "A"});
             return d;
         },
         "btnOverwrite"},
        {"dlg-rename",
         [] {
             auto *d = new TDlgRename;
             d->SetOriginalName("/home/ann/demo/docs/readme.txt");
             return d;
         },
         "btnOK"},
        {"dlg-password", [] { return new TDlgPassword; }, "btnOK"},
        {"dlg-extract",
         [] {
             auto *d = new TDlgExtract;
             d->Start("demo.zip", "/home/ann/demo/");
             d->SetCurrent("readme.txt", 1234);
             d->SetProgress(40, 75);
             d->SetElapsed(83);
             return d;
         },
         "btnCancel"},
        {"dlg-wait",
         [] {
             // The viewed copy must exist, or the dialog closes at once.
             const QString folder = QDir::tempPath() + "/Kvarn-view-looks";
             QDir().mkpath(folder + "/docs");
             testsupport::WriteText((folder + "/docs/readme.txt").toStdString(), "x");
             auto *d = new TDlgWait;
             d->SetFiles({"docs\\readme.txt"}, folder);
             return d;
         },
         "btnOK"},
        {"dlg-options", [&settings] { return new TDlgOptions(settings); }, "Button1"},
    };
    const QString shotsDir = qEnvironmentVariable("KVARN_SHOTS_DIR");
    // The language is chosen before the dialogs are made, so that their texts are in it from the
    // start; -1 stands for the English ones.
    for (int language : {-1, german}) {
        lang.Choose(language);
        const QString suffix = language < 0 ? "" : "-de";
        for (const Shot &s : shots) {
            std::unique_ptr<QDialog> d(s.make());
            // Without a folder for pictures the dialogs get their layout but do not flash up on
            // the screen. The attribute has to be set before show() to have an effect.
            d->setAttribute(Qt::WA_DontShowOnScreen, shotsDir.isEmpty());
            d->adjustSize();
            d->show();
            // Lets the layout and show events run, or the widths read next could be stale.
            QApplication::processEvents();
            CheckLooks(*d, suffix);
            auto *def = d->findChild<QPushButton *>(s.defaultButton);
            ASSERT_NE(def, nullptr) << s.file;
            EXPECT_TRUE(def->isDefault()) << s.file;
            if (!shotsDir.isEmpty()) {
                EXPECT_TRUE(d->grab().save(shotsDir + "/" + s.file + suffix + ".png")) << s.file;
            }
            // The picture above has the page the dialog opens on, so this adds the pages from
            // index 1, for example dlg-options-1-de.png.
            if (auto *o = dynamic_cast<TDlgOptions *>(d.get()); o && !shotsDir.isEmpty())
                for (int page = 1; page < o->Pages->count(); ++page) {
                    o->Pages->setCurrentIndex(page);
                    QApplication::processEvents();
                    EXPECT_TRUE(d->grab().save(shotsDir + QString("/%1-%2%3.png").arg(s.file).arg(page).arg(suffix)));
                }
            d->hide();
        }
    }
    // The language object is shared by the whole process, so later tests would otherwise run in
    // German.
    lang.Choose(-1);
    // Removes the folder that the waiting dialog's maker filled.
    QDir(QDir::tempPath() + "/Kvarn-view-looks").removeRecursively();
}

} // namespace
