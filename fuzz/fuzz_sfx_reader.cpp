// The self-extractor's ZIP reader on hostile files: end record, directory,
// local headers and inflate must end in a CZipException, never read outside
// the file or their buffers, and give every zlib block back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ZipReader.h"

namespace {

const std::string &InputPath() {
    static const std::string path = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "kvarn-fuzz-sfx-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        return templ + "/input.exe";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string &path = InputPath();
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    CZipReader reader;
    try {
        reader.Open(path);
        std::vector<char> buf(1 << 14);
        for (int entries = 0; entries < 1000; ++entries) {
            CZipFileInfo info;
            char name[260];
            reader.GetCurrentEntryInfo(info, name, sizeof name);
            try {
                reader.OpenCurrentEntry();
                while (reader.ReadCurrentEntry(buf.data(), buf.size()) > 0) {
                }
                reader.CloseCurrentEntry();
            } catch (const CZipException &) {
            }
            if (!reader.GoToNextEntry()) break;
        }
    } catch (const CZipException &) {
    } catch (const CFileException &) {
    }
    reader.Close();
    if (reader.LiveZlibBlocks() != 0) std::abort();   // zlib's allocations all given back
    return 0;
}
