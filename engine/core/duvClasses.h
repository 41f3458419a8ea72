// The few runtime-library classes the engine needs: a string list with
// optional owned objects, and streams (file, memory, and the memory stream
// with a directory of extracted entries). Streams handed to a component stay
// the caller's; a TStringList owns the objects put into it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/duvGbls.h"

class TStringList {
public:
    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    const std::string &operator[](std::size_t i) const { return items_[i].text; }
    const std::string &Strings(std::size_t i) const { return items_[i].text; }
    void SetStrings(std::size_t i, std::string s) { items_[i].text = std::move(s); }
    TObject *Objects(std::size_t i) const { return items_[i].object.get(); }
    // Takes ownership of the object.
    std::size_t Add(std::string s, std::unique_ptr<TObject> object = nullptr);
    void Insert(std::size_t i, std::string s, std::unique_ptr<TObject> object = nullptr);
    void Delete(std::size_t i);
    void Clear() { items_.clear(); }
    // Position of a text compared without regard to case, or -1.
    int IndexOf(const std::string &s) const;
    // Copies the texts only (objects are not shared).
    void Assign(const TStringList &other);
    void AssignStrings(const std::vector<std::string> &texts);
    std::vector<std::string> ToVector() const;

private:
    struct Item {
        std::string text;
        std::unique_ptr<TObject> object;
    };
    std::vector<Item> items_;
};

enum : std::uint16_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TStream : public TObject {
public:
    // Bytes read or written; fewer at the end or on failure.
    virtual std::uint32_t Read(void *buf, std::uint32_t count) = 0;
    virtual std::uint32_t Write(const void *buf, std::uint32_t count) = 0;
    // New position, or -1 when the move fails.
    virtual std::int64_t Seek(std::int64_t offset, std::uint16_t origin) = 0;
    std::int64_t Position() { return Seek(0, soFromCurrent); }
    void SetPosition(std::int64_t pos) { Seek(pos, soFromBeginning); }
    virtual std::int64_t Size();
    // Reads count bytes or raises E_RAISE(25236).
    void ReadBuffer(void *buf, std::uint32_t count);
    // Writes count bytes or raises E_RAISE(25136).
    void WriteBuffer(const void *buf, std::uint32_t count);
    // Copies count bytes (all from position 0 when count is 0); returns the bytes copied.
    std::int64_t CopyFrom(TStream &source, std::int64_t count);
};

class TFileStream : public TStream {
public:
    enum Mode { fmOpenRead, fmOpenReadWrite, fmCreate };
    // Raises E_RAISE(25235) naming the file when it cannot be opened.
    TFileStream(const std::string &name, Mode mode);
    ~TFileStream() override;
    std::uint32_t Read(void *buf, std::uint32_t count) override;
    std::uint32_t Write(const void *buf, std::uint32_t count) override;
    std::int64_t Seek(std::int64_t offset, std::uint16_t origin) override;
    THandle Handle() const { return handle_; }
    const std::string &FileName() const { return name_; }

private:
    std::string name_;
    THandle handle_ = INVALID_HANDLE;
};

class TMemoryStream : public TStream {
public:
    std::uint32_t Read(void *buf, std::uint32_t count) override;
    std::uint32_t Write(const void *buf, std::uint32_t count) override;
    std::int64_t Seek(std::int64_t offset, std::uint16_t origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::size_t n) { data_.resize(n); if (pos_ > n) pos_ = n; }
    void Clear() { data_.clear(); pos_ = 0; }
    const std::uint8_t *Memory() const { return data_.data(); }
    std::uint8_t *Memory() { return data_.data(); }
    const std::vector<std::uint8_t> &Bytes() const { return data_; }
    bool LoadFromFile(const std::string &name);
    bool SaveToFile(const std::string &name) const;

private:
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// A memory stream with a directory of the entries written into it.
class TDecompMemoryStream : public TMemoryStream {
public:
    void ADDITEM(const TStreamHeader &header) { list_.push_back(header); }
    std::size_t Count() const { return list_.size(); }
    std::string GetFileName(std::size_t i) const;
    std::uint32_t GetFileSize(std::size_t i) const { return list_.at(i).FileSize; }
    std::uint32_t GetFileOffset(std::size_t i) const { return list_.at(i).FileOffset; }
    std::uint32_t GetFileDate(std::size_t i) const { return list_.at(i).FileDate; }
    void ClearList() { list_.clear(); }
    void ClearMemory() { ClearList(); Clear(); }

private:
    std::vector<TStreamHeader> list_;
};
