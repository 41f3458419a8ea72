// Builds small ZIP archives in memory for the self-extractor's tests, with
// the faults the tests need: a prefix in front, offsets moved or not, a
// comment, a wrong CRC, a foreign method, damaged data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SfxTestEntry {
    std::string name;
    std::string data;
    std::uint16_t method = 8;           // 0 stored, 8 deflated, anything else as given
    std::uint32_t dosDate = 0x5A8F6B2A;  // 2025-04-15 13:25:20
    std::uint32_t crcXor = 0;           // spoils the stored CRC (both headers agree)
    bool damageData = false;            // flips bytes in the middle of the compressed data
};

struct SfxTestZip {
    std::vector<SfxTestEntry> entries;
    std::string prefix;         // bytes in front of the archive
    bool absoluteOffsets = false;  // offsets counted from the start of the file
    std::string comment;
};

std::string BuildTestZip(const SfxTestZip &zip);
std::uint32_t TestCrc(const std::string &data);
void WriteTestFile(const std::string &path, const std::string &bytes);
std::string ReadTestFile(const std::string &path);

// A fresh folder under the system's temporary folder, removed with the object.
class SfxTempDir {
public:
    SfxTempDir();
    ~SfxTempDir();
    const std::string &Path() const { return m_path; }
    std::string operator/(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
