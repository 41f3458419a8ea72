// Names stored in archives, as this platform reads them: a stored name that is
// valid UTF-8 is taken as UTF-8 whatever the format (archives made here store
// raw UTF-8 without any flag); any other name is taken as OEM and converted when
// translation is on. A ZIP entry flagged UTF-8 (bit 11) is always UTF-8.
#pragma once

#include <cstdint>
#include <string>

// raw: the stored bytes (any '/' kept as they are).
std::string DecodeArchiveName(const std::string &raw, bool translateOem, bool flaggedUtf8 = false);
// The Info-ZIP Unicode Path extra field (0x7075) of a ZIP entry: when it is
// present, well formed and its CRC matches the stored name, the UTF-8 name it
// holds; otherwise empty.
std::string ZipUnicodePathName(const std::string &extraField, const std::string &storedName);
// The name of a ZIP entry as the listing and the extractors show it: UTF-8
// when flag bit 11 says so (and it is valid), else the Unicode Path field of
// the extra field when its CRC matches, else DecodeArchiveName. Separators
// are left as stored.
std::string DecodeZipEntryName(const std::string &raw, const std::string &extraField,
                               std::uint16_t flags, bool translateOem);
