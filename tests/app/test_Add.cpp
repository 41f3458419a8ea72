// The adding workflow driven as a user drives it: the "Prepare to Add..."
// dialog's rules, adding files and folders to new and existing ZIP archives
// at every ratio, with password and comment, the writer's questions, cancel
// in the middle, and files dropped on the window. The archives made are
// checked with Info-ZIP unzip and 7-Zip, and byte for byte.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <QFile>

#include "app/AddAdvSrc.h"
#include "app/AddFlow.h"
#include "app/AddSrc.h"
#include "app/AddingSrc.h"
#include "app/CommentDlgSrc.h"
#include "app/MainWnd.h"
#include "tests/app/AppTestUtil.h"
#include "tests/app/test_AddUtil.h"

using addtest::Bytes;
using addtest::Click;
using addtest::OnModal;
using addtest::Output;
using addtest::Q;
using apptest::BoxRecorder;

namespace {

// Gives each test a scratch folder with small source files and a fresh main window, then runs the
// add workflow through the real dialogs. A modal dialog holds up its caller, so a test first
// registers with OnModal what to do in it and then makes the call that opens it. AddThroughDialog
// packs this into one step and waits until the window is idle again. A BoxRecorder answers message
// boxes meanwhile and keeps their texts for the checks. What was written is then read back from
// disk, mostly with outside tools, and compared with the sources.
class AddFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        src = dir.file("src");
        QDir().mkpath(QString::fromStdString(src + "/docs/sub"));
        testsupport::WriteText(src + "/docs/readme.txt", "read me\n");
        testsupport::WriteText(src + "/docs/sub/deep.c", "int main(void) { return 0; }\n");
        std::string text;
        // The numbers run 0, 919, 838, 757 and so on, and repeat after 1000 lines. The text is
        // therefore the same in every run and repetitive enough for deflate to shrink it clearly,
        // which the size comparison between ratios relies on.
        for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
        testsupport::WriteText(src + "/big.txt", text);
        w = apptest::NewWindow();
    }
    // Drops the window while the scratch folder still exists.
    void TearDown() override { w.reset(); }

    // Runs New/Add with the dialog given `files`, `name` and `setup`, then OK.
    void AddThroughDialog(const QStringList &files, const QString &name,
                          const std::function<void(TDlgAdd &)> &setup = {}) {
        // The setup step comes last before OK, so a test can override what was filled in here,
        // such as the type. The references captured by the handler stay valid because it runs
        // inside NewAdd, before this method returns.
        OnModal("DlgAdd", [&](QDialog &d) {
            auto &dlg = static_cast<TDlgAdd &>(d);
            for (const QString &f : files) dlg.AddPath(f);
            dlg.SetArchiveName(name);
            if (setup) setup(dlg);
            Click(dlg, "btnOK");
        });
        w->AddFlow()->NewAdd();
        apptest::WaitRead(*w);
    }
    QString S(const std::string &s) { return QString::fromStdString(s); }

    testsupport::TempDir dir;
    std::string src;
    std::unique_ptr<TMainWnd> w;
};

TEST_F(AddFlowTest, DialogListTypeRulesAndOkChecks) {
    // The dialog is never shown in this test: its methods are called directly, and only the
    // prompts it opens itself are modal.
    TDlgAdd &dlg = w->AddFlow()->AddDialog();
    dlg.Prepare({});
    dlg.AddPath(S(src + "/docs"));
    dlg.AddPath(S(src + "/docs/"));
    dlg.AddPath(S(src + "/big.txt"));
    EXPECT_EQ(dlg.Files(), (QStringList{S(src + "/docs/*.*"), S(src + "/big.txt")}));

    // Changing the type to TAR clears a set password and unchecks Create SFX.
    // The second prompt asks to confirm the first.
    BoxRecorder boxes(win32::IDYES);
    QStringList titles;
    OnModal("DlgPassword", [&](QDialog &first) {
        titles << first.windowTitle();
        addtest::Type(first, "Edit1", "pw");
        // Both prompts have the same name, so the handler for the second is registered only while
        // the first is open, and before the OK that leads to it.
        OnModal("DlgPassword", [&](QDialog &second) {
            titles << second.windowTitle();
            addtest::Type(second, "Edit1", "pw");
            Click(second, "btnOK");
        });
        Click(first, "btnOK");
    });
    dlg.findChild<QPushButton *>("btnPassword")->click();
    // Without a password actually set here, the later check that TAR clears it would pass for no
    // reason.
    ASSERT_TRUE(dlg.PasswordSet());
    EXPECT_EQ(titles, (QStringList{"Password...", "Confirm password"}));
    dlg.findChild<QCheckBox *>("CheckBox4")->setChecked(true);
    dlg.SetTypeIndex(TDlgAdd::tiTar);
    EXPECT_FALSE(dlg.PasswordSet());
    EXPECT_FALSE(dlg.CreateSfx());
    EXPECT_FALSE(dlg.findChild<QCheckBox *>("CheckBox4")->isEnabled());
    EXPECT_FALSE(dlg.findChild<QPushButton *>("btnComment")->isEnabled());
    EXPECT_FALSE(dlg.findChild<QPushButton *>("btnPassword")->isEnabled());
    dlg.SetTypeIndex(TDlgAdd::tiBh);
    EXPECT_TRUE(dlg.findChild<QPushButton *>("btnPassword")->isEnabled());
    dlg.SetTypeIndex(TDlgAdd::tiZip);

    // Two different passwords set none and say so.
    addtest::AnswerPasswords("one", "two");
    dlg.findChild<QPushButton *>("btnPassword")->click();
    EXPECT_FALSE(dlg.PasswordSet());
    // Stops the test when no box came, because back() on an empty vector is undefined.
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes.back().caption, "Password validation error");

    // OK refuses an empty name, then an empty list.
    dlg.SetArchiveName(S(dir.path() + "/"));
    // A path ending in '/' names a folder and no file, which counts as an empty name. The list
    // still holds two entries at this point, so the name is the only thing to refuse.
    dlg.OKClick();
    EXPECT_EQ(boxes.boxes.back().text, "You must specify archive name!");
    dlg.ClearClick();
    // No new name is given in between, yet the last box shown has to be the one about the list.
    dlg.OKClick();
    EXPECT_EQ(boxes.boxes.back().text, "Cannot add NO file!");
    EXPECT_EQ(boxes.boxes.back().caption, "File list is empty");

    // "Delete file after added" and the list start empty at every show.
    dlg.AddPath(S(src + "/big.txt"));
    dlg.findChild<QCheckBox *>("CheckBox7")->setChecked(true);
    dlg.Prepare({S(src + "/docs")});
    EXPECT_FALSE(dlg.DeleteAfter());
    EXPECT_EQ(dlg.Files(), QStringList{S(src + "/docs/*.*")});
}

TEST(AddFlowPieces, ArchiveNameAndExclusions) {
    // The type's extension is added unless the name already ends in it, whatever the case:
    // "backup.ZIP" and "x.Jar" stay as they are, while "backup.lzh" becomes "backup.lzh.zip". The
    // dot in the folder "/out.d" does not count as an extension.
    const struct {
        const char *name;
        int type;
        const char *file;
    } names[] = {{"/out/backup", TDlgAdd::tiZip, "/out/backup.zip"},
                 {"/out/backup.ZIP", TDlgAdd::tiZip, "/out/backup.ZIP"},
                 {"/out/backup.lzh", TDlgAdd::tiZip, "/out/backup.lzh.zip"},
                 {"/out.d/backup", TDlgAdd::tiTar, "/out.d/backup.tar"},
                 {"/out/x.Jar", TDlgAdd::tiJar, "/out/x.Jar"}};
    for (const auto &n : names)
        EXPECT_EQ(TAddFlow::ArchiveFileFor(n.name, n.type), QString(n.file)) << n.name;

    EXPECT_EQ(TDlgAddAdv::SplitExclude("a;b"), (QStringList{"a", "b"}));
    // A closing separator must not produce an empty last pattern, and an empty text gives no
    // pattern at all.
    EXPECT_EQ(TDlgAddAdv::SplitExclude("a;b;"), (QStringList{"a", "b"}));
    EXPECT_EQ(TDlgAddAdv::SplitExclude(""), QStringList{});
}

TEST(AddFlowPieces, AdvancedDialogCancelRestoresAndResetSetsDefaults) {
    TDlgAddAdv adv;
    OnModal("DlgAddAdv", [](QDialog &d) {
        addtest::Type(d, "ed", "/tmp/*.o;/tmp/*.a");
        d.findChild<QCheckBox *>("chkHidden")->setChecked(true);
        Click(d, "btnOK");
    });
    adv.exec();
    EXPECT_EQ(adv.Saved().Exclude, "/tmp/*.o;/tmp/*.a");
    EXPECT_TRUE(adv.Saved().ExHidden);
    // The second show edits the field, resets and then cancels. Cancel has to undo the reset as
    // well, both in the saved options and in the widgets, so that the next show starts from the
    // last confirmed state.
    OnModal("DlgAddAdv", [](QDialog &d) {
        addtest::Type(d, "ed", "changed");
        Click(d, "btnReset");
        // Checked while the dialog is still open, since Cancel ticks the box again afterwards.
        EXPECT_FALSE(d.findChild<QCheckBox *>("chkHidden")->isChecked());
        Click(d, "btnCancel");
    });
    adv.exec();
    EXPECT_EQ(adv.Saved().Exclude, "/tmp/*.o;/tmp/*.a");
    EXPECT_EQ(adv.findChild<QLineEdit *>("ed")->text(), "/tmp/*.o;/tmp/*.a");
    EXPECT_TRUE(adv.findChild<QCheckBox *>("chkHidden")->isChecked());
}

TEST_F(AddFlowTest, AddsFilesAndFoldersToNewZipAtEveryRatio) {
    BoxRecorder boxes(win32::IDYES);
    const std::string bigBytes = Bytes(src + "/big.txt");
    for (int ratio = 0; ratio < 5; ++ratio) {
        SCOPED_TRACE(ratio);
        // The name goes in without an extension, so each round also covers the adding of ".zip".
        const std::string name = dir.file("new" + std::to_string(ratio));
        AddThroughDialog({S(src + "/docs"), S(src + "/big.txt")}, S(name), [ratio](TDlgAdd &dlg) {
            dlg.findChild<QComboBox *>("ratio")->setCurrentIndex(ratio);
        });
        const std::string zip = name + ".zip";
        ASSERT_TRUE(QFileInfo::exists(S(zip)));
        // The text is streamed only when the check fails, so front() is not called on an empty
        // list. The same pattern is used in the password test.
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        Output("unzip -tq " + Q(zip));
        Output("7zz t " + Q(zip));
        EXPECT_EQ(Output("unzip -p " + Q(zip) + " big.txt"), bigBytes);
        // Names inside the archive are relative to the added folder: docs/sub/deep.c is stored as
        // sub/deep.c, without "docs".
        EXPECT_EQ(Output("unzip -p " + Q(zip) + " sub/deep.c"), "int main(void) { return 0; }\n");
        const std::string listing = Output("unzip -v " + Q(zip));
        // Store stores every file; any other ratio deflates again.
        EXPECT_EQ(listing.find("Defl") == std::string::npos, ratio == 0) << listing;
        // The window shows the new archive.
        EXPECT_EQ(w->ArchivePath(), S(zip));
        EXPECT_FALSE(w->Busy());
    }
    // Higher ratios pack no worse.
    EXPECT_LT(QFileInfo(S(dir.file("new4.zip"))).size(), QFileInfo(S(dir.file("new1.zip"))).size() + 1);
    // Strictly smaller, because deflate must gain on this repetitive text. Between ratios 1 and 4
    // the extra byte in the comparison allows equal sizes.
    EXPECT_LT(QFileInfo(S(dir.file("new1.zip"))).size(), QFileInfo(S(dir.file("new0.zip"))).size());
}

// New ZIP entries keep their Unix permissions (host Unix, mode in the
// external attributes): unzip gives them back.
TEST_F(AddFlowTest, NewZipEntriesKeepUnixPermissions) {
    QDir().mkpath(S(src + "/perm"));
    testsupport::WriteText(src + "/perm/run.sh", "#!/bin/sh\n");
    testsupport::WriteText(src + "/perm/fixed.txt", "fixed\n");
    // Modes 750 and 444 differ from the usual 644 and 755, so a writer that filled in common
    // defaults would be noticed.
    Output("chmod 750 " + Q(src + "/perm/run.sh") + " && chmod 444 " + Q(src + "/perm/fixed.txt"));
    BoxRecorder boxes(win32::IDYES);
    AddThroughDialog({S(src + "/perm")}, S(dir.file("perm")));
    const std::string zip = dir.file("perm.zip");
    ASSERT_TRUE(QFileInfo::exists(S(zip)));
    const std::string listing = Output("zipinfo " + Q(zip));
    EXPECT_NE(listing.find("-rwxr-x---  2.0 unx"), std::string::npos) << listing;
    EXPECT_NE(listing.find("-r--r--r--  2.0 unx"), std::string::npos) << listing;
    const std::string out = dir.file("unzipped");
    Output("unzip -q " + Q(zip) + " -d " + Q(out));
    // Qt keeps owner, user, group and other permissions in one hex digit each, hence a hexadecimal
    // mask where an octal one might be expected.
    EXPECT_EQ(QFileInfo(S(out + "/run.sh")).permissions() & 0x7777,
              QFileInfo(S(src + "/perm/run.sh")).permissions() & 0x7777);
    EXPECT_FALSE(QFileInfo(S(out + "/fixed.txt")).permissions() & QFile::WriteOwner);
    Output("chmod 644 " + Q(out + "/fixed.txt") + " " + Q(src + "/perm/fixed.txt"));
}

TEST_F(AddFlowTest, AddsToAnOpenArchiveWithPasswordAndComment) {
    const std::string zip = dir.file("old.zip");
    testsupport::WriteText(dir.file("keep.txt"), "kept entry\n");
    // The starting archive comes from an outside tool, so adding has to cope with entries this
    // program did not write. Changing the folder first keeps the entry name a bare "keep.txt".
    ASSERT_EQ(testsupport::Run("cd " + Q(dir.path()) + " && zip -qX old.zip keep.txt"), 0);
    ASSERT_TRUE(apptest::OpenAndWait(*w, zip));

    BoxRecorder boxes(win32::IDYES);
    OnModal("DlgAdd", [&](QDialog &d) {
        auto &dlg = static_cast<TDlgAdd &>(d);
        // The open archive and its type are proposed.
        EXPECT_EQ(dlg.ArchiveName(), S(zip));
        EXPECT_EQ(dlg.TypeIndex(), TDlgAdd::tiZip);
        dlg.AddPath(S(src + "/big.txt"));
        dlg.AddPath(S(src + "/docs/readme.txt"));
        // The answers to the nested prompts are registered just before the click that opens them,
        // while the add dialog itself is still open.
        addtest::AnswerPasswords("s3cret", "s3cret");
        Click(dlg, "btnPassword");
        EXPECT_EQ(dlg.findChild<QPushButton *>("btnPassword")->text(), "Clear &PWD");
        OnModal("DlgComment", [](QDialog &c) {
            auto *memo = c.findChild<QPlainTextEdit *>("Memo1");
            EXPECT_TRUE(memo->toPlainText().startsWith("This archive is copyrighted.\n\nAuthor:"));
            memo->setPlainText("Made by the add test\nsecond line");
            Click(c, "btnOK");
        });
        Click(dlg, "btnComment");
        EXPECT_EQ(dlg.findChild<QPushButton *>("btnComment")->text(), "Clear C&MT");
        Click(dlg, "btnOK");
    });
    w->AddFlow()->NewAdd();
    apptest::WaitRead(*w);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;

    Output("unzip -tq -P s3cret " + Q(zip));
    Output("7zz t -ps3cret " + Q(zip));
    EXPECT_EQ(Output("unzip -p -P s3cret " + Q(zip) + " big.txt"), Bytes(src + "/big.txt"));
    EXPECT_EQ(Output("unzip -p " + Q(zip) + " keep.txt"), "kept entry\n");   // the old entry, unencrypted
    EXPECT_NE(Output("unzip -z " + Q(zip)).find("Made by the add test\nsecond line"), std::string::npos);
    // A wrong password is refused by the real tool: the entries are encrypted.
    EXPECT_NE(testsupport::Run("unzip -tq -P wrong " + Q(zip) + " big.txt"), 0);
    // The kept entry plus the two added files: keep.txt, big.txt and readme.txt.
    EXPECT_EQ(w->ArchiveFileCount(), 3);
}

TEST_F(AddFlowTest, ReplaceQuestionDecidesAndExclusionsApply) {
    const std::string name = dir.file("rep");
    // Stays in place for the whole test. The inner recorder takes over the hook for its block and
    // puts this one back when it goes, so recorders have to be nested and end in reverse order.
    BoxRecorder yes(win32::IDYES);
    AddThroughDialog({S(src + "/docs/readme.txt")}, S(name));
    const std::string zip = name + ".zip";
    ASSERT_TRUE(QFileInfo::exists(S(zip)));

    // The new text has another length, so replacing the entry must update its sizes as well as its
    // data.
    testsupport::WriteText(src + "/docs/readme.txt", "a newer text, longer than before\n");
    {
        BoxRecorder no(win32::IDNO);
        AddThroughDialog({S(src + "/docs/readme.txt")}, S(name));
        // One file that is already in the archive must lead to exactly one question, and No leaves
        // the old content readable.
        ASSERT_EQ(no.boxes.size(), 1u);
        EXPECT_EQ(no.boxes[0].caption, "Confirm replacing");
        EXPECT_EQ(Output("unzip -p " + Q(zip) + " readme.txt"), "read me\n");
    }
    AddThroughDialog({S(src + "/docs/readme.txt")}, S(name));
    EXPECT_EQ(Output("unzip -p " + Q(zip) + " readme.txt"), "a newer text, longer than before\n");

    // Excluded by full-path pattern: the C file stays out.
    w->AddFlow()->AddDialog().Advanced().findChild<QLineEdit *>("ed")->setText(S(src + "/docs/sub/*.c;"));
    // The field alone is not enough: its text becomes a saved option when the advanced dialog is
    // confirmed, so the dialog is run once and closed with OK.
    OnModal("DlgAddAdv", [](QDialog &d) { Click(d, "btnOK"); });
    w->AddFlow()->AddDialog().AdvancedClick();
    AddThroughDialog({S(src + "/docs")}, S(dir.file("excl")));
    const std::string listing = Output("unzip -l " + Q(dir.file("excl.zip")));
    EXPECT_NE(listing.find("readme.txt"), std::string::npos);
    EXPECT_EQ(listing.find("deep.c"), std::string::npos) << listing;
}

TEST_F(AddFlowTest, CancelInTheMiddleLeavesTheArchiveWhole) {
    const std::string zip = dir.file("whole.zip");
    ASSERT_EQ(testsupport::Run("cd " + Q(src) + " && zip -qrX " + Q(zip) + " docs"), 0);
    const std::string before = Bytes(zip);
    // Enough incompressible-looking data that packing takes seconds.
    std::string noise(48u << 20, '\0');
    // A xorshift generator with a fixed seed gives the same 48 MiB in every run. The seed must not
    // be zero, because a zero state would stay zero and the data would compress to almost nothing.
    std::uint32_t x = 2463534242u;
    for (char &c : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    testsupport::WriteText(src + "/noise.bin", noise);
    noise.clear();

    BoxRecorder boxes(win32::IDYES);
    QElapsedTimer sinceCancel;
    qint64 cancelToEnd = -1;
    // Registered ahead of the handler for the add dialog, since the progress dialog appears only
    // after OK there. Both wait side by side under different names.
    OnModal("DlgAdding", [&](QDialog &d) {
        // The delay lets packing get under way before the click. The dialog is the timer's context
        // object, so the click is dropped if the dialog is destroyed earlier.
        QTimer::singleShot(300, &d, [&d, &sinceCancel] {
            // Started before the click, so that the time spent on the confirmation box counts
            // towards the limit too.
            sinceCancel.start();
            Click(d, "btnCancel");
        });
        QObject::connect(&d, &QDialog::finished, &d, [&] { cancelToEnd = sinceCancel.elapsed(); });
    });
    AddThroughDialog({S(src + "/noise.bin")}, S(zip), [](TDlgAdd &dlg) {
        // The last ratio in the list is chosen to keep packing busy well past the 300 ms delay.
        dlg.findChild<QComboBox *>("ratio")->setCurrentIndex(4);
    });
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes[0].caption, "Confirm Interruption");
    EXPECT_TRUE(w->AddFlow()->LastCancelled());
    // The value stays -1 when the progress dialog never reported its end, which the upper limit
    // alone would let through.
    EXPECT_GE(cancelToEnd, 0);
    // The limit is far below the seconds that packing needs, so the cancel has to be noticed
    // during the work and not after it.
    EXPECT_LT(cancelToEnd, 1000);
    EXPECT_EQ(Bytes(zip), before);
    // No temporary file may be left beside the archive. The source folder lies here too, but the
    // filter lists files only.
    EXPECT_EQ(QDir(S(dir.path())).entryList(QDir::Files), QStringList{"whole.zip"});
    EXPECT_FALSE(w->Busy());
}

TEST_F(AddFlowTest, ProtectedArchiveAskedAndKeptWhenRefused) {
    const std::string zip = dir.file("ro.zip");
    ASSERT_EQ(testsupport::Run("cd " + Q(src) + " && zip -qrX " + Q(zip) + " docs"), 0);
    // Write permission is taken from everyone, including the owner, to bring up the question.
    // After No the archive must be the same byte for byte.
    QFile::setPermissions(S(zip), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const std::string before = Bytes(zip);
    BoxRecorder no(win32::IDNO);
    AddThroughDialog({S(src + "/big.txt")}, S(zip));
    ASSERT_FALSE(no.boxes.empty());
    EXPECT_EQ(no.boxes[0].caption, "NonWriteableArchive");
    EXPECT_EQ(no.boxes[0].text, "The archive \"" + zip + "\" is protected, are you sure to add files?");
    EXPECT_EQ(Bytes(zip), before);
}

TEST_F(AddFlowTest, TypeWithoutWriterIsReportedAndNothingWritten) {
    int index = -1;
    // Stops at the first type without a writer. The index stays -1 when there is none, and the
    // test is then skipped instead of failing.
    for (int i = 0; i < TDlgAdd::tiCount && index < 0; ++i)
        if (!TAddFlow::WriterFor(i)) index = i;
    if (index < 0) GTEST_SKIP() << "every type has a writer now";
    BoxRecorder boxes;
    AddThroughDialog({S(src + "/big.txt")}, S(dir.file("none")), [index](TDlgAdd &dlg) { dlg.SetTypeIndex(index); });
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Archive type limitation");
    EXPECT_EQ(boxes.boxes[0].text, "Writing " + TDlgAdd::TypeWord(index).toStdString() + " archives is not supported.");
    // The refusal must come before any output file is created: the scratch folder holds the source
    // folder and no file of its own.
    EXPECT_EQ(QDir(S(dir.path())).entryList(QDir::Files), QStringList{});
    EXPECT_FALSE(w->Busy());
}

TEST_F(AddFlowTest, FilesDroppedOnTheWindowGoToTheAddDialog) {
    const std::string zip = dir.file("drop.zip");
    ASSERT_EQ(testsupport::Run("cd " + Q(src) + " && zip -qrX " + Q(zip) + " docs"), 0);
    ASSERT_TRUE(apptest::OpenAndWait(*w, zip));
    BoxRecorder boxes(win32::IDYES);
    OnModal("DlgAdd", [&](QDialog &d) {
        auto &dlg = static_cast<TDlgAdd &>(d);
        EXPECT_EQ(dlg.Files(), (QStringList{S(src + "/big.txt"), S(src + "/docs/*.*")}));
        EXPECT_EQ(dlg.ArchiveName(), S(zip));
        Click(dlg, "btnOK");
    });
    w->DropFiles({S(src + "/big.txt"), S(src + "/docs")});
    apptest::WaitRead(*w);
    EXPECT_EQ(Output("unzip -p " + Q(zip) + " big.txt"), Bytes(src + "/big.txt"));

    // With no archive open, a file that is no archive, or two archives, go
    // to the add dialog too; cancelled, nothing is opened or written.
    w->CloseArchiveClicked();
    const std::string zip2 = dir.file("drop2.zip");
    // The copy is a genuine archive as well, so it is the number of files, not their content, that
    // sends this drop to the add dialog.
    ASSERT_TRUE(QFile::copy(S(zip), S(zip2)));
    for (const QStringList &files : {QStringList{S(src + "/big.txt")}, QStringList{S(zip), S(zip2)}}) {
        // Becomes true only if the dialog opened with exactly the dropped files, so a drop that
        // opens no dialog fails the check too.
        bool shown = false;
        OnModal("DlgAdd", [&](QDialog &d) {
            shown = static_cast<TDlgAdd &>(d).Files() == files;
            Click(d, "btnCancel");
        });
        w->DropFiles(files);
        apptest::WaitRead(*w);
        EXPECT_TRUE(shown) << files.join(' ').toStdString();
        EXPECT_TRUE(w->ArchivePath().isEmpty());
    }
}

} // namespace
