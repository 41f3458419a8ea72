// Helpers shared by the platform units and their tests, not by the engine:
// errno -> Windows error mapping, calendar arithmetic, the search mask
// matcher, the copying move and the pieces of the drive source that read
// system files. They sit here, not in the contract headers, so that the
// engine cannot come to depend on them, while the tests can still reach the
// parts that are hard to drive through the public calls alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/Win32TimeZone.h"

namespace win32::detail {

// --- errors ----------------------------------------------------------------------
std::uint32_t ErrnoToError(int err);
// Sets the thread's last error from errno e and keeps e for SysErrorMessage.
void SetLastErrno(int err);
// As SetLastErrno, but ENOENT becomes ERROR_PATH_NOT_FOUND when the folder
// that should hold outsidePath is missing (as Windows tells the two apart).
void SetLastErrnoForPath(int err, const std::string &outsidePath);
// Sets an error number with the text SysErrorMessage gives for it (dlerror).
void SetLastErrorText(std::uint32_t code, const std::string &text);

// --- calendar (proleptic Gregorian, days counted from 1 January 1970) ------------
using ::win32::CivilFromDays;   // declared in Win32TimeZone.h
using ::win32::DaysFromCivil;
unsigned DayOfWeek(std::int64_t days); // 0 = Sunday
bool IsLeapYear(std::int64_t year);
unsigned DaysInMonth(std::int64_t year, unsigned month);

// --- time zone -------------------------------------------------------------------
// Seconds to add to a UTC time (seconds since 1970) to get the local time by
// the rule in tzi, daylight time decided at that UTC moment (transition times
// taken on the clock in force before each change, as POSIX rules are meant).
std::int64_t LocalOffsetAtUtc(const TTimeZoneInformation &tzi, std::int64_t utcSeconds);
// The rule line at the end of a TZif file; empty when the file is not one or has none.
std::string ReadTzifRule(const std::string &outsidePath);

// --- files ---------------------------------------------------------------------
// Attributes of a file of the given st_mode whose last name component is name.
std::uint32_t AttributesOf(std::uint32_t mode, const std::string &name);
// Windows-like file name mask matching ('*', '?', "*.*", DOS dot rules,
// ASCII letters without regard to case).
bool MatchMask(const std::string &name, const std::string &mask);
// The cross-file-system half of MoveFile: copies to a temporary name in the
// target's folder, renames that over the target, then removes the source.
// Regular files only. Outside paths.
bool MoveFileByCopy(const std::string &outsideOld, const std::string &outsideNew, bool replace);

// --- drives --------------------------------------------------------------------
struct TMountEntry {
    std::string mountPoint; // outside form, unescaped
    std::string fileSystem; // "ext4", "vfat", "fuse.sshfs", ...
    std::string source;     // "/dev/sdb1", "server:/export", ...
    unsigned major = 0;
    unsigned minor = 0;
};
// Lines of /proc/self/mountinfo; malformed lines are skipped.
std::vector<TMountEntry> ParseMountInfo(const std::string &text);
// "\040" and the other octal escapes of the mount table.
std::string UnescapeMountField(const std::string &field);
// "\x20" escapes of the names under /dev/disk/by-label.
std::string UnescapeUdevName(const std::string &name);
// The mount of the longest mount point that holds the (absolute, resolved)
// outside path; the later of equal mount points wins (it hides the earlier).
const TMountEntry *MountOfPath(const std::vector<TMountEntry> &mounts, const std::string &outside);
// The low 32 bits of the hexadecimal digits of a file-system UUID
// ("ABCD-1234" -> 0xABCD1234); 0 when it has none.
std::uint32_t SerialFromUuid(const std::string &uuid);
// The drive type of a mounted file system.
std::uint32_t DriveTypeOf(const std::string &fileSystem, bool removableDevice,
                          const std::string &diskName);

} // namespace win32::detail
