// TUUEncode: the operation's checks and events, the volume files and the
// encoding of the data lines.
#include "engine/formats/uue/duvUUEncode.h"

#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/uue/duvUUDecode.h"
#include "engine/formats/uue/duvUUText.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

namespace {

// Turns one input file into printable text and cuts that text into volumes by counting lines.
// CompressIT settles input and output, asks MayWrite and runs EncodeIT, which opens a TTextOut and
// lets encode_file fill it: blocks are read into a buffer, and each line's worth of bytes goes
// through UUEncodeLine to TTextOut::Put. The volumes stay under temporary names until Commit moves
// them, and the destructor of TTextOut deletes those still listed. An E_RAISE thrown during
// EncodeIT is caught in CompressIT, so the closing events still run.
constexpr std::uint32_t kReadBlock = 32769;
constexpr char kVersion[] = "3.51";
constexpr char kIdentification[] = "(SorvaneZIP)";
constexpr char kTempSuffix[] = ".~kv";

// Methods other than XXE and Base64 count as UUE, the same fallback encode_file uses.
TUUKind KindOf(TCompressMethod m) {
    return m == cmXXEncode ? TUUKind::Xxe : m == cmBase64 ? TUUKind::Base64 : TUUKind::Uue;
}

// Both sizes are multiples of 3, so padding can occur in the last data line alone: 57 bytes give
// 76 characters, 45 bytes give 60 plus the count character.
std::size_t LineBytes(TCompressMethod m) { return m == cmBase64 ? 57 : 45; }

const char *EncoderName(TCompressMethod m) {
    // Each name is padded to nine characters, so the version starts in the same column for all
    // three.
    return m == cmXXEncode ? "XXEncode " : m == cmBase64 ? "B64Encode" : "UUEncode ";
}

std::string ExtensionOf(TCompressMethod m) {
    return m == cmXXEncode ? ".xxe" : m == cmBase64 ? ".mim" : ".uue";
}

std::string ContentType(const std::string &name) {
    // Cutting to the dot and three letters lets ".html" match ".HTM" and ".aiff" match ".AIF".
    const std::string ext = UpperCase(ExtractFileExt(name).substr(0, 4));
    if (ext == ".AIF") return "audio/aiff";
    if (ext == ".AU" || ext == ".SND") return "audio/basic";
    if (ext == ".GIF") return "image/gif";
    if (ext == ".JPG") return "image/jpeg";
    if (ext == ".AVI") return "video/avi";
    if (ext == ".RTF") return "text/rtf";
    if (ext == ".HTM") return "text/html";
    if (ext == ".TXT") return "text/plain; charset=US-ASCII";
    return "application/octet-stream";
}

} // namespace

// Packs three bytes into 24 bits and writes them as four 6-bit values. The bytes 67, 97, 116
// become 16, 54, 5, 52: "#0V%T" in UUE, where "#" is the count 3, and "Q2F0" in Base64.
std::string UUEncodeLine(TCompressMethod method, const std::uint8_t *p, std::size_t n) {
    const char *a = UUAlphabet(KindOf(method));
    std::string s;
    if (method != cmBase64) s += a[n];   // the byte count leads UUE and XXE lines
    for (std::size_t i = 0; i < n; i += 3) {
        // Bytes beyond n are taken as 0 and not read, so p needs to hold no more than n bytes.
        const std::uint32_t b0 = p[i], b1 = i + 1 < n ? p[i + 1] : 0, b2 = i + 2 < n ? p[i + 2] : 0;
        const std::uint32_t v = b0 << 16 | b1 << 8 | b2;
        // A last Base64 group of 1 byte has 2 characters and "==", one of 2 bytes has 3 and "=".
        // UUE and XXE write four each time, as the leading count tells the decoder how many bytes
        // are real.
        const std::size_t chars = method == cmBase64 ? std::min<std::size_t>(n - i, 3) + 1 : 4;
        for (std::size_t k = 0; k < 4; ++k)
            s += k < chars ? a[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return s;
}

// ---------------------------------------------------------------------------
// The volume files: each written under a temporary name beside its final one.

class TUUEncode::TTextOut {
public:
    TTextOut(TUUEncode &owner, std::string output) : owner_(owner), output_(std::move(output)) {}
    ~TTextOut() { Discard(); }

    void Open(std::int32_t number) {
        Close();
        const std::string final = number == 0 ? output_ : TUUDecode::VolumeFileName(output_, number);
        const std::string temp = final + kTempSuffix;
        // Recorded before the file is opened, so that Discard knows the name whatever fails next,
        // and Write and Close can name the volume in their errors.
        files_.emplace_back(temp, final);
        h_ = duvOpenFileWrite(nullptr, temp, true);
        if (h_ == INVALID_HANDLE) owner_.RaiseError(final, "", "", E_FOPEN);
        // Lines are counted per volume, because encode_file compares them with the limit of one
        // volume.
        lines_ = 0;
    }
    void Put(const std::string &line) {
        buf_ += line;
        buf_ += "\r\n";
        ++lines_;
        if (buf_.size() >= 32768) Write();
    }
    void Close() {
        if (h_ == INVALID_HANDLE) return;
        Write();
        THandle h = h_;
        // h_ is cleared before the close is checked: should the error leave by an exception,
        // Discard must not close the same handle again. If Write fails above, h_ is still set and
        // Discard closes it.
        h_ = INVALID_HANDLE;
        if (!duvCloseFile(h)) owner_.RaiseError(files_.back().second, "", "", E_CLOSEERROR);
    }
    // Puts every volume in place, with the given date when not null.
    bool Commit(const win32::TFileTime *date) {
        // The last buffered lines must be in the file, and its handle closed, before it is dated
        // and moved.
        Close();
        for (const auto &[temp, final] : files_) {
            if (date) win32::SetFileTimesByName(temp, nullptr, date);
            if (!win32::MoveFile(temp, final, true)) {
                owner_.RaiseErrorStr(final, "", "", E_WRITEERROR);
                return false;
            }
        }
        // With the list empty, the destructor has nothing left to delete.
        files_.clear();
        return true;
    }
    void Discard() {
        // The handle goes first, since an open file may refuse deletion. Text still in buf_ is
        // dropped.
        if (h_ != INVALID_HANDLE) duvCloseFile(h_);
        h_ = INVALID_HANDLE;
        for (const auto &f : files_) win32::DeleteFile(f.first);
        files_.clear();
    }
    std::size_t Lines() const { return lines_; }
    std::int32_t Volumes() const { return static_cast<std::int32_t>(files_.size()); }

private:
    void Write() {
        if (buf_.empty()) return;
        // A short write counts as a failure, just like no write at all.
        if (duvWriteFile(h_, buf_.data(), static_cast<std::uint32_t>(buf_.size())) != buf_.size())
            owner_.RaiseError(files_.back().second, "", "", E_WRITEERROR);
        buf_.clear();
    }

    TUUEncode &owner_;
    std::string output_;
    std::vector<std::pair<std::string, std::string>> files_;   // temporary, final
    THandle h_ = INVALID_HANDLE;
    std::string buf_;
    std::size_t lines_ = 0;
};

// ---------------------------------------------------------------------------

TUUEncode::TUUEncode() {
    StoreArcType(atUue);
    CompressMethod = cmUUEncode;
    SetDefaultExt(".UUE");
}

void TUUEncode::SetArcType(TArcType) { TCompBase::SetArcType(atUue); }

std::string TUUEncode::StandardExt() const { return ExtensionOf(CompressMethod); }

void TUUEncode::SetOutFilename(const std::string &name) {
    if (name == ".") {
        outFilename_.clear();
        return;
    }
    outFilename_ = name;
    // The dot is looked for in the file name alone, so a folder such as "v1.2" does not pass for
    // an extension. The extension follows CompressMethod as it stands now; set the method before
    // the name.
    if (!name.empty() && ExtractFileName(name).find('.') == std::string::npos)
        outFilename_ += ExtensionOf(CompressMethod);
}

std::string TUUEncode::InputFromFileSpec() {
    std::vector<std::string> found;
    const TSearchRecAction previous = SearchRecAction;
    // The action holds a reference to the local list, so the previous one has to be put back
    // before this method returns.
    SearchRecAction = [&found](int, const std::string &dir, const win32::TFindData &d) {
        if (!(d.attributes & win32::faDirectory)) found.push_back(dir + d.name);
    };
    for (std::size_t i = 0; i < FileSpec.Count(); ++i) {
        std::string spec = FileSpec[i];
        if (ExtractFilePath(spec).empty()) spec = GetDefaultDir() + spec;
        SearchTree(static_cast<int>(i), ExtractFileName(spec), ExtractFilePath(spec));
    }
    SearchRecAction = previous;
    if (found.size() == 1) return found[0];
    // One text holds one file.
    if (found.empty())
        RaiseErrorStr(FileSpec.Count() > 0 ? FileSpec[0] : ArchiveFile(), "", "", E_FILENOTFOUND);
    else
        RaiseErrorStr(found[1], "one file per encoded text", "", E_INVALIDARC);
    return {};
}

bool TUUEncode::MayWrite(const std::string &output) {
    if (!duvFileExists(output)) return true;
    if (!OnFileExists) {
        RaiseErrorStr(output, "OnFileExists", "", E_REQUIREDEVENT);
        return false;
    }
    TOverwriteMode mode = OverwriteMode;
    const THandle h = duvOpenFileRead(nullptr, output);
    // An existing file that cannot be opened is still offered to the handler, with date 0.
    const std::uint32_t date = h != INVALID_HANDLE ? duvGetFileDate(h, dtLastWrite) : 0;
    if (h != INVALID_HANDLE) duvCloseFile(h);
    OnFileExists(this, output, ConvertDate(date), mode);
    // The handler's answer is read from mode, which starts as OverwriteMode; anything but
    // omOverwrite refuses the run.
    if (mode != omOverwrite || GetCancel()) return false;
    if (IsWriteable(output)) return true;
    bool write = false;
    if (!OnNonWriteableArchive) {
        RaiseErrorStr(output, "OnNonWriteableArchive", "", E_REQUIREDEVENT);
        return false;
    }
    OnNonWriteableArchive(this, output, write);
    // Consent alone is not enough: the attributes are replaced by the archive one, and if that
    // fails the output counts as refused.
    return write && win32::SetFileAttr(output, win32::faArchive);
}

void TUUEncode::CompressIT() {
    extraVolumes_ = 0;
    std::string input = ArchiveFile(), output = outFilename_;
    if (Switch == swDelete) {
        RaiseErrorStr(ArchiveFile(), "", "", E_INVALIDARC);
        return;
    }
    if (output.empty() && FileSpec.Count() > 0) {
        output = ArchiveFile();
        input = InputFromFileSpec();
        if (input.empty()) return;
    }
    if (output.empty()) {
        RaiseErrorStr(input, "OutFile", "", E_INVALIDNAME);
        return;
    }
    // A refusal returns before OnActivate, so no closing event is owed.
    if (!MayWrite(output)) return;
    if (OnActivate) OnActivate(this);
    if (OnElapsedTime) Timer.Start();
    bool ok = false;
    bool encode = true;
    if (OnBegin) OnBegin(this, input, 1, encode);
    // When the handler clears encode or the run is cancelled, OnEnd is skipped too, while
    // OnDeactivate and OnElapsedTime still follow.
    if (encode && !GetCancel()) {
        try {
            ok = EncodeIT(input, output);
        } catch (const E_RAISE &) {
            ok = false;   // reported where it was raised
        }
        if (OnEnd) OnEnd(this, output, ok);
    }
    if (ok) FilesPacked = 1;
    if (OnDeactivate) OnDeactivate(this);
    Timer.Stop();
    if (OnElapsedTime) OnElapsedTime(this, Timer.Elapsed());
}

bool TUUEncode::EncodeIT(const std::string &input, const std::string &output) {
    THandle in = duvOpenFileRead(nullptr, input);
    if (in == INVALID_HANDLE) {
        RaiseErrorStr(input, "", "", E_FOPEN);
        return false;
    }
    // Closes the input on each way out, exceptions included.
    struct Closer {
        THandle &h;
        ~Closer() { duvCloseFile(h); }
    } closer{in};
    win32::TFileTime date = 0;
    const bool haveDate = DateAttribute == daFileDate && win32::GetFileTimes(in, nullptr, nullptr, &date);
    const std::uint64_t size = duvGetFileSize(in);
    ArchiveTotal = BytesToProcess = size;

    TTextOut text(*this, output);
    text.Open(0);
    encode_file(in, size, text, ExtractFileName(input));
    // encode_file returns early on a cancel without saying so. Leaving here without Commit makes
    // the destructor of text remove the temporary volumes.
    if (GetCancel()) return false;
    // Volumes() includes the first file, hence the 1. It must be read before Commit, which empties
    // the list.
    extraVolumes_ = text.Volumes() - 1;
    return text.Commit(haveDate ? &date : nullptr);
}

void TUUEncode::encode_file(THandle &in, std::uint64_t size, TTextOut &text, const std::string &name) {
    const TCompressMethod m = CompressMethod == cmXXEncode || CompressMethod == cmBase64 ? CompressMethod : cmUUEncode;
    const char *alphabet = UUAlphabet(KindOf(m));
    // Sixteen lines stand for one KB: a full UUE line is 61 characters and a line end, and 16 × 63
    // is 1008 bytes. A value of 64 gives 1024 lines.
    const std::size_t limit = KBytesPerVolume > 0 ? static_cast<std::size_t>(KBytesPerVolume) * 16 : 0;
    std::int32_t volume = 0;
    // The second file is volume 1. Its "part" and "begin" lines go through Put and so count
    // towards its limit.
    const auto nextVolume = [&] {
        text.Open(++volume);
        text.Put("part " + IntToStr(volume));
        if (m != cmBase64) text.Put("begin 644 " + name);
    };

    text.Put(std::string(EncoderName(m)) + " " + kVersion + " " + kIdentification);
    text.Put("");
    if (WriteTableToFile) {
        text.Put("table");
        // The two halves of 32 match what HeaderLine collects in its Table1 and Table2 phases.
        text.Put(std::string(alphabet, 32));
        text.Put(std::string(alphabet + 32, 32));
    }
    if (m == cmBase64) {
        text.Put("Content-Type: " + ContentType(name) + "; name=\"" + name + "\";");
        text.Put("Content-Transfer-Encoding: base64");
        text.Put("Content-Disposition: attachment; filename=\"" + name + "\"");
        text.Put("");
    } else {
        text.Put("begin 644 " + name);
    }

    const std::size_t perLine = LineBytes(m);
    // Room for a whole block behind the rest of the last one, which is shorter than a line.
    std::vector<std::uint8_t> buf(kReadBlock + perLine);
    std::size_t held = 0;
    std::uint64_t done = 0;
    Crc32Val = CRC_MASK;
    for (bool more = true; more;) {
        win32::ProcessMessages();
        if (GetCancel()) return;
        // Reading stops at the size taken at the start, even if the file grows meanwhile.
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadBlock, size - done));
        const std::uint32_t got = want > 0 ? ReadProc(in, nullptr, buf.data() + held, false, 32, want, dtData) : 0;
        done += got;
        held += got;
        // A read of 0 bytes ends the loop as well. An empty file passes once, writes no data line
        // and goes on to the closing lines.
        more = got > 0 && done < size;
        std::size_t at = 0;
        // While more is to come just full lines are taken: of 32769 bytes UUE uses 728 × 45 =
        // 32760 and keeps 9. The last pass writes a short line too.
        while (held - at >= perLine || (!more && at < held)) {
            const std::size_t n = std::min(perLine, held - at);
            // Tested before a line is put, so a new volume is opened when there is a line to go
            // into it.
            if (limit > 0 && text.Lines() >= limit) nextVolume();
            text.Put(UUEncodeLine(m, buf.data() + at, n));
            at += n;
        }
        std::copy(buf.begin() + static_cast<long>(at), buf.begin() + static_cast<long>(held), buf.begin());
        held -= at;
        // The minimum keeps the unsigned counter from wrapping below 0.
        BytesToProcess -= std::min<std::uint64_t>(got, BytesToProcess);
        doBranchProgress(done, size, ArchiveTotal);
    }
    if (done < size) RaiseError(name, "", "", E_FREAD);   // the file shrank or could not be read

    // The closing lines stay together in the last volume.
    const std::size_t closing = m == cmBase64 ? 2 : volume > 0 ? 4 : 3;
    // With a limit of 16 and 14 lines written, three closing lines would make 17, so they move to
    // a new volume.
    if (limit > 0 && text.Lines() + closing > limit) nextVolume();
    if (m == cmBase64) {
        // After data, this empty line is what ends a MIME section in TUUTextReader; "====" ends
        // the other Base64 sections.
        text.Put("");
        text.Put("====");
        return;
    }
    // The character for 0 makes a data line of no bytes, the customary last line before "end".
    text.Put(std::string(1, alphabet[0]));
    text.Put("end");
    text.Put(IntToStr(static_cast<std::int64_t>(done)) + " bytes");
    if (volume > 0) text.Put("encoded into " + IntToStr(volume) + " file(s)");
}
