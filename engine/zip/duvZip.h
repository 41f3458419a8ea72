// The ZIP writer (TZip) and its JAR twin (TJar): new archives and updates
// through TCompBase, which drives the run and replaces the archive only when
// the temporary file is complete.
//
// New entries are stored or deflated (optionally with the traditional
// cipher). Kept entries are copied as they are, their central extra fields
// and comments included. A name that is not plain ASCII is written in UTF-8
// with flag bit 11.
#pragma once

#include <functional>

#include <map>
#include <vector>
#include <string>

#include "engine/core/duvBase.h"
#include "engine/core/duvTypes.h"

class TZip : public TCompBase {
public:
    TZip();

    // Bytes kept free on the first disk of a spanned set.
    std::uint32_t LeaveSpaceOnFirstDisk = 0;

    // The Unix mode (st_mode: type and permission bits) of a file or folder
    // being added, by its source name. Without a handler, or when it answers
    // 0, the entry keeps the DOS form; with a mode, the entry says host Unix
    // in "version made by" and carries the mode in the high half of its
    // external attributes, as the Unix zip tools write it.
    std::function<std::uint32_t(const std::string &sourceName)> OnGetUnixMode;

    // The writer's own type, whatever is asked for.
    void SetArcType(TArcType value) override;

    std::string GetArchiveComment() override { return archiveComment_; }
    // Replaces the archive comment: written by the next rewrite, or by
    // CommentObjDone while comments are being edited.
    void SetArchiveComment(const std::string &comment) override;

    // Comment editing in place: CommentObjInit reads the directory into
    // HeadList (its Count is the number of entries), SetComment and
    // SetArchiveComment change it, CommentObjDone writes a changed directory
    // back over the old one and cuts the file after it.
    void CommentObjInit() override;
    void SetComment(int index, const std::string &comment) override;
    std::string GetFileComment(int index) override;
    void CommentObjDone() override;

protected:
    virtual TArcType OwnType() const { return atZip; }
    std::string StandardExt() const override { return ".zip"; }
    // Bytes in front of the first entry (a self-extractor), kept as they are.
    std::int64_t StubLength() const override;
    std::uint32_t KeptEntryTrailer(int index) override;
    TCompressMethodState AllowedMethods() const override {
        return static_cast<TCompressMethodState>((1u << cmStore) | (1u << cmDeflate));
    }

    // "Version made by" and external attributes of a new entry (see OnGetUnixMode).
    void SetHostAndAttributes(int index, std::uint32_t dosAttr, std::uint16_t nameFlag, TCentral &central);
    std::uint32_t GetHeaderSize(int) override { return 30; }
    void ArcToList(THandle &archive) override;
    bool PackFile(THandle &temp, int index, TCompBaseFileInfo &info) override;
    void doPCopy(THandle &archive, THandle &temp, int index) override;
    void doCleanUp(THandle &temp) override;
    void doFinish() override;
    // Listing through the writer (swRead): the central directory, record by record.
    bool GetFirst(std::string &name, THandle h) override;
    bool GetNext(std::string &name, THandle h) override;
    bool ReadHeader(std::string &name, THandle h) override;
    void DecypherHeader() override;

private:
    // One central record with the bytes that follow it.
    struct TDirEntry {
        TCentral central;
        std::string name, extra, comment;
        std::uint32_t descriptor = 0;
        std::size_t index = 0;   // in the update list
    };
    std::vector<TDirEntry> DirectoryEntries();
    std::vector<TDirEntry> written_;   // the directory doCleanUp wrote, for doFinish
    // Fills ReadEntry from a central record and its stored name.
    void FillReadEntry(const TCentral &c, const std::string &storedName);
    std::vector<std::uint8_t> readDir_;   // the directory being listed
    std::size_t readPos_ = 0;
    TCentral readCentral_;
    std::string readName_;
    static void AppendCentral(std::vector<std::uint8_t> &dir, const TDirEntry &e);
    // Spanning (duvZip_Span.cpp): the target is on a removable disk that
    // cannot hold the archive of `total` bytes.
    bool SpanningNeeded(std::int64_t total);
    bool WriteSpannedSet(THandle &temp, std::vector<TDirEntry> &entries);

    bool PackDirectory(THandle &temp, int index, TCompBaseFileInfo &info);
    // Writes the 30-byte local header and the name at the current position.
    void WriteLocal(THandle &temp, const struct TLocal &local, const std::string &name);

    // The stored bytes of a kept entry's name and central extra field, which
    // the list (inside-form names) does not hold.
    struct TKept {
        std::string name, extra;
        std::uint32_t descriptor = 0;   // bytes of the data descriptor after the data (flag bit 3)
    };
    std::map<const TCompBaseHeaderItem *, TKept> stored_;
    std::string archiveComment_;
    bool commentSet_ = false;
    bool commentsChanged_ = false;
    std::int64_t dirPos_ = 0;        // where the directory read by ArcToList starts
    // Subtracted from the new directory's offset: while comments are edited
    // in place, the entries keep offsets that may not count a stub.
    std::int64_t offsetDelta_ = 0;
    bool inPlace_ = false;   // set by the caller: the archive's own comment is not read over it
};

class TJar : public TZip {
public:
    TJar();

protected:
    TArcType OwnType() const override { return atJar; }
    std::string StandardExt() const override { return ".jar"; }
};
