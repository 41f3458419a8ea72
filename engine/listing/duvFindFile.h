// TduvFindFile, the archive finder: walks a folder tree, lists every file that
// detection takes for an archive and reports the entries that match FileSpec
// through OnFoundFile (Sender: the listing component, whose per-entry values
// describe the entry). With RecurseNestedArchives an entry that is itself an
// archive is extracted into a private folder and searched the same way; the
// ParentArchive chain names the archives from the outermost one down.
//
// Nesting is bounded: MaxNestingDepth levels, and at most MaxNestedBytes
// unpacked for one nested archive, so an archive that contains itself or a
// bomb ends with a message instead of running for ever or filling the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/duvBase.h"

class TVovOR;

using TOnCurrentDir = std::function<void(TObject *Sender, const std::string &Dir)>;
using TOnCurrentFile = std::function<void(TObject *Sender, const std::string &Filename)>;
using TOnArcChange = std::function<void(TObject *Sender, const std::string &ArchiveFile)>;

class TduvFindFile : public TZipCommon {
public:
    TduvFindFile();
    ~TduvFindFile() override;

    // --- published ---------------------------------------------------------------
    std::string DirSpec = "*.*";   // the archive files to search: mask, maybe after a folder
    const std::string &RootDir() const { return rootDir_; }
    // An empty or missing folder is kept as given: Find reports it and searches nothing.
    void SetRootDir(const std::string &dir);
    bool RecurseNestedArchives = false;
    // Extensions (with the dot, lower case) of entries searched as nested archives.
    TStringList ArchiveExt;
    void SetArchiveExt(TStringList &list);   // lower-cases the caller's list too
    // Normalises the list in place (file-name parts only, wildcards first, "*.*"
    // alone), then copies it.
    void SetFileSpec(TStringList &list);
    int MaxNestingDepth = 8;
    std::uint64_t MaxNestedBytes = std::uint64_t{1} << 30;

    // --- events --------------------------------------------------------------------
    TOnCurrentDir OnCurrentDir;
    TOnCurrentFile OnCurrentFile;
    TOnArcChange OnCurrentArchive;
    TNotifyEvent OnFoundFile;   // required
    TNotifyEvent OnExtractActivate, OnExtractDeactivate;
    TOnBegin OnExtractBegin;
    TOnEnd OnExtractEnd;

    // --- the chain of archives leading to the one being listed -----------------------
    // Each outer archive's file name followed by '\'; empty at the top level.
    const std::string &ParentArchive() const { return *chain_; }
    void SetParentArchive(const std::string &chain) { *chain_ = chain; }
    // The outermost archive of the hit being reported (full name); for a
    // top-level archive the listed archive itself.
    const std::string &TopArchive() const { return *top_; }

    // --- operations ------------------------------------------------------------------
    void Execute() { Find(DirSpec); }
    void Find(const std::string &spec);
    void FindIT(const std::string &mask);

private:
    void SearchRecProc(int index, const std::string &dir, const win32::TFindData &data);
    void ListArchive(const std::string &file);
    void ArcOnRead(TVovOR &listing);
    bool MatchesSpec(const std::string &entry) const;
    void SearchNested(TVovOR &listing, const std::string &entry);
    // Extracts the entry into `folder`; false (reported) when it failed or grew past the limit.
    bool ExtractNested(TVovOR &listing, const std::string &entry, const std::string &folder);
    void CopyEventsTo(TduvFindFile &nested) const;

    std::string rootDir_;
    std::string mask_;
    int depth_ = 0;
    // Shared by the nested finders of one search.
    std::shared_ptr<std::string> chain_ = std::make_shared<std::string>();
    std::shared_ptr<std::string> top_ = std::make_shared<std::string>();
};
