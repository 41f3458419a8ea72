// Error numbers and their texts: every number the engine reports has exactly
// the text the application shows for it.
#include <gtest/gtest.h>

#include "engine/core/Err_msgs.h"

namespace {

// A hand-written table ties each error constant to its number and its display text, and the first
// test walks it through IsKnownError and LoadErrorStr. The second test probes numbers outside the
// table and expects a generic text for them. The third checks that the exception type E_RAISE
// carries both the number and the text. A constant has to have a row here to be covered, because
// nothing in the loop can notice one that is absent.
struct ErrCase {
    int constant;   // the engine's name for the number
    int code;
    const char *text;
};

const ErrCase kErrors[] = {
    {E_BADFILEHEADER, 25110, "Bad file header"},
    {E_BADBLOCK, 25111, "Bad block"},
    {E_BADHUFFMANCODE, 25120, "Bad Huffman code"},
    {E_INCORRECTBITS, 25134, "Incorrect number of bits"},
    {E_BROKENCHAIN, 25135, "Broken multi-volume chain"},
    {E_WRITEERROR, 25136, "Error writing to file"},
    {E_CLOSEERROR, 25137, "Error closing file"},
    {E_INCOMPLETECODESET, 25138, "Incomplete code set"},
    {E_CORRUPTINPUT, 25139, "Corrupt input"},
    {E_CRCERROR, 25151, "File fails CRC check"},
    {E_INVALIDDECODETREE, 25152, "File contains invalid decode tree"},
    {E_WRITELABEL, 25153, "Error writing spanned-disk label"},
    {E_CREATEDIR, 25156, "Unable to create directory"},
    {E_DISKFULL, 25159, "Disk full"},
    {E_NOTACCESSIBLE, 25160, "is not accessible."},
    {E_EOFNOTFOUND, 25161, "EOF not found"},
    {E_UNEXPECTEDEOL, 25167, "Unexpected end of line"},
    {E_EOLNOTFOUND, 25168, "EOL not found"},
    {E_SAMEFILENAMES, 25171, "Same input and output file-names"},
    {E_FILENOTFOUND, 25172, "File not found"},
    {E_FOPEN, 25235, "Error opening file"},
    {E_FREAD, 25236, "Error reading file or unexpected end of file"},
    {E_LINEBEFOREBEGIN, 25240, "Line found before 'BEGIN'"},
    {E_INVALIDARC, 25242, "Invalid or unsupported archive type for this operation"},
    {E_INVALIDNAME, 25243, "Invalid file name"},
    {E_MAXVOLUMES, 25250, "Maximum volumes 999"},
    {E_MEMERR, 25253, "Out of memory"},
    {E_NOMEMSTREAM, 25255, "Uninitialized TMemoryStream object"},
    {E_NOFILESTREAM, 25258, "Uninitialized TFileStream object"},
    {E_UNRARDLL, 25260, "Unrar.dll not found"},
    {E_CABINETDLL, 25261, "Cabinet.dll not found"},
    {E_ACEDLL, 25262, "Ace.dll not found"},
    {E_MULTIPARTGZIP, 25264, "Multi-Part GZIP files not supported"},
    {E_REQUIREDEVENT, 25270, "Required event not assigned"},
    {E_PASSWORD, 25290, "Password protected"},
    {E_AMBIGUOUSTREE, 25293, "Ambiguous Shannon-Fano decode tree encountered"},
    {E_STACKOVERFLOW, 25298, "Stack overflow"},
    {E_UNKNMETH, 25326, "Unsupported compression method"},
    {E_UNKNTYPE, 25327, "Unknown file type"},
    {E_VERSIONERR, 25402, "Version error"},
    {E_USERCANCEL, 25449, "User canceled"},
    {E_INVALIDPASSWORD, 26517, "Invalid password"},
    {E_NOTHINGTODO, 26859, "Nothing to do"},
    {E_DIRNOTEXIST, 26899, "Directory does not exist... Create?"},
};

TEST(ErrMsgs, EveryEngineErrorHasItsText) {
    for (const ErrCase &e : kErrors) {
        // The number is repeated as a literal so that renumbering a constant fails here, even if
        // its text moves along with it.
        EXPECT_EQ(e.constant, e.code);
        EXPECT_TRUE(IsKnownError(e.code)) << e.code;
        EXPECT_EQ(LoadErrorStr(e.code), e.text) << e.code;
    }
}

TEST(ErrMsgs, NumbersWithoutTextAreUnknown) {
    // Several of these sit right beside known numbers: 25109 and 25112 enclose 25110 and 25111,
    // 25234 comes just before 25235, and 26898 and 26900 surround 26899. A lookup that works by
    // ranges instead of exact numbers would fail.
    for (int code : {0, 25101, 25109, 25112, 25234, 26898, 26900, -1}) {
        EXPECT_FALSE(IsKnownError(code)) << code;
        // The fallback text holds the signed decimal number, so -1 gives "Error -1".
        EXPECT_EQ(LoadErrorStr(code), "Error " + std::to_string(code));
    }
}

TEST(ErrMsgs, ERaiseCarriesNumberAndText) {
    try {
        // With the number alone, the exception takes its text from the table. It is caught as
        // std::runtime_error, so callers that know only the standard type still get the message.
        throw E_RAISE(E_CRCERROR);
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "File fails CRC check");
        EXPECT_EQ(dynamic_cast<const E_RAISE &>(e).Code(), 25151);
    }
    // A text given by the caller replaces the table's text completely, while the number stays the
    // same.
    E_RAISE custom(E_FOPEN, "a.zip: Error opening file");
    EXPECT_EQ(custom.Code(), E_FOPEN);
    EXPECT_STREQ(custom.what(), "a.zip: Error opening file");
}

} // namespace
