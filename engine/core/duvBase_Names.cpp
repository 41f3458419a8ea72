// TZipCommon: stored-name formatting, output names of extractors, the
// destination and temporary folders, directory search and deletion.
//
// Names are in the inside form. Stored names of archives made on DOS may
// carry drive letters ("C:\x"); the rules for them are kept, and on this
// platform a leading '\' is the root of the file system.
#include "engine/core/Err_msgs.h"
#include "engine/core/duvBase.h"
#include "engine/core/duvSysUtils.h"
#include "platform/shell/Shell.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

namespace {

// Turns disk paths into stored names and stored names into output paths, keeps the extraction and
// temporary folders, and finds and deletes files. FormatFilename shortens a path as StoredDirNames
// selects; SetFilename works the other way, joining a stored name to ExtractDir and leaving the
// result in fileName_. SearchTree records the root in searchVisited_ and hands over to
// SearchTreeLevel, which reports matching files through SearchRecAction and calls itself for
// subfolders. The guard structs close search handles on early returns and when a callback throws.
bool StartsWithNoCase(const std::string &s, const std::string &prefix) {
    return s.size() >= prefix.size() && UpperCase(s.substr(0, prefix.size())) == UpperCase(prefix);
}

std::string Slashes(std::string s) {
    for (char &c : s)
        if (c == '/') c = '\\';
    return s;
}

// Close a directory search however the search ends.
struct FindGuard {
    // Held by reference, so the record must outlive the guard; SearchTreeLevel declares the record
    // first.
    TSearchRec32 &rec;
    ~FindGuard() { duvFindClose(rec); }
};
struct SearchGuard {
    THandle search;
    ~SearchGuard() { win32::FindClose(search); }
};

} // namespace

// ---------------------------------------------------------------------------
// Stored names

void TZipCommon::FormatFilename(const std::string &path, const std::string &baseDir,
                                std::string &result, const std::string &defaultDir) {
    // The full path is the fallback: a case whose condition fails, such as sdRelative with a path
    // outside baseDir, leaves it unchanged.
    result = path;
    switch (StoredDirNames) {
    case sdNone:
        result = ExtractFileName(path);
        break;
    case sdAbsolute:
        break;
    case sdAbsoluteNoDrv:
        if (path.starts_with("\\\\")) {
            // \\server\share\rest -> \rest
            const std::size_t server = path.find('\\', 2);
            // For "\\srv\pub\a\b.txt" server is 5 and share is 9, which leaves "\a\b.txt". A path
            // that ends at the share name has no such separator and gives an empty name.
            const std::size_t share =
                server == std::string::npos ? std::string::npos : path.find('\\', server + 1);
            result = share == std::string::npos ? std::string() : path.substr(share);
        } else if (const std::size_t colon = path.find(':'); colon != std::string::npos) {
            result = path.substr(colon + 1);
        }
        break;
    case sdRelative:
        if (!baseDir.empty() && StartsWithNoCase(path, baseDir)) result = path.substr(baseDir.size());
        break;
    case sdRelativeStoreStart:
        if (!baseDir.empty() && StartsWithNoCase(path, baseDir)) {
            // Keep the base's last folder name: "C:\data\" stores "data\...".
            const std::string base = IncludeTrailingBackslash(baseDir);
            const std::string last = ExtractFileName(ExcludeTrailingBackslash(base));
            // With base "C:\data\" (8 characters) and last "data" (4), cut is 8 - 5 = 3, so
            // "C:\data\x.txt" is stored as "data\x.txt".
            const std::size_t cut = base.size() - (last.size() + 1);
            result = path.substr(std::min(cut, path.size()));
        }
        break;
    case sdExplorer:
        // With both folders equal this works like sdRelative. Otherwise the default folder's
        // length is cut: default "C:\data\" turns "C:\data\sub\x.txt" into "sub\x.txt", whatever
        // baseDir is.
        if (!baseDir.empty() && !defaultDir.empty() &&
            UpperCase(IncludeTrailingBackslash(baseDir)) ==
                UpperCase(IncludeTrailingBackslash(defaultDir))) {
            if (StartsWithNoCase(path, baseDir)) result = path.substr(baseDir.size());
        } else if (!defaultDir.empty()) {
            const std::size_t cut = IncludeTrailingBackslash(defaultDir).size();
            // A path shorter than the folder gives an empty name; substr would throw for a start
            // past the end.
            result = path.substr(std::min(cut, path.size()));
        }
        break;
    }
}

// Under "D:\out\" the stored name "C:\a\b.txt" becomes "D:\out\a\b.txt", or "D:\out\b.txt" without
// UseStoredDirs.
void TZipCommon::SetFilename(const std::string &storedName) {
    if (storedName.empty()) {
        fileName_.clear();
        return;
    }
    // The default is written back to ExtractDir, so later entries go to the same folder even if
    // the current directory changes.
    if (ExtractDir.empty()) {
        const std::string archiveDir = ExtractFilePath(ArchiveFile());
        ExtractDir = IncludeTrailingBackslash(archiveDir.empty() ? win32::GetCurrentDir() : archiveDir);
    }
    std::string name = Slashes(storedName);
    std::string dir;
    if (UseStoredDirs) {
        if (name.size() >= 2 && name[1] == ':') {
            name.erase(0, 2);
            if (!name.empty() && name[0] == '\\') name.erase(0, 1);
        } else if (name[0] == '\\') {
            name.erase(0, 1);
        }
        dir = IncludeTrailingBackslash(ExtractDir) + ExtractFilePath(name);
    } else {
        dir = ExtractDir;
    }
    // Roots a folder that names no drive: "out\" becomes "\out\". TUnBase::OutputPathSafe repeats
    // this step to compare paths, so the two must change together.
    if (dir.find(':') == std::string::npos && (dir.empty() || dir[0] != '\\')) dir = "\\" + dir;
    fileName_ = dir + ExtractFileName(name);
}

// ---------------------------------------------------------------------------
// Folders

void TZipCommon::SetExtractDir(const std::string &dir) {
    if (dir.empty()) {
        // An archive name without a folder leaves ExtractDir empty here; SetFilename then picks
        // the current directory at the first entry.
        const std::string archiveDir = ExtractFilePath(ArchiveFile());
        ExtractDir = archiveDir.empty() ? std::string() : IncludeTrailingBackslash(archiveDir);
        return;
    }
    ExtractDir = IncludeTrailingBackslash(Slashes(dir));
}

std::string TZipCommon::ReadTempDir() const {
    // Tested at each read, because the folder may have gone since it was set.
    if (tempDir_.empty() || !DirExists(tempDir_)) return win32::GetTempPath();
    return tempDir_;
}

void TZipCommon::SetTempDir(const std::string &dir) {
    // While loading, the value is taken unchecked and no question is shown; ReadTempDir copes with
    // a folder that does not exist.
    if (Loading()) {
        tempDir_ = dir;
        return;
    }
    std::string d = dir.empty() ? win32::GetTempPath() : IncludeTrailingBackslash(Slashes(dir));
    if (!DirExists(d)) {
        const std::string text = d + "\n\n" + LoadErrorStr(E_DIRNOTEXIST);
        if (win32::MessageBox(text, win32::ApplicationTitle(),
                              win32::MB_YESNO | win32::MB_ICONQUESTION) == win32::IDYES) {
            // A failed creation is swallowed here, since the second DirExists test below falls
            // back to the system's temporary folder.
            try {
                ForceDirectories(d);
            } catch (const E_RAISE &) {
            }
        } else {
            d.clear();
        }
    }
    if (d.empty() || !DirExists(d)) d = win32::GetTempPath();
    tempDir_ = d;
}

// An empty result means that the temporary folder was missing and could not be made, so callers
// must test for it.
std::string TZipCommon::GetTempFilenameStr() {
    const std::string dir = win32::GetTempPath();
    if (!DirExists(dir)) {
        try {
            ForceDirectories(dir);
        } catch (const E_RAISE &) {
            return {};
        }
    }
    return win32::GetTempFileName(dir, "duv");
}

// ---------------------------------------------------------------------------
// Directory search

void TZipCommon::SearchTree(int index, const std::string &spec, const std::string &dir) {
    // A search that was cancelled or threw leaves its folders in the set, and they would look like
    // loops to the next one.
    searchVisited_.clear();
    const std::string root = IncludeTrailingBackslash(ExpandFileName(dir));
    std::uint64_t device = 0, inode = 0;
    if (win32::FileIdentity(root, device, inode)) searchVisited_.insert({device, inode});
    try {
        SearchTreeLevel(index, spec, root);
    } catch (...) {
        // A failing search ends quietly: what was found so far stands.
    }
}

// Takes a folder that ends in '\' and makes two passes, files first and then subfolders. The inner
// block closes the file search before the recursion starts, so nested levels do not keep it open.
void TZipCommon::SearchTreeLevel(int index, const std::string &spec, const std::string &full) {
    {
        win32::TFindData data;
        const THandle search = win32::FindFirstFile(full + spec, data);
        if (search != INVALID_HANDLE) {
            SearchGuard guard{search};
            do {
                // In a do-while loop continue still evaluates the condition, so the next file is
                // fetched. The test drops "." and ".." as well as other names that begin with a
                // dot.
                if (data.name.empty() || data.name[0] == '.') continue;
                // Lets pending messages run, so that a cancel can arrive before the test on the
                // next line.
                win32::ProcessMessages();
                if (GetCancel()) return;
                if (data.special) {
                    // Reading a FIFO would wait for ever, a device has no end.
                    RaiseErrorStr(full + data.name, "not a regular file (FIFO, socket or device)",
                                  "", E_FOPEN);
                    continue;
                }
                const std::string ext = LowerCase(ExtractFileExt(data.name));
                if (!ext.empty() && ExcludeExts.IndexOf(ext) >= 0) {
                    if (OnExcludeFile) OnExcludeFile(this, full + data.name);
                    continue;
                }
                if (SearchRecAction) SearchRecAction(index, full, data);
            } while (win32::FindNextFile(search, data));
        }
    }
    if (!RecurseDirs) return;
    TSearchRec32 rec;
    if (duvFindFirst(full + "*.*", win32::faDirectory, rec) != 0) return;
    FindGuard guard{rec};
    do {
        if (rec.FindData.name.empty() || rec.FindData.name[0] == '.') continue;
        if ((rec.FindData.attributes & win32::faDirectory) == 0) continue;
        if (GetCancel()) return;
        const std::string sub = full + rec.FindData.name + "\\";
        const std::pair<std::uint64_t, std::uint64_t> id{rec.FindData.device, rec.FindData.inode};
        // The set holds only the folders from the root down to this one. An identity already in it
        // therefore means that the link leads back up, and following it would never end.
        if (!searchVisited_.insert(id).second) {
            RaiseErrorStr(sub, "a link back to a folder above it (a loop)", "", E_FOPEN);
            continue;
        }
        if (ReportDirChange) ReportDirChange(sub);
        SearchTreeLevel(index, spec, sub);
        // Taken out again on the way back, so a folder reached through two separate branches is
        // searched in both and not reported as a loop.
        searchVisited_.erase(id);
    } while (duvFindNext(rec) == 0);
}

// ---------------------------------------------------------------------------
// Deletion

bool TZipCommon::EraseFile(const std::string &name, TDeleteOptions option) {
    if (option == doFinal) return win32::DeleteFile(name);
    // A missing file fails here, before the trash is asked.
    if (win32::GetFileAttr(name) == win32::INVALID_FILE_ATTRIBUTES) return false;
    return shell::MoveToTrash(name);
}
