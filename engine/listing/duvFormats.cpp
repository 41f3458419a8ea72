// The rows of the format table (see duvFormats.h). The order is the open
// dialog's; the add dialog orders its choices by their slot. Everything
// else the program knows of a format's name, extensions and components is
// read from here.
#include "engine/listing/duvFormats.h"

#include <algorithm>

#include "engine/formats/ace/duvUnAce.h"
#include "engine/formats/arc/duvUnArc.h"
#include "engine/formats/arc/duvUnZoo.h"
#include "engine/formats/arj/duvUnArj.h"
#include "engine/formats/bh/duvBlakHole.h"
#include "engine/formats/bh/duvUnBh.h"
#include "engine/formats/cab/duvMakeCab.h"
#include "engine/formats/cab/duvUnCab.h"
#include "engine/formats/lha/duvLha.h"
#include "engine/formats/rar/duvUnRar.h"
#include "engine/formats/lha/duvUnLha.h"
#include "engine/formats/tar/duvGZip.h"
#include "engine/formats/tar/duvTar.h"
#include "engine/formats/tar/duvUnGZip.h"
#include "engine/formats/tar/duvUnTar.h"
#include "engine/formats/uue/duvUUDecode.h"
#include "engine/formats/uue/duvUUEncode.h"
#include "engine/zip/duvUnZIP.h"
#include "engine/zip/duvZip.h"

namespace {

// Gives each row a plain function to create its component, so the table stays constant data and
// nothing is built until it is needed. T needs a default constructor and must derive from TUnBase.
template <class T>
std::unique_ptr<TUnBase> Extractor() {
    return std::make_unique<T>();
}
template <class T>
std::unique_ptr<TCompBase> Writer() {
    return std::make_unique<T>();
}

// ZIP has its own function because its extractor needs the comment buffer size set before use,
// which the template cannot do.
std::unique_ptr<TUnBase> ZipExtractor() {
    auto zip = std::make_unique<TUnZip>();
    zip->SetZipCmntBufSize(32000);
    return zip;
}

// Lookups take the first row that fits, so an archive type, a write word or an add slot should
// stand in one row only. The type sets of a row differ on purpose: types says what the row
// describes, extracts and writes what its components handle. A multi-volume ZIP is extracted but
// not written, and HA is known by name with no component at all. Fields must be given in the order
// TFormat declares them, as designated initializers require.
const TFormat kFormats[] = {
    {.name = "ZIP", .types = ArcSet({atZip, atZipExe, atZipMV}),
     .open = {"Zip ", "(.Zip)", "*.zip"}, .associate = {".ZIP"},
     .extracts = ArcSet({atZip, atZipExe, atZipMV}), .extractor = ZipExtractor,
     .writes = ArcSet({atZip, atZipExe}), .writer = Writer<TZip>,
     .writeNames = {{{"zip", atZip}}},
     .add = {0, "ZIP (.zip)", ".zip"}},
    {.name = "RAR", .types = ArcSet({atRar, atRarExe}),
     .open = {"RAR ", "(.Rar)", "*.rar"}, .associate = {".RAR"},
     .extracts = ArcSet({atRar, atRarExe}), .extractor = Extractor<TUnRar>},
    {.name = "LZH", .types = Lha_ArcType,
     .open = {"LZH ", "(.Lzh, .Lha)", "*.lzh;*.lha"}, .associate = {".LHA", ".LZH"},
     .extracts = Lha_ArcType, .extractor = Extractor<TUnLha>,
     .writes = ArcSet({atLha, atLzh}), .writer = Writer<TLha>,
     .writeNames = {{{"lha", atLha}, {"lzh", atLzh}}},
     .add = {2, "LHA (.lzh)", ".lzh"}},
    {.name = "CAB", .types = ArcSet({atCab}),
     .open = {"CAB ", "(.Cab)", "*.cab"}, .associate = {".CAB"},
     .extracts = ArcSet({atCab}), .extractor = Extractor<TUnCab>,
     .writes = ArcSet({atCab}), .writer = Writer<TMakeCab>,
     .writeNames = {{{"cab", atCab}}},
     .add = {1, "CABinet (.cab)", ".cab"}},
    {.name = "ACE", .types = ArcSet({atAce, atAceExe}),
     .open = {"ACE ", "(.Ace)", "*.ace"}, .associate = {".ACE"},
     .extracts = ArcSet({atAce, atAceExe}), .extractor = Extractor<TUnAce>},
    {.name = "ARJ", .types = ArcSet({atArj, atArjExe}),
     .open = {"ARJ ", "(.Arj)", "*.arj"}, .associate = {".ARJ"},
     .extracts = ArcSet({atArj, atArjExe}), .extractor = Extractor<TUnArj>},
    // A self-extracting JAR program is extracted by kvarn-cli only, not tested.
    {.name = "JAR", .types = ArcSet({atJar, atJarExe}),
     .open = {"JAR ", "(.Jar)", "*.jar"}, .associate = {".JAR"},
     .extracts = ArcSet({atJar}), .extractor = Extractor<TUnJar>,
     .writes = ArcSet({atJar}), .writer = Writer<TJar>,
     .writeNames = {{{"jar", atJar}}},
     .add = {5, "Java Soft (.jar)", ".jar"}},
    {.name = "PAK", .types = ArcSet({atPak, atPakExe}),
     .open = {"PAK ", "(.Pak, .Pk3)", "*.pak;*.pk3"}, .associate = {".PAK"},
     .extracts = ArcSet({atPak, atPakExe}), .extractor = Extractor<TUnArc>},
    {.name = "ZOO", .types = ArcSet({atZoo}),
     .open = {"ZOO ", "(.Zoo)", "*.zoo"}, .associate = {".ZOO"},
     .extracts = ArcSet({atZoo}), .extractor = Extractor<TUnZoo>},
    {.name = "ARC", .types = ArcSet({atArc, atArcExe}),
     .open = {"ARC ", "(.Arc)", "*.arc"}, .associate = {".ARC"},
     .extracts = ArcSet({atArc, atArcExe}), .extractor = Extractor<TUnArc>},
    {.name = "BH", .types = ArcSet({atBh, atBhExe}),
     .open = {"BH  ", "(.BH)", "*.bh"}, .associate = {".BH"},
     .extracts = ArcSet({atBh, atBhExe}), .extractor = Extractor<TUnBh>,
     .writes = ArcSet({atBh}), .writer = Writer<TBlakHole>,
     .writeNames = {{{"bh", atBh}}},
     .add = {4, "BlakHole (.bh)", ".bh"}},
    // A gzipped TAR is this writer with CompressMethod cmGzipTar.
    {.name = "TAR", .types = ArcSet({atTar}),
     .open = {"TAR ", "(.Tar, .Z, .GZip, .GZ)", "*.tar;*.z;*.gzip;*.gz"},
     .associate = {".TAR", ".TZ", ".Z"},
     .extracts = ArcSet({atTar}), .extractor = Extractor<TUnTar>,
     .writes = ArcSet({atTar}), .writer = Writer<TTar>,
     .writeNames = {{{"tar", atTar}, {"tgz", atTar, true}}},
     .add = {3, "TAR (.tar)", ".tar"}},
    // The open dialog lists gzip under TAR.
    {.name = "GZIP", .types = ArcSet({atGZip}), .associate = {".GZ", ".GZIP"},
     .extracts = ArcSet({atGZip}), .extractor = Extractor<TUnGZip>,
     .writes = ArcSet({atGZip}), .writer = Writer<TGZip>,
     .writeNames = {{{"gz", atGZip}}}},
    {.name = "HA", .types = ArcSet({atHA}), .associate = {".HA"}},
    {.name = "MSGZ", .types = ArcSet({atMSGZ})},
    // UUE, XXE and Base64 are this encoder with CompressMethod cmUUEncode,
    // cmXXEncode or cmBase64 (kvarn-cli picks it by the -t word or extension).
    {.name = "UUE", .types = ArcSet({atUue}),
     .extracts = ArcSet({atUue}), .extractor = Extractor<TUUDecode>,
     .writes = ArcSet({atUue}), .writer = Writer<TUUEncode>,
     .writeNames = {{{"uue", atUue}, {"xxe", atUue}, {"b64", atUue}}},
     .add = {6, "UUEncode (.uue)", ".uue"}},
};

} // namespace

// The view covers a constant array that lives as long as the program, so callers may keep it or
// pointers into it.
std::span<const TFormat> Formats() { return kFormats; }

// Finding a row does not mean the type can be extracted: atJarExe gives the JAR row, whose
// extracts holds only atJar, and atHA gives a row without an extractor. Callers must look at those
// fields too. A type that is in no row gives null.
const TFormat *FormatOf(TArcType type) {
    // Has to be a reference, here and in the lookups below: the address returned must be that of
    // the table's row and not of a copy in the loop.
    for (const TFormat &f : kFormats)
        if (InArcSet(f.types, type)) return &f;
    return nullptr;
}

// The comparison is exact and the words are in lower case, so "ZIP" finds nothing. The type alone
// does not identify the result: "tar" and "tgz" both give atTar and differ in the extra flag,
// while "uue", "xxe" and "b64" all give atUue, so a caller has to keep the word. Unused places in
// a row have a null word, which must be tested before comparing.
const TWriteName *FindWriteName(const std::string &word) {
    for (const TFormat &f : kFormats)
        for (const TWriteName &n : f.writeNames)
            if (n.word && word == n.word) return &n;
    return nullptr;
}

const TFormat *FormatAtAddSlot(int slot) {
    // Turns negative slots away first, so -1 cannot select a row whatever value rows without an
    // add choice hold.
    if (slot < 0) return nullptr;
    for (const TFormat &f : kFormats)
        if (f.add.slot == slot) return &f;
    return nullptr;
}

// This is the highest slot plus one, not a count of rows: the highest slot written in the table is
// 6, which gives 7. Slots should therefore stay without gaps, since FormatAtAddSlot returns null
// for a number that no row has.
int AddSlotCount() {
    int n = 0;
    for (const TFormat &f : kFormats) n = std::max(n, f.add.slot + 1);
    return n;
}

// Collects the extensions of all rows, skipping unused places, and sorts them, so the result
// starts with .ACE, .ARC, .ARJ and does not depend on the order of the table. Duplicates are not
// removed, so an extension listed in two rows would appear twice.
std::vector<std::string> AssociableExtensions() {
    std::vector<std::string> out;
    for (const TFormat &f : kFormats)
        for (const char *ext : f.associate)
            if (ext) out.emplace_back(ext);
    std::sort(out.begin(), out.end());
    return out;
}
