// The sample corpus's MANIFEST.json as the tests need it: one record per
// archive file with its format, features, set membership and the entries a
// verifying tool extracted (name, size and, where given, CRC).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct CorpusEntry {
    std::string name;               // as the verifying tool wrote it ('/' separators)
    std::uint64_t size = 0;
    std::optional<std::uint32_t> crc;   // "crc32" or "crc" of the record, when given
    bool isDir = false;             // "is_dir" given as true / "+"
};

struct CorpusFile {
    std::string path;               // relative to the corpus folder
    std::string format;             // zip, jar, lha, arj, ...
    std::vector<std::string> features;
    std::string expected;           // valid | damaged | partial/edge-case
    std::string password;           // empty when none
    std::uint64_t size = 0;
    std::string firstVolume;        // set.first_volume, empty when not in a set
    std::vector<CorpusEntry> entries;
    std::string entriesFrom;        // expected_entries_from ("UNVERIFIED..." when from headers)
    bool HasFeature(const std::string &f) const;
    bool Unverified() const { return entriesFrom.rfind("UNVERIFIED", 0) == 0; }
    std::string AbsolutePath() const;
};

// Every record of the manifest (read once).
const std::vector<CorpusFile> &CorpusFiles();
// The records of one format.
std::vector<CorpusFile> CorpusFilesOf(const std::string &format);

} // namespace testsupport
