// The engine's error numbers and their message texts. Every engine error is a
// number from 25101 to 26899; OnError carries the number and E_RAISE the text.
#pragma once

#include <stdexcept>
#include <string>

enum : int {
    E_BADFILEHEADER = 25110,   // "Bad file header"
    E_BADBLOCK = 25111,
    E_BADHUFFMANCODE = 25120,
    E_INCORRECTBITS = 25134,
    E_BROKENCHAIN = 25135,
    E_WRITEERROR = 25136,
    E_CLOSEERROR = 25137,
    E_INCOMPLETECODESET = 25138,
    E_CORRUPTINPUT = 25139,
    E_CRCERROR = 25151,
    E_INVALIDDECODETREE = 25152,
    E_WRITELABEL = 25153,
    E_CREATEDIR = 25156,
    E_DISKFULL = 25159,
    E_NOTACCESSIBLE = 25160,
    E_EOFNOTFOUND = 25161,
    E_UNEXPECTEDEOL = 25167,
    E_EOLNOTFOUND = 25168,
    E_SAMEFILENAMES = 25171,
    E_FILENOTFOUND = 25172,
    E_FOPEN = 25235,
    E_FREAD = 25236,
    E_LINEBEFOREBEGIN = 25240,
    E_INVALIDARC = 25242,
    E_INVALIDNAME = 25243,
    E_MAXVOLUMES = 25250,
    E_MEMERR = 25253,
    E_NOMEMSTREAM = 25255,
    E_NOFILESTREAM = 25258,
    E_UNRARDLL = 25260,
    E_CABINETDLL = 25261,
    E_ACEDLL = 25262,
    E_MULTIPARTGZIP = 25264,
    E_FILETOOLARGE = 25265,    // a source the archive's 32-bit sizes cannot describe
    E_REQUIREDEVENT = 25270,
    E_PASSWORD = 25290,
    E_AMBIGUOUSTREE = 25293,
    E_STACKOVERFLOW = 25298,
    E_UNKNMETH = 25326,
    E_UNKNTYPE = 25327,
    E_VERSIONERR = 25402,
    E_USERCANCEL = 25449,
    E_INVALIDPASSWORD = 26517,
    E_NOTHINGTODO = 26859,
    E_NESTTOODEEP = 26860,      // the finder's nesting limit
    E_NESTTOOLARGE = 26861,     // the finder's size limit for a nested archive
    E_FOLDERNOTFOUND = 26862,
    E_DIRNOTEXIST = 26899,
};

// The text of an error number; "Error <n>" for a number without a text.
std::string LoadErrorStr(int code);
// Whether the number has a text of its own.
bool IsKnownError(int code);

// The exception every engine error raises: the message is the text of the
// number, which it also carries.
class E_RAISE : public std::runtime_error {
public:
    explicit E_RAISE(int code) : std::runtime_error(LoadErrorStr(code)), code_(code) {}
    E_RAISE(int code, const std::string &message) : std::runtime_error(message), code_(code) {}
    int Code() const noexcept { return code_; }

private:
    int code_;
};
