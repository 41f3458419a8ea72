// The one reader of text-encoded files: uuencoded (UUE), xxencoded (XXE) and
// Base64 sections ("begin-base64" lines and MIME parts with
// "Content-Transfer-Encoding: base64"). The decoder, the listing and type
// detection all feed it lines, so they agree on what a file holds.
//
// Lines come one at a time, without their line end. Before a section the
// reader looks for its start ("begin MODE NAME", "begin-base64 MODE NAME",
// a MIME header block that announces base64, with "table", "charmap" and
// "size" lines on the way); inside it decodes data lines and passes over
// every line that is not one (the headers of the next part of a posting,
// "part N" lines, a repeated "begin" line), so a section may go on in the
// next file or after the headers of the next message. A UUE or XXE section
// whose table is not given is judged by its first data line: the length
// character must be of the alphabet and the line as long as that length
// needs, so short files and empty ones are recognised too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class TUUKind : std::uint8_t { Unknown, Uue, Xxe, Base64 };

// The 64 characters of an alphabet, value order (UUE: back-quote for 0, then
// the codes 33 to 95). Unknown gives the UUE one.
const char *UUAlphabet(TUUKind kind);

// Value of every byte in an alphabet, -1 outside it.
using TUUTable = std::array<std::int8_t, 256>;
TUUTable MakeUUTable(std::string_view alphabet64, bool uueBlank);

class TUUTextReader {
public:
    enum class TStep : std::uint8_t {
        None,    // a line outside the data (header, other text)
        Begin,   // the section starts: Name() and Kind() are known
        Data,    // bytes were appended to the output
        End,     // the section's end line
        Error,   // a damaged data line: ErrorCode()
    };

    // At most maxHeaderLines lines are read before a section must start.
    explicit TUUTextReader(std::uint32_t maxHeaderLines = 100);

    // One line (without CR LF). Data bytes are appended to out (also with
    // Begin, when the first data line starts the section).
    TStep Line(std::string_view line, std::string &out);
    // The input (one volume) has ended: true when the section is complete
    // (its end line was seen, a MIME part ended with its padding, or without
    // it when no next volume may follow, the last part of a posting ended).
    bool InputEnded(std::string &out, bool moreMayFollow = false);

    bool InSection() const { return phase_ == Phase::Data || phase_ == Phase::Done; }
    bool Finished() const { return phase_ == Phase::Done; }
    // The header lines ran out before a section started.
    bool GaveUp() const { return phase_ == Phase::GaveUp; }
    const std::string &Name() const { return name_; }
    std::uint32_t Mode() const { return mode_; }
    TUUKind Kind() const { return kind_; }
    bool HaveSize() const { return haveSize_; }
    std::uint64_t Size() const { return size_; }
    int ErrorCode() const { return error_; }

    // Longest line kept; the rest of a longer line is dropped.
    static constexpr std::size_t kMaxLine = 65536;

private:
    enum class Phase : std::uint8_t { Header, Table1, Table2, Data, Done, GaveUp };
    TStep HeaderLine(std::string_view line);
    TStep UuLine(std::string_view line, std::string &out);
    TStep Base64Line(std::string_view line, std::string &out);
    void MimeHeader(std::string_view line);
    // "_=_ Part K of N of file NAME", the part lines of multi-part postings.
    bool PartLine(std::string_view line);
    // The value count a UUE/XXE line's first character gives under table,
    // when the line is long enough for it; -1 when it is no data line.
    static int UuLineCount(std::string_view line, const TUUTable &table);
    void FlushQuad(std::string &out);

    Phase phase_ = Phase::Header;
    std::uint32_t maxHeaderLines_;
    std::uint32_t headerLines_ = 0;
    TUUKind kind_ = TUUKind::Unknown;
    bool haveTable_ = false;
    TUUTable table_{};
    std::string tableText_;
    std::string name_;
    std::uint32_t mode_ = 0644;
    bool haveSize_ = false;
    std::uint64_t size_ = 0;
    int error_ = 0;
    // MIME part headers seen so far (a blank line ends the block).
    bool mimeBase64_ = false, mimeSection_ = false, mimeData_ = false;
    std::string mimeName_;
    // Multi-part postings: the name and part numbers of their "_=_" lines;
    // a Base64 section they start has no end line of its own (bare).
    std::string partName_;
    std::uint32_t partNo_ = 0, partCount_ = 0;
    bool bare_ = false;
    // Base64: values of the group in progress, and the padding seen.
    std::uint32_t quad_ = 0;
    int quadCount_ = 0;
    bool padded_ = false;
};

// Whether the text holds the start of a section, and what it says (name,
// kind where known). Reads as the extractor does, with the same line limit.
bool FindUUSection(const std::uint8_t *text, std::size_t size, std::string &name,
                   TUUKind &kind, std::uint32_t maxHeaderLines = 100);

// Splits a byte stream into lines (LF, CR LF) for the reader; a longer line
// than kMaxLine is cut and its rest dropped.
class TUULineSplitter {
public:
    // Appends bytes; complete lines become available through Next.
    void Feed(const std::uint8_t *p, std::size_t n) { buf_.append(reinterpret_cast<const char *>(p), n); }
    // The next complete line; at the end of input (eof) also the last,
    // unterminated one. False when none is ready.
    bool Next(std::string &line, bool eof);

private:
    std::string buf_;
    std::size_t pos_ = 0;
    bool skipping_ = false;   // dropping the rest of an over-long line
};
