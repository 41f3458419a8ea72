// The self-extractor builder: stub + archive with moved offsets, read back by
// Info-ZIP and our reader; every refusal leaves no target and an existing
// target untouched.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/Err_msgs.h"
#include "engine/zip/duvMakeSFX.h"
#include "engine/zip/duvUnZIP.h"
#include "platform/win32/Win32Hooks.h"
#include "support/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Get32(const Bytes &b, std::size_t p) {
    return b[p] | b[p + 1] << 8 | b[p + 2] << 16 | std::uint32_t(b[p + 3]) << 24;
}
std::uint16_t Get16(const Bytes &b, std::size_t p) { return static_cast<std::uint16_t>(b[p] | b[p + 1] << 8); }

// The local-header offsets of the central records, in order, and the directory offset.
std::vector<std::uint32_t> Offsets(const Bytes &b, std::uint32_t &dir) {
    std::size_t e = b.size() - 22;
    while (Get32(b, e) != 0x06054B50) --e;
    dir = Get32(b, e + 16);
    std::vector<std::uint32_t> out;
    for (std::size_t p = dir, n = Get16(b, e + 10); n-- > 0;) {
        out.push_back(Get32(b, p + 42));
        p += 46 + Get16(b, p + 28) + Get16(b, p + 30) + Get16(b, p + 32);
    }
    return out;
}

class MakeSfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.file("src/sub"));
        std::string text;
        for (int i = 0; i < 2000; ++i) text += "row " + std::to_string(i) + "\n";
        WriteText(dir_.file("src/a.txt"), text);
        WriteText(dir_.file("src/sub/b.txt"), "bee");
        // A comment of 32,754 bytes (zip stores the lines with CR LF): the end
        // record lies more than 32 KiB before the end of the file.
        std::string comment;
        for (int i = 0; i < 324; ++i) comment += std::string(99, 'c') + "\n";
        WriteText(dir_.file("comment.txt"), comment + std::string(30, 'c'));
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir_.path()) + " && zip -qr -z Backup.ZIP src < comment.txt"), 0);
        // Any program serves as the stub; it is larger than 65535 bytes so
        // the offsets move by more than a 16-bit amount.
        fs::create_directories(dir_.file("stubs"));
        Bytes stub(70001);
        for (std::size_t i = 0; i < stub.size(); ++i) stub[i] = static_cast<std::uint8_t>(i * 7);
        WriteBytes(dir_.file("stubs/KvarnZip.SFX"), stub);
        fs::permissions(dir_.file("stubs/KvarnZip.SFX"), fs::perms(0755));
        sfx_.SetStubDir(dir_.inside("stubs"));
        sfx_.OnError = [this](TObject *, const std::string &fn, const std::string &, const std::string &,
                              std::int32_t code) { errors_.push_back(std::to_string(code) + " " + fn); };
    }

    TempDir dir_;
    TMakeSfx sfx_;
    std::vector<std::string> errors_;
};

TEST_F(MakeSfxTest, TargetIsStubAndArchiveWithMovedOffsets) {
    sfx_.SetArchiveFile(dir_.inside("Backup.ZIP"));
    // The name is proposed from the archive, its file name in lower case.
    EXPECT_EQ(sfx_.GetTargetFile(), dir_.inside("backup.exe"));
    ASSERT_TRUE(sfx_.CreateSfx());
    EXPECT_TRUE(errors_.empty());

    const Bytes zip = ReadBytes(dir_.file("Backup.ZIP")), exe = ReadBytes(dir_.file("backup.exe"));
    const Bytes stub = ReadBytes(dir_.file("stubs/KvarnZip.SFX"));
    ASSERT_EQ(exe.size(), stub.size() + zip.size());
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), exe.begin()));
    std::uint32_t oldDir = 0, newDir = 0;
    const auto before = Offsets(zip, oldDir), after = Offsets(exe, newDir);
    ASSERT_EQ(before.size(), 4u);   // src/, src/a.txt, src/sub/, src/sub/b.txt
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(newDir, oldDir + stub.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i] + stub.size());
    // Only those fields changed; the comment is still at the very end.
    ASSERT_EQ(Get16(zip, zip.size() - 32754 - 2), 32754);
    EXPECT_TRUE(std::equal(zip.end() - 32754, zip.end(), exe.end() - 32754));
    EXPECT_TRUE((fs::status(dir_.file("backup.exe")).permissions() & fs::perms::owner_exec) != fs::perms::none);

    std::string out;
    EXPECT_EQ(testsupport::Run("unzip -t " + ShellQuote(dir_.file("backup.exe")) + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out.find("extra bytes"), std::string::npos) << out;
    TUnZip un;
    un.SetZipCmntBufSize(32767);
    un.SetArchiveFile(dir_.inside("backup.exe"));
    un.SetExtractDir(dir_.inside("out"));
    un.CreateStoredDirs = true;
    un.FileSpec.Add("*.*");
    un.Extract();
    EXPECT_EQ(ReadBytes(dir_.file("out/src/a.txt")), ReadBytes(dir_.file("src/a.txt")));
    EXPECT_EQ(ReadBytes(dir_.file("out/src/sub/b.txt")), ReadBytes(dir_.file("src/sub/b.txt")));
}

TEST_F(MakeSfxTest, RefusalsLeaveNoTargetAndKeepAnExistingOne) {
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir_.path()) + " && tar cf t.tar src"), 0);
    WriteText(dir_.file("old.exe"), "keep me");
    struct Case {
        const char *archive, *target, *stubDir;
        int answer;   // -1: no OnFileExists handler
        int code;     // 0: refused without an error (skipped)
        const char *file;   // the name the error reports
    };
    const Case cases[] = {
        {"missing.zip", "x.exe", "stubs", 0, E_FILENOTFOUND, "missing.zip"},
        {"Backup.ZIP", "Backup.ZIP", "stubs", 0, E_SAMEFILENAMES, "Backup.ZIP"},
        {"t.tar", "t.exe", "stubs", 0, E_INVALIDARC, "t.tar"},
        {"Backup.ZIP", "x.exe", "nostubs", 0, E_FILENOTFOUND, "nostubs\\KvarnZip.SFX"},
        {"Backup.ZIP", "old.exe", "stubs", -1, E_REQUIREDEVENT, "old.exe"},
        {"Backup.ZIP", "old.exe", "stubs", omSkip, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " -> " + c.target);
        errors_.clear();
        TMakeSfx s;
        s.OnError = sfx_.OnError;
        s.SetStubDir(dir_.inside(c.stubDir));
        if (c.answer >= 0)
            s.OnFileExists = [&](TObject *, const std::string &, TDateTime, TOverwriteMode &m) {
                m = static_cast<TOverwriteMode>(c.answer);
            };
        s.SetTargetFile(dir_.inside(c.target));
        s.SetArchiveFile(dir_.inside(c.archive));
        EXPECT_FALSE(s.CreateSfx());
        if (c.code) {
            // Setting a missing archive reports it once more.
            ASSERT_FALSE(errors_.empty());
            EXPECT_EQ(errors_.back(), std::to_string(c.code) + " " + dir_.inside(c.file));
        } else {
            EXPECT_TRUE(errors_.empty());
        }
        EXPECT_FALSE(fs::exists(dir_.file("x.exe")));
        EXPECT_FALSE(fs::exists(dir_.file("t.exe")));
        EXPECT_EQ(ReadBytes(dir_.file("old.exe")), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    }
    // Answered yes, the existing target is replaced.
    sfx_.OnFileExists = [](TObject *, const std::string &, TDateTime, TOverwriteMode &m) { m = omOverwrite; };
    sfx_.SetTargetFile(dir_.inside("old.exe"));
    sfx_.SetArchiveFile(dir_.inside("Backup.ZIP"));
    EXPECT_TRUE(sfx_.CreateSfx());
    EXPECT_EQ(testsupport::Run("unzip -tq " + ShellQuote(dir_.file("old.exe")) + " >/dev/null"), 0);
}

TEST_F(MakeSfxTest, OffsetsThatCannotMoveGiveAnErrorAndNoProgram) {
    // The directory offset points at garbage: the offsets cannot be moved, and
    // a program with unmoved offsets would find no files.
    Bytes zip = ReadBytes(dir_.file("Backup.ZIP"));
    std::uint32_t dir = 0;
    Offsets(zip, dir);
    zip[dir] ^= 0xFF;
    WriteBytes(dir_.file("bad.zip"), zip);
    WriteText(dir_.file("bad.exe"), "old");
    std::string shown;
    auto old = win32::SetMessageBoxHook([&](const std::string &text, const std::string &, std::uint32_t) {
        shown = text;
        return win32::IDOK;
    });
    sfx_.OnFileExists = [](TObject *, const std::string &, TDateTime, TOverwriteMode &m) { m = omOverwrite; };
    sfx_.SetArchiveFile(dir_.inside("bad.zip"));
    const bool made = sfx_.CreateSfx();
    win32::SetMessageBoxHook(old);
    EXPECT_FALSE(made);
    EXPECT_EQ(shown, "SlideZipOffset error...");
    EXPECT_EQ(ReadBytes(dir_.file("bad.exe")), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator{}), 6)
        << "no temporary file is left beside the target";
}

} // namespace
