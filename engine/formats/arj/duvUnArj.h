// TUnArj, the extractor of ARJ archives, their self-extracting forms and
// multi-volume sets (.arj, .a01, .a02 ...), with entries garbled by a
// password. Methods 1 to 3 are decoded by the static-Huffman decoder of the
// LZH codecs (lzh_decode), method 4 by ArjDecodeFast, method 0 is stored.
//
// The headers are read by ReadArjHeader (duvArjHeader.h), the reader the
// listing uses: every basic header's CRC is checked, extended headers are
// skipped by their sizes, names run to the end of the basic header, the end
// marker ends the walk, and a header that fails its checks ends the walk with
// 25110 "Bad file header" after the entries before it were extracted.
//
// Garbled entries: ARJ keeps no password check value, only the CRC of the
// plain data, so a password is tried by decoding the entry without writing
// anything; only a password whose CRC holds opens the output. A wrong
// password leaves no file behind and never touches an existing one.
//
// Volume sets: whether the next volume is needed is decided from the
// volume's own headers (the main header says a volume follows, or the last
// file goes on in it), never from which entries were selected, so a selected
// entry in a later volume is always reached. A file split over volumes is
// written into one output that stays open from its first piece to its last;
// each piece's CRC is checked, and the file passes when all pieces do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"
#include "engine/formats/arj/duvArjHeader.h"

// The inside form of a stored ARJ name: UTF-8 as it is, anything else from
// the OEM code page when translate is set; '\' separators.
std::string ArjNameToInside(const std::string &raw, bool translate);
// The garble key of a password: the header's modifier added to every character.
std::string ArjGarbleKey(const std::string &password, std::uint8_t modifier);

class TUnArj : public TUnBase {
public:
    TUnArj();

    void ExtractIT(THandle &archive, THandle &out) override;
    // The selected entries of the volume whose first file header is at
    // `from`; the number selected.
    std::int32_t BuildHeadArray(THandle &archive, std::uint64_t from);
    void ProcessHeaders(THandle &archive, THandle &out);
    // The CRC verdict of the entry (of its first piece for a split file).
    bool OpenAndExtractFile(THandle &archive, THandle &out, const TArjEntry &e);

protected:
    // Data reads never go past the current entry's packed bytes.
    std::uint32_t DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                           std::uint8_t size, std::uint32_t count, TDataType type) override;

private:
    struct TItem {
        TArjEntry entry;
        bool continuation = false;   // a later piece of the file left open
    };
    // Decodes the entry's data into the output through WriteBlock; Crc32Val
    // holds the running CRC afterwards.
    void Decode(THandle &archive, THandle &out, const TArjEntry &e);
    // Decodes without writing anything: whether the CRC holds.
    bool TrialDecode(THandle &archive, const TArjEntry &e);
    // Finds the password of a garbled entry (kept, Passwords, OnGetPassword);
    // Password holds its garble key afterwards.
    bool RequestPassword(THandle &archive, const TArjEntry &e);
    void ContinueFile(THandle &archive, THandle &out, const TArjEntry &e);
    // The file left open cannot be finished: it goes, and its entry fails.
    void FailContinuation(THandle &out);
    bool PiecePasses(const TArjEntry &e) const;

    std::vector<TItem> list_;
    bool badHeader_ = false;         // the walk of this volume ended at a damaged header
    std::uint8_t lastFileFlags_ = 0; // flags of the volume's last file header
    std::uint64_t packedLeft_ = 0;
    std::string keptPassword_;
    bool passwordFailed_ = false;
    // The split file whose output is open while the next volume is fetched.
    bool continuing_ = false;
    bool contPass_ = true;
    std::string contName_, contStored_, contRaw_;
};
