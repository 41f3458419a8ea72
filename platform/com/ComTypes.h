// The few COM types a context-menu handler and its host share: GUID,
// HRESULT with the Windows values, the interfaces IUnknown, IClassFactory,
// IDataObject, IShellExtInit and IContextMenu, and the records they pass.
//
// Interfaces are abstract classes whose first three slots are IUnknown's,
// so a host and a handler built by the same compiler meet through the vtable
// just as they would through COM. Texts are std::string (UTF-8): no caller
// ever guesses a buffer size, except where the interface itself hands over
// a caller's buffer (GetCommandString), and there the size travels with it.
#pragma once

#include <cstdint>
#include <string>

namespace com {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using BOOL = int;
using UINT_PTR = std::uintptr_t;
using CLIPFORMAT = std::uint16_t;

constexpr HRESULT MakeResult(unsigned severity, unsigned facility, unsigned code) {
    return static_cast<HRESULT>((severity << 31) | (facility << 16) | (code & 0xFFFFu));
}
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr unsigned HRESULT_CODE(HRESULT hr) { return static_cast<std::uint32_t>(hr) & 0xFFFFu; }
// A Windows error number (ERROR_FILE_NOT_FOUND = 2 …) as a failure result.
constexpr HRESULT HRESULT_FROM_WIN32(unsigned error) {
    return error == 0 ? 0 : MakeResult(1, 7, error);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};
    friend bool operator==(const GUID &, const GUID &) = default;
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID &;
using REFCLSID = const CLSID &;

// "{5B3E2F70-8C41-4D9A-B6E2-0F7A91C3D258}": upper-case hex, braces, as the
// registry holds class identifiers.
std::string GuidToString(const GUID &guid);
// Accepts that form in either letter case; false for anything else.
bool GuidFromString(const std::string &text, GUID &guid);

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDataObject{0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IContextMenu{0x000214E4, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IShellExtInit{0x000214E8, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// --- interfaces --------------------------------------------------------------
// Destructors are protected: an object goes when its last Release says so.

class IUnknown {
  public:
    virtual HRESULT QueryInterface(REFIID riid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
  public:
    virtual HRESULT CreateInstance(IUnknown *outer, REFIID riid, void **object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

  protected:
    ~IClassFactory() = default;
};

// --- data transfer: the one format a context menu needs ----------------------

inline constexpr CLIPFORMAT CF_HDROP = 15;
inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD TYMED_HGLOBAL = 1;

struct FORMATETC {
    CLIPFORMAT cfFormat = 0;
    void *ptd = nullptr;
    DWORD dwAspect = DVASPECT_CONTENT;
    std::int32_t lindex = -1;
    DWORD tymed = TYMED_HGLOBAL;
};

class TDropFiles;        // the file list behind an HDROP (ComDropFiles.h)
using HDROP = TDropFiles *;

struct STGMEDIUM {
    DWORD tymed = 0;
    HDROP hGlobal = nullptr;
    IUnknown *pUnkForRelease = nullptr;
};

class IDataObject : public IUnknown {
  public:
    // The data in the asked format, in a medium that the caller frees with
    // ReleaseStgMedium.
    virtual HRESULT GetData(const FORMATETC &format, STGMEDIUM &medium) = 0;
    virtual HRESULT QueryGetData(const FORMATETC &format) = 0;

  protected:
    ~IDataObject() = default;
};

// --- the shell's context-menu interfaces -------------------------------------

using HKEY = std::intptr_t;
class TMenu;             // the recording menu (ComMenu.h)
using HMENU = TMenu *;

class IShellExtInit : public IUnknown {
  public:
    // folder: the folder shown (unused here, may be null); data: the selection.
    virtual HRESULT Initialize(const char *folder, IDataObject *data, HKEY progId) = 0;

  protected:
    ~IShellExtInit() = default;
};

// QueryContextMenu flags.
inline constexpr UINT CMF_NORMAL = 0x0;
inline constexpr UINT CMF_DEFAULTONLY = 0x1;
inline constexpr UINT CMF_VERBSONLY = 0x2;
inline constexpr UINT CMF_EXPLORE = 0x4;

// GetCommandString kinds; GCS_UNICODE asks for UTF-16 in a char16_t buffer.
inline constexpr UINT GCS_VERBA = 0x0;
inline constexpr UINT GCS_HELPTEXTA = 0x1;
inline constexpr UINT GCS_VALIDATEA = 0x2;
inline constexpr UINT GCS_UNICODE = 0x4;
inline constexpr UINT GCS_VERBW = 0x4;
inline constexpr UINT GCS_HELPTEXTW = 0x5;
inline constexpr UINT GCS_VALIDATEW = 0x6;

inline constexpr int SW_SHOW = 5;

struct CMINVOKECOMMANDINFO {
    DWORD cbSize = sizeof(CMINVOKECOMMANDINFO);
    DWORD fMask = 0;
    void *hwnd = nullptr;
    // A command offset (MAKEINTRESOURCE: the pointer's value below 0x10000)
    // or a verb.
    const char *lpVerb = nullptr;
    const char *lpParameters = nullptr;
    const char *lpDirectory = nullptr;
    int nShow = SW_SHOW;
    DWORD dwHotKey = 0;
    void *hIcon = nullptr;
};

inline const char *MAKEINTRESOURCE(unsigned offset) {
    return reinterpret_cast<const char *>(static_cast<std::uintptr_t>(offset & 0xFFFFu));
}
inline bool IS_INTRESOURCE(const char *verb) {
    return (reinterpret_cast<std::uintptr_t>(verb) >> 16) == 0;
}

class IContextMenu : public IUnknown {
  public:
    virtual HRESULT QueryContextMenu(HMENU menu, UINT index, UINT idCmdFirst, UINT idCmdLast,
                                     UINT flags) = 0;
    virtual HRESULT InvokeCommand(const CMINVOKECOMMANDINFO *info) = 0;
    // name is a char buffer, or a char16_t buffer when type has GCS_UNICODE;
    // size counts its characters.
    virtual HRESULT GetCommandString(UINT_PTR idCmd, UINT type, UINT *reserved, char *name,
                                     UINT size) = 0;

  protected:
    ~IContextMenu() = default;
};

// UTF-8 to UTF-16 (invalid bytes become U+FFFD), for the wide string forms.
std::u16string Utf8ToUtf16(const std::string &text);

} // namespace com

namespace com {

// The functions an in-process server exports, as a host calls them.
using TDllGetClassObject = HRESULT (*)(REFCLSID clsid, REFIID riid, void **object);
using TDllCanUnloadNow = HRESULT (*)();
using TDllRegisterServer = HRESULT (*)();
using TDllUnregisterServer = HRESULT (*)();

} // namespace com
