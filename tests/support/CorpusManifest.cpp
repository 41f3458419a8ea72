/*
 * Turns the corpus manifest into CorpusFile records and serves them to the tests. Load parses the
 * whole file on the first call of CorpusFiles, which keeps the result for the rest of the run, and
 * CorpusFilesOf copies matching records out of it. Optional fields that are absent stay empty or
 * zero, while an unreadable manifest, broken JSON or a missing "files" list throws out of that
 * first call.
 */
#include "support/CorpusManifest.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace testsupport {

bool CorpusFile::HasFeature(const std::string &f) const {
    for (const std::string &x : features)
        if (x == f) return true;
    return false;
}

std::string CorpusFile::AbsolutePath() const { return CorpusDir() + "/" + path; }

static std::vector<CorpusFile> Load() {
    std::ifstream in(CorpusDir() + "/MANIFEST.json");
    if (!in) throw std::runtime_error("cannot read the corpus manifest in " + CorpusDir());
    nlohmann::json j = nlohmann::json::parse(in);
    std::vector<CorpusFile> files;
    // at() throws when "files" is missing, so a wrong manifest cannot pass as an empty corpus.
    for (const auto &r : j.at("files")) {
        CorpusFile f;
        f.path = r.value("path", "");
        f.format = r.value("format", "");
        f.expected = r.value("expected", "");
        // The type of the default decides the type value() returns; a plain 0 would squeeze large
        // sizes into an int.
        f.size = r.value("size", std::uint64_t{0});
        // The type is tested first because value() throws when a key is present with another type,
        // such as null.
        if (r.contains("password") && r["password"].is_string()) f.password = r["password"];
        if (r.contains("features") && r["features"].is_array())
            for (const auto &x : r["features"]) f.features.push_back(x.get<std::string>());
        if (r.contains("set") && r["set"].is_object())
            f.firstVolume = r["set"].value("first_volume", "");
        if (r.contains("expected_entries_from") && r["expected_entries_from"].is_string())
            f.entriesFrom = r["expected_entries_from"];
        if (r.contains("expected_entries") && r["expected_entries"].is_array()) {
            for (const auto &e : r["expected_entries"]) {
                // Entries without a name are left out, so `entries` can be shorter than the
                // manifest's list.
                if (!e.is_object() || !e.contains("name")) continue;
                CorpusEntry ce;
                ce.name = e["name"].get<std::string>();
                if (e.contains("size") && e["size"].is_number()) ce.size = e["size"];
                // "crc32" wins over "crc"; an empty string counts as absent, and with neither key
                // the CRC stays unset rather than 0.
                for (const char *key : {"crc32", "crc"}) {
                    if (e.contains(key) && e[key].is_string() && !e[key].get<std::string>().empty()) {
                        // Read as hexadecimal, so "000000ff" gives 255; text that does not start
                        // with a hex number makes stoul throw.
                        ce.crc = static_cast<std::uint32_t>(std::stoul(e[key].get<std::string>(), nullptr, 16));
                        break;
                    }
                }
                if (e.contains("is_dir")) {
                    const auto &d = e["is_dir"];
                    ce.isDir = d.is_boolean() ? d.get<bool>() : (d.is_string() && d.get<std::string>() == "+");
                }
                f.entries.push_back(ce);
            }
        }
        files.push_back(std::move(f));
    }
    return files;
}

const std::vector<CorpusFile> &CorpusFiles() {
    // Initialised once, even with several threads. If Load throws, the next call tries again.
    static const std::vector<CorpusFile> files = Load();
    return files;
}

// The format must match exactly, including case; an unknown one gives an empty list.
std::vector<CorpusFile> CorpusFilesOf(const std::string &format) {
    std::vector<CorpusFile> out;
    for (const CorpusFile &f : CorpusFiles())
        if (f.format == format) out.push_back(f);
    return out;
}

} // namespace testsupport
