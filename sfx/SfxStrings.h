// The self-extractor's string table: texts looked up by number, as the
// dialogs and messages name them.
#pragma once

#include <string>

enum SfxStringId {
    IDS_ABOUTBOX = 101,
    IDS_SPECIFY_FOLDER = 102,
    IDS_FOLDER_EMPTY = 103,
    IDS_CANNOT_READ = 104,
    IDS_READ_ARCHIVE_ERROR = 105,
    IDS_SETUP_FOUND = 106,
    IDS_SETUP_FOUND_CAPTION = 107,
    IDS_TOTALS = 108,
    IDS_CANNOT_OPEN_FILE = 109,
    IDS_FILE_OPEN_ERROR = 110,
    IDS_DATA_READ_ERROR = 111,
    IDS_READ_DATA_ERROR = 112,
    IDS_PRESS_START = 113,
    IDS_START_EXTRACT = 114,
    IDS_CANCEL = 115,
    IDS_BROWSE = 117,
    IDS_EXTRACT_TO = 118,
};

// The text of a string; empty for an unknown number.
const char *SfxString(int id);

// The text with each "%s" replaced, in order, by the given values.
std::string SfxFormat(int id, const std::string &first, const std::string &second = {});
