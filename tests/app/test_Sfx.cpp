// Create SFX: the open ZIP archive becomes the stub followed by the archive,
// which the real tools still test; its preconditions and the overwrite
// question; and "Create SFX" ticked in the add dialog, which leaves only the
// self-extractor where the ZIP archive would have been.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/AddFlow.h"
#include "app/AddSrc.h"
#include "app/KvarnSrc.h"
#include "app/MainWnd.h"
#include "tests/app/AppTestUtil.h"
#include "tests/app/test_AddUtil.h"

using addtest::Bytes;
using addtest::Output;
using addtest::Q;
using apptest::BoxRecorder;

namespace {

// Every test gets its own folder with a made-up stub, two text files and a ZIP of them, and a
// window that takes its stub from there.
class SfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(QString::fromStdString(dir.file("stub")));
        // 3000 letters and an 11 byte mark make 3011 bytes. The mark at the end shows up a stub
        // that was cut short.
        stub = std::string(3000, 'S') + "END-OF-STUB";
        testsupport::WriteText(dir.file("stub/KvarnZip.SFX"), stub);
        testsupport::WriteText(dir.file("a.txt"), "first file\n");
        testsupport::WriteText(dir.file("b.txt"), std::string(5000, 'b'));
        zip = dir.file("pack.zip");
        // The two files are named one by one, so the stub folder beside them does not get into the
        // archive.
        ASSERT_EQ(testsupport::Run("cd " + Q(dir.path()) + " && zip -qX pack.zip a.txt b.txt"), 0);
        // Notes what would be opened instead of starting a file manager, and reports success. It
        // holds a pointer to the fixture, so TearDown has to take it out again.
        oldHook = kvarn::SetOpenUrlHook([this](const QUrl &u) {
            opened << u.toLocalFile();
            return true;
        });
        w = apptest::NewWindow();
        w->AddFlow()->SfxStubDir = QString::fromStdString(dir.file("stub"));
    }
    void TearDown() override {
        // The window goes first, while the hook it may call is still in place.
        w.reset();
        kvarn::SetOpenUrlHook(oldHook);
    }
    testsupport::TempDir dir;
    std::string stub, zip;
    QStringList opened;
    kvarn::TOpenUrlHook oldHook;
    std::unique_ptr<TMainWnd> w;
};

TEST_F(SfxTest, OpenZipBecomesStubFollowedByTheArchive) {
    ASSERT_TRUE(apptest::OpenAndWait(*w, zip));
    // Answers Yes to the question whether to go on.
    BoxRecorder boxes(win32::IDYES);
    EXPECT_TRUE(w->AddFlow()->MakeSfxFromCurrent());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Are you sure to make archive \"" + zip + "\" an SFX?");
    EXPECT_EQ(boxes.boxes[0].caption, "Confirm making SFX");
    const std::string exe = dir.file("pack.EXE");
    const std::string bytes = Bytes(exe);
    ASSERT_GT(bytes.size(), stub.size());
    // The first 3011 bytes must be the stub, unchanged; the archive follows after them.
    EXPECT_EQ(bytes.substr(0, stub.size()), stub);
    // ZIP tools find the directory from the end of the file, so the stub in front does not keep
    // unzip from testing and reading it.
    Output("unzip -tq " + Q(exe));
    EXPECT_EQ(Output("unzip -p " + Q(exe) + " a.txt"), "first file\n");
    // The folder that holds the new program is opened, once, and not the program itself.
    EXPECT_EQ(opened, QStringList{QString::fromStdString(dir.path())});
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(zip)));   // the archive stays

    // Again: the target exists; No keeps it as it is.
    testsupport::WriteText(exe, "older");
    // Now the answer is No. The short text put into the target would be lost by any write, so it
    // shows that the file was left alone.
    BoxRecorder no(win32::IDNO);
    w->AddFlow()->MakeSfxFromCurrent();
    EXPECT_EQ(Bytes(exe), "older");
}

// One window goes through the cases in turn: nothing open, another format, a password, no stub.
// The recorder keeps all boxes, so after the first case the last one is compared.
TEST_F(SfxTest, PreconditionsAreReported) {
    BoxRecorder boxes(win32::IDYES);
    w->AddFlow()->MakeSfxFromCurrent();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Please open an archive to make SFX");

    const std::string arj = dir.file("x.arj");
    // Works on a copy, so the shared sample archive is not touched.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testsupport::CorpusDir() + "/arj/commons-bla.arj"),
                            QString::fromStdString(arj)));
    ASSERT_TRUE(apptest::OpenAndWait(*w, arj));
    w->AddFlow()->MakeSfxFromCurrent();
    EXPECT_EQ(boxes.boxes.back().text, "Only ZIP archive can be made into SFX");

    const std::string locked = dir.file("locked.zip");
    // -P encrypts the entry, which makes this a ZIP that is refused for its password and not for
    // its format.
    ASSERT_EQ(testsupport::Run("cd " + Q(dir.path()) + " && zip -qX -P pw locked.zip a.txt"), 0);
    ASSERT_TRUE(apptest::OpenAndWait(*w, locked));
    w->AddFlow()->MakeSfxFromCurrent();
    EXPECT_EQ(boxes.boxes.back().text, "SFX does NOT support password archive!");

    ASSERT_TRUE(apptest::OpenAndWait(*w, zip));
    // The plain ZIP is open again, so the missing stub is the one thing left in the way.
    w->AddFlow()->SfxStubDir = QString::fromStdString(dir.file("nostub"));
    w->AddFlow()->MakeSfxFromCurrent();
    EXPECT_EQ(boxes.boxes.back().text, "File not exist: " + dir.file("nostub/KvarnZip.SFX"));
    // Holds for all the cases together: no program was written and no folder opened.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("pack.EXE"))));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(SfxTest, CreateSfxTickedLeavesOnlyTheSelfExtractor) {
    BoxRecorder boxes(win32::IDYES);
    // Set up before NewAdd, which opens the dialog; the handler then fills it in and presses OK.
    // The cast relies on the name "DlgAdd" belonging to a TDlgAdd.
    addtest::OnModal("DlgAdd", [&](QDialog &d) {
        auto &dlg = static_cast<TDlgAdd &>(d);
        dlg.AddPath(QString::fromStdString(dir.file("a.txt")));
        // Given without an extension: the same name would lead to setup.zip, and with the box
        // ticked it has to end as setup.EXE.
        dlg.SetArchiveName(QString::fromStdString(dir.file("setup")));
        dlg.findChild<QCheckBox *>("CheckBox4")->setChecked(true);
        addtest::Click(dlg, "btnOK");
    });
    w->AddFlow()->NewAdd();
    // The checks have to wait until the window has finished reading.
    apptest::WaitRead(*w);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("setup.zip"))));
    const std::string exe = dir.file("setup.EXE");
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(exe)));
    EXPECT_EQ(Bytes(exe).substr(0, stub.size()), stub);
    EXPECT_EQ(Output("unzip -p " + Q(exe) + " a.txt"), "first file\n");
}

} // namespace
