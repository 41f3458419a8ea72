/*
 * Implements a string list whose items can own an object, and streams over files and memory behind
 * one byte interface. The shared stream helpers are built only on the virtual Read, Write and
 * Seek, so a copy runs the same way between files and memory. Plain Read and Write report a short
 * count, while the buffer forms and the file constructor turn failure into an exception. Each
 * stream keeps one position for reading and writing, so the order of calls decides which bytes are
 * touched.
 */
#include "engine/core/duvClasses.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"

// --- TStringList ------------------------------------------------------------

std::size_t TStringList::Add(std::string s, std::unique_ptr<TObject> object) {
    items_.push_back(Item{std::move(s), std::move(object)});
    return items_.size() - 1;
}

void TStringList::Insert(std::size_t i, std::string s, std::unique_ptr<TObject> object) {
    // An index past the end is clamped, so inserting at 9 into three items appends at 3.
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(i, items_.size())),
                  Item{std::move(s), std::move(object)});
}

void TStringList::Delete(std::size_t i) {
    // An index out of range is ignored; otherwise the owned object is destroyed with its item.
    if (i < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
}

int TStringList::IndexOf(const std::string &s) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].text.size() == s.size() && strcasecmp(items_[i].text.c_str(), s.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

void TStringList::Assign(const TStringList &other) {
    // Without this test, assigning a list to itself would clear the texts before they were copied.
    if (&other == this) return;
    items_.clear();
    for (const Item &it : other.items_) items_.push_back(Item{it.text, nullptr});
}

void TStringList::AssignStrings(const std::vector<std::string> &texts) {
    items_.clear();
    for (const std::string &t : texts) items_.push_back(Item{t, nullptr});
}

std::vector<std::string> TStringList::ToVector() const {
    std::vector<std::string> v;
    v.reserve(items_.size());
    for (const Item &it : items_) v.push_back(it.text);
    return v;
}

// --- TStream ------------------------------------------------------------------

std::int64_t TStream::Size() {
    // The end is found by moving there, so the old position is saved first and restored
    // afterwards.
    std::int64_t pos = Seek(0, soFromCurrent);
    std::int64_t end = Seek(0, soFromEnd);
    Seek(pos, soFromBeginning);
    return end;
}

void TStream::ReadBuffer(void *buf, std::uint32_t count) {
    if (count != 0 && Read(buf, count) != count) throw E_RAISE(E_FREAD);
}

void TStream::WriteBuffer(const void *buf, std::uint32_t count) {
    if (count != 0 && Write(buf, count) != count) throw E_RAISE(E_WRITEERROR);
}

std::int64_t TStream::CopyFrom(TStream &source, std::int64_t count) {
    if (count == 0) {
        // Size() puts the position back where it was, so after this rewind the loop starts at byte
        // 0. With a nonzero count, copying starts at the source's current position.
        source.SetPosition(0);
        count = source.Size();
    }
    // The buffer never exceeds 65536 bytes: a count of 150000 is copied as 65536, 65536 and 18928.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::int64_t>(count, 65536)));
    std::int64_t done = 0;
    while (done < count) {
        auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(count - done, buf.size()));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        done += n;
    }
    return done;
}

// --- TFileStream ----------------------------------------------------------------

TFileStream::TFileStream(const std::string &name, Mode mode) : name_(name) {
    switch (mode) {
    case fmOpenRead: handle_ = duvOpenFileRead(nullptr, name); break;
    case fmOpenReadWrite: handle_ = duvOpenFileReadWrite(nullptr, name); break;
    case fmCreate: handle_ = duvOpenFileWrite(nullptr, name, true); break;
    }
    if (handle_ == INVALID_HANDLE) throw E_RAISE(E_FOPEN, LoadErrorStr(E_FOPEN) + ": " + name);
}

TFileStream::~TFileStream() {
    if (handle_ != INVALID_HANDLE) duvCloseFile(handle_);
}

std::uint32_t TFileStream::Read(void *buf, std::uint32_t count) {
    return duvReadFile(handle_, buf, count);
}

std::uint32_t TFileStream::Write(const void *buf, std::uint32_t count) {
    return duvWriteFile(handle_, buf, count);
}

std::int64_t TFileStream::Seek(std::int64_t offset, std::uint16_t origin) {
    return win32::SetFilePointer(handle_, offset, origin);
}

// --- TMemoryStream ----------------------------------------------------------------

std::uint32_t TMemoryStream::Read(void *buf, std::uint32_t count) {
    // Seek may have left the position beyond the data; without this return the unsigned
    // subtraction below would wrap round.
    if (pos_ >= data_.size()) return 0;
    auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, data_.size() - pos_));
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

std::uint32_t TMemoryStream::Write(const void *buf, std::uint32_t count) {
    if (count == 0) return 0;
    // resize zero-fills any gap: with 4 bytes held and the position at 10, writing 2 gives 12
    // bytes, of which 4 to 9 are zero.
    if (pos_ + count > data_.size()) data_.resize(pos_ + count);
    std::memcpy(data_.data() + pos_, buf, count);
    pos_ += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, std::uint16_t origin) {
    std::int64_t base = origin == soFromBeginning ? 0
                        : origin == soFromCurrent ? static_cast<std::int64_t>(pos_)
                                                  : static_cast<std::int64_t>(data_.size());
    std::int64_t target = base + offset;
    // A target before the start is refused and the position stays as it was.
    if (target < 0) return -1;
    pos_ = static_cast<std::size_t>(target);   // past the end is allowed; a write fills the gap
    return target;
}

bool TMemoryStream::LoadFromFile(const std::string &name) {
    THandle h = duvOpenFileRead(nullptr, name);
    if (h == INVALID_HANDLE) return false;
    std::int64_t size = win32::GetFileSize(h);
    // The upper limit keeps the size within the 32-bit count passed to the read.
    bool ok = size >= 0 && size <= 0x7FFFFFFF;
    if (ok) {
        data_.assign(static_cast<std::size_t>(size), 0);
        ok = duvReadFile(h, data_.data(), static_cast<std::uint32_t>(size)) == size;
    }
    duvCloseFile(h);
    pos_ = 0;
    // A failure after opening leaves the stream empty, whereas a file that cannot be opened leaves
    // the old contents and position alone.
    if (!ok) data_.clear();
    return ok;
}

bool TMemoryStream::SaveToFile(const std::string &name) const {
    THandle h = duvOpenFileWrite(nullptr, name, true);
    if (h == INVALID_HANDLE) return false;
    bool ok = duvWriteFile(h, data_.data(), static_cast<std::uint32_t>(data_.size())) == data_.size();
    // The close comes first in the expression so that it also runs after a failed write; a failed
    // close makes the save fail too.
    ok = duvCloseFile(h) && ok;
    return ok;
}

std::string TDecompMemoryStream::GetFileName(std::size_t i) const {
    const TStreamHeader &h = list_.at(i);
    // The stored length, not a terminator, decides where the name ends.
    return std::string(h.FileName.data(), h.FileNameLen);
}
