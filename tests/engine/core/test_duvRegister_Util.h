// Helpers of the detection tests: little-endian byte building, small ZIP
// archives made in code (with a stub in front, ZIP64 records, flags), and a
// fixture that runs detection on a file in a scratch folder lying on a
// scripted fixed or removable drive.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/duvRegister.h"
#include "platform/win32/Win32SimulatedDrives.h"
#include "support/TestSupport.h"
#include "test_duvDiskMan_Fake.h"

namespace testzip {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes &b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
inline void Put32(Bytes &b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void Put64(Bytes &b, std::uint64_t v) {
    Put32(b, static_cast<std::uint32_t>(v));
    Put32(b, static_cast<std::uint32_t>(v >> 32));
}
inline void PutText(Bytes &b, const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }
inline Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }
inline Bytes Concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline void Poke(Bytes &b, std::size_t at, const std::string &s) {
    if (b.size() < at + s.size()) b.resize(at + s.size());
    std::copy(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

struct ZipOptions {
    Bytes prefix;                 // bytes before the archive (a stub)
    bool offsetsCountPrefix = true;   // offsets fixed for the prefix (as zip -A does)
    std::string comment;
    std::uint16_t flags = 0;
    bool zip64 = false;           // ZIP64 end records; 0xFFFFFFFF in the end record
    bool zip64LocalOffset = false;   // local offset 0xFFFFFFFF with a ZIP64 extra field
    bool withEnd = true;          // end record (and central directory) present
};

struct ZipLayout {
    Bytes bytes;
    std::vector<std::uint64_t> localOffsets;   // absolute
    std::uint64_t centralOffset = 0;           // absolute
    std::uint64_t endOffset = 0;               // absolute
};

// A ZIP archive of stored entries.
inline ZipLayout MakeZip(const std::vector<std::pair<std::string, std::string>> &entries,
                         const ZipOptions &o = {}) {
    ZipLayout z;
    Bytes &b = z.bytes;
    b = o.prefix;
    const std::uint64_t base = o.offsetsCountPrefix ? 0 : o.prefix.size();
    for (const auto &[name, data] : entries) {
        z.localOffsets.push_back(b.size());
        Put32(b, 0x04034B50);
        Put16(b, 10);
        Put16(b, o.flags);
        Put16(b, 0);
        Put32(b, 0x2A7B3C21);
        Put32(b, 0);
        Put32(b, static_cast<std::uint32_t>(data.size()));
        Put32(b, static_cast<std::uint32_t>(data.size()));
        Put16(b, static_cast<std::uint32_t>(name.size()));
        Put16(b, 0);
        PutText(b, name);
        PutText(b, data);
    }
    if (!o.withEnd) return z;
    z.centralOffset = b.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto &[name, data] = entries[i];
        Put32(b, 0x02014B50);
        Put16(b, 0x031E);
        Put16(b, 10);
        Put16(b, o.flags);
        Put16(b, 0);
        Put32(b, 0x2A7B3C21);
        Put32(b, 0);
        Put32(b, static_cast<std::uint32_t>(data.size()));
        Put32(b, static_cast<std::uint32_t>(data.size()));
        Put16(b, static_cast<std::uint32_t>(name.size()));
        Put16(b, o.zip64LocalOffset ? 12 : 0);
        Put16(b, 0);
        Put16(b, 0);
        Put16(b, 0);
        Put32(b, 0);
        Put32(b, o.zip64LocalOffset ? 0xFFFFFFFFu
                                    : static_cast<std::uint32_t>(z.localOffsets[i] - base));
        PutText(b, name);
        if (o.zip64LocalOffset) {
            Put16(b, 1);
            Put16(b, 8);
            Put64(b, z.localOffsets[i] - base);
        }
    }
    const std::uint64_t centralSize = b.size() - z.centralOffset;
    if (o.zip64) {
        const std::uint64_t recordPos = b.size();
        Put32(b, 0x06064B50);
        Put64(b, 44);
        Put16(b, 45);
        Put16(b, 45);
        Put32(b, 0);
        Put32(b, 0);
        Put64(b, entries.size());
        Put64(b, entries.size());
        Put64(b, centralSize);
        Put64(b, z.centralOffset - base);
        Put32(b, 0x07064B50);
        Put32(b, 0);
        Put64(b, recordPos - base);
        Put32(b, 1);
    }
    z.endOffset = b.size();
    Put32(b, 0x06054B50);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, o.zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
    Put16(b, o.zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
    Put32(b, o.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(centralSize));
    Put32(b, o.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(z.centralOffset - base));
    Put16(b, static_cast<std::uint32_t>(o.comment.size()));
    PutText(b, o.comment);
    return z;
}

inline ZipLayout SmallZip(const ZipOptions &o = {}) {
    return MakeZip({{"a.txt", "hello, world\n"}, {"dir/b.txt", std::string(300, 'b')}}, o);
}

// A 64-bit little-endian ELF header (64 bytes) and one program header, with the
// section header table named at shoff; the image ends at max(shoff + 2 * 64, phEnd).
inline Bytes MakeElf64(std::uint64_t shoff, std::uint64_t phOffset, std::uint64_t phFileSize) {
    Bytes b = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
    b.resize(16, 0);
    Put16(b, 2);        // e_type
    Put16(b, 0x3E);     // e_machine
    Put32(b, 1);        // e_version
    Put64(b, 0x401000); // e_entry
    Put64(b, 64);       // e_phoff
    Put64(b, shoff);    // e_shoff
    Put32(b, 0);        // e_flags
    Put16(b, 64);       // e_ehsize
    Put16(b, 56);       // e_phentsize
    Put16(b, 1);        // e_phnum
    Put16(b, 64);       // e_shentsize
    Put16(b, 2);        // e_shnum
    Put16(b, 1);        // e_shstrndx
    Put32(b, 1);        // p_type
    Put32(b, 5);        // p_flags
    Put64(b, phOffset);
    Put64(b, 0x400000);
    Put64(b, 0x400000);
    Put64(b, phFileSize);
    Put64(b, phFileSize);
    Put64(b, 0x1000);
    return b;
}

// A 32-bit one: same idea, 52-byte header and a 32-byte program header.
inline Bytes MakeElf32(std::uint32_t shoff, std::uint32_t phOffset, std::uint32_t phFileSize) {
    Bytes b = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0};
    b.resize(16, 0);
    Put16(b, 2);
    Put16(b, 3);
    Put32(b, 1);
    Put32(b, 0x8048000);
    Put32(b, 52);       // e_phoff
    Put32(b, shoff);
    Put32(b, 0);
    Put16(b, 52);
    Put16(b, 32);       // e_phentsize
    Put16(b, 1);
    Put16(b, 40);       // e_shentsize
    Put16(b, 3);        // e_shnum
    Put16(b, 1);
    Put32(b, 1);
    Put32(b, phOffset);
    Put32(b, 0x8048000);
    Put32(b, 0x8048000);
    Put32(b, phFileSize);
    Put32(b, phFileSize);
    Put32(b, 5);
    Put32(b, 0x1000);
    return b;
}

// A level-0 LHA header of a stored entry with a correct header checksum.
inline Bytes MakeLha0(const std::string &name, const std::string &data) {
    Bytes h;
    h.push_back(0);   // size, set below
    h.push_back(0);   // checksum, set below
    PutText(h, "-lh0-");
    Put32(h, static_cast<std::uint32_t>(data.size()));
    Put32(h, static_cast<std::uint32_t>(data.size()));
    Put32(h, 0x2A7B3C21);
    h.push_back(0x20);
    h.push_back(0);   // level
    h.push_back(static_cast<std::uint8_t>(name.size()));
    PutText(h, name);
    Put16(h, 0);      // CRC-16 of the data
    h[0] = static_cast<std::uint8_t>(h.size() - 2);
    std::uint8_t sum = 0;
    for (std::size_t i = 2; i < h.size(); ++i) sum = static_cast<std::uint8_t>(sum + h[i]);
    h[1] = sum;
    PutText(h, data);
    h.push_back(0);   // end of archive
    return h;
}

} // namespace testzip

// Runs detection on files of a scratch folder that lies on a scripted drive:
// fixed unless MakeRemovable is called.
class DetectTest : public ::testing::Test {
protected:
    void SetUp() override {
        drives_->drives["\\"].type = win32::DRIVE_FIXED;
        drives_->drives["\\"].space = {8, 512, 1000, 2000};
    }

    void TearDown() override {
        if (simulated_) win32::SetDriveInfoSource(previous_);
    }

    // The scratch folder becomes a removable disk of the platform's simulated
    // drives (everything else stays on the scripted fixed drive).
    void MakeRemovable(const std::string &label = "") {
        if (!simulated_) {
            previous_ = win32::SetDriveInfoSource(nullptr);   // the scripted drives
            simulated_ = std::make_shared<win32::TSimulatedDriveSource>(previous_);
            win32::SetDriveInfoSource(simulated_);
        }
        simulated_->AddDrive(dir_.inside(), win32::DRIVE_REMOVABLE, label);
    }

    std::string Write(const std::string &name, const testzip::Bytes &bytes) {
        testsupport::WriteBytes(dir_.file(name), bytes);
        return dir_.inside(name);
    }

    struct Result {
        TArcType type;
        std::int64_t start;
        std::uint8_t status;
    };
    Result Detect(const std::string &name, const testzip::Bytes &bytes) {
        comp_.SetArchiveFile(Write(name, bytes));
        return {comp_.ArcType(), comp_.StartOffset, comp_.HeaderStatus};
    }

    testdrives::ScopedDrives drives_;
    testdrives::ScopedBoxes boxes_;
    std::shared_ptr<win32::TSimulatedDriveSource> simulated_;
    std::shared_ptr<win32::TDriveInfoSource> previous_;
    testsupport::TempDir dir_;
    TRegisterVovOR comp_;
};
