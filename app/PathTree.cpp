/*
 * Builds a tree of folders and files from backslash-separated entry names and owns all its nodes.
 * AddEntryNode walks a name component by component, finds existing nodes through an index keyed by
 * lower-case path and has NewNode link and index the missing ones. Remove must undo both the links
 * and the index keys before FreeBranch deletes the nodes.
 */
#include "app/PathTree.h"

#include "app/SizeText.h"

// Strips the root's path: under the root "a.zip\", the node "a.zip\docs\x.txt" gives "docs\x.txt".
QString CPathTree::InnerPath() const {
    const CPathTree *root = this;
    while (root->Parent) root = root->Parent;
    if (root == this) return QString();
    return Path.mid(root->Path.size());
}

TPathTree::TPathTree(const QString &rootName) {
    const QString path = rootName + QLatin1Char('\\');
    root_ = NewNode(nullptr, path, path.toLower(), rootName);
}

TPathTree::~TPathTree() { FreeBranch(root_); }

CPathTree *TPathTree::NewNode(CPathTree *parent, const QString &path, const QString &key,
                              const QString &name) {
    auto *n = new CPathTree;
    n->Path = path;
    n->Name = name;
    n->Parent = parent;
    if (parent) {
        CPathTree *first = parent->FirstChild;
        if (!first) {
            parent->FirstChild = n;
            n->Last = n;
        } else {
            // The first child's Last points to the end of the sibling list, so appending needs no
            // walk.
            CPathTree *last = first->Last;
            last->Next = n;
            n->Prev = last;
            first->Last = n;
        }
    } else {
        n->Last = n;
    }
    index_.insert(key, n);
    ++count_;
    return n;
}

// Nodes created on the way take this entry's date, sizes and attributes; existing nodes keep
// theirs.
void TPathTree::AddEntryNode(const QString &name, TDateTime date, std::uint32_t unpacked,
                             std::uint32_t packed, std::uint8_t attr,
                             bool encrypted, std::vector<CPathTree *> *newFolders) {
    if (name.isEmpty() || name.at(0).unicode() < 32) return;
    QString entry = name;
    // The trailing backslash makes the loop below treat the last component as a folder.
    if ((attr & 16) && !entry.endsWith(QLatin1Char('\\'))) entry += QLatin1Char('\\');

    // The root's own component is already there: walk from below it.
    const QString full = root_->Path + entry;
    const QString lower = full.toLower();
    CPathTree *parent = root_;
    qsizetype pos = root_->Path.size();        // start of the next component in full
    // Lower-casing can change the length of some Unicode text, so the two strings need separate
    // positions.
    qsizetype lpos = lower.indexOf(QLatin1Char('\\')) + 1;
    // Once one component is missing, nothing below it can exist, so further lookups are skipped.
    bool creating = false;
    while (pos < full.size()) {
        qsizetype end = full.indexOf(QLatin1Char('\\'), pos);
        qsizetype lend = lower.indexOf(QLatin1Char('\\'), lpos);
        const bool folder = end >= 0;
        if (!folder) {
            // With no backslash left, the component runs to the end of the name and the loop
            // finishes after it.
            end = full.size() - 1;
            lend = lower.size() - 1;
        }
        const QString path = full.left(end + 1);
        const QString key = lower.left(lend + 1);
        CPathTree *node = creating ? nullptr : index_.value(key, nullptr);
        if (!node) {
            creating = true;
            QString part = full.mid(pos, end + 1 - pos);
            if (folder) part.chop(1);
            node = NewNode(parent, path, key, part);
            node->Date = date;
            node->UnpackedSize = unpacked;
            node->PackedSize = packed;
            node->Ratio = kvarn::RatioPercent(packed, unpacked);
            node->Attr = attr;
            node->Encrypted = encrypted;
            if (folder && newFolders) newFolders->push_back(node);
        }
        parent = node;
        pos = end + 1;
        lpos = lend + 1;
    }
}

std::size_t TPathTree::FileCount() const {
    std::size_t files = 0;
    std::vector<const CPathTree *> stack{root_};
    while (!stack.empty()) {
        const CPathTree *n = stack.back();
        stack.pop_back();
        if (n != root_ && !n->IsFolder()) ++files;
        for (const CPathTree *c = n->FirstChild; c; c = c->Next) stack.push_back(c);
    }
    return files;
}

void TPathTree::FreeBranch(CPathTree *first) {
    // Iterative over siblings, recursive over depth (bounded by the path length).
    for (CPathTree *n = first; n;) {
        // Read before the delete. Later siblings are freed too, so a caller that wants one branch
        // must detach it first.
        CPathTree *next = n->Next;
        if (n->FirstChild) FreeBranch(n->FirstChild);
        n->Tag = 0;
        delete n;
        --count_;
        n = next;
    }
}

void TPathTree::Remove(CPathTree *node) {
    if (!IsValid(node) || node == root_) return;
    CPathTree *parent = node->Parent;
    CPathTree *first = parent->FirstChild;
    if (node == first) {
        parent->FirstChild = node->Next;
        // The new first child inherits the end pointer: removing A from A, B, C leaves B.Last at
        // C.
        if (node->Next) node->Next->Last = first->Last;
    } else if (first->Last == node) {
        first->Last = node->Prev;
    }
    if (node->Prev) node->Prev->Next = node->Next;
    if (node->Next) node->Next->Prev = node->Prev;
    // Otherwise FreeBranch would go on to delete the siblings that followed.
    node->Next = node->Prev = nullptr;
    // Forget the index keys of the branch before it goes.
    std::vector<CPathTree *> stack{node};
    while (!stack.empty()) {
        CPathTree *n = stack.back();
        stack.pop_back();
        // Needs the nodes' paths, so it runs while they are still alive.
        index_.remove(n->Path.toLower());
        for (CPathTree *c = n->FirstChild; c; c = c->Next) stack.push_back(c);
    }
    FreeBranch(node);
}
