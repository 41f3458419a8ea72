// The string table, kept as data so the dialogs and the console report use
// the same texts.
#include "SfxStrings.h"

// The texts are literals, so the pointers stay valid for the whole run and must not be freed. An
// unknown id gives "", from which SfxFormat makes an empty string.
const char *SfxString(int id)
{
    switch (id) {
    case IDS_ABOUTBOX: return "&About SorvaneSFX...";
    case IDS_SPECIFY_FOLDER: return "Please specify a folder";
    case IDS_FOLDER_EMPTY: return "Folder is empty";
    case IDS_CANNOT_READ: return "SFX Archive cannot read, maybe it's empty or corrupted.";
    case IDS_READ_ARCHIVE_ERROR: return "Read archive error";
    case IDS_SETUP_FOUND: return "\"Setup.exe\" found.\nWould you like to run it after extracted all?";
    case IDS_SETUP_FOUND_CAPTION: return "Found \"Setup.exe\"";
    // Filled by RunListingPass with the entry count first and the byte total second.
    case IDS_TOTALS: return "%s Files/Dirs | %s Bytes total";
    case IDS_CANNOT_OPEN_FILE: return "Cannot open file %s";
    case IDS_FILE_OPEN_ERROR: return "File open error";
    case IDS_DATA_READ_ERROR: return "Data read error.\nPlease check if archive is broken or password-protected.";
    case IDS_READ_DATA_ERROR: return "Read data error";
    case IDS_PRESS_START: return "Press \"Start Extract\" to decompress files...";
    case IDS_START_EXTRACT: return "&Start Extract";
    case IDS_CANCEL: return "&Cancel";
    case IDS_BROWSE: return "&Browse";
    case IDS_EXTRACT_TO: return "&Extract to:";
    default: return "";
    }
}

// Scans the text once and does not look into the values it inserts, so a "%s" inside a file name
// stays as it is. The first "%s" takes first, each later one second. A '%' before anything else,
// or at the end, is copied.
std::string SfxFormat(int id, const std::string &first, const std::string &second)
{
    const std::string text = SfxString(id);
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            out += used++ == 0 ? first : second;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
