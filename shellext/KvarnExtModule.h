// The library's identity and module state: the class and type-library
// identifiers, the count of live objects and locks, and where the library
// itself lies (Kvarn and kvarn-shell are looked for beside it).
#pragma once

#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/ComTypes.h"

#define KVARNEXT_EXPORT extern "C" __attribute__((visibility("default")))

namespace kvarnext {

inline constexpr com::CLSID CLSID_KvarnEx{
    0x5B3E2F70, 0x8C41, 0x4D9A, {0xB6, 0xE2, 0x0F, 0x7A, 0x91, 0xC3, 0xD2, 0x58}};
inline constexpr com::GUID LIBID_KVARNEXTLib{
    0xC2D84A16, 0x7E95, 0x4F3B, {0xA0, 0xC8, 0x61, 0xB5, 0xE9, 0xD7, 0xF3, 0x42}};
inline constexpr com::IID IID_IKvarnEx{
    0x9D41C7A2, 0x35E8, 0x4B6F, {0x8A, 0x03, 0xD2, 0x7E, 0x5C, 0x16, 0xB9, 0x4F}};

com::TComModuleCount &Module();
// The library's full path and its folder (native form).
std::string ModulePath();
std::string ModuleFolder();

} // namespace kvarnext
