// What the context menu offers for a selection, without COM: the mode
// (archive or add), the three entries with their texts, help texts and
// verbs, and the arguments Kvarn gets for each. Paths are native ('/').
//
// Archive mode: exactly one item, not a folder, whose name ends in one of
// the archive extensions (compared from the last '.', ignoring case). Add
// mode: anything else.
#pragma once

#include <string>
#include <vector>

namespace kvarnext {

inline constexpr int kCommandCount = 3;

struct TSelection {
    std::vector<std::string> Paths; // in the order the host lists them
    bool IsFolder = false;          // the only item is a folder
    bool IsArchive = false;         // the only item's extension is an archive's
    bool Several = false;           // more than one item
    bool ArchiveMode() const { return !Several && !IsFolder && IsArchive; }
};

// Judges the items (looks at the file system for the folder test).
TSelection JudgeSelection(std::vector<std::string> paths);
bool IsArchiveName(const std::string &path);

// Entry texts with their '&' marks; a '&' of a file name is doubled.
std::string MenuText(const TSelection &sel, int offset);
std::string HelpText(bool archiveMode, int offset);
// Verbs: "open", "extract", "extractto" (archive mode); "tryopen", "add",
// "addto" (add mode).
std::string Verb(bool archiveMode, int offset);
// The offset a verb names in that mode (ASCII case ignored); -1 for none.
int OffsetOfVerb(bool archiveMode, const std::string &verb);

// Kvarn's switch for offsets 1 and 2 ("/e", "/ea", "/a", "/aa"); empty for 0.
std::string ModeSwitch(bool archiveMode, int offset);
// The archive argument of offset 0: the first path, made unmistakable for
// one of Kvarn's switches ("/e" names a file in the root folder, not the
// extract mode).
std::string OpenArgument(const std::string &path);

} // namespace kvarnext
