// DllRegisterServer and DllUnregisterServer: the class's keys under
// HKEY_CLASSES_ROOT in our registry store (ProgIDs, the CLSID key with its
// in-process server, the type library and the interface), and the file
// managers' actions in the user's folders.
//
// The store is read afresh on entry: Kvarn, which calls these functions,
// keeps its own copy of the store and writes it through to the files, as
// these functions do before they return. What registration had to create
// for the actions is kept in the CLSID key (value "CreatedPaths", one path
// per line) so that unregistration can remove it again.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/Win32Registry.h"
#include "shellext/KvarnExtActions.h"
#include "shellext/KvarnExtModule.h"

using namespace com;
using namespace win32;

namespace {

constexpr const char *kClassName = "KvarnEx Class";
constexpr const char *kProgId = "KvarnExt.KvarnEx.1";
constexpr const char *kIndependentProgId = "KvarnExt.KvarnEx";
constexpr const char *kTypeLibName = "KvarnExt 1.0 Type Library";
constexpr const char *kInterfaceName = "IKvarnEx Interface";
// The standard marshaler of dual interfaces.
constexpr const char *kDispatchProxy = "{00020424-0000-0000-C000-000000000046}";
constexpr const char *kCreatedValue = "CreatedPaths";
// Parents that hold the keys of many classes; removed only when empty.
const char *const kSharedParents[] = {"CLSID", "TypeLib", "Interface"};

std::string ClsidKey() { return "CLSID\\" + GuidToString(kvarnext::CLSID_KvarnEx); }
std::string TypeLibKey() { return "TypeLib\\" + GuidToString(kvarnext::LIBID_KVARNEXTLib); }
std::string InterfaceKey() { return "Interface\\" + GuidToString(kvarnext::IID_IKvarnEx); }

// Sets values of the key at `path` (created as needed); false on any failure.
bool SetKey(const std::string &path, const std::vector<std::pair<std::string, std::string>> &values) {
    TRegistry reg(HKEY_CLASSES_ROOT);
    if (!reg.OpenKey(path, true)) return false;
    bool ok = true;
    for (const auto &[name, data] : values) ok = reg.WriteString(name, data) && ok;
    return ok;
}

std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> ReadCreatedPaths() {
    TRegistry reg(HKEY_CLASSES_ROOT);
    if (!reg.OpenKey(ClsidKey(), false)) return {};
    return SplitLines(reg.ReadString(kCreatedValue));
}

bool RegisterKeys(const std::string &created) {
    const std::string clsid = GuidToString(kvarnext::CLSID_KvarnEx);
    const std::string libid = GuidToString(kvarnext::LIBID_KVARNEXTLib);
    const std::string path = kvarnext::ModulePath();
    bool ok = SetKey(kProgId, {{"", kClassName}}) && SetKey(std::string(kProgId) + "\\CLSID", {{"", clsid}});
    ok = SetKey(kIndependentProgId, {{"", kClassName}}) && ok;
    ok = SetKey(std::string(kIndependentProgId) + "\\CLSID", {{"", clsid}}) && ok;
    ok = SetKey(std::string(kIndependentProgId) + "\\CurVer", {{"", kProgId}}) && ok;
    // The class key is replaced whole.
    RegDeleteTree(HKEY_CLASSES_ROOT, ClsidKey());
    ok = SetKey(ClsidKey(), {{"", kClassName}, {kCreatedValue, created}}) && ok;
    ok = SetKey(ClsidKey() + "\\ProgID", {{"", kProgId}}) && ok;
    ok = SetKey(ClsidKey() + "\\VersionIndependentProgID", {{"", kIndependentProgId}}) && ok;
    ok = SetKey(ClsidKey() + "\\Programmable", {}) && ok;
    ok = SetKey(ClsidKey() + "\\InprocServer32", {{"", path}, {"ThreadingModel", "Apartment"}}) && ok;
    ok = SetKey(ClsidKey() + "\\TypeLib", {{"", libid}}) && ok;
    // The type library and its one interface.
    ok = SetKey(TypeLibKey() + "\\1.0", {{"", kTypeLibName}}) && ok;
    ok = SetKey(TypeLibKey() + "\\1.0\\0\\linux", {{"", path}}) && ok;
    ok = SetKey(TypeLibKey() + "\\1.0\\FLAGS", {{"", "0"}}) && ok;
    ok = SetKey(TypeLibKey() + "\\1.0\\HELPDIR", {{"", kvarnext::ModuleFolder()}}) && ok;
    ok = SetKey(InterfaceKey(), {{"", kInterfaceName}}) && ok;
    ok = SetKey(InterfaceKey() + "\\ProxyStubClsid32", {{"", kDispatchProxy}}) && ok;
    ok = SetKey(InterfaceKey() + "\\TypeLib", {{"", libid}, {"Version", "1.0"}}) && ok;
    return ok;
}

void DeleteIfEmpty(const std::string &path) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path, key) != ERROR_SUCCESS) return;
    std::string name;
    const bool empty = RegEnumKeyEx(key, 0, name) == ERROR_NO_MORE_ITEMS &&
                       RegEnumValue(key, 0, name) == ERROR_NO_MORE_ITEMS;
    RegCloseKey(key);
    if (empty) RegDeleteKey(HKEY_CLASSES_ROOT, path);
}

} // namespace

KVARNEXT_EXPORT HRESULT DllRegisterServer() {
    RegReloadStore();
    std::vector<std::string> created = ReadCreatedPaths();
    std::vector<std::string> added;
    std::string error;
    const bool actions =
        kvarnext::InstallUserActions(kvarnext::ModuleFolder() + "/kvarn-shell", added, error);
    if (!actions) std::fprintf(stderr, "KvarnExt: %s\n", error.c_str());
    std::set<std::string> seen(created.begin(), created.end());
    for (const std::string &p : added)
        if (seen.insert(p).second) created.push_back(p);
    std::string list;
    for (const std::string &p : created) list += p + "\n";
    if (!RegisterKeys(list)) return SELFREG_E_CLASS;
    return actions ? S_OK : E_FAIL;
}

KVARNEXT_EXPORT HRESULT DllUnregisterServer() {
    RegReloadStore();
    std::string error;
    const bool actions = kvarnext::RemoveUserActions(ReadCreatedPaths(), error);
    if (!actions) std::fprintf(stderr, "KvarnExt: %s\n", error.c_str());
    RegDeleteTree(HKEY_CLASSES_ROOT, kProgId);
    RegDeleteTree(HKEY_CLASSES_ROOT, kIndependentProgId);
    RegDeleteTree(HKEY_CLASSES_ROOT, ClsidKey());
    RegDeleteTree(HKEY_CLASSES_ROOT, TypeLibKey());
    RegDeleteTree(HKEY_CLASSES_ROOT, InterfaceKey());
    for (const char *parent : kSharedParents) DeleteIfEmpty(parent);
    return actions ? S_OK : E_FAIL;
}
