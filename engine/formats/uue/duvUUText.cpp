// TUUTextReader: section starts, data lines of the three alphabets, MIME
// part headers, and the line splitter that feeds it.
#include "engine/formats/uue/duvUUText.h"

#include <algorithm>
#include <cctype>

#include "engine/core/Err_msgs.h"

namespace {

// Finds encoded sections in text and decodes them line by line, wherever the lines come from.
// TUULineSplitter cuts blocks into lines; TUUTextReader::Line sends each by phase_, first to
// HeaderLine until a start is seen, then to UuLine or Base64Line until the section's end, after
// which lines are ignored. Decoded bytes are appended to the caller's string. Base64 carries an
// unfinished group from line to line, so lines must come in order, and InputEnded has to be called
// when the text runs out. FindUUSection runs both classes over a block in memory to detect a
// start.
constexpr char kUue[] = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
// A character's place is its value, so the order must stay: "+" is 0 here and 62 in Base64.
constexpr char kXxe[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 64 characters and the terminating zero.
static_assert(sizeof kUue == 65 && sizeof kXxe == 65 && sizeof kB64 == 65);

// Characters a line may miss at its end (blanks a mailer stripped).
constexpr std::size_t kMaxShortfall = 3;

const TUUTable &UueTable() {
    // Built on the first call and shared afterwards; only this table takes a blank as 0.
    static const TUUTable t = MakeUUTable(kUue, true);
    return t;
}
const TUUTable &XxeTable() {
    static const TUUTable t = MakeUUTable(kXxe, false);
    return t;
}
const TUUTable &B64Table() {
    static const TUUTable t = MakeUUTable(kB64, false);
    return t;
}

// Takes the CR off as well, which a line cut by the splitter may still carry.
std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}
std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Only s is lowered, so prefix must be given in lower case.
bool StartsNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

std::size_t FindNoCase(std::string_view s, std::string_view what, std::size_t from = 0) {
    // Written as a sum because s.size() - what.size() would wrap when s is the shorter one.
    for (std::size_t i = from; i + what.size() <= s.size(); ++i)
        if (StartsNoCase(s.substr(i), what)) return i;
    return std::string_view::npos;
}

// The value of a MIME parameter at `at` (after its "="): quoted or a token.
std::string ParamValue(std::string_view s, std::size_t at) {
    s = TrimLeft(s.substr(at));
    if (!s.empty() && s[0] == '"') {
        // Without a closing quote the value runs to the end of the line. For "a.gif" in quotes,
        // close is 6 and the length 5.
        const std::size_t close = s.find('"', 1);
        return std::string(s.substr(1, close == std::string_view::npos ? s.size() - 1 : close - 1));
    }
    return std::string(TrimRight(s.substr(0, s.find(';'))));
}

// "MODE NAME" after a begin word: octal mode, blanks, the rest is the name.
bool ParseModeAndName(std::string_view rest, std::uint32_t &mode, std::string &name) {
    std::size_t i = 0;
    mode = 0;
    while (i < rest.size() && i < 6 && rest[i] >= '0' && rest[i] <= '7') mode = mode * 8 + (rest[i++] - '0');
    // Requiring digits and then a blank keeps prose such as "begin with" from starting a section.
    // "644 x.bin" gives mode 420 and the name "x.bin"; a seventh digit fails here, as the loop
    // stops at six.
    if (i == 0 || i >= rest.size() || rest[i] != ' ') return false;
    name = std::string(TrimRight(TrimLeft(rest.substr(i))));
    return !name.empty();
}

// A line of Base64 data: whole groups of the alphabet, padding at the end.
bool IsBase64Line(std::string_view line) {
    line = TrimRight(line);
    if (line.size() < 4 || line.size() % 4 != 0) return false;
    const TUUTable &t = B64Table();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // "=" may stand in the last two places only: in a line of 8 characters, at index 6 or 7.
        if (c == '=' ? i + 2 < line.size() : t[static_cast<unsigned char>(c)] < 0) return false;
    }
    return true;
}

} // namespace

// Unknown gets the UUE alphabet too.
const char *UUAlphabet(TUUKind kind) {
    switch (kind) {
    case TUUKind::Xxe: return kXxe;
    case TUUKind::Base64: return kB64;
    default: return kUue;
    }
}

// Maps a character to its value, -1 for those outside the alphabet, so a test for < 0 is the test
// for a foreign character. One listed twice keeps its last place.
TUUTable MakeUUTable(std::string_view alphabet64, bool uueBlank) {
    TUUTable t;
    t.fill(-1);
    for (std::size_t i = 0; i < 64 && i < alphabet64.size(); ++i)
        t[static_cast<unsigned char>(alphabet64[i])] = static_cast<std::int8_t>(i);
    if (uueBlank) t[' '] = 0;   // old encoders write a blank for 0
    return t;
}

TUUTextReader::TUUTextReader(std::uint32_t maxHeaderLines) : maxHeaderLines_(maxHeaderLines) {}

TUUTextReader::TStep TUUTextReader::Line(std::string_view line, std::string &out) {
    switch (phase_) {
    case Phase::Data:
        // Part lines are taken out before the data is decoded, also in the middle of a section, so
        // partNo_ keeps up with the parts for InputEnded.
        if (PartLine(line)) return TStep::None;
        return kind_ == TUUKind::Base64 ? Base64Line(line, out) : UuLine(line, out);
    case Phase::Done:
    case Phase::GaveUp:
        return TStep::None;
    default:
        // The name from a part line is required: without it, an ordinary word of four letters
        // would pass for Base64 data.
        if (phase_ == Phase::Header && !partName_.empty() && IsBase64Line(line)) {
            // A posting's Base64 part: the data follow its "_=_" lines at once.
            name_ = partName_;
            kind_ = TUUKind::Base64;
            bare_ = true;
            phase_ = Phase::Data;
            // The step it returns is dropped because the caller has to see Begin. The bytes of
            // this line are already in out, so Begin can come with data.
            Base64Line(line, out);
            return TStep::Begin;
        }
        if (PartLine(line)) return TStep::None;
        return HeaderLine(line);
    }
}

bool TUUTextReader::PartLine(std::string_view line) {
    static constexpr std::string_view kPart = "_=_ Part ";
    // Any line with this prefix is swallowed, even when its numbers cannot be read; partNo_ and
    // partCount_ change just when both can. "_=_ Part 002 of 003 of file a.jpg" gives 2, 3 and
    // "a.jpg".
    if (!line.starts_with(kPart)) return false;
    std::uint32_t k = 0, n = 0;
    std::size_t i = kPart.size();
    const auto number = [&](std::uint32_t &v) {
        const std::size_t from = i;
        // Nine digits at most, which fit 32 bits.
        while (i < line.size() && i - from < 9 && std::isdigit(static_cast<unsigned char>(line[i])))
            v = v * 10 + static_cast<std::uint32_t>(line[i++] - '0');
        return i > from;
    };
    if (!number(k) || line.substr(i, 4) != " of ") return true;
    i += 4;
    if (!number(n)) return true;
    partNo_ = k;
    partCount_ = n;
    static constexpr std::string_view kFile = " of file ";
    // The name is taken before the data start, so a later part cannot rename the file being
    // decoded.
    if (line.substr(i, kFile.size()) == kFile && phase_ == Phase::Header)
        partName_ = std::string(TrimRight(line.substr(i + kFile.size())));
    return true;
}

TUUTextReader::TStep TUUTextReader::HeaderLine(std::string_view line) {
    // Table lines count as well. With a limit of 100, the 101st header line gives up, and Line
    // then ignores whatever follows.
    if (++headerLines_ > maxHeaderLines_) {
        phase_ = Phase::GaveUp;
        return TStep::None;
    }
    const std::string_view t = TrimRight(line);
    if (phase_ == Phase::Table1 || phase_ == Phase::Table2) {
        tableText_ += t;
        // The alphabet may come as one line of 64 or two of 32. If two lines give fewer than 64
        // characters, the table is ignored and the header goes on.
        if (phase_ == Phase::Table2 || tableText_.size() >= 64) {
            if (tableText_.size() >= 64) {
                table_ = MakeUUTable(tableText_, false);
                haveTable_ = true;
            }
            phase_ = Phase::Header;
        } else {
            phase_ = Phase::Table2;
        }
        return TStep::None;
    }
    if (t.starts_with("begin-base64 ") && ParseModeAndName(t.substr(13), mode_, name_)) {
        // mimeSection_ stays false, so this section ends at "====" and not at an empty line.
        kind_ = TUUKind::Base64;
        phase_ = Phase::Data;
        return TStep::Begin;
    }
    if (t.starts_with("begin ") && ParseModeAndName(t.substr(6), mode_, name_)) {
        // A begin line does not tell UUE from XXE; UuLine decides at the first data line, unless a
        // table came before.
        kind_ = TUUKind::Unknown;
        if (haveTable_)
            kind_ = tableText_.compare(0, 64, kXxe) == 0 ? TUUKind::Xxe : TUUKind::Uue;
        phase_ = Phase::Data;
        return TStep::Begin;
    }
    if (t == "table") {
        tableText_.clear();
        phase_ = Phase::Table1;
        return TStep::None;
    }
    // The length test guarantees the 64 characters cut out below; a shorter line falls through to
    // the checks that follow.
    if (t.starts_with("charmap ") && t.size() >= 8 + 64) {
        tableText_ = std::string(t.substr(8, 64));
        table_ = MakeUUTable(tableText_, false);
        haveTable_ = true;
        return TStep::None;
    }
    if (t.starts_with("size ")) {
        std::uint64_t v = 0;
        std::size_t i = 5, digits = 0;
        // Nineteen digits still fit 64 bits. Without a digit the line is ignored and haveSize_
        // stays as it was.
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && digits < 19)
            v = v * 10 + static_cast<std::uint64_t>(t[i++] - '0'), ++digits;
        if (digits > 0) {
            haveSize_ = true;
            size_ = v;
        }
        return TStep::None;
    }
    if (t.empty()) {
        // An empty line ends the header block; it starts data only if a base64 encoding was
        // announced in it.
        if (mimeBase64_) {
            name_ = mimeName_.empty() ? std::string("attachment.bin") : mimeName_;
            kind_ = TUUKind::Base64;
            mimeSection_ = true;
            phase_ = Phase::Data;
            return TStep::Begin;
        }
        mimeName_.clear();   // the header block ended without base64
        return TStep::None;
    }
    if (t.starts_with("--")) {
        mimeBase64_ = false;   // a part boundary: a new header block follows
        mimeName_.clear();
        return TStep::None;
    }
    MimeHeader(t);
    return TStep::None;
}

void TUUTextReader::MimeHeader(std::string_view line) {
    static constexpr std::string_view kEncoding = "content-transfer-encoding:";
    if (StartsNoCase(line, kEncoding)) {
        const std::string_view v = TrimRight(TrimLeft(line.substr(kEncoding.size())));
        // Assigned either way, so a later header with another encoding takes the announcement
        // back.
        mimeBase64_ = v.size() >= 6 && StartsNoCase(v, "base64");
        return;
    }
    // A file name from Content-Disposition (filename=) beats one from
    // Content-Type (name=); either may sit on a continuation line.
    if (const std::size_t f = FindNoCase(line, "filename="); f != std::string_view::npos) {
        // Overwrites a name already found, while the loop below fills an empty one only; the order
        // of the two headers therefore does not matter.
        mimeName_ = ParamValue(line, f + 9);
        return;
    }
    for (std::size_t n = FindNoCase(line, "name="); n != std::string_view::npos;
         n = FindNoCase(line, "name=", n + 1)) {
        // The character before must be a separator, so that the end of a longer word is not taken
        // for the parameter.
        const char before = n == 0 ? ' ' : line[n - 1];
        if (mimeName_.empty() && (before == ' ' || before == ';' || before == '\t'))
            mimeName_ = ParamValue(line, n + 5);
    }
}

// Checks a line without decoding it: the byte count when it fits the table, -1 when it is no data
// line, -2 when it has more characters than its count allows.
int TUUTextReader::UuLineCount(std::string_view line, const TUUTable &table) {
    if (line.empty()) return -1;
    const int count = table[static_cast<unsigned char>(line[0])];
    if (count < 0) return -1;
    // Whole groups of four: a count of 45 needs 60 characters, a count of 1 needs 4.
    const std::size_t need = (static_cast<std::size_t>(count) + 2) / 3 * 4;
    const std::size_t have = line.size() - 1;
    // The shortfall is added on the left since need - 3 would wrap for a line of 0 bytes.
    if (have + kMaxShortfall < need) return -1;
    for (std::size_t i = 1; i <= std::min(have, need); ++i)
        if (table[static_cast<unsigned char>(line[i])] < 0) return -1;
    // One character more is a check character some encoders add.
    if (have > need && TrimRight(line.substr(1 + need)).size() > 1) return -2;
    return count;
}

TUUTextReader::TStep TUUTextReader::UuLine(std::string_view line, std::string &out) {
    if (TrimRight(line) == "end") {
        phase_ = Phase::Done;
        return TStep::End;
    }
    if (kind_ == TUUKind::Unknown) {
        // Judged by the alphabet: the line must read as a data line of it.
        const int uu = UuLineCount(line, UueTable()), xx = UuLineCount(line, XxeTable());
        if (uu < 0 && xx < 0) {
            if (uu == -2 || xx == -2) {
                error_ = E_UNEXPECTEDEOL;   // a data line with more than its count says
                return TStep::Error;
            }
            // Text before the first data line is passed over and the kind stays open.
            return TStep::None;
        }
        if (uu >= 0 && xx >= 0) {
            // Both read it: the one whose length fits exactly, else UUE.
            const std::size_t have = TrimRight(line).size() - 1;
            // A "+" and 16 blanks read as 11 zero bytes in UUE and as an empty line in XXE.
            // Trimmed, nothing follows the count, which fits XXE alone.
            const bool xxExact = have == (static_cast<std::size_t>(xx) + 2) / 3 * 4;
            const bool uuExact = have == (static_cast<std::size_t>(uu) + 2) / 3 * 4;
            kind_ = xxExact && !uuExact ? TUUKind::Xxe : TUUKind::Uue;
        } else {
            kind_ = uu >= 0 ? TUUKind::Uue : TUUKind::Xxe;
        }
    }
    // An alphabet given in the text goes before the built-in ones, whatever the kind says.
    const TUUTable &table = haveTable_ ? table_ : kind_ == TUUKind::Xxe ? XxeTable() : UueTable();
    const int count = UuLineCount(line, table);
    if (count == -2) {
        error_ = E_UNEXPECTEDEOL;
        return TStep::Error;
    }
    if (count < 0) return TStep::None;   // a line between the data (next part's headers)
    const std::size_t need = (static_cast<std::size_t>(count) + 2) / 3 * 4;
    std::size_t produced = 0;
    for (std::size_t g = 0; g < need; g += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t at = 1 + g + k;
            // Characters missing at the end stand for stripped blanks and count as 0.
            const int c = at < line.size() ? table[static_cast<unsigned char>(line[at])] : 0;
            v = v << 6 | static_cast<std::uint32_t>(c < 0 ? 0 : c);
        }
        // Stops at the count, so the filler of the last group is not written: a count of 1 takes
        // one byte from its four characters. A count of 0 yields Data with no bytes; "end" is what
        // finishes the section.
        for (int b = 2; b >= 0 && produced < static_cast<std::size_t>(count); --b, ++produced)
            out.push_back(static_cast<char>(v >> (8 * b)));
    }
    return TStep::Data;
}

void TUUTextReader::FlushQuad(std::string &out) {
    // 2 values give 1 byte, 3 give 2; a lone value carries no whole byte.
    if (quadCount_ >= 2) {
        // Moves the values up to where a full group would hold them. For "QQ==" two values of 16
        // give 1040, shifted by 12 bits 4259840, whose top byte is 65, "A".
        const std::uint32_t v = quad_ << (6 * (4 - quadCount_));
        out.push_back(static_cast<char>(v >> 16));
        if (quadCount_ == 3) out.push_back(static_cast<char>(v >> 8));
    }
    quad_ = 0;
    quadCount_ = 0;
}

TUUTextReader::TStep TUUTextReader::Base64Line(std::string_view line, std::string &out) {
    const std::string_view t = TrimRight(line);
    // Tested before the data, where these characters would merely count as padding.
    if (!mimeSection_ && t == "====") {
        FlushQuad(out);
        phase_ = Phase::Done;
        return TStep::End;
    }
    // Empty lines before the first data line do not end the section; mimeData_ tells them from the
    // one after it.
    if (mimeSection_ && (t.starts_with("--") || (t.empty() && mimeData_))) {
        FlushQuad(out);
        phase_ = Phase::Done;
        return TStep::End;
    }
    if (t.empty()) return TStep::None;
    const TUUTable &table = B64Table();
    // The whole line is checked before a character is decoded, so a stray line leaves neither
    // bytes nor a half group behind.
    for (const char c : t)
        if (c != '=' && table[static_cast<unsigned char>(c)] < 0) return TStep::None;   // not a data line
    mimeData_ = true;
    if (padded_) return TStep::None;   // the data ended with its padding
    for (const char c : t) {
        if (c == '=') {
            FlushQuad(out);
            padded_ = true;
            // What follows the first "=" in the line is ignored. The section remains open until
            // its end line or InputEnded.
            break;
        }
        quad_ = quad_ << 6 | static_cast<std::uint32_t>(table[static_cast<unsigned char>(c)]);
        // A group may begin on one line and end on the next, since quad_ and quadCount_ outlive
        // the call.
        if (++quadCount_ == 4) {
            out.push_back(static_cast<char>(quad_ >> 16));
            out.push_back(static_cast<char>(quad_ >> 8));
            out.push_back(static_cast<char>(quad_));
            quad_ = 0;
            quadCount_ = 0;
        }
    }
    return TStep::Data;
}

// Tells whether the section is complete now that the input has run out. UUE and XXE cannot be
// finished here: without their "end" line the answer is false.
bool TUUTextReader::InputEnded(std::string &out, bool moreMayFollow) {
    // True once the last part announced has been reached, such as part 3 of 3; these sections may
    // have no end line.
    const bool lastPart = bare_ && partNo_ >= partCount_;
    // A MIME part may end with its message; one that ends on whole groups
    // may also go on in a next volume, when there is one.
    const bool mimeEnd = mimeSection_ && (padded_ || quadCount_ != 0 || !moreMayFollow);
    if (phase_ == Phase::Data && kind_ == TUUKind::Base64 && (mimeEnd || lastPart)) {
        FlushQuad(out);   // a MIME part may end with its message
        phase_ = Phase::Done;
    }
    return phase_ == Phase::Done;
}

// name and kind are set on success only. For a plain "begin" line without a table, kind is still
// Unknown, as no data line has been read. Passing true to Next lets a last line without LF count.
bool FindUUSection(const std::uint8_t *text, std::size_t size, std::string &name, TUUKind &kind,
                   std::uint32_t maxHeaderLines) {
    TUULineSplitter split;
    split.Feed(text, size);
    TUUTextReader reader(maxHeaderLines);
    std::string line, ignored;
    while (split.Next(line, true)) {
        if (reader.Line(line, ignored) == TUUTextReader::TStep::Begin) {
            name = reader.Name();
            kind = reader.Kind();
            return true;
        }
        if (reader.GaveUp()) break;
    }
    return false;
}

bool TUULineSplitter::Next(std::string &line, bool eof) {
    for (;;) {
        // Used text is erased once it makes up half the buffer, which spares moving the rest for
        // each line.
        if (pos_ > 0 && pos_ * 2 >= buf_.size()) {
            buf_.erase(0, pos_);
            pos_ = 0;
        }
        const std::size_t nl = buf_.find('\n', pos_);
        // The rest of an overlong line may span several blocks, so skipping_ stays set until its
        // LF turns up.
        if (skipping_) {
            if (nl == std::string::npos) {
                pos_ = buf_.size();
                return false;
            }
            pos_ = nl + 1;
            skipping_ = false;
            continue;
        }
        std::size_t end = nl;
        if (nl == std::string::npos) {
            // A line that has no LF yet is handed out cut at kMaxLine, so input without line ends
            // cannot make the buffer grow without bound.
            if (buf_.size() - pos_ > TUUTextReader::kMaxLine) {
                end = pos_ + TUUTextReader::kMaxLine;   // cut; the rest up to its LF goes
                line.assign(buf_, pos_, end - pos_);
                pos_ = end;
                skipping_ = true;
                return true;
            }
            // Before the end of input an unfinished line stays in the buffer, to be completed by
            // the next Feed.
            if (!eof || pos_ >= buf_.size()) return false;
            end = buf_.size();
        } else if (end - pos_ > TUUTextReader::kMaxLine) {
            line.assign(buf_, pos_, TUUTextReader::kMaxLine);
            // The LF is already in the buffer, so the rest is stepped over at once and skipping_
            // is not needed.
            pos_ = nl + 1;
            return true;
        }
        line.assign(buf_, pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pos_ = nl == std::string::npos ? buf_.size() : nl + 1;
        return true;
    }
}
