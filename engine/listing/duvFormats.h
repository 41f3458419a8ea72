// The table of archive formats: one row per format says what the window and
// kvarn-cli need to know of it (its word, the open dialog's entry, the file
// extensions it can be associated with, the add dialog's choice, kvarn-cli's
// -t words) and which components extract and write it. The tester's
// extractor lookup (TZipCheck::CreateExtractor) and the writer lookup
// (CreateWriter, WriterExists) read it; no other list of formats is kept.
// A format plugs in by filling its row in duvFormats.cpp.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"

// The open dialog's entry: label word, note and patterns, as in
// "LZH Archive(.Lzh, .Lha)" with "*.lzh;*.lha". A null word: no entry.
struct TOpenFilter {
    const char *word = nullptr;       // "LZH " (the dialog adds "Archive")
    const char *note = nullptr;       // "(.Lzh, .Lha)"
    const char *patterns = nullptr;   // "*.lzh;*.lha"
};

// A word that names a type to create: kvarn-cli's -t choice, and the
// extension by which a new archive's name picks its type.
struct TWriteName {
    const char *word = nullptr;   // "lzh"
    TArcType type = atNA;         // atLzh
    bool gzipTar = false;         // "tgz": a TAR written with cmGzipTar
};

// The add dialog's type list: the place in it, the item's text and the
// extension a new archive's name gets. A negative slot: not offered.
struct TAddChoice {
    int slot = -1;
    const char *item = nullptr;        // "LHA (.lzh)"
    const char *extension = nullptr;   // ".lzh"
};

using TExtractorFactory = std::unique_ptr<TUnBase> (*)();
using TWriterFactory = std::unique_ptr<TCompBase> (*)();

struct TFormat {
    const char *name = nullptr;          // "LZH": the word in messages and file filters
    TArcTypeSet types = 0;               // the detected types that are this format
    TOpenFilter open{};
    std::array<const char *, 3> associate{};   // extensions the Options dialog offers (".LZH")
    TArcTypeSet extracts = 0;            // the types the extractor takes; 0: listed only
    TExtractorFactory extractor = nullptr;
    TArcTypeSet writes = 0;              // the types the writer creates; 0: not written
    TWriterFactory writer = nullptr;
    std::array<TWriteName, 3> writeNames{};
    TAddChoice add{};
};

// Every row, in the open dialog's order.
std::span<const TFormat> Formats();
// The row of a type; null for atNA, atUnknown and the like.
const TFormat *FormatOf(TArcType type);
// The row and name of a -t word ("lzh", "tgz"); null when no row has it.
const TWriteName *FindWriteName(const std::string &word);
// The row offered at the add dialog's slot; null when none is.
const TFormat *FormatAtAddSlot(int slot);
// The number of slots in the add dialog's type list.
int AddSlotCount();
// Every extension of the associate lists, upper case with the dot, sorted.
std::vector<std::string> AssociableExtensions();
// Whether a row can be written (its writer exists).
inline bool CanWrite(const TFormat &f) { return f.writer != nullptr && f.writes != 0; }
