// The selection as a shell hands it to a context-menu handler: a data
// object that gives a file list in the CF_HDROP format, the list itself
// (HDROP), and the calls that read and free it. DragQueryFile returns each
// name whole, whatever its length.
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComTypes.h"

namespace com {

class TDropFiles {
  public:
    explicit TDropFiles(std::vector<std::string> files) : files_(std::move(files)) {}
    const std::vector<std::string> &Files() const { return files_; }

  private:
    std::vector<std::string> files_;
};

inline constexpr UINT kDragQueryCount = 0xFFFFFFFFu;

// index kDragQueryCount: the number of files. Otherwise the index-th name
// into *name and its length; 0 when the index is out of range.
UINT DragQueryFile(HDROP drop, UINT index, std::string *name);

// Frees what GetData put into the medium and empties it: releases
// pUnkForRelease when set (the list belongs to that object), else deletes
// the list.
void ReleaseStgMedium(STGMEDIUM &medium);

// A data object holding a fixed list of files (full paths), as a file
// manager's selection. When `lockable` is false, GetData hands over a medium
// without a list (a list that cannot be locked), so that a handler's check
// of it can be exercised.
class TFileListDataObject final : public IDataObject {
  public:
    explicit TFileListDataObject(std::vector<std::string> files, bool lockable = true)
        : files_(std::move(files)), lockable_(lockable) {}

    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override { return refs_.Add(); }
    ULONG Release() override;
    HRESULT GetData(const FORMATETC &format, STGMEDIUM &medium) override;
    HRESULT QueryGetData(const FORMATETC &format) override;

    // Each medium handed out holds a reference until it is released.
    ULONG RefCount() const { return refs_.Count(); }

  private:
    ~TFileListDataObject() = default;

    TDropFiles files_;
    bool lockable_;
    TRefCount refs_;
};

} // namespace com
