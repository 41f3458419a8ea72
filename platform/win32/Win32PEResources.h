// String resources of a Windows executable, read with our own bounds-checked
// reader of the PE resource directory (the file is "loaded as a data-only
// module": nothing is mapped or run). Every offset and length in the file is
// checked before use; a damaged file simply has no strings. Failures set
// ERROR_RESOURCE_TYPE_NOT_FOUND, _NAME_NOT_FOUND or _DATA_NOT_FOUND.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win32 {

class TPEResources {
  public:
    // Reads the file's headers and resource section; nullopt when the file is
    // not a PE image or has no readable resource directory.
    static std::optional<TPEResources> Load(const std::string &insidePath);
    static std::optional<TPEResources> FromBytes(std::vector<std::uint8_t> image);

    // LoadString: the string with the given id from the RT_STRING table (block
    // id/16 + 1, entry id%16, first language found), converted from UTF-16 to
    // UTF-8 and cut to at most maxChars characters; empty when absent.
    std::string LoadString(std::uint32_t id, std::size_t maxChars = 4096) const;

  private:
    // Only the resource data are kept (from the resource directory's start to
    // the end of its section's raw data, as far as the file holds them): a
    // self-extractor may be large, its string table is not.
    std::vector<std::uint8_t> rsrc_;
    std::uint32_t rsrcRva_ = 0; // virtual address of rsrc_[0]
};

} // namespace win32
