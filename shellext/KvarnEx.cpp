// The context-menu object.
#include "shellext/KvarnEx.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/com/ComDropFiles.h"
#include "platform/com/ComMenu.h"
#include "platform/win32/Win32SelectionFile.h"
#include "shellext/KvarnExtModule.h"
#include "shellext/KvarnLaunch.h"

namespace kvarnext {

using namespace com;

namespace {

// The code part of QueryContextMenu's result, as the handler has always
// answered: the host reserves that many identifiers.
constexpr unsigned kReservedIds = 5;
constexpr const char *kMenuIcon = "sorvanezip";

// Copies text into a caller's buffer of `size` units, cut to fit and
// terminated; a cut never splits a UTF-8 sequence.
void CopyCut(const std::string &text, char *out, UINT size) {
    // Needs a size of at least 1, since 0 would wrap in size - 1; GetCommandString turns a zero
    // size away first. A text of exactly size bytes is already cut, because the terminator takes
    // one place.
    size_t n = text.size() < size ? text.size() : size - 1;
    // text[n] is the first byte left out. If it continues a character, that character straddles
    // the cut, so n backs up to its lead byte: "aé" (3 bytes) into size 3 starts at n = 2, finds a
    // continuation byte and ends at n = 1, giving "a".
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Here size counts 16-bit units, not bytes, which is why the copy multiplies by the unit size.
void CopyCut(const std::u16string &text, char16_t *out, UINT size) {
    size_t n = text.size() < size ? text.size() : size - 1;
    // A low surrogate just past the cut means its high half would be the last unit kept; a pair
    // has two units, so one step back is enough.
    if (n < text.size() && n > 0 && text[n] >= 0xDC00 && text[n] <= 0xDFFF) --n;
    std::memcpy(out, text.data(), n * sizeof(char16_t));
    out[n] = u'\0';
}

} // namespace

TKvarnEx::TKvarnEx() : moduleRef_(Module()) {
    // Resolved once here and kept, so InvokeCommand starts the program found when the object was
    // made.
    program_ = ResolveKvarn(ReadInstallDir(), ModuleFolder());
}

HRESULT TKvarnEx::QueryInterface(REFIID riid, void **object) {
    if (!object) return E_POINTER;
    // The object has two interface bases, each with its own IUnknown. COM compares identity by the
    // IUnknown pointer, so this must keep answering with the same base.
    if (riid == IID_IUnknown || riid == IID_IShellExtInit)
        *object = static_cast<IShellExtInit *>(this);
    else if (riid == IID_IContextMenu)
        *object = static_cast<IContextMenu *>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG TKvarnEx::Release() {
    // The count is copied to a local because refs_ is gone once the object deletes itself.
    const ULONG left = refs_.Drop();
    if (left == 0) delete this;
    return left;
}

HRESULT TKvarnEx::Initialize(const char *, IDataObject *data, HKEY) {
    // Cleared before anything can fail, so a failed second call cannot leave the previous
    // selection open to QueryContextMenu or InvokeCommand.
    initialized_ = false;
    selection_ = TSelection{};
    if (!data) return E_INVALIDARG;
    FORMATETC format;
    format.cfFormat = CF_HDROP;
    STGMEDIUM medium;
    if (FAILED(data->GetData(format, medium))) return E_INVALIDARG;
    if (!medium.hGlobal) { // a list that cannot be locked
        ReleaseStgMedium(medium);
        return E_INVALIDARG;
    }
    const UINT count = DragQueryFile(medium.hGlobal, kDragQueryCount, nullptr);
    HRESULT result = S_OK;
    std::vector<std::string> paths;
    for (UINT i = 0; i < count; ++i) {
        std::string path;
        // One unnamed item fails the whole call, yet the loop runs on: with three items and the
        // second unnamed, two paths are judged but initialized_ stays false.
        if (DragQueryFile(medium.hGlobal, i, &path) == 0) {
            result = E_INVALIDARG; // an unnamed item: nothing sensible to offer
            continue;
        }
        paths.push_back(std::move(path));
    }
    ReleaseStgMedium(medium);
    // Guarantees at least one path once initialized_ is true; InvokeCommand relies on it when it
    // takes Paths[0].
    if (paths.empty()) return E_INVALIDARG;
    selection_ = JudgeSelection(std::move(paths));
    initialized_ = SUCCEEDED(result);
    return result;
}

// Three consecutive identifiers must fit: with idCmdFirst 100, idCmdLast has to be 102 or more.
// The reversed range is tested first because the unsigned subtraction would wrap. A range too
// small leaves the menu untouched.
HRESULT TKvarnEx::QueryContextMenu(HMENU menu, UINT index, UINT idCmdFirst, UINT idCmdLast,
                                   UINT) {
    if (!menu) return E_INVALIDARG;
    if (!initialized_) return E_UNEXPECTED;
    // Identifiers outside the host's range would answer for its own commands.
    if (idCmdLast < idCmdFirst || idCmdLast - idCmdFirst < kCommandCount - 1)
        return MakeResult(0, 0, 0);
    InsertMenu(menu, index, MF_BYPOSITION | MF_SEPARATOR, 0, "");
    for (int i = 0; i < kCommandCount; ++i) {
        // The leading separator takes index itself: for index 4 the entries land at 5, 6 and 7 and
        // the closing separator at 8.
        const UINT at = index + 1 + static_cast<UINT>(i);
        InsertMenu(menu, at, MF_BYPOSITION | MF_STRING, idCmdFirst + static_cast<UINT>(i),
                   MenuText(selection_, i));
        SetMenuItemIcon(menu, at, kMenuIcon);
    }
    InsertMenu(menu, index + 1 + kCommandCount, MF_BYPOSITION | MF_SEPARATOR, 0, "");
    return MakeResult(0, 0, kReservedIds);
}

HRESULT TKvarnEx::GetCommandString(UINT_PTR idCmd, UINT type, UINT *, char *name, UINT size) {
    // idCmd is the offset from idCmdFirst, not the identifier in the menu. The mode must be the
    // one the menu was built with, hence the same selection_.
    if (idCmd >= static_cast<UINT_PTR>(kCommandCount)) return E_INVALIDARG;
    const int offset = static_cast<int>(idCmd);
    const bool archive = selection_.ArchiveMode();
    const bool wide = (type & GCS_UNICODE) != 0;
    std::string text;
    switch (type & ~GCS_UNICODE) {
    // The range test above is the whole validation; it returns before the buffer check, so no
    // buffer is needed.
    case GCS_VALIDATEA:
        return S_OK;
    case GCS_HELPTEXTA:
        text = HelpText(archive, offset);
        break;
    case GCS_VERBA:
        text = Verb(archive, offset);
        break;
    default:
        return E_INVALIDARG;
    }
    if (!name || size == 0) return E_INVALIDARG;
    if (wide)
        CopyCut(Utf8ToUtf16(text), reinterpret_cast<char16_t *>(name), size);
    else
        CopyCut(text, name, size);
    return S_OK;
}

HRESULT TKvarnEx::InvokeCommand(const CMINVOKECOMMANDINFO *info) {
    if (!info) return E_INVALIDARG;
    if (!initialized_) return E_UNEXPECTED;
    const bool archive = selection_.ArchiveMode();
    int offset = -1;
    // lpVerb holds either a small integer, the offset, or a pointer to a verb string. Verbs are
    // looked up in the current mode alone, so "open" gives -1 for an add-mode selection and is
    // refused below.
    if (IS_INTRESOURCE(info->lpVerb))
        offset = static_cast<int>(reinterpret_cast<std::uintptr_t>(info->lpVerb));
    else
        offset = OffsetOfVerb(archive, info->lpVerb);
    if (offset < 0 || offset >= kCommandCount) return E_INVALIDARG;

    std::vector<std::string> args;
    std::string selectionFile;
    // Offset 0 passes a path directly and needs no selection file; with several items just the
    // first is opened.
    if (offset == 0) {
        args.push_back(OpenArgument(selection_.Paths[0]));
    } else {
        std::string error;
        selectionFile = win32::WriteSelectionFile(selection_.Paths, error);
        if (selectionFile.empty()) {
            std::fprintf(stderr, "KvarnExt: cannot write the selection file: %s\n", error.c_str());
            return E_FAIL;
        }
        args = {ModeSwitch(archive, offset), selectionFile};
    }
    std::string error;
    if (!StartProgram(program_, args, error)) {
        // Nobody will read it now.
        if (!selectionFile.empty()) unlink(selectionFile.c_str());
        std::fprintf(stderr, "KvarnExt: %s\n", error.c_str());
        return HRESULT_FROM_WIN32(2); // ERROR_FILE_NOT_FOUND
    }
    return S_OK;
}

} // namespace kvarnext
