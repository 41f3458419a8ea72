// The CF_HDROP file list and the data object that hands it over.
#include "platform/com/ComDropFiles.h"

namespace com {

// Hands over a file list without copying it: GetData lends the address of the object's own list
// and takes a reference, DragQueryFile reads names through that pointer, and ReleaseStgMedium
// gives the reference back. The list lives inside the object, so a reader with no other reference
// must copy its names out before releasing the medium.
UINT DragQueryFile(HDROP drop, UINT index, std::string *name) {
    if (!drop) return 0;
    const auto &files = drop->Files();
    if (index == kDragQueryCount) return static_cast<UINT>(files.size());
    if (index >= files.size()) return 0;
    if (name) *name = files[index];
    return static_cast<UINT>(files[index].size());
}

void ReleaseStgMedium(STGMEDIUM &medium) {
    if (medium.pUnkForRelease)
        medium.pUnkForRelease->Release();
    else
        delete medium.hGlobal;
    // Emptying the medium makes a second call harmless: both pointers are then null, and deleting
    // null does nothing.
    medium = STGMEDIUM{};
}

HRESULT TFileListDataObject::QueryInterface(REFIID riid, void **object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
        *object = static_cast<IDataObject *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG TFileListDataObject::Release() {
    const ULONG left = refs_.Drop();
    // A medium still held by a reader keeps the count above zero.
    if (left == 0) delete this;
    return left;
}

HRESULT TFileListDataObject::QueryGetData(const FORMATETC &format) {
    const bool ours = format.cfFormat == CF_HDROP && format.dwAspect == DVASPECT_CONTENT &&
                      (format.tymed & TYMED_HGLOBAL) != 0;
    return ours ? S_OK : DV_E_FORMATETC;
}

HRESULT TFileListDataObject::GetData(const FORMATETC &format, STGMEDIUM &medium) {
    medium = STGMEDIUM{};
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    // The list stays this object's; the medium holds a reference to it.
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = lockable_ ? &files_ : nullptr;
    medium.pUnkForRelease = this;
    AddRef();
    return S_OK;
}

} // namespace com
