// kvarn-cli add [-t TYPE] [-l 0-9] [-p PASSWORD] [-r] [-m] [-x SPEC]... [-c COMMENT] [-q]
//               ARCHIVE FILE...
// Creates the archive or updates it through the writer of its type. Names
// are stored as zip -r stores them: a relative argument with its relative
// path ("tree" stores "tree/..."), an absolute one relative to its parent
// folder ("/home/ann/docs" stores "docs/..."). Exit status: 0 every file was
// added, 1 some were skipped, 2 nothing could be done.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "cli/CliCommands.h"
#include "cli/CliWriteSupport.h"
#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/tar/duvUnGZip.h"
#include "platform/win32/Win32Files.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

struct Options {
    std::string type;
    int level = -1;   // -1: the writer's default
    std::optional<std::string> password, comment;
    bool recurse = false, move = false, quiet = false;
    std::vector<std::string> excludes;
    std::string archive;
    std::vector<std::string> files;
};

int Parse(const std::vector<std::string> &args, Options &o) {
    bool options = true;
    std::vector<std::string> rest;
    const auto value = [&](std::size_t &i, const std::string &name, std::string &out) {
        if (i + 1 == args.size()) return UsageError("add: option '" + name + "' needs a value", "add");
        out = args[++i];
        return -1;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        std::string v;
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "-t" || a == "-l" || a == "-p" || a == "-x" || a == "-c")) {
            if (const int s = value(i, a, v); s >= 0) return s;
            if (a == "-t") o.type = LowerCase(v);
            if (a == "-p") o.password = v;
            if (a == "-x") o.excludes.push_back(v);
            if (a == "-c") o.comment = v;
            if (a == "-l") {
                if (v.size() != 1 || v[0] < '0' || v[0] > '9')
                    return UsageError("add: the level must be 0 (store) to 9", "add");
                o.level = v[0] - '0';
            }
        } else if (options && a == "-r") {
            o.recurse = true;
        } else if (options && a == "-m") {
            o.move = true;
        } else if (options && a == "-q") {
            o.quiet = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            return UsageError("add: unknown option '" + a + "'", "add");
        } else {
            rest.push_back(a);
        }
    }
    if (rest.empty()) return UsageError("add: no archive given", "add");
    if (rest.size() == 1) return UsageError("add: no files given", "add");
    o.archive = rest[0];
    o.files.assign(rest.begin() + 1, rest.end());
    return -1;
}

// One argument as the writer takes it: the folder the stored names are
// relative to, and the search specification.
struct Source {
    fs::path base;
    std::string spec;   // inside form
};

bool HasWildcard(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

// A folder holding no file of its own (only subfolders): without -r nothing
// of it would be added. True for anything that is no folder.
bool HoldsFilesDirectly(const std::string &arg) {
    std::error_code ec;
    if (!fs::is_directory(arg, ec)) return true;
    for (const auto &e : fs::directory_iterator(arg, ec))
        if (e.is_regular_file(ec) && e.path().filename().string()[0] != '.') return true;
    return false;
}

// Relative arguments keep their path below the current folder; leading ".."
// steps move the base up, as zip drops them from the stored names.
std::optional<Source> Resolve(const std::string &arg, bool recurse) {
    fs::path p = fs::path(arg).lexically_normal();
    if (p.empty() || p == ".") p = ".";
    fs::path base;
    if (p.is_absolute()) {
        base = p.has_filename() ? p.parent_path() : p.parent_path().parent_path();
    } else {
        base = fs::current_path();
        for (const fs::path &part : p) {
            if (part != "..") break;
            base = base.parent_path();
        }
    }
    const fs::path full = (p.is_absolute() ? p : fs::current_path() / p).lexically_normal();
    std::string spec = win32::ToInsidePath(full.string());
    if (spec.size() > 1 && spec.back() == '\\') spec.pop_back();
    std::error_code ec;
    if (!HasWildcard(full.filename().string()) && fs::is_directory(full, ec)) {
        if (full == base) base = full;   // "." or "/": names relative to the folder itself
        spec = IncludeTrailingBackslash(spec) + "*.*";
        (void)recurse;
    } else if (!HasWildcard(full.filename().string()) && !fs::exists(full, ec)) {
        return std::nullopt;
    }
    return Source{base.lexically_normal(), spec};
}

// The gzip writer names its output after the source (notes.txt becomes
// notes.txt.gz beside the archive's name). So that the archive the user
// named is the one written, and no other .gz beside it is touched, the
// writer works in a private folder next to the archive and its one output
// then takes the archive's name.
class TGzipOutput {
public:
    explicit TGzipOutput(const std::string &archive) : target_(fs::absolute(archive)) {
        std::string pattern = (target_.parent_path() / ".kvarn-gz-XXXXXX").string();
        if (::mkdtemp(pattern.data())) folder_ = pattern;
    }
    ~TGzipOutput() {
        std::error_code ec;
        if (!folder_.empty() && !keep_) fs::remove_all(folder_, ec);
    }
    // The output could not be moved: it stays where it is (its source may be gone).
    std::string Keep() {
        keep_ = true;
        return folder_.string();
    }
    bool Ready() const { return !folder_.empty(); }
    std::string WriterArchive() const { return ToEnginePath((folder_ / target_.filename()).string()); }
    // Moves the written member onto the archive's name.
    bool Finish() const {
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(folder_, ec))
            if (e.is_regular_file(ec)) {
                fs::rename(e.path(), target_, ec);
                return !ec;
            }
        return false;
    }

private:
    fs::path target_, folder_;
    bool keep_ = false;
};

// An existing gzip file may be replaced by its own file only: what it holds
// when that is something else (another file, a TAR, a compress stream), else "".
std::string HeldElsewhere(const std::string &archive, const std::string &file) {
    if (!duvFileExists(archive)) return "";
    THandle h = duvOpenFileRead(nullptr, archive);
    if (h == INVALID_HANDLE) return "data that cannot be read";
    TGZipMember m;
    const bool read = ReadGZipMember(h, 0, duvGetFileSize(h), m) == TGZipHeaderRead::Ok;
    duvCloseFile(h);
    if (!read || m.Magic != GZIP_MAGIC) return "data of another kind";
    const std::string held = ExtractFileName(GZipOutputName(archive, m));
    return held == fs::path(file).filename().string() ? "" : held;
}

int RunAdd(const std::vector<std::string> &args) {
    Options o;
    if (const int status = Parse(args, o); status >= 0) return status;
    const std::string archive = ToEnginePath(o.archive);
    TArcType type = atNA;
    bool gzipTar = false;
    if (const int status = ChooseWriteType(o.type, o.archive, archive, type, gzipTar)) return status;
    if (o.password && !TCompBase::IsPasswordSupported(type)) {
        PrintError(o.archive + ": " + ArcTypeTrimmedName(type) + " archives cannot be encrypted");
        return EXIT_USAGE;
    }
    if (o.comment && !InArcSet(Comment_Support_ArcType, type)) {
        PrintError(o.archive + ": " + ArcTypeTrimmedName(type) + " archives have no comment");
        return EXIT_USAGE;
    }

    // A gzip file holds one file, written under the archive's own name.
    std::optional<TGzipOutput> gzipOut;
    if (type == atGZip && !gzipTar) {
        std::error_code ec;
        if (o.files.size() != 1 || HasWildcard(o.files[0]) || fs::is_directory(o.files[0], ec))
            return UsageError("add: a gzip file holds one file: name one FILE (several go in a tgz)", "add");
        if (const std::string held = HeldElsewhere(archive, o.files[0]); !held.empty()) {
            PrintError(o.archive + " holds " + held + ", not " + fs::path(o.files[0]).filename().string() +
                       ": a gzip file holds one file");
            return EXIT_USAGE;
        }
        gzipOut.emplace(o.archive);
        if (!gzipOut->Ready()) {
            PrintError(o.archive + ": no room for a temporary folder beside it");
            return EXIT_FAILED;
        }
    }

    // Arguments with the same base folder are added in one run.
    std::map<fs::path, std::vector<std::string>> runs;
    int missing = 0, folders = 0;
    for (const std::string &f : o.files) {
        if (!o.recurse && !HasWildcard(f) && !HoldsFilesDirectly(f)) {
            // Without -r only the files right inside a folder are added.
            PrintError(f + " is a folder: use -r to add what it holds");
            ++folders;
            continue;
        }
        const std::optional<Source> s = Resolve(f, o.recurse);
        if (!s) {
            PrintEngineError(f, E_FILENOTFOUND);
            ++missing;
            continue;
        }
        runs[s->base].push_back(s->spec);
    }
    // Folders named without -r are a skip the user can mend, not a failure to run.
    if (runs.empty()) return missing == 0 ? EXIT_FAILED : EXIT_USAGE;

    int added = 0, errors = 0;
    bool anyRun = false;
    for (const auto &[base, specs] : runs) {
        std::unique_ptr<TCompBase> w = MakeWriter(type, gzipTar, o.archive);
        if (!w) return EXIT_USAGE;
        ChooseTextEncoding(*w, o.type, o.archive);
        w->SetArchiveFile(gzipOut ? gzipOut->WriterArchive() : archive);
        w->StoredDirNames = sdExplorer;
        w->SetDefaultDir(IncludeTrailingBackslash(win32::ToInsidePath(base.string())));
        w->RecurseDirs = o.recurse;
        w->StoreEmptySubDirs = o.recurse;
        w->FileAttribute.SetDirectory(o.recurse);
        w->Switch = o.move ? swMove : swAdd;
        if (o.level == 0) w->SetCompressMethod(cmStore);
        else if (o.level > 0) w->PackLevel = o.level;
        // LHA has no levels: the low ones pick lh5's smaller dictionary.
        if (o.level > 0 && o.level <= 5 && InArcSet(Lha_ArcType, type)) w->SetCompressMethod(cmFrozen5);
        if (o.password) w->Password = *o.password;
        if (o.comment) w->SetArchiveComment(*o.comment);
        for (const std::string &s : specs) w->FileSpec.Add(s);
        // Exclusions are matched against the stored names.
        for (std::string x : o.excludes) {
            for (char &c : x) if (c == '/') c = '\\';
            w->ExcludeSpec.Add(w->GetDefaultDir() + x);
        }
        TWriteRun run(*w, o.quiet, "added");
        const bool ok = run.Run();
        added += run.Done();
        errors += run.Errors();
        if (!ok && run.Done() == 0) {
            if (!anyRun) return EXIT_USAGE;
            return EXIT_FAILED;
        }
        anyRun = true;
    }
    if (gzipOut && added > 0 && !gzipOut->Finish()) {
        PrintError(o.archive + ": the gzip file was written but could not take this name; it is kept in " +
                   gzipOut->Keep());
        return EXIT_FAILED;
    }
    if (!o.quiet && added == 0 && errors == 0)
        std::cout << "nothing to add: the archive already holds these files unchanged\n";
    return errors + missing + folders > 0 ? EXIT_FAILED : EXIT_OK;
}

} // namespace

const TCommand AddCommand = {
    "add",
    "add [-t TYPE] [-l LEVEL] [-p PASSWORD] [-r] [-m] [-x SPEC]... [-c COMMENT] [-q] ARCHIVE FILE...",
    "create an archive or add files to it",
    "FILE is a file, a folder or a wildcard specification. A relative FILE is\n"
    "stored with its relative path ('tree' stores 'tree/...'), an absolute one\n"
    "relative to its parent folder ('/home/ann/docs' stores 'docs/...').\n"
    "An entry whose file differs is replaced; an unchanged one is left alone.\n"
    "\n"
    "  -t TYPE      zip, jar, lha, lzh, tar, tgz, gz, cab or bh; uue, xxe or b64\n"
    "               encode one FILE as text (default: the archive's own type,\n"
    "               else its extension, else zip)\n"
    "  -l LEVEL     0 stores, 1 (fastest) to 9 (smallest) compress; default 6\n"
    "               (LHA: 1 to 5 write lh5, 6 to 9 lh6)\n"
    "  -p PASSWORD  encrypt the new entries (ZIP, JAR and BH)\n"
    "  -r           recurse into folders, empty folders included\n"
    "  -m           move: delete the files once the archive is written\n"
    "  -x SPEC      leave out stored names matching SPEC ('*.o', 'tree/tmp/*')\n"
    "  -c COMMENT   set the archive comment (ZIP)\n"
    "  -q           print only errors\n"
    "\nExit status: 0 all added, 1 some files were skipped, 2 nothing could be done.\n",
    RunAdd,
};

} // namespace cli
