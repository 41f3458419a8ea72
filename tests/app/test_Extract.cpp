// The extraction workflow driven as a user drives it: the Extract commands
// through the "Extract to" dialog, every answer to an existing file, a wrong
// then a right password, cancelling a long run, viewing an entry. Archives
// are made by Info-ZIP zip; the results are compared byte for byte.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

#include "app/ExtractFlow.h"
#include "app/ExtractSrc.h"
#include "app/ExtractToSrc.h"
#include "app/FavoritesSrc.h"
#include "app/FileList.h"
#include "app/KvarnSrc.h"
#include "app/MainWnd.h"
#include "app/OverwriteSrc.h"
#include "app/PasswordSrc.h"
#include "app/WaitSrc.h"
#include "tests/app/AppTestUtil.h"
#include "support/TestSupport.h"

using apptest::BoxRecorder;
using apptest::NewWindow;
using apptest::OpenAndWait;
using testsupport::ShellQuote;

namespace {

// Answers the program's own modal dialogs: each step waits until the dialog
// of its name is the active modal one, then acts on it.
class DialogScript {
public:
    using Step = std::function<void(QWidget *)>;
    // A polling timer works because a modal dialog runs its own event loop, which keeps firing
    // timers while the command that opened the dialog is still waiting.
    DialogScript() {
        timer_.setInterval(15);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }
    // Steps are answered strictly in the order they were added; the name is the dialog's object
    // name, not its title.
    void Then(const QString &dialog, Step step) { steps_.push_back({dialog, std::move(step)}); }
    // True once every step has been taken. Tests check it after the command to prove that each
    // expected dialog did appear.
    bool Done() const { return steps_.empty(); }
    QStringList seen;   // every modal dialog met, once per showing

private:
    // Takes at most one step per tick, and does nothing while no modal dialog is open.
    void Tick() {
        QWidget *w = QApplication::activeModalWidget();
        if (!w) return;
        if (w != last_) {
            last_ = w;
            seen << w->objectName();
        }
        // A dialog that is not the next one expected is noted in seen but left unanswered, so the
        // step keeps waiting for its own dialog.
        if (steps_.empty() || w->objectName() != steps_.front().first) return;
        // The step leaves the queue before it runs. Its click may open another modal dialog, whose
        // event loop calls Tick again, and the same step would then run twice.
        Step s = std::move(steps_.front().second);
        steps_.pop_front();
        // Forgotten so that the next dialog is noted in seen even if it is the same object shown
        // again.
        last_ = nullptr;
        s(w);
    }
    QTimer timer_;
    std::deque<std::pair<QString, Step>> steps_;
    // Used for comparing addresses and not for access, since the dialog may have been deleted by
    // the next tick.
    QWidget *last_ = nullptr;
};

// A wrong object name or widget type fails the test with the name that was looked for.
template <class T> T *Child(QWidget *w, const char *name) {
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// click() runs the connected slots before it returns, so a button that opens another modal dialog
// holds the caller here until that dialog closes.
void Click(QWidget *w, const char *button) { Child<QPushButton>(w, button)->click(); }

std::string Read(const std::string &path) {
    const auto b = testsupport::ReadBytes(path);
    return std::string(b.begin(), b.end());
}

bool Exists(const std::string &path) { return QFileInfo::exists(QString::fromStdString(path)); }

// Gives each test its own temporary folder, an archive of four small files in it, and a window
// with that archive open. The texts differ from file to file, so a mixed-up entry shows in the
// comparison.
class ExtractFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lists are emptied first because tests compare the exact items of History.
        kvarn::ClearMruList("Histories");
        kvarn::ClearMruList("Favorites");
        // Folders and files the program would show on the desktop are noted here instead.
        // Returning true tells the caller that opening worked; the earlier hook is kept for
        // TearDown.
        oldOpen = kvarn::SetOpenUrlHook([this](const QUrl &u) {
            opened << u.toLocalFile();
            return true;
        });
        src = dir.file("src");
        for (const char *d : {"docs", "other"}) QDir().mkpath(QString::fromStdString(src + "/" + d));
        testsupport::WriteText(src + "/a.txt", "alpha\n");
        testsupport::WriteText(src + "/docs/b.txt", "bravo\n");
        testsupport::WriteText(src + "/docs/c.txt", "charlie\n");
        testsupport::WriteText(src + "/other/d.txt", "delta\n");
        zipPath = dir.file("demo.zip");
        // zip runs inside the source folder so that entries get relative names such as docs/b.txt.
        // a.txt is named first and so is stored first, which the overwrite tests rely on.
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src) + " && zip -qrX " + ShellQuote(zipPath) +
                                   " a.txt docs other"),
                  0);
        // The folder is named but not created, so a test can tell whether a command made it.
        target = dir.file("out");
        w = NewWindow();
        flow = w->ExtractFlow();
        ASSERT_TRUE(OpenAndWait(*w, zipPath));
    }
    // Puts back the hook from before SetUp, even when the test has installed another one of its
    // own.
    void TearDown() override { kvarn::SetOpenUrlHook(oldOpen); }

    // The "Extract to" dialog: target typed, the folder not shown after, OK.
    void AcceptExtractTo(DialogScript &script, std::function<void(TDlgExtractTo &)> more = {}) {
        // The step runs long after this method has returned, so the extra action is captured by
        // value. It runs after the defaults are set and before OK, and can therefore change any of
        // them.
        script.Then("DlgExtractTo", [this, more](QWidget *d) {
            auto &dlg = static_cast<TDlgExtractTo &>(*d);
            dlg.TargetBox->setEditText(QString::fromStdString(target));
            dlg.ShowFolderAfter->setChecked(false);
            if (more) more(dlg);
            Click(d, "btnOK");
        });
    }
    // Finds a row by its caption, which leaves out the extension: a.txt is looked up as "a". Gives
    // -1 when no row has the caption.
    int Row(const QString &caption) {
        for (int i = 0; i < w->FileList()->RowCount(); ++i)
            if (w->FileList()->Model()->Row(i).Caption == caption) return i;
        return -1;
    }
    std::string Out(const std::string &rel) { return target + "/" + rel; }

    testsupport::TempDir dir;
    std::string src, zipPath, target;
    std::unique_ptr<TMainWnd> w;
    TExtractFlow *flow = nullptr;
    // Local paths handed to the hook set in SetUp, in the order they were opened.
    QStringList opened;
    kvarn::TOpenUrlHook oldOpen;
};

TEST_F(ExtractFlowTest, ExtractAllProposesAFolderNamedAfterTheArchiveAndRecordsTheTarget) {
    DialogScript script;
    QString proposed;
    script.Then("DlgExtractTo", [&](QWidget *d) {
        auto &dlg = static_cast<TDlgExtractTo &>(*d);
        // Read before the target is typed over it.
        proposed = dlg.Target();
        // No list item is selected, so the proposal is text in the edit field and not an earlier
        // target.
        EXPECT_EQ(dlg.TargetBox->currentIndex(), -1);
        dlg.TargetBox->setEditText(QString::fromStdString(target));
        Click(d, "btnOK");
    });
    // trigger() comes back when the dialogs are closed and the run is over, so the files can be
    // checked right after it.
    w->Action("ExtractAll1")->trigger();
    EXPECT_TRUE(script.Done());
    // The proposal is the archive's own path without its extension: demo.zip gives the folder demo
    // beside it.
    EXPECT_EQ(proposed, QString::fromStdString(dir.file("demo")));
    EXPECT_EQ(Read(Out("a.txt")), "alpha\n");
    EXPECT_EQ(Read(Out("docs/b.txt")), "bravo\n");
    EXPECT_EQ(Read(Out("docs/c.txt")), "charlie\n");
    EXPECT_EQ(Read(Out("other/d.txt")), "delta\n");
    // The folder is shown (checked by default) and the target joins History.
    EXPECT_EQ(opened, QStringList{QString::fromStdString(target + "/")});
    EXPECT_EQ(flow->History()->Items(), QStringList{QString::fromStdString(target)});
    EXPECT_FALSE(w->Busy());
    EXPECT_TRUE(flow->ExtractTo()->radExtractAll->isChecked());

    // The same target again: no second History item.
    DialogScript again;
    // The first run left all four files in the target. Overwriting without a question keeps the
    // overwrite dialog away, for which this script has no step.
    AcceptExtractTo(again, [](TDlgExtractTo &d) { d.radAutoOver->setChecked(true); });
    w->Action("ExtractAll1")->trigger();
    EXPECT_EQ(flow->History()->Items().size(), 1);
}

TEST_F(ExtractFlowTest, SelectedAndUnselectedTakeTheRowsAndWhatIsBelowThem) {
    struct Case {
        const char *action;
        std::vector<const char *> present, absent;
    };
    // The archive's four files are split by the one selected row, docs: its two files go to one
    // command and the other two to its opposite.
    const Case cases[] = {
        {"ExtractSelected1", {"docs/b.txt", "docs/c.txt"}, {"a.txt", "other/d.txt"}},
        {"ExtractUnselected1", {"a.txt", "other/d.txt"}, {"docs/b.txt", "docs/c.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        // Files from the first case would spoil the checks for absent files in the second and
        // bring up overwrite questions.
        QDir(QString::fromStdString(target)).removeRecursively();
        w->FileList()->SelectNone();
        w->FileList()->AddToSelection(Row("docs"));
        DialogScript script;
        AcceptExtractTo(script);
        w->Action(c.action)->trigger();
        EXPECT_TRUE(script.Done());
        for (const char *p : c.present) EXPECT_TRUE(Exists(Out(p))) << p;
        for (const char *p : c.absent) EXPECT_FALSE(Exists(Out(p))) << p;
        // The option buttons are as they were before the command.
        EXPECT_TRUE(flow->ExtractTo()->radExtractAll->isChecked());
    }
}

TEST_F(ExtractFlowTest, SelectedWithoutSelectionAsksWhetherToExtractAll) {
    w->FileList()->SelectNone();
    // No comes first because it must leave the target missing; Yes creates it. In the other order
    // the folder made by Yes would still be there.
    for (int answer : {win32::IDNO, win32::IDYES}) {
        // The recorder also answers the box, here with the value under test.
        BoxRecorder boxes(answer);
        DialogScript script;
        AcceptExtractTo(script);
        w->Action("ExtractSelected1")->trigger();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "No selected files...");
        EXPECT_EQ(boxes.boxes[0].text, "You chose 'Extract Selected Files', but no files are selected. "
                                       "Would you like to extract all files?");
        EXPECT_EQ(Exists(Out("a.txt")), answer == win32::IDYES);
        // No: neither the target folder nor a History line is left behind.
        EXPECT_EQ(Exists(target), answer == win32::IDYES);
        EXPECT_EQ(flow->History()->Items().size(), answer == win32::IDYES ? 1 : 0);
    }
}

TEST_F(ExtractFlowTest, OnlyNewFilesKeepsExistingOnesWithoutAsking) {
    QDir().mkpath(QString::fromStdString(target));
    // The text differs from the archive's "alpha", so the content shows which of the two files
    // survived.
    testsupport::WriteText(Out("a.txt"), "mine\n");
    DialogScript script;
    AcceptExtractTo(script, [](TDlgExtractTo &d) { d.radNewFiles->setChecked(true); });
    flow->ExtractClicked();
    // The script has no step for this dialog, but seen would list it had it come up.
    EXPECT_FALSE(script.seen.contains("DlgOverwrite"));
    EXPECT_EQ(Read(Out("a.txt")), "mine\n");
    EXPECT_EQ(Read(Out("docs/b.txt")), "bravo\n");
    flow->ExtractTo()->radExtractAll->setChecked(true);
}

// Each answer of the overwrite dialog, for a.txt that exists in the target.
TEST_F(ExtractFlowTest, EveryOverwriteAnswer) {
    struct Case {
        const char *name;
        std::function<void(QWidget *)> answer;
        // Answers a message box that the choice leads to; ending the run needs a Yes.
        int boxAnswer;
        const char *aTxt;        // a.txt afterwards
        const char *renamed;     // the renamed copy, when one is made
        bool restExtracted;      // docs/b.txt written
    };
    const Case cases[] = {
        {"overwrite", [](QWidget *d) { Click(d, "btnOverwrite"); }, win32::IDOK, "alpha\n", nullptr, true},
        {"skip", [](QWidget *d) { Click(d, "btnSkip"); }, win32::IDOK, "old\n", nullptr, true},
        {"terminate", [](QWidget *d) { Click(d, "btnTerminate"); }, win32::IDYES, "old\n", nullptr, false},
        {"rename",
         [](QWidget *d) {
             // Armed before the click below, because that click opens the Rename dialog and does
             // not return until it closes.
             QTimer::singleShot(50, [] {
                 QWidget *r = QApplication::activeModalWidget();
                 ASSERT_EQ(r->objectName(), "DlgRename");
                 Child<QLineEdit>(r, "editNewName")->setText("a2.txt");
                 Click(r, "btnOK");
             });
             Click(d, "btnRename");
         },
         win32::IDOK, "old\n", "a2.txt", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a.txt as the one file in the way, so the overwrite dialog comes up
        // once.
        QDir(QString::fromStdString(target)).removeRecursively();
        QDir().mkpath(QString::fromStdString(target));
        testsupport::WriteText(Out("a.txt"), "old\n");
        BoxRecorder boxes(c.boxAnswer);
        DialogScript script;
        AcceptExtractTo(script);
        QString shownName;
        script.Then("DlgOverwrite", [&](QWidget *d) {
            shownName = Child<QLabel>(d, "lblFileName")->text();
            // The sizes are in bytes: "alpha" with its newline is 6 in the archive, "old" with its
            // newline is 4 on the disk.
            EXPECT_EQ(Child<QLabel>(d, "lblArchiveSize")->text(), "6");
            EXPECT_EQ(Child<QLabel>(d, "lblDiskSize")->text(), "4");
            c.answer(d);
        });
        w->Action("ExtractAll1")->trigger();
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(shownName, QString::fromStdString(Out("a.txt")));
        EXPECT_EQ(Read(Out("a.txt")), c.aTxt);
        // With Rename the file on the disk keeps its old text and the archive's goes under the new
        // name.
        if (c.renamed) {
            EXPECT_EQ(Read(Out(c.renamed)), "alpha\n");
        }
        // docs/b.txt comes after a.txt in the archive, so it shows whether the run went on after
        // the answer.
        EXPECT_EQ(Exists(Out("docs/b.txt")), c.restExtracted);
    }
}

// "Apply to all" answers the rest of the run it was given in, and no other.
TEST_F(ExtractFlowTest, ApplyToAllHoldsForOneRunOnly) {
    // Puts three of the four files in the way and leaves other/d.txt missing, so each run has both
    // conflicts and a file without one.
    auto prepare = [this] {
        QDir(QString::fromStdString(target)).removeRecursively();
        QDir().mkpath(QString::fromStdString(target + "/docs"));
        for (const char *p : {"a.txt", "docs/b.txt", "docs/c.txt"}) testsupport::WriteText(Out(p), "old\n");
    };
    struct Case {
        const char *button;
        // Null means that the archive's own text is expected, which for docs/c.txt is "charlie".
        const char *after;   // the three existing files after the run
    };
    for (const Case &c : {Case{"btnSkip", "old\n"}, Case{"btnOverwrite", nullptr}}) {
        SCOPED_TRACE(c.button);
        // Each of two runs asks once: the first existing file, with Apply to all.
        for (int run = 0; run < 2; ++run) {
            prepare();
            DialogScript script;
            AcceptExtractTo(script);
            script.Then("DlgOverwrite", [&](QWidget *d) {
                // The box has to come up unchecked in the second run too, although the first run
                // checked it.
                EXPECT_FALSE(Child<QCheckBox>(d, "CheckBox1")->isChecked());
                Child<QCheckBox>(d, "CheckBox1")->setChecked(true);
                Click(d, c.button);
            });
            flow->ExtractClicked();
            EXPECT_TRUE(script.Done());
            // Three files are in the way but one question is asked, so the answer covered the
            // other two.
            EXPECT_EQ(script.seen.count("DlgOverwrite"), 1);
            // The dialog's own choice stays "Prompt me".
            EXPECT_TRUE(flow->ExtractTo()->radPromptMe->isChecked());
            EXPECT_EQ(Read(Out("docs/c.txt")), c.after ? c.after : "charlie\n");
            // This file was not in the way, so even skipping all must still write it.
            EXPECT_EQ(Read(Out("other/d.txt")), "delta\n");
        }
    }
}

// What the console's extract restores, the window restores: stored dates,
// the read-only attribute, empty folders.
TEST_F(ExtractFlowTest, StoredDatesReadOnlyAndEmptyFoldersComeBack) {
    const std::string made = dir.file("made");
    QDir().mkpath(QString::fromStdString(made + "/empty"));
    testsupport::WriteText(made + "/old.txt", "from 2020\n");
    testsupport::WriteText(made + "/ro.txt", "read only\n");
    // All three archives are made from the same files. gzip writes to standard output, which
    // leaves old.txt in place and stores its date in the archive.
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(made) +
                               " && touch -d '2020-03-04 05:06:07' old.txt ro.txt && chmod 444 ro.txt"
                               " && zip -qr ../dated.zip old.txt ro.txt empty"
                               " && tar cf ../dated.tar old.txt ro.txt empty"
                               " && gzip -c old.txt > ../old.txt.gz"),
              0);
    struct Case {
        const char *archive;
        std::vector<const char *> dated;   // files that must carry the 2020 date
        // A false readOnly means that the attribute is not checked for that archive, while a false
        // emptyFolder means that the folder must be absent.
        bool readOnly, emptyFolder;
    };
    const Case cases[] = {
        {"dated.zip", {"old.txt", "ro.txt"}, true, true},
        {"dated.tar", {"old.txt", "ro.txt"}, false, true},
        {"old.txt.gz", {"old.txt"}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        // Clears the earlier archive's files, so that a date or folder found below comes from this
        // one.
        QDir(QString::fromStdString(target)).removeRecursively();
        ASSERT_TRUE(OpenAndWait(*w, dir.file(c.archive)));
        DialogScript script;
        AcceptExtractTo(script);
        w->Action("ExtractAll1")->trigger();
        EXPECT_TRUE(script.Done());
        for (const char *f : c.dated) {
            const QFileInfo out(QString::fromStdString(Out(f)));
            ASSERT_TRUE(out.exists()) << f;
            // The day alone is compared, which leaves room for rounding of the time, such as the
            // two-second steps of DOS times in zip files.
            EXPECT_EQ(out.lastModified().date(), QDate(2020, 3, 4)) << f;
        }
        if (c.readOnly) {
            // The owner's write bit (isWritable() says yes to root whatever the mode).
            EXPECT_FALSE(QFileInfo(QString::fromStdString(Out("ro.txt"))).permissions() & QFile::WriteOwner);
            // The other file must stay writable, which shows that the attribute is taken from each
            // entry and not set on the whole run.
            EXPECT_TRUE(QFileInfo(QString::fromStdString(Out("old.txt"))).permissions() & QFile::WriteOwner);
        }
        EXPECT_EQ(QFileInfo(QString::fromStdString(Out("empty"))).isDir(), c.emptyFolder);
    }
}

// A type the window lists but cannot extract says so instead of blaming
// the archive, and leaves nothing behind.
TEST_F(ExtractFlowTest, ListedButNotExtractableTypeSaysSo) {
    const std::string ha = testsupport::CorpusDir() + "/ha";
    QString sample;
    // Any sample will do, so the loop simply ends with the last name in the folder.
    for (const QString &f : QDir(QString::fromStdString(ha)).entryList({"*.ha"}, QDir::Files))
        sample = QString::fromStdString(ha) + "/" + f;
    // Stops here with a clear failure when the folder has no sample, instead of opening an empty
    // path.
    ASSERT_FALSE(sample.isEmpty());
    ASSERT_TRUE(OpenAndWait(*w, sample.toStdString()));
    // Listing must work first, or the message about extracting would prove nothing.
    ASSERT_GT(w->FileList()->RowCount(), 0);
    BoxRecorder boxes;
    DialogScript script;
    w->Action("ExtractAll1")->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Extracting HA archives is not supported yet.");
    EXPECT_FALSE(script.seen.contains("DlgExtractTo"));
    EXPECT_TRUE(flow->History()->Items().isEmpty());
    EXPECT_FALSE(w->Busy());
}

TEST_F(ExtractFlowTest, WrongThenRightPassword) {
    const std::string secret = dir.file("secret.zip");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src) + " && zip -qX -P s3cret " + ShellQuote(secret) +
                               " a.txt"),
              0);
    // The classic zip encryption tests a password against a single byte, so about one wrong
    // password in 256 gets past that test. A fixed wrong one could do so by chance, hence one that
    // unzip is known to refuse for this archive.
    const std::string wrong = testsupport::PasswordUnzipRefuses(secret);
    ASSERT_FALSE(wrong.empty());
    ASSERT_TRUE(OpenAndWait(*w, secret));
    BoxRecorder boxes;
    DialogScript script;
    AcceptExtractTo(script);
    // Queues two answers for the same dialog: the wrong password first, then the right one when
    // the dialog returns. Each step keeps its own copy of the password, as the loop is over by the
    // time it runs.
    for (const std::string &typed : {wrong, std::string("s3cret")})
        script.Then("DlgPassword", [typed](QWidget *d) {
            auto *edit = Child<QLineEdit>(d, "Edit1");
            // On the second showing this proves that the refused password was not left in the
            // field.
            EXPECT_TRUE(edit->text().isEmpty());
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            edit->setText(QString::fromStdString(typed));
            Click(d, "btnOK");
        });
    flow->ExtractClicked();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(Read(Out("a.txt")), "alpha\n");
    // The wrong one was reported, naming the file.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("Extract error:"), std::string::npos);
    EXPECT_NE(boxes.boxes[0].text.find("a.txt"), std::string::npos);
}

TEST_F(ExtractFlowTest, CancelledPasswordLeavesNoFile) {
    const std::string secret = dir.file("secret.zip");
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src) + " && zip -qX -P s3cret " + ShellQuote(secret) +
                               " a.txt"),
              0);
    ASSERT_TRUE(OpenAndWait(*w, secret));
    BoxRecorder boxes;
    DialogScript script;
    AcceptExtractTo(script);
    // Cancelling the question must end the run without leaving an empty or partly written a.txt.
    script.Then("DlgPassword", [](QWidget *d) { Click(d, "btnCancel"); });
    flow->ExtractClicked();
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(Exists(Out("a.txt")));
}

TEST_F(ExtractFlowTest, CancelInTheMiddleLeavesNoHalfFileAndKeepsTheWindowResponsive) {
    // 400 MB of zeros deflate to little; inflating and writing them takes far
    // longer than the 50 ms after which Cancel is pressed.
    const std::string big = dir.file("big.zip");
    // zeros.bin is named first, so Cancel falls while it is being written and a.txt has not been
    // reached. The fastest compression level keeps the setup short, and the source is deleted once
    // it is packed.
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(src) + " && head -c 400000000 /dev/zero > zeros.bin && zip -qX1 " +
                               ShellQuote(big) + " zeros.bin a.txt && rm zeros.bin"),
              0);
    ASSERT_TRUE(OpenAndWait(*w, big));
    // Cancel asks for confirmation, and this Yes lets the run end.
    BoxRecorder boxes(win32::IDYES);
    DialogScript script;
    AcceptExtractTo(script);
    int ticks = 0;
    QTimer ui;   // the window's thread keeps running its timers meanwhile
    QObject::connect(&ui, &QTimer::timeout, [&] { ++ticks; });
    ui.start(10);
    QElapsedTimer clock;
    qint64 asked = 0;
    // The step just arms a timer and returns, so that the run goes on and the click falls in the
    // middle of it.
    script.Then("DlgExtract", [&](QWidget *d) {
        // d is copied because it is a parameter of a step that has returned by then; the other
        // variables belong to the test, which is still waiting in ExtractClicked.
        QTimer::singleShot(50, [&, d] {
            EXPECT_TRUE(flow->Running());
            asked = clock.elapsed();
            Click(d, "btnCancel");
        });
    });
    clock.start();
    flow->ExtractClicked();
    const qint64 ended = clock.elapsed();
    EXPECT_TRUE(script.Done());
    // At 10 ms a tick, the 50 ms before Cancel alone have room for about five, so more than two
    // leaves slack for a busy machine. A blocked window thread would give none.
    EXPECT_GT(ticks, 2);
    // The run must stop within a second of the click, so it cannot first write the rest of the 400
    // MB.
    EXPECT_LT(ended - asked, 1000);
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes[0].caption, "Confirm Interruption");
    // The partly written file must be removed on Cancel, and the next entry must not be started.
    EXPECT_FALSE(Exists(Out("zeros.bin")));
    EXPECT_FALSE(Exists(Out("a.txt")));
    EXPECT_FALSE(flow->Running());
    EXPECT_FALSE(w->Busy());
}

TEST_F(ExtractFlowTest, ViewingAnEntryOpensATemporaryCopyThatOKRemoves) {
    w->Settings().EV = "my-viewer";
    w->Settings().EVParam = "-x 1";
    QStringList ran;
    // Says that the desktop has no program for the type, which sends the file to the configured
    // viewer.
    flow->HasAssociation = [](const QString &) { return false; };
    // Stands in for starting the viewer and records the program and its arguments as one flat
    // list.
    flow->RunProgram = [&](const QString &program, const QStringList &args) {
        ran << program << args;
        // Read here because OK deletes the copy later; it also proves that the file is complete
        // before the viewer starts.
        EXPECT_EQ(Read(args[0].toStdString()), "alpha\n");
        return true;
    };
    struct Case {
        const char *button;
        bool kept;
    };
    for (const Case &c : {Case{"btnOK", false}, Case{"btnKeep", true}}) {
        SCOPED_TRACE(c.button);
        ran.clear();
        DialogScript script;
        QString viewed;
        script.Then("DlgWait", [&](QWidget *d) {
            // The delay leaves the dialog open for a moment before it is answered. The path is
            // read before the click, while the dialog is still up.
            QTimer::singleShot(50, [&, d] {
                viewed = static_cast<TDlgWait *>(d)->ViewedFile();
                Click(d, c.button);
            });
        });
        // The entry to view is the hot row, so no selection is needed.
        w->FileList()->MoveHotRow(Row("a"));
        w->Action("pmView")->trigger();
        EXPECT_TRUE(script.Done());
        // Four items: the program, the file, and "-x 1" split at the space into two arguments that
        // follow the file.
        ASSERT_EQ(ran.size(), 4);
        EXPECT_EQ(ran[0], "my-viewer");
        EXPECT_EQ(ran.mid(2), (QStringList{"-x", "1"}));
        EXPECT_EQ(ran[1], viewed);
        EXPECT_TRUE(viewed.endsWith("/a.txt"));
        // OK deletes the copy and its folder, while Keep leaves both in place.
        EXPECT_EQ(QFileInfo::exists(viewed), c.kept);
        EXPECT_EQ(QFileInfo::exists(flow->ViewFolder()), c.kept);
        EXPECT_FALSE(flow->ViewMode());
    }
    // With a program for the type, the desktop opens the file.
    flow->HasAssociation = [](const QString &) { return true; };
    DialogScript script;
    script.Then("DlgWait", [](QWidget *d) { QTimer::singleShot(50, [d] { Click(d, "btnOK"); }); });
    // Forgets earlier entries, so the one found below comes from this view.
    opened.clear();
    w->FileList()->MoveHotRow(Row("a"));
    w->Action("pmView")->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith("/a.txt"));
}

// When the desktop cannot open the viewed file, the configured viewer does;
// with none, the user is told, and the waiting dialog never claims it is open.
TEST_F(ExtractFlowTest, AFailedOpenerFallsBackToTheViewerOrSaysSo) {
    flow->HasAssociation = [](const QString &) { return true; };
    // Replaces the fixture's hook for this test, so nothing is added to opened; TearDown restores
    // the one from before.
    kvarn::SetOpenUrlHook([](const QUrl &) { return false; });   // the desktop's opener fails
    QStringList ran;
    flow->RunProgram = [&](const QString &program, const QStringList &args) {
        ran << program << args.first();
        return true;
    };
    struct Case {
        const char *viewer;
        const char *opened;   // what the waiting dialog says
        std::size_t boxes;
    };
    // An empty viewer setting means that none is configured. The first case must fall back without
    // a message, the second must explain itself in one box.
    for (const Case &c : {Case{"my-viewer", "is opened.", 0}, Case{"", "could not be opened.", 1}}) {
        SCOPED_TRACE(c.viewer);
        w->Settings().EV = c.viewer;
        ran.clear();
        BoxRecorder boxes;
        DialogScript script;
        QString said;
        script.Then("DlgWait", [&](QWidget *d) {
            QTimer::singleShot(50, [&, d] {
                // Read while the dialog is still open, since the text has to be right at the
                // moment the user sees it.
                said = static_cast<TDlgWait *>(d)->OpenedText();
                Click(d, "btnOK");
            });
        });
        w->FileList()->MoveHotRow(Row("a"));
        w->Action("pmView")->trigger();
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(said, c.opened);
        ASSERT_EQ(boxes.boxes.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(boxes.boxes[0].text, "No program on this desktop opens a.txt, and no external viewer is "
                                           "set in the options.");
        } else {
            ASSERT_EQ(ran.size(), 2);
            EXPECT_EQ(ran[0], "my-viewer");
            EXPECT_TRUE(ran[1].endsWith("/a.txt"));
        }
    }
}

TEST_F(ExtractFlowTest, DraggingOutExtractsOnlyWhenTheDropAsksForTheData) {
    QStringList dropped;
    // Takes the place of the real drag and, like it, owns the data it is given, hence the
    // unique_ptr.
    flow->StartDrag = [&](QMimeData *data) {
        std::unique_ptr<QMimeData> owned(data);
        // Starting the drag must not extract anything yet; a drag that is dropped nowhere would
        // otherwise cost a whole run.
        EXPECT_FALSE(flow->Running());
        // Asking for the URLs plays the part of the drop target and is what sets off the
        // extraction.
        for (const QUrl &u : data->urls()) dropped << u.toLocalFile();
        return true;
    };
    w->FileList()->SelectNone();
    w->FileList()->AddToSelection(Row("docs"));
    w->FileList()->AddToSelection(Row("a"));
    flow->DragOut();
    // One URL for each selected row, not for each file: the docs folder stands for both files
    // below it.
    ASSERT_EQ(dropped.size(), 2);
    EXPECT_TRUE(dropped[0].endsWith("/docs"));
    EXPECT_EQ(Read((dropped[0] + "/c.txt").toStdString()), "charlie\n");
    EXPECT_EQ(Read(dropped[1].toStdString()), "alpha\n");
    EXPECT_TRUE(opened.isEmpty());   // no folder is shown for a drag
}

TEST_F(ExtractFlowTest, NothingOpenOrAnArchiveGoneIsReported) {
    BoxRecorder boxes;
    // The archive vanishes while the window still lists it, so the check has to look at the disk
    // when the command is given.
    QFile::remove(QString::fromStdString(zipPath));
    DialogScript script;
    AcceptExtractTo(script);
    flow->ExtractClicked();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Archive not exist - " + zipPath);
    EXPECT_FALSE(w->Busy());
    // With the archive closed the same command must give a different message. The recorder keeps
    // the first one, so the new one is at index 1.
    w->CloseArchiveClicked();
    flow->ExtractClicked();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "Please open an archive to extract.");
}

TEST(DlgExtract, ElapsedTimeText) {
    EXPECT_EQ(TDlgExtract::ElapsedText(0), "00:00:00");
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds; each part is padded to two
    // digits.
    EXPECT_EQ(TDlgExtract::ElapsedText(3725), "01:02:05");
    // The last value before the seconds carry over into a minute.
    EXPECT_EQ(TDlgExtract::ElapsedText(59), "00:00:59");
}

} // namespace
