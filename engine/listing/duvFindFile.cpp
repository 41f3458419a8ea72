// The archive finder. Each candidate file is listed by its own TVovOR; a
// nested archive is extracted by the extractor the tester's table gives for
// the outer archive's type, into a private folder (mode 0700, unique name)
// that is removed afterwards, and searched by a second finder that shares the
// chain, the cancel flag and the limits.
//
// With nesting on, the listing passes every entry (an archive inside is found
// whatever FileSpec says) and the finder applies FileSpec itself; a nested
// archive is searched once per entry, not once per specification tried.
#include "engine/listing/duvFindFile.h"

#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/listing/duvVovOR.h"
#include "engine/listing/duvZipCheck.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"
#include "platform/win32/Win32TempDirs.h"

namespace {
std::string Backslashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}
} // namespace

// The list is filled in lower case because ArcOnRead looks an entry's extension up in lower case.
TduvFindFile::TduvFindFile() {
    rootDir_ = IncludeTrailingBackslash(win32::GetCurrentDir());
    // Every archive extension but the last (".tgz"), in lower case.
    for (std::size_t i = 0; i + 1 < ExtArray.size(); ++i) ArchiveExt.Add(LowerCase(ExtArray[i]));
    SetZipCmntBufSize(2000);
}

TduvFindFile::~TduvFindFile() = default;

// An empty dir stays empty instead of being expanded, so Find still sees it as empty and reports
// it. Anything else becomes a full path ending in a backslash, which lets the code that follows
// append names to it directly.
void TduvFindFile::SetRootDir(const std::string &dir) {
    rootDir_ = dir.empty() ? std::string() : IncludeTrailingBackslash(ExpandFileName(Backslashes(dir)));
}

void TduvFindFile::SetArchiveExt(TStringList &list) {
    for (std::size_t i = 0; i < list.Count(); ++i) list.SetStrings(i, LowerCase(list[i]));
    ArchiveExt.Assign(list);
}

// Works on the caller's list, then copies it. For example "a.txt", "*.c", "*.h" becomes "*.c",
// "a.txt", "*.h" after the second item and "*.h", "*.c", "a.txt" after the third. Only a '*'
// counts as a wildcard here; a spec with just '?' keeps its place.
void TduvFindFile::SetFileSpec(TStringList &list) {
    for (std::size_t i = 0; i < list.Count();) {
        std::string spec = ExtractFileName(Backslashes(list[i]));
        if (spec.empty()) {
            // The next item has moved into position i, so i must not advance.
            list.Delete(i);
            continue;
        }
        list.SetStrings(i, spec);
        if (spec.find('*') != std::string::npos) {
            if (spec == "*.*") {
                list.Clear();
                list.Add("*.*");
                break;
            }
            if (i != 0) {   // wildcards first, the latest moved first
                // Taking item i out and putting it at the front shifts only the items before it,
                // so stepping to i + 1 afterwards neither skips nor repeats one.
                list.Delete(i);
                list.Insert(0, spec);
            }
        }
        ++i;
    }
    FileSpec.Assign(list);
}

void TduvFindFile::Find(const std::string &spec) {
    if (!OnFoundFile) {
        RaiseErrorStr("", "OnFoundFile", "", E_REQUIREDEVENT);
        return;
    }
    std::string mask = Backslashes(spec);
    if (const std::size_t slash = mask.rfind('\\'); slash != std::string::npos) {
        SetRootDir(mask.substr(0, slash + 1));
        mask = mask.substr(slash + 1);
    }
    if (mask.empty()) mask = "*.*";
    if (rootDir_.empty() || !DirExists(rootDir_)) {
        RaiseErrorStr(rootDir_, "", "", E_FOLDERNOTFOUND);
        return;
    }
    if (FileSpec.Empty()) return;
    // Resetting the flag and the chain belongs here and not in FindIT: nested finders share both,
    // so a reset there would undo the user's cancel and lose the names of the outer archives.
    SetCancel(false);
    chain_->clear();
    top_->clear();
    try {
        if (OnActivate) OnActivate(this);
        FindIT(mask);
    } catch (...) {
        // A failing search ends quietly: what was found so far stands.
    }
    chain_->clear();
}

void TduvFindFile::FindIT(const std::string &mask) {
    if (GetCancel()) return;
    mask_ = mask;
    // OnElapsedTime, like OnDeactivate below, is not passed on by CopyEventsTo, so a nested search
    // neither times itself nor announces its end.
    if (OnElapsedTime) Timer.Start();
    try {
        SearchRecAction = [this](int index, const std::string &dir, const win32::TFindData &data) {
            SearchRecProc(index, dir, data);
        };
        ReportDirChange = [this](const std::string &dir) {
            if (OnCurrentDir) OnCurrentDir(this, dir);
        };
        SearchTree(0, mask_, rootDir_);
    } catch (...) {
    }
    if (OnElapsedTime) {
        Timer.Stop();
        OnElapsedTime(this, Timer.Elapsed());
    }
    if (OnDeactivate) OnDeactivate(this);
}

void TduvFindFile::SearchRecProc(int, const std::string &dir, const win32::TFindData &data) {
    if (data.attributes & win32::faDirectory) return;
    // "*.*" is accepted without asking WildCard, so files whose names have no dot are searched
    // too.
    if (mask_ != "*.*" && !WildCard(data.name, mask_)) return;
    if (GetCancel()) return;
    ListArchive(dir + data.name);
}

void TduvFindFile::ListArchive(const std::string &file) {
    try {
        TVovOR listing;
        listing.ShareCancelFlag(CancelFlagRef());
        listing.OnError = OnError;
        listing.SetArchiveFile(file);
        if (!IsArcValid(listing.ArcType())) return;
        // Only the outermost finder sets this. A nested one shares the string and would overwrite
        // it with the path of a temporary copy.
        if (depth_ == 0) *top_ = file;
        if (RecurseNestedArchives) {
            TStringList all;
            all.Add("*.*");
            listing.SetFileSpec(all);
        } else {
            listing.SetFileSpec(FileSpec);
        }
        // Capturing listing by reference is sound because Activate runs below, while listing is
        // still alive. An exception out of a handler is turned into a cancel, which ends the whole
        // search and not just this archive.
        listing.OnRead = [this, &listing](TObject *, std::int32_t, std::int32_t) {
            try {
                ArcOnRead(listing);
            } catch (...) {
                SetCancel(true);
            }
        };
        listing.OnReadFile = OnCurrentFile;
        listing.OnActivate = [this, &listing](TObject *) {
            if (OnCurrentArchive) OnCurrentArchive(&listing, listing.ArchiveFile());
        };
        listing.Activate();
    } catch (...) {
        // An unreadable file is no archive to search.
    }
}

// Tries the stored path as well as the bare name, so the spec "readme.txt" can also find
// "docs\readme.txt".
bool TduvFindFile::MatchesSpec(const std::string &entry) const {
    const std::string name = ExtractFileName(entry);
    for (std::size_t i = 0; i < FileSpec.Count(); ++i) {
        const std::string &spec = FileSpec[i];
        if (spec == "*.*" || WildCard(entry, spec) || WildCard(name, spec)) return true;
    }
    return false;
}

// Runs once per listed entry. The hit is reported before any nested search starts, so an inner
// archive that matches FileSpec comes before the hits inside it.
void TduvFindFile::ArcOnRead(TVovOR &listing) {
    const std::string entry = listing.FileName();
    if (OnCurrentFile) OnCurrentFile(&listing, entry);
    if (MatchesSpec(entry)) OnFoundFile(&listing);
    // The flag is read after OnFoundFile, so a handler that cancels on its first hit also prevents
    // the extraction of that entry.
    if (GetCancel() || !RecurseNestedArchives || listing.IsDirectory) return;
    if (ArchiveExt.IndexOf(LowerCase(ExtractFileExt(entry))) < 0) {
        win32::ProcessMessages();
        return;
    }
    SearchNested(listing, entry);
}

void TduvFindFile::SearchNested(TVovOR &listing, const std::string &entry) {
    // Path used in messages, for example "outer.zip\inner.zip\doc.zip" when the chain holds
    // "outer.zip\" and inner.zip is being listed.
    const std::string shown = *chain_ + ExtractFileName(listing.ArchiveFile()) + "\\" + entry;
    // The outermost finder has depth 0, so a limit of 8 lets finders run at depths 0 to 8, and the
    // one at depth 8 refuses to go further.
    if (depth_ >= MaxNestingDepth) {
        RaiseErrorStr(shown, "", "", E_NESTTOODEEP);
        return;
    }
    // Early test on the size the listing gives, before anything is written. ExtractNested counts
    // the bytes really written as well.
    if (listing.UnpackedSize > MaxNestedBytes) {
        RaiseErrorStr(shown, "", "", E_NESTTOOLARGE);
        return;
    }
    const std::string folder = win32::CreatePrivateTempDir(ReadTempDir(), "kvarn-find-");
    if (folder.empty()) {
        RaiseErrorStr(ReadTempDir(), win32::SysErrorMessage(win32::GetLastError()), "", E_CREATEDIR);
        return;
    }
    // Every exception is caught below, so control reaches RemoveTree and the folder does not
    // outlive the search. The nested finder is destroyed before that.
    try {
        if (ExtractNested(listing, entry, folder) && !GetCancel()) {
            TduvFindFile nested;
            CopyEventsTo(nested);
            nested.depth_ = depth_ + 1;
            nested.chain_ = chain_;
            nested.top_ = top_;
            nested.rootDir_ = folder;
            // The entry is extracted without its stored folders, so it lies directly in the
            // private folder.
            nested.RecurseDirs = false;
            nested.RecurseNestedArchives = true;
            nested.FileSpec.Assign(FileSpec);
            nested.Passwords.Assign(Passwords);
            nested.ArchiveExt.Assign(ArchiveExt);
            nested.MaxNestingDepth = MaxNestingDepth;
            nested.MaxNestedBytes = MaxNestedBytes;
            nested.DirSpec = DirSpec;
            nested.ShareCancelFlag(CancelFlagRef());
            // The shared chain is extended only while the nested finder runs: "" becomes
            // "outer.zip\", and one level down "outer.zip\inner.zip\". It is put back before the
            // listing moves on to its next entry.
            const std::string saved = *chain_;
            *chain_ = saved + ExtractFileName(listing.ArchiveFile()) + "\\";
            nested.FindIT(ExtractFileName(entry));
            *chain_ = saved;
            // Takes over the nested finder's password list, so later entries of this archive start
            // with it.
            Passwords.Assign(nested.Passwords);
        }
    } catch (...) {
    }
    win32::RemoveTree(folder);
}

// Runs a separate extractor on the archive being listed, restricted to one entry, with the write
// callback replaced to enforce the size limit.
bool TduvFindFile::ExtractNested(TVovOR &listing, const std::string &entry,
                                 const std::string &folder) {
    std::unique_ptr<TUnBase> x = TZipCheck::CreateExtractor(listing.ArcType());
    if (!x) return false;   // listed, not extractable: its entries are not searched
    std::uint64_t written = 0;
    bool tooLarge = false;
    x->SetArchiveFile(listing.ArchiveFile());
    x->SetExtractDir(folder);
    x->UseStoredDirs = false;
    x->ConfirmOverwrites = false;
    x->OverwriteMode = omOverwrite;
    x->FileSpec.Clear();
    x->FileSpec.Add(entry);
    x->Passwords.Assign(Passwords);
    x->PasswordAttempts = PasswordAttempts;
    x->OnActivate = OnExtractActivate;
    x->OnDeactivate = OnExtractDeactivate;
    x->OnBegin = OnExtractBegin;
    x->OnEnd = OnExtractEnd;
    // Once the limit is hit, the refused write may make the extractor report errors of its own.
    // They are held back so that the user gets the one E_NESTTOOLARGE message raised below.
    x->OnError = [this, &tooLarge](TObject *sender, const std::string &fn, const std::string &ext,
                                   const std::string &vol, std::int32_t code) {
        if (!tooLarge && OnError) OnError(sender, fn, ext, vol, code);
    };
    x->OnGetPassword = OnGetPassword;
    x->OnGetZipFirstDisk = OnGetZipFirstDisk;
    x->OnGetZipNextDisk = OnGetZipNextDisk;
    x->OnGetZipLastDisk = OnGetZipLastDisk;
    x->OnProgress = OnProgress;
    // A gzipped TAR is listed as its TAR: the entry asked for is one of the
    // TAR's, reached through it. A member that is asked for itself comes out
    // as it is and is searched as an archive of its own.
    x->OnNestedTarFile = [](TObject *, const std::string &, bool &doUnTar) { doUnTar = true; };
    x->OnFileExists = [](TObject *, const std::string &, std::string &, TOverwriteMode &mode) {
        mode = omOverwrite;   // the private folder holds nothing of the user's
    };
    TUnBase &ref = *x;
    x->WriteBlock = [this, &ref, &written, &tooLarge](THandle &f, TStream *s, bool crc,
                                                     std::uint32_t count, std::uint8_t size,
                                                     bool encrypted, void *buf) -> std::uint32_t {
        // Tested before the write, so the total never passes the limit. With a limit of 1073741824
        // and 1073741000 bytes written, a block of 1000 would make 1073742000 and is refused by
        // returning 0.
        if (written + count > MaxNestedBytes) {
            tooLarge = true;
            return 0;
        }
        written += count;
        return ref.ExtractWriteProc(f, s, crc, count, size, encrypted, buf);
    };
    x->ShareCancelFlag(CancelFlagRef());
    try {
        if (!GetCancel()) x->Extract();
    } catch (...) {
        // reported through OnError
    }
    Passwords.Assign(x->Passwords);
    FileCount = x->FileCount;
    if (tooLarge) {
        RaiseErrorStr(*chain_ + ExtractFileName(listing.ArchiveFile()) + "\\" + entry, "", "",
                      E_NESTTOOLARGE);
        return false;
    }
    // A count alone is not enough: the nested search looks for the file under this name. Folder
    // and name are joined without a separator, so folder has to end in a backslash.
    return x->FileCount > 0 &&
           win32::GetFileAttr(folder + ExtractFileName(entry)) != win32::INVALID_FILE_ATTRIBUTES;
}

void TduvFindFile::CopyEventsTo(TduvFindFile &nested) const {
    nested.OnCurrentFile = OnCurrentFile;
    nested.OnCurrentArchive = OnCurrentArchive;
    // Has to be handed over: ArcOnRead calls it without a test, and the check in Find is not
    // passed by a nested finder.
    nested.OnFoundFile = OnFoundFile;
    nested.OnError = OnError;
    nested.OnExtractActivate = OnExtractActivate;
    nested.OnExtractDeactivate = OnExtractDeactivate;
    nested.OnExtractBegin = OnExtractBegin;
    nested.OnExtractEnd = OnExtractEnd;
    nested.OnGetPassword = OnGetPassword;
    nested.OnProgress = OnProgress;
}
