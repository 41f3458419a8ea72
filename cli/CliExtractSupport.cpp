// Services of "extract" and "test": see CliExtractSupport.h.
#include "cli/CliExtractSupport.h"
#include "platform/win32/Win32Files.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/CliCommands.h"
#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/listing/duvZipCheck.h"
#include "engine/zip/duvUnZIP.h"
#include "platform/win32/Win32CodePage.h"

namespace cli {

namespace {

// The archives whose end record lies behind a long comment are found only
// with the largest search window (the archiver's listing uses it too).
constexpr std::int32_t kCommentSearch = 32000;

} // namespace

// Runs three checks in turn, each of which reports its own failure: the file is a known archive,
// its type can be extracted at all, and an extractor exists for it. The verb only fills the last
// message, as in "extracting ... archives is not supported yet".
int DetectForExtraction(const std::string &userPath, const std::string &enginePath,
                        const char *verb, TArcType &type) {
    if (const int status = DetectExisting(userPath, enginePath, type)) return status;
    if (!InArcSet(Search_ArcType, type)) {   // listed only, never extracted (PAK, HA ...)
        PrintEngineError(userPath, E_INVALIDARC);
        return EXIT_USAGE;
    }
    // The extractor made here is only a probe and is destroyed at once. RunExtract makes its own
    // and uses it without a null check, relying on this test.
    if (!MakeExtractor(type)) {
        PrintError(userPath + ": " + verb + " " + ArcTypeTrimmedName(type) +
                   " archives is not supported yet");
        return EXIT_USAGE;
    }
    return EXIT_OK;
}

// Answers null when no extractor exists for the type, which DetectForExtraction turns into a
// message.
std::unique_ptr<TUnBase> MakeExtractor(TArcType type) {
    // The tester's table leaves self-extracting JAR programs out; extracting
    // them is what TUnJar does for any JAR.
    if (type == atJarExe) return std::make_unique<TUnJar>();
    std::unique_ptr<TUnBase> comp = TZipCheck::CreateExtractor(type);
    if (comp) comp->SetZipCmntBufSize(kCommentSearch);
    return comp;
}

// Replaces the file specs by the user's, in the engine's form. "./docs/" loses its "./", becomes
// "docs\", then "docs\*", and is added both as "docs\*" and "docs\*.*". An empty list selects
// everything.
void SetEntrySpecs(TZipCommon &comp, const std::vector<std::string> &specs) {
    comp.FileSpec.Clear();
    if (specs.empty()) {
        comp.FileSpec.Add("*.*");
        return;
    }
    for (std::string spec : specs) {
        while (spec.size() > 2 && spec.compare(0, 2, "./") == 0) spec.erase(0, 2);
        std::replace(spec.begin(), spec.end(), '/', '\\');
        if (!spec.empty() && spec.back() == '\\') spec += '*';   // a whole folder
        comp.FileSpec.Add(spec);
        // The engine matches the extension on its own, so "g*" leaves out
        // "g.txt"; a trailing '*' means any extension too, as the user expects.
        if (!spec.empty() && spec.back() == '*') comp.FileSpec.Add(spec + ".*");
    }
}

// Replaces control characters by '?', since an ESC byte in a stored name or comment would
// otherwise start a terminal sequence. Text that is not valid UTF-8 is converted from the OEM code
// page first. With keepLines, line feeds and tabs stay.
std::string TerminalSafe(const std::string &text, bool keepLines) {
    const std::string s = win32::IsValidUtf8(text) ? text : win32::OemToAnsi(text);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const bool c1 = c == 0xC2 && i + 1 < s.size() &&
                        static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(s[i + 1]) <= 0x9F;   // U+0080..U+009F
        if (c1) {
            out += '?';
            ++i;
        } else if ((c < 0x20 || c == 0x7F) && !(keepLines && (c == '\n' || c == '\t'))) {
            out += '?';
        } else {
            out += s[i];
        }
    }
    return out;
}

// The result is for showing only, because replaced characters cannot be recovered. TEntryLog is
// given the raw name instead.
std::string Displayed(const std::string &engineName) {
    std::string s = TerminalSafe(engineName);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// The stored name is preferred because TEntryLog tells entries apart by name: events about one
// entry have to give the same string. A sender that is null or no TUnBase falls back to the file
// name.
std::string EntryOf(TObject *sender, const std::string &fileName) {
    if (const auto *comp = dynamic_cast<TUnBase *>(sender); comp && !comp->StoredName.empty())
        return comp->StoredName;
    return fileName;
}

// The handler keeps its own copy of the path, since it runs after this function has returned.
void AnswerVolumes(TZipCommon &comp, const std::string &userPath) {
    AnswerVolumesFromFiles(comp);
    comp.OnCorruptZipHeader = [userPath](TObject *, std::uint8_t, bool &cancel) {
        PrintError(userPath + ": no usable central directory; reading the entries from their "
                              "local headers");
        cancel = false;
    };
}

// ---------------------------------------------------------------------------
// Terminal questions

namespace {

// The terminal settings to put back when the user interrupts a password
// prompt (echo would stay off in the shell otherwise).
struct termios g_savedTerm;
// Stays -1 except while a secret prompt is open, so RestoreTerminal touches the settings only when
// there are saved ones to put back.
int g_termFd = -1;

// Cleans up, then lets the signal end the process in the default way, so the parent sees the real
// cause. The default action must be set before raising, or the signal would enter this handler
// again.
void RestoreTerminal(int sig) {
    if (g_termFd >= 0) tcsetattr(g_termFd, TCSAFLUSH, &g_savedTerm);
    win32::RemoveTempFiles();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

// Standard input must be a terminal too, although answers are read from /dev/tty: a run with piped
// input counts as unattended.
bool HaveTerminal() {
    if (!isatty(STDIN_FILENO)) return false;
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Answers nothing when there is no terminal or it closes before any character arrives. Just
// pressing Enter gives an empty string, so callers can tell the two apart.
std::optional<std::string> AskTerminal(const std::string &prompt, bool secret) {
    if (!isatty(STDIN_FILENO)) return std::nullopt;
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::cout.flush();
    // Echo goes off before the prompt is shown: what is typed after the
    // prompt is then never echoed and never discarded.
    bool echoOff = false;
    void (*oldInt)(int) = SIG_DFL;
    void (*oldTerm)(int) = SIG_DFL;
    // The settings are saved and g_termFd is set before the signal handlers go in, because
    // RestoreTerminal uses both.
    if (secret && tcgetattr(fd, &g_savedTerm) == 0) {
        struct termios quiet = g_savedTerm;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the final Enter, so the next output starts on a new line.
        quiet.c_lflag |= ECHONL;
        g_termFd = fd;
        oldInt = std::signal(SIGINT, RestoreTerminal);
        oldTerm = std::signal(SIGTERM, RestoreTerminal);
        echoOff = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    const bool shown = write(fd, prompt.data(), prompt.size()) ==
                       static_cast<ssize_t>(prompt.size());
    std::string line;
    bool gotLine = false;
    char c;
    // Reading one byte at a time stops exactly at the line end and leaves later input for the next
    // question, which opens the terminal anew. If the prompt could not be written in full, nothing
    // is read.
    while (shown && read(fd, &c, 1) == 1) {
        if (c == '\n') {
            gotLine = true;
            break;
        }
        line += c;
    }
    if (secret) {
        // TCSADRAIN, unlike the TCSAFLUSH used before the prompt, keeps input typed ahead for the
        // next question.
        if (echoOff) tcsetattr(fd, TCSADRAIN, &g_savedTerm);
        std::signal(SIGINT, oldInt);
        std::signal(SIGTERM, oldTerm);
        g_termFd = -1;
    }
    close(fd);
    // Text cut off by the end of input still counts as an answer.
    if (!gotLine && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Asks until the answer is known. Case matters only for the single letter n: "n" keeps this file,
// "N" keeps all. For Rename, newName is never empty, and the caller relies on that when it looks
// at its first character.
TOverwriteAnswer AskOverwrite(const std::string &shownName, std::string &newName) {
    for (;;) {
        const auto answer =
            AskTerminal(shownName + " exists. Replace it? [y]es, [n]o, [A]ll, [N]one, [r]ename: ",
                        false);
        if (!answer) return TOverwriteAnswer::None;   // the terminal went away: keep everything
        const std::string a = *answer;
        if (a == "y" || a == "Y" || a == "yes") return TOverwriteAnswer::Yes;
        if (a == "n" || a == "no") return TOverwriteAnswer::No;
        if (a == "A" || a == "a" || a == "all") return TOverwriteAnswer::All;
        if (a == "N" || a == "none") return TOverwriteAnswer::None;
        if (a == "r" || a == "R" || a == "rename") {
            const auto name = AskTerminal("New name: ", false);
            if (!name) return TOverwriteAnswer::None;
            if (name->empty()) continue;
            newName = *name;
            return TOverwriteAnswer::Rename;
        }
    }
}

// ---------------------------------------------------------------------------
// Progress bar

namespace {

constexpr auto kBarDelay = std::chrono::milliseconds(500);    // short work shows no bar
constexpr auto kBarPeriod = std::chrono::milliseconds(100);   // at most ten redraws a second

// Falls back to 80 columns when stderr is no terminal or reports fewer than 20, which includes a
// reported width of 0.
int TerminalColumns() {
    struct winsize ws {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
    return 80;
}

} // namespace

// The bar goes to stderr, so that stream decides: it still appears when standard output is
// redirected to a file.
TProgressBar::TProgressBar()
    : enabled_(isatty(STDERR_FILENO) != 0), start_(std::chrono::steady_clock::now()) {}

TProgressBar::~TProgressBar() { Clear(); }

void TProgressBar::Update(int percent, const std::string &name) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < kBarDelay) return;
    if (shown_ && now - last_ < kBarPeriod) return;
    last_ = now;
    percent_ = std::clamp(percent, 0, 100);
    constexpr int kWidth = 30;
    // Integer division rounds down: 50 percent fills 15 of the 30 cells, 99 percent fills 29, and
    // only 100 fills the bar.
    const int filled = percent_ * kWidth / 100;
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] ";
    // The clamp above keeps the longest text at "100% ", five characters and the terminator, which
    // fits.
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%% ", percent_);
    line += pct;
    // The name is cut from the front so that the file part stays visible.
    const int room = TerminalColumns() - 1 - static_cast<int>(line.size() - 1);
    // With 80 columns the bar and percentage take 38, and one column stays free against wrapping,
    // so room is 41. A 50-byte name then loses its first 12 bytes and gets "..." in front: 38 + 3
    // = 41.
    std::string shown = Displayed(name);
    if (room < 8) shown.clear();
    else if (shown.size() > static_cast<std::size_t>(room))
        shown = "..." + shown.substr(shown.size() - static_cast<std::size_t>(room) + 3);
    // The escape sequence erases the rest of the line, so a shorter name leaves no tail of the
    // longer one before it.
    line += shown + "\x1b[K";
    std::cout.flush();
    std::cerr << line << std::flush;
    shown_ = true;
}

// Does nothing unless a bar is on screen, so it can be called before any message or prompt.
void TProgressBar::Clear() {
    if (!shown_) return;
    std::cerr << "\r\x1b[K" << std::flush;
    shown_ = false;
}

} // namespace cli

namespace cli {

// Starts a new record when the name changes or the last record has ended, so two entries of the
// same name in a row are kept apart. The reference points to the single current record, which the
// next entry overwrites.
TEntryOutcome &TEntryLog::About(const std::string &name) {
    if (!open_ || cur_.ended || cur_.name != name) {
        Close();
        cur_ = TEntryOutcome{};
        cur_.name = name;
        open_ = true;
        any_ = true;
    }
    return cur_;
}

// Passes on an entry that failed or was retried but got no end event. The last entry has no
// successor to close it, so the extraction calls this once more when it is over. A second call
// does nothing.
void TEntryLog::Close() {
    if (open_ && !cur_.ended && (cur_.failed || cur_.retried) && OnUnended) OnUnended(cur_);
    open_ = false;
}

// The last system error may be left from an earlier call, so it is used only for codes that
// concern file operations. A CRC error, for example, gets no system reason.
std::string SystemReason(std::int32_t code) {
    const bool fileError = code == E_WRITEERROR || code == E_CLOSEERROR || code == E_FOPEN ||
                           code == E_CREATEDIR || code == E_DISKFULL;
    const std::uint32_t err = win32::GetLastError();
    return fileError && err != 0 ? win32::SysErrorMessage(err) : std::string();
}

// Builds "message: detail (number)", or "Invalid password (26517)" when there is no detail. The
// engine's own detail takes precedence over the system's reason.
std::string EngineCause(std::int32_t code, const std::string &extended) {
    std::string detail = extended.empty() ? SystemReason(code) : Displayed(extended);
    return LoadErrorStr(code) + (detail.empty() ? "" : ": " + detail) + " (" +
           std::to_string(code) + ")";
}

} // namespace cli
