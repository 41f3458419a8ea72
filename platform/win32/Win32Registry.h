// The registry: roots, keys, named string values and a default value (the
// empty name), with the calls and result codes of the Windows registry API.
//
// The store lives in one text file per root under the registry folder
// ($KVARN_REGISTRY_DIR, else $XDG_CONFIG_HOME/SorvaneZIP/registry, else
// ~/.config/SorvaneZIP/registry). Every change rewrites its root's file whole
// through a temporary file that is renamed over the old one, so a crash never
// leaves a half-written store. A file that cannot be read back is kept aside
// as "<file>.bad", reported (RegTakeStoreProblems) and treated as empty.
//
// Key and value names compare without regard to ASCII case, as on Windows;
// the case given when a key or value is created is kept. Subkeys enumerate in
// name order, values in the order they were first set. All calls are safe to
// use from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/Win32Files.h"

namespace win32 {

using HKEY = std::intptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = static_cast<HKEY>(0x80000000u);
inline constexpr HKEY HKEY_CURRENT_USER = static_cast<HKEY>(0x80000001u);
inline constexpr HKEY HKEY_LOCAL_MACHINE = static_cast<HKEY>(0x80000002u);

// Result codes of the registry calls (Windows values; ERROR_SUCCESS = 0,
// ERROR_FILE_NOT_FOUND = 2, ERROR_ACCESS_DENIED = 5 and ERROR_INVALID_HANDLE = 6
// are shared with Win32Files.h).
using LSTATUS = long;
inline constexpr LSTATUS ERROR_WRITE_FAULT = 29; // the change is kept, but its file was not written
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
inline constexpr LSTATUS ERROR_BADKEY = 1010;      // an empty or invalid key name
inline constexpr LSTATUS ERROR_KEY_DELETED = 1018; // the handle's key was deleted meanwhile

// Opens an existing key below parent ("A\B\C"; an empty path opens parent
// itself again). ERROR_FILE_NOT_FOUND when a component is missing.
LSTATUS RegOpenKeyEx(HKEY parent, const std::string &subKey, HKEY &result);
// Opens the key, creating it and any missing keys on the way; *created tells
// whether the last key was new.
LSTATUS RegCreateKeyEx(HKEY parent, const std::string &subKey, HKEY &result,
                       bool *created = nullptr);
LSTATUS RegCloseKey(HKEY key);

// Values are strings. name "" is the key's default value.
LSTATUS RegQueryValueEx(HKEY key, const std::string &name, std::string &data);
LSTATUS RegSetValueEx(HKEY key, const std::string &name, const std::string &data);
LSTATUS RegDeleteValue(HKEY key, const std::string &name);

// The index-th subkey or value name; ERROR_NO_MORE_ITEMS past the end.
LSTATUS RegEnumKeyEx(HKEY key, std::uint32_t index, std::string &name);
LSTATUS RegEnumValue(HKEY key, std::uint32_t index, std::string &name);

// Deletes one key that has no subkeys (ERROR_ACCESS_DENIED when it has some).
LSTATUS RegDeleteKey(HKEY parent, const std::string &subKey);
// Deletes the key with everything below it.
LSTATUS RegDeleteTree(HKEY parent, const std::string &subKey);

// --- the store ---------------------------------------------------------------
// The registry folder in use (outside form).
std::string RegStoreDir();
// Forgets what is held in memory (open handles become invalid) and reads the
// files again when next used, under the folder the environment names now.
void RegReloadStore();
// Problems met since the last call (a damaged file, a file that could not be
// written), as texts that name the file; the program shows them.
std::vector<std::string> RegTakeStoreProblems();

// A small convenience over the calls above for code that reads and writes a
// few values of one key. Every path is taken below the root given at
// construction, whatever key is open.
class TRegistry {
  public:
    explicit TRegistry(HKEY root = HKEY_CURRENT_USER) : root_(root) {}
    ~TRegistry() { CloseKey(); }
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    bool OpenKey(const std::string &path, bool canCreate);
    void CloseKey();
    bool KeyExists(const std::string &path) const;
    bool ValueExists(const std::string &name) const;
    // An empty text when the value is absent.
    std::string ReadString(const std::string &name) const;
    bool WriteString(const std::string &name, const std::string &value);
    bool DeleteValue(const std::string &name);
    bool DeleteKey(const std::string &path); // with its subtree
    std::vector<std::string> GetKeyNames() const;
    std::vector<std::string> GetValueNames() const;
    HKEY CurrentKey() const { return key_; }

  private:
    HKEY root_;
    HKEY key_ = 0;
};

} // namespace win32
