// Text encoding both ways: what uuencode, uuencode -m, uuenview and base64
// write, and the corpus samples, decode byte for byte; what TUUEncode
// writes, uudecode, uudeview and base64 -d decode byte for byte; volumes,
// postings in parts, and the cases where a cut or odd text must fail or
// still decode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/test_UnBase_Util.h"
#include "engine/formats/uue/duvUUDecode.h"
#include "engine/formats/uue/duvUUEncode.h"
#include "engine/formats/uue/duvUUText.h"
#include "platform/win32/Win32Files.h"
#include "support/TestSupport.h"

using namespace testsupport;
using namespace unziptest;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A linear congruential step advances the seed once per byte, and bits 23 to 30 of the new state
// become the byte. The same size and seed thus give the same bytes on each run, so a failing case
// can be repeated.
Bytes Random(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    for (auto &c : b) c = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
    return b;
}

// Goes through bytes, so the CR LF pairs that the tests search for and compare arrive unchanged.
std::string Text(const std::string &path) {
    const Bytes b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

// What one decode run left behind. count is the result of Extract, or -1 when it threw; errors and
// passes come from the Recorder; volumesAsked gets one outside path for each call of OnNextVolume,
// in the order asked.
struct Decoded {
    int count = 0;
    std::vector<int> errors;
    std::vector<bool> passes;
    std::vector<std::string> volumesAsked;
};

// Decodes `file` into `dir` (volumes are taken when they exist).
Decoded Decode(const std::string &file, const std::string &dir) {
    TUUDecode d;
    Recorder r(d);
    Decoded out;
    d.SetArchiveFile(win32::ToInsidePath(file));
    d.SetExtractDir(win32::ToInsidePath(dir));
    // The mask has to take names without a dot too: the cases below decode to files called "z",
    // "s" and "t".
    d.FileSpec.Add("*.*");
    // Cancelling on a missing volume ends the chain there, so a text without its next part comes
    // back as a failed decode instead of asking on.
    d.OnNextVolume = [&out](TObject *, std::string &name, const std::string &, bool exists, bool &cancel) {
        out.volumesAsked.push_back(win32::ToOutsidePath(name));
        cancel = !exists;
    };
    // The exception stops here so that a test can still look at the errors and verdicts recorded
    // before the throw.
    try {
        out.count = d.Extract();
    } catch (const E_RAISE &) {
        out.count = -1;
    }
    out.errors = r.errors;
    out.passes = r.passes;
    return out;
}

// Encodes `input` into `output` with the method; the volumes made beyond the first.
int Encode(const std::string &input, const std::string &output, TCompressMethod method,
           std::int32_t kbPerVolume = 0, std::vector<int> *errors = nullptr) {
    // With kbPerVolume at 0 the whole text goes into one file, which the peer decoders depend on,
    // as they are handed just that file. An existing output is overwritten. Error codes are kept
    // only if the caller passes a vector.
    TUUEncode e;
    e.SetCompressMethod(method);
    e.SetArchiveFile(win32::ToInsidePath(input));
    e.SetOutFilename(win32::ToInsidePath(output));
    e.KBytesPerVolume = kbPerVolume;
    e.OnFileExists = [](TObject *, const std::string &, TDateTime, TOverwriteMode &m) { m = omOverwrite; };
    e.OnError = [errors](TObject *, const std::string &, const std::string &, const std::string &, std::int32_t c) {
        if (errors) errors->push_back(c);
    };
    e.Compress();
    return e.ExtraVolumes();
}

// Sizes around the places where the encodings change shape. 1, 2 and 3 leave each possible
// remainder of a three-byte group; 44, 45 and 46 lie around a full UUE line of 45 bytes; 57 bytes
// fill a 76-character Base64 line; the last two run over many lines, with a short one at the end.
const std::size_t kSizes[] = {1, 2, 3, 44, 45, 46, 57, 100, 5000, 70001};

} // namespace

// ---------------------------------------------------------------------------
// Reading what other tools wrote

TEST(UUDecodeCorpus, SamplesDecodeToTheirFiles) {
    const std::string c = CorpusDir();
    // Equal size and CRC in several rows mean the same content in different encodings, so a row
    // that fails alone points to its encoding rather than to the data.
    const struct {
        const char *file, *name;
        std::size_t size;
        std::uint32_t crc;
    } cases[] = {
        {"uue/libarchive-uudecode_raw.uue", "LICENSE.txt", 465, 0x228dc0f8},
        {"base64/libarchive-uudecode_base64_raw.b64", "LICENSE2.txt", 465, 0x228dc0f8},
        {"uue/local-uuencode-data.bin.uue", "data.bin", 5000, 0x2e98ed60},
        {"xxe/local-uuenview-data.bin.xxe", "data.bin", 5000, 0x2e98ed60},
        {"base64/local-uuencode-m-data.bin.b64", "data.bin", 5000, 0x2e98ed60},
        {"uue/local-uuenview-multipart/bigdata.001", "bigdata.bin", 30000, 0xb0267727},
    };
    for (const auto &k : cases) {
        TempDir work;
        fs::copy(c + "/" + k.file, work.file("in" + fs::path(k.file).extension().string()));
        // The second part is renamed along with the first, because the decoder derives the next
        // volume's name from the one it was given: in.001 leads to in.002.
        if (std::string(k.file).ends_with(".001"))
            fs::copy(c + "/uue/local-uuenview-multipart/bigdata.002", work.file("in.002"));
        const Decoded d = Decode(work.file("in" + fs::path(k.file).extension().string()), work.file("out"));
        EXPECT_EQ(d.count, 1) << k.file;
        EXPECT_TRUE(d.errors.empty()) << k.file;
        // Comparing with a one-element vector demands exactly one verdict, and that a pass. It is
        // an ASSERT because the lines below read the decoded file.
        ASSERT_EQ(d.passes, std::vector<bool>{true}) << k.file;
        const Bytes got = ReadBytes(work.file("out/") + k.name);
        EXPECT_EQ(got.size(), k.size) << k.file;
        EXPECT_EQ(Crc32(std::string(got.begin(), got.end())), k.crc) << k.file;
    }
}

TEST(UUDecodePeers, WhatThePeerToolsWriteDecodes) {
    // A missing tool fails the test instead of skipping it, so these programs must be installed
    // wherever the tests run.
    ASSERT_TRUE(HaveTool("uuencode") && HaveTool("uuenview") && HaveTool("base64"));
    for (const std::size_t size : kSizes) {
        TempDir work;
        const Bytes data = Random(size, static_cast<std::uint32_t>(size));
        WriteBytes(work.file("f.bin"), data);
        const std::string f = ShellQuote(work.file("f.bin"));
        const struct {
            const char *label;
            std::string command;
        } tools[] = {
            {"uuencode", "uuencode " + f + " f.bin > " + ShellQuote(work.file("t1.uue"))},
            {"uuencode -m", "uuencode -m " + f + " f.bin > " + ShellQuote(work.file("t2.uue"))},
            {"uuenview -u", "cd " + ShellQuote(work.path()) + " && uuenview -u f.bin > t3.uue"},
            {"uuenview -x", "cd " + ShellQuote(work.path()) + " && uuenview -x f.bin > t4.uue"},
            {"uuenview -b -a", "cd " + ShellQuote(work.path()) + " && echo hi | uuenview -b -a f.bin > t5.uue"},
            // base64 as a mail part carries it.
            {"base64", "(printf 'Content-Type: application/octet-stream\\r\\nContent-Transfer-Encoding: "
                       "base64\\r\\nContent-Disposition: attachment; filename=\"f.bin\"\\r\\n\\r\\n'; base64 " +
                           f + ") > " + ShellQuote(work.file("t6.uue"))},
        };
        int i = 0;
        // The rows must stay in the order of the numbers in their commands: i is raised before
        // use, so the first row reads t1.uue and the sixth t6.uue. Each result also gets its own
        // folder, since they all decode to f.bin and an earlier result could otherwise pass for a
        // later one.
        for (const auto &t : tools) {
            const std::string text = work.file("t" + std::to_string(++i) + ".uue");
            ASSERT_EQ(testsupport::Run(t.command), 0) << t.label;
            const std::string out = work.file("o" + std::to_string(i));
            const Decoded d = Decode(text, out);
            EXPECT_EQ(d.passes, std::vector<bool>{true}) << t.label << " " << size;
            EXPECT_EQ(ReadBytes(out + "/f.bin"), data) << t.label << " " << size;
        }
    }
}

TEST(UUDecodePeers, UuenviewPostingsInPartsDecode) {
    for (const char *type : {"-u", "-x", "-b"}) {
        TempDir work;
        const Bytes data = Random(40000, 7);
        WriteBytes(work.file("big.bin"), data);
        // The option -200 limits a part to 200 lines. At 45 bytes a line, 40000 bytes need 889
        // lines, so the posting is sure to be split; the check for big.002 confirms it.
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(work.path()) + " && uuenview " + type + " -200 -od " +
                      ShellQuote(work.path()) + " big.bin"),
                  0);
        ASSERT_TRUE(fs::exists(work.file("big.002"))) << type;
        const Decoded d = Decode(work.file("big.001"), work.file("out"));
        EXPECT_EQ(d.passes, std::vector<bool>{true}) << type;
        EXPECT_EQ(ReadBytes(work.file("out/big.bin")), data) << type;

        // The parts pasted one after the other into one text (messages in a row).
        std::string all;
        // Collects the parts in order until a number is missing. The fixed "00" in the name covers
        // parts 1 to 9, so much larger data or smaller parts would need another pattern.
        for (int p = 1; fs::exists(work.file("big.00" + std::to_string(p))); ++p)
            all += Text(work.file("big.00" + std::to_string(p)));
        WriteText(work.file("all.txt"), all);
        const Decoded one = Decode(work.file("all.txt"), work.file("out2"));
        EXPECT_EQ(one.passes, std::vector<bool>{true}) << type;
        // All parts are in this one text, so the decoder has to find the next one further down and
        // must not ask for a volume.
        EXPECT_TRUE(one.volumesAsked.empty()) << type;
        EXPECT_EQ(ReadBytes(work.file("out2/big.bin")), data) << type;
    }
}

// ---------------------------------------------------------------------------
// What we write, the peers read

TEST(UUEncodePeers, PeerDecodersReadOurText) {
    ASSERT_TRUE(HaveTool("uudecode") && HaveTool("uudeview") && HaveTool("base64"));
    for (const std::size_t size : kSizes) {
        TempDir work;
        const Bytes data = Random(size, static_cast<std::uint32_t>(size * 3 + 1));
        WriteBytes(work.file("f.bin"), data);
        Encode(work.file("f.bin"), work.file("f.uue"), cmUUEncode);
        Encode(work.file("f.bin"), work.file("f.xxe"), cmXXEncode);
        Encode(work.file("f.bin"), work.file("f.mim"), cmBase64);

        // The -o option overrides the name in the begin line, so the result lands in u.bin and the
        // source f.bin is not overwritten.
        ASSERT_EQ(testsupport::Run("uudecode -o " + ShellQuote(work.file("u.bin")) + " " + ShellQuote(work.file("f.uue"))), 0);
        EXPECT_EQ(ReadBytes(work.file("u.bin")), data) << "uudecode " << size;

        // Base64: the body, up to the blank line that ends it.
        const std::string mim = Text(work.file("f.mim"));
        // The search starts at Content-Disposition because a blank line already follows the
        // identification line at the top. The first blank line after that header ends the headers,
        // and adding 4 steps over its CR LF CR LF to the first data character.
        const std::size_t body = mim.find("\r\n\r\n", mim.find("Content-Disposition")) + 4;
        // Adding 2 keeps the CR LF of the last data line, and subtracting body turns the end
        // position into a length. With body at 200 and the blank line found at 276, 78 characters
        // are taken.
        WriteText(work.file("body.b64"), mim.substr(body, mim.find("\r\n\r\n", body) + 2 - body));
        // The carriage returns must go first, since base64 -d accepts line feeds between the data
        // but rejects other characters outside its alphabet.
        ASSERT_EQ(testsupport::Run("tr -d '\\r' < " + ShellQuote(work.file("body.b64")) + " | base64 -d > " +
                      ShellQuote(work.file("b.bin"))),
                  0);
        EXPECT_EQ(ReadBytes(work.file("b.bin")), data) << "base64 -d " << size;

        // uudeview writes tiny MIME bodies (one line) as empty files; it
        // reads every size from 100 on.
        for (const char *text : {"f.uue", "f.xxe", "f.mim"}) {
            if (std::string(text) == "f.mim" && size < 100) continue;
            // Each text gets its own folder, as all three carry the name f.bin.
            const std::string dir = work.file(std::string("v_") + text);
            fs::create_directories(dir);
            ASSERT_EQ(testsupport::Run("uudeview -i -q -p " + ShellQuote(dir + "/") + " " + ShellQuote(work.file(text)) +
                          " > /dev/null 2>&1"),
                      0);
            EXPECT_EQ(ReadBytes(dir + "/f.bin"), data) << "uudeview " << text << " " << size;
        }
        // And our own decoder.
        for (const char *text : {"f.uue", "f.xxe", "f.mim"}) {
            const std::string dir = work.file(std::string("o_") + text);
            EXPECT_EQ(Decode(work.file(text), dir).passes, std::vector<bool>{true}) << text;
            EXPECT_EQ(ReadBytes(dir + "/f.bin"), data) << text << " " << size;
        }
    }
}

TEST(UUEncode, EmptyFileGivesTheShortestTextAndDecodes) {
    TempDir work;
    WriteText(work.file("empty.txt"), "");
    Encode(work.file("empty.txt"), work.file("e.uue"), cmUUEncode);
    // Without data, only the zero-length line, a lone backquote, stands between begin and end. The
    // text is compared whole, so a change to the identification line or the trailer shows up here.
    EXPECT_EQ(Text(work.file("e.uue")),
              "UUEncode  3.51 (SorvaneZIP)\r\n\r\nbegin 644 empty.txt\r\n`\r\nend\r\n0 bytes\r\n");
    const Decoded d = Decode(work.file("e.uue"), work.file("out"));
    EXPECT_EQ(d.passes, std::vector<bool>{true});
    // A passing verdict is not enough: an empty member must still create its file.
    EXPECT_TRUE(fs::exists(work.file("out/empty.txt")));
    EXPECT_EQ(fs::file_size(work.file("out/empty.txt")), 0u);
    ASSERT_EQ(testsupport::Run("uudecode -o " + ShellQuote(work.file("u")) + " " + ShellQuote(work.file("e.uue"))), 0);
    EXPECT_EQ(fs::file_size(work.file("u")), 0u);
}

TEST(UUEncode, Base64EndsWithPaddingAndNoTrailer) {
    TempDir work;
    // 100 bytes are 33 groups of three and one byte over, which is what makes the Base64 text end
    // in two padding signs. The .gif extension leads to the image/gif type expected below.
    WriteBytes(work.file("a.gif"), Random(100, 5));
    Encode(work.file("a.gif"), work.file("a.mim"), cmBase64);
    const std::string t = Text(work.file("a.mim"));
    EXPECT_TRUE(t.starts_with("B64Encode 3.51 (SorvaneZIP)\r\n\r\nContent-Type: image/gif; name=\"a.gif\";\r\n"));
    EXPECT_TRUE(t.ends_with("==\r\n\r\n====\r\n")) << t;
    // This also searches the encoded data, where the word could turn up by chance; the fixed seed
    // keeps the outcome the same on each run.
    EXPECT_EQ(t.find("bytes"), std::string::npos);
    EXPECT_EQ(t.find("\r\nend"), std::string::npos);
    // The identification names the product only.
    EXPECT_EQ(t.substr(0, t.find('\r')).find_first_of("@/"), std::string::npos);
}

TEST(UUEncode, VolumesHoldAtMostSixteenLinesAndDecodeInOrder) {
    TempDir work;
    const Bytes data = Random(3000, 11);
    WriteBytes(work.file("v.bin"), data);
    for (const TCompressMethod m : {cmUUEncode, cmXXEncode, cmBase64}) {
        const std::string out = work.file("v" + std::to_string(m) + ".uue");
        const int extra = Encode(work.file("v.bin"), out, m, 1);
        // Even at 57 bytes a line, 3000 bytes fill 53 lines, and at 16 lines a file that takes
        // four files: the first and three more.
        ASSERT_GE(extra, 3);
        std::vector<std::string> files = {out};
        for (int n = 1; n <= extra; ++n)
            files.push_back(win32::ToOutsidePath(TUUDecode::VolumeFileName(win32::ToInsidePath(out), n)));
        for (const std::string &f : files) {
            ASSERT_TRUE(fs::exists(f)) << f;
            const std::string t = Text(f);
            // A full UUE line is 63 characters with its CR LF, so 16 of them make 1008 and a
            // seventeenth would pass 1024.
            EXPECT_LE(std::count(t.begin(), t.end(), '\n'), 16) << f;
        }
        SCOPED_TRACE(m);
        const Decoded d = Decode(out, work.file("out" + std::to_string(m)));
        EXPECT_EQ(d.passes, std::vector<bool>{true}) << m;
        EXPECT_EQ(ReadBytes(work.file("out" + std::to_string(m) + "/v.bin")), data) << m;
        // One question for each extra volume and none after the last: the decoder must see from
        // the text itself that it is complete.
        EXPECT_EQ(d.volumesAsked.size(), static_cast<std::size_t>(extra)) << m;
    }
    // The number replaces as many characters at the end of the extension as it has digits, so 12
    // turns UUE into U12 and 123 replaces it whole. A name without an extension gets the number
    // appended.
    EXPECT_EQ(TUUDecode::VolumeFileName("a.UUE", 1), "a.UU1");
    EXPECT_EQ(TUUDecode::VolumeFileName("a.UUE", 12), "a.U12");
    EXPECT_EQ(TUUDecode::VolumeFileName("a.UUE", 123), "a.123");
    EXPECT_EQ(TUUDecode::VolumeFileName("a.001", 2), "a.002");
    EXPECT_EQ(TUUDecode::VolumeFileName("a", 2), "a2");
}

// ---------------------------------------------------------------------------
// Texts that must fail, and odd ones that must still decode

TEST(UUDecode, CutTextFailsAndLeavesNoFile) {
    TempDir work;
    WriteBytes(work.file("c.bin"), Random(5000, 3));
    Encode(work.file("c.bin"), work.file("c.uue"), cmUUEncode);
    // The first cut loses only the end line and what follows. The second starts at the last line
    // beginning with M, the length sign of a full 45-byte line; 5000 bytes make 111 such lines and
    // one of 5 bytes, so real data is lost too.
    for (const char *cut : {"\r\nend", "\r\nM"}) {
        const std::string t = Text(work.file("c.uue"));
        WriteText(work.file("cut.uue"), t.substr(0, t.rfind(cut)));
        const Decoded d = Decode(work.file("cut.uue"), work.file("out"));
        EXPECT_EQ(d.passes, std::vector<bool>{false}) << cut;
        EXPECT_NE(std::find(d.errors.begin(), d.errors.end(), E_EOLNOTFOUND), d.errors.end()) << cut;
        // The lines before the cut decode well, so this makes sure that no partial file stays
        // behind.
        EXPECT_FALSE(fs::exists(work.file("out/c.bin"))) << cut;
    }
}

TEST(UUDecode, OddButValidTexts) {
    // In "#86)C" the sign # is 35, less 32 gives 3 bytes; the other four give 24, 22, 9 and 35,
    // whose 24 bits are "abc". "1MK7X" holds the same values in the XXE alphabet. A blank and a
    // backquote both stand for zero. The mail part may end with the text, unlike begin-base64,
    // which needs its ==== line.
    const struct {
        const char *label;
        std::string text;
        std::string name, data;
    } cases[] = {
        // A file under 45 bytes: the first line is not "M".
        {"short UUE", "begin 644 s.txt\n#86)C\n`\nend\n", "s.txt", "abc"},
        {"short XXE", "begin 644 s.txt\n1MK7X\n+\nend\n", "s.txt", "abc"},
        {"blank for zero", "begin 600 z\n#86)C\n \nend\n", "z", "abc"},
        // The name is all that follows the mode, blanks and length included.
        {"name with blanks", "begin 644 my file name.txt\n#86)C\n`\nend\n", "my file name.txt", "abc"},
        {"long name", "begin 644 " + std::string(150, 'n') + "\n#86)C\n`\nend\n", std::string(150, 'n'), "abc"},
        {"size line", "size 3\nbegin 644 s\n#86)C\n`\nend\n", "s", "abc"},
        {"table", "table\n`!\"#$%&'()*+,-./0123456789:;<=>?\n@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_\n"
                  "begin 644 t\n#86)C\n`\nend\n", "t", "abc"},
        {"mime name= only", "Content-Type: text/plain; name=\"m.txt\"\nContent-Transfer-Encoding: BASE64\n\nYWJj\n",
         "m.txt", "abc"},
    };
    for (const auto &k : cases) {
        TempDir work;
        WriteText(work.file("in.uue"), k.text);
        const Decoded d = Decode(work.file("in.uue"), work.file("out"));
        EXPECT_EQ(d.passes, std::vector<bool>{true}) << k.label;
        EXPECT_TRUE(d.errors.empty()) << k.label;
        EXPECT_EQ(Text(work.file("out/" + k.name)), k.data) << k.label;
    }
}

TEST(UUDecode, DamagedTextsFail) {
    // An error of 0 means that no particular code is checked, only the failed verdict and the
    // missing file. In the overlong case # announces 3 bytes, which take four characters, but
    // twelve follow. Each text must name its file "s", as the last check looks for that name.
    const struct {
        const char *label;
        std::string text;
        int error;
    } cases[] = {
        {"size disagrees", "size 4\nbegin 644 s\n#86)C\n`\nend\n", 0},
        {"overlong data line", "begin 644 s\n#86)C86)C86)C\n`\nend\n", E_UNEXPECTEDEOL},
        {"begin-base64 without ====", "begin-base64 644 s\nYWJj\n", E_EOLNOTFOUND},
    };
    for (const auto &k : cases) {
        TempDir work;
        WriteText(work.file("in.uue"), k.text);
        const Decoded d = Decode(work.file("in.uue"), work.file("out"));
        EXPECT_EQ(d.passes, std::vector<bool>{false}) << k.label;
        if (k.error) {
            EXPECT_NE(std::find(d.errors.begin(), d.errors.end(), k.error), d.errors.end()) << k.label;
        }
        EXPECT_FALSE(fs::exists(work.file("out/s"))) << k.label;
    }
}

TEST(UUDecode, HostileNamesStayInsideTheTarget) {
    TempDir work;
    WriteText(work.file("in.uue"), "begin 644 ../../evil\n#86)C\n`\nend\n");
    // The target is two levels deep so that a climb would still land inside the work folder: both
    // steps up lead to evil, a single one to out/evil, and neither may exist.
    const Decoded d = Decode(work.file("in.uue"), work.file("out/x"));
    EXPECT_NE(std::find(d.errors.begin(), d.errors.end(), E_INVALIDNAME), d.errors.end());
    EXPECT_FALSE(fs::exists(work.file("evil")));
    EXPECT_FALSE(fs::exists(work.file("out/evil")));
}

TEST(UUText, LinesAreSplitWholeAndOverlongOnesCut) {
    TUULineSplitter s;
    // Three lines in one feed: one ended by CR LF, one ten characters over the limit, and one with
    // no line end.
    const std::string in = "a\r\n" + std::string(TUUTextReader::kMaxLine + 10, 'x') + "\nb";
    s.Feed(reinterpret_cast<const std::uint8_t *>(in.data()), in.size());
    std::string line;
    ASSERT_TRUE(s.Next(line, false));
    EXPECT_EQ(line, "a");
    ASSERT_TRUE(s.Next(line, false));
    // The ten characters over the limit are dropped, not handed out as a line of their own: the
    // next line to come is "b".
    EXPECT_EQ(line.size(), TUUTextReader::kMaxLine);
    EXPECT_FALSE(s.Next(line, false));   // "b" waits for its line end
    // Passing true says that no more text will follow, so the unfinished last line is given out as
    // it is.
    ASSERT_TRUE(s.Next(line, true));
    EXPECT_EQ(line, "b");
}
