/*
 * Picks the component that writes archives of a given type. A table pairs sets of types with
 * functions that build a component; CreateWriter and WriterExists walk it with the same test, so a
 * new row changes both answers together. WriterExists builds nothing, while CreateWriter hands the
 * caller a new object to own.
 */
#include "engine/listing/duvWriters.h"

#include "engine/formats/cab/duvMakeCab.h"
#include "engine/formats/tar/duvGZip.h"
#include "engine/formats/lha/duvLha.h"
#include "engine/formats/tar/duvTar.h"
#include "engine/zip/duvZip.h"

namespace {

struct TWriterRow {
    TArcTypeSet types;
    std::unique_ptr<TCompBase> (*make)();
};

// Rows are tried from the top and the first match wins.
const TWriterRow kWriters[] = {
    {ArcSet({atZip, atZipExe}), [] { return std::unique_ptr<TCompBase>(std::make_unique<TZip>()); }},
    {ArcSet({atJar}), [] { return std::unique_ptr<TCompBase>(std::make_unique<TJar>()); }},
    // A gzipped TAR is this writer with CompressMethod cmGzipTar.
    {ArcSet({atTar}), [] { return std::unique_ptr<TCompBase>(std::make_unique<TTar>()); }},
    {ArcSet({atGZip}), [] { return std::unique_ptr<TCompBase>(std::make_unique<TGZip>()); }},
    {ArcSet({atLha, atLzh}), [] { return std::unique_ptr<TCompBase>(std::make_unique<TLha>()); }},
    {ArcSet({atCab}), [] { return std::unique_ptr<TCompBase>(std::make_unique<TMakeCab>()); }},
};

} // namespace

std::unique_ptr<TCompBase> CreateWriter(TArcType type) {
    for (const TWriterRow &row : kWriters)
        if (InArcSet(row.types, type)) return row.make();
    return nullptr;
}

bool WriterExists(TArcType type) {
    for (const TWriterRow &row : kWriters)
        if (InArcSet(row.types, type)) return true;
    return false;
}
