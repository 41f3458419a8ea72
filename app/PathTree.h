// The in-memory tree of the open archive's entries: one CPathTree node per
// file or folder, built while the archive is read. No widgets here: the
// folder-tree item of a node is only a pointer the window fills in.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

#include "engine/core/duvGbls.h"

class QTreeWidgetItem;

struct CPathTree {
    static constexpr std::uint32_t kValidTag = 0x50415448u;   // "PATH"

    QString Path;   // root name '\' stored path; a folder's ends with '\'
    QString Name;   // last component, without a folder's '\'
    CPathTree *FirstChild = nullptr;
    CPathTree *Parent = nullptr;
    CPathTree *Next = nullptr;
    CPathTree *Prev = nullptr;
    CPathTree *Last = nullptr;        // kept by the first node of a sibling list
    QTreeWidgetItem *TreeItem = nullptr;   // folders only; set on the UI thread
    TDateTime Date = FALLBACK_DATE;
    std::uint32_t UnpackedSize = 0;
    std::uint32_t PackedSize = 0;
    int Ratio = 0;                    // packed as a percentage of the original (RatioPercent)
    std::uint8_t Attr = 0;
    bool Encrypted = false;
    std::uint32_t Tag = kValidTag;

    bool IsFolder() const { return Path.endsWith(QLatin1Char('\\')); }
    // The first node of the sibling list this node is in.
    CPathTree *FirstSibling() { return Parent ? Parent->FirstChild : this; }
    // The path inside the archive (without the root name and its '\').
    QString InnerPath() const;
};

// Owns the nodes of one archive.
class TPathTree {
public:
    // The root is named after the archive's file name (no folder).
    explicit TPathTree(const QString &rootName);
    ~TPathTree();
    TPathTree(const TPathTree &) = delete;
    TPathTree &operator=(const TPathTree &) = delete;

    CPathTree *Root() const { return root_; }
    const QString &RootName() const { return root_->Name; }
    std::size_t NodeCount() const { return count_; }
    // The entries that are files (not folders), whatever the format lists.
    std::size_t FileCount() const;

    // Adds an entry (stored name with '\' separators) and the folders on its
    // way that do not exist yet; each node created takes the entry's values.
    // The folder nodes created are appended to newFolders when given, parents
    // before children. Names that are empty or begin with a control
    // character are skipped.
    void AddEntryNode(const QString &name, TDateTime date, std::uint32_t unpacked,
                      std::uint32_t packed, std::uint8_t attr, bool encrypted,
                      std::vector<CPathTree *> *newFolders = nullptr);

    // Unlinks a node (and what is below it) from the tree and frees it.
    void Remove(CPathTree *node);

    // Whether a pointer taken from a tree item or a list row still is a live node.
    static bool IsValid(const CPathTree *node) { return node && node->Tag == CPathTree::kValidTag; }

private:
    CPathTree *NewNode(CPathTree *parent, const QString &path, const QString &key,
                       const QString &name);
    void FreeBranch(CPathTree *first);

    CPathTree *root_ = nullptr;
    std::size_t count_ = 0;
    // Lower-cased path -> node: the case-insensitive search among siblings
    // in one lookup (a level may hold thousands of nodes).
    QHash<QString, CPathTree *> index_;
};
