// The small path and string helpers the engine uses everywhere, with the
// meanings of the runtime library the engine was written against. Paths are in
// the inside form ('\' separates; a drive is "X:" or a "\\server\share"
// prefix, and usually absent here). Case changes touch ASCII letters only, so
// they never break a UTF-8 sequence.
#pragma once

#include <cstdint>
#include <string>

// Everything up to and including the last '\' or ':'.
std::string ExtractFilePath(const std::string &name);
// Everything after the last '\' or ':'.
std::string ExtractFileName(const std::string &name);
// From the last '.' of the name part, '.' included; "" when there is none.
std::string ExtractFileExt(const std::string &name);
// The path without its trailing '\', unless that '\' is the root's ("\", "X:\").
std::string ExtractFileDir(const std::string &name);
// "X:" for "X:...", "\\server\share" for a UNC name, else "".
std::string ExtractFileDrive(const std::string &name);
// Replaces the extension (or appends ext when there is none); ext includes the '.'.
std::string ChangeFileExt(const std::string &name, const std::string &ext);
// Adds a '\' unless the text ends with one ("" becomes "\").
std::string IncludeTrailingBackslash(const std::string &s);
// Removes one trailing '\'.
std::string ExcludeTrailingBackslash(const std::string &s);

std::string UpperCase(const std::string &s);
std::string LowerCase(const std::string &s);
// Remove characters up to and including the blank (control characters too).
std::string Trim(const std::string &s);
std::string TrimLeft(const std::string &s);
std::string TrimRight(const std::string &s);

// Decimal with optional sign, or hexadecimal after "$" or "0x"; leading blanks
// are allowed, nothing may follow; def when the text is not a 32-bit integer.
std::int32_t StrToIntDef(const std::string &s, std::int32_t def);
std::string IntToStr(std::int64_t value);
// Upper-case hexadecimal with at least digits digits.
std::string IntToHex(std::uint64_t value, int digits);

// Absolute inside path: a relative name is taken from win32::GetCurrentDir();
// "." and ".." components are resolved and doubled '\' collapsed. A trailing
// '\' is kept.
std::string ExpandFileName(const std::string &name);
