// The texts of the engine's error numbers, compiled in. A sorted table keeps
// the lookup a binary search and lets the tests walk every entry.
#include "engine/core/Err_msgs.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of the lookup table; text points to a string literal, so nothing has to be freed.
struct TErrText {
    int code;
    const char *text;
};

// Rows must stand in ascending order of their numeric codes, not of their names. A new error
// number needs a row at its numeric place here, or its message falls back to the bare number.
constexpr TErrText kErrTexts[] = {
    {E_BADFILEHEADER, "Bad file header"},
    {E_BADBLOCK, "Bad block"},
    {E_BADHUFFMANCODE, "Bad Huffman code"},
    {E_INCORRECTBITS, "Incorrect number of bits"},
    {E_BROKENCHAIN, "Broken multi-volume chain"},
    {E_WRITEERROR, "Error writing to file"},
    {E_CLOSEERROR, "Error closing file"},
    {E_INCOMPLETECODESET, "Incomplete code set"},
    {E_CORRUPTINPUT, "Corrupt input"},
    {E_CRCERROR, "File fails CRC check"},
    {E_INVALIDDECODETREE, "File contains invalid decode tree"},
    {E_WRITELABEL, "Error writing spanned-disk label"},
    {E_CREATEDIR, "Unable to create directory"},
    {E_DISKFULL, "Disk full"},
    {E_NOTACCESSIBLE, "is not accessible."},
    {E_EOFNOTFOUND, "EOF not found"},
    {E_UNEXPECTEDEOL, "Unexpected end of line"},
    {E_EOLNOTFOUND, "EOL not found"},
    {E_SAMEFILENAMES, "Same input and output file-names"},
    {E_FILENOTFOUND, "File not found"},
    {E_FOPEN, "Error opening file"},
    {E_FREAD, "Error reading file or unexpected end of file"},
    {E_LINEBEFOREBEGIN, "Line found before 'BEGIN'"},
    {E_INVALIDARC, "Invalid or unsupported archive type for this operation"},
    {E_INVALIDNAME, "Invalid file name"},
    {E_MAXVOLUMES, "Maximum volumes 999"},
    {E_MEMERR, "Out of memory"},
    {E_NOMEMSTREAM, "Uninitialized TMemoryStream object"},
    {E_NOFILESTREAM, "Uninitialized TFileStream object"},
    {E_UNRARDLL, "Unrar.dll not found"},
    {E_CABINETDLL, "Cabinet.dll not found"},
    {E_ACEDLL, "Ace.dll not found"},
    {E_MULTIPARTGZIP, "Multi-Part GZIP files not supported"},
    {E_FILETOOLARGE, "File of 4 GB or more cannot be stored"},
    {E_REQUIREDEVENT, "Required event not assigned"},
    {E_PASSWORD, "Password protected"},
    {E_AMBIGUOUSTREE, "Ambiguous Shannon-Fano decode tree encountered"},
    {E_STACKOVERFLOW, "Stack overflow"},
    {E_UNKNMETH, "Unsupported compression method"},
    {E_UNKNTYPE, "Unknown file type"},
    {E_VERSIONERR, "Version error"},
    {E_USERCANCEL, "User canceled"},
    {E_INVALIDPASSWORD, "Invalid password"},
    {E_NOTHINGTODO, "Nothing to do"},
    {E_NESTTOODEEP, "Archives nested too deep: not searched further"},
    {E_NESTTOOLARGE, "Nested archive too large to search inside"},
    {E_FOLDERNOTFOUND, "Folder not found"},
    {E_DIRNOTEXIST, "Directory does not exist... Create?"},
};
// The count must be raised together with the table, which makes a lost or accidentally added row a
// compile error.
static_assert(std::size(kErrTexts) == 48);

// The comparison is strict, so two rows with the same code fail as well as rows out of order. The
// loop starts at 1 because each row is compared with the one before it.
constexpr bool SortedByCode() {
    for (std::size_t i = 1; i < std::size(kErrTexts); ++i)
        if (kErrTexts[i - 1].code >= kErrTexts[i].code) return false;
    return true;
}
static_assert(SortedByCode(), "the lookup is a binary search");

// lower_bound gives the first row whose code is not below the one sought, which need not be equal.
// For 25112 it stops at 25120, and the second test turns that into null. A code above 26899 gives
// the end of the table, so that test must come first to avoid reading past it.
const TErrText *Find(int code) {
    auto it = std::lower_bound(std::begin(kErrTexts), std::end(kErrTexts), code,
                               [](const TErrText &e, int c) { return e.code < c; });
    return it != std::end(kErrTexts) && it->code == code ? it : nullptr;
}

} // namespace

// Never fails for an unknown number: 25112 has no row and gives "Error 25112". E_RAISE builds its
// message here, so any code can be raised.
std::string LoadErrorStr(int code) {
    if (const TErrText *e = Find(code)) return e->text;
    return "Error " + std::to_string(code);
}

// Tells a real text from the fallback, which callers could not do from the string of LoadErrorStr.
bool IsKnownError(int code) { return Find(code) != nullptr; }
