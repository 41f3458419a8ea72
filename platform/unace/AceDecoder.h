// The ACE decoder: method 1 (LZ77 with Huffman-coded blocks) and method 2
// (the same LZ77 with mode switches to DELTA, EXE, SOUND and PIC).
//
// The history is a fixed 4 MiB ring (the most any stream can address), so
// no value in an archive sizes a buffer. In a solid archive the history
// runs on from file to file; otherwise it is emptied for every file, and a
// distance reaching before the first byte available is a corrupt stream, as
// is a table, length or match that breaks its limit or the file's size.
// Output goes to a sink in pieces; the decoder never holds a whole file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/unace/AceBitReader.h"
#include "platform/unace/AceHuffman.h"

// Takes decoded bytes; false stops the decoding (cancel, write failure).
using TAceSink = std::function<bool(const std::uint8_t *data, std::size_t n)>;

enum class TAceDecodeResult { drOk, drCorrupt, drAborted };

class TAceDecoder {
public:
    TAceDecoder();
    ~TAceDecoder();
    TAceDecoder(const TAceDecoder &) = delete;
    TAceDecoder &operator=(const TAceDecoder &) = delete;

    // Forgets the history (the start of an archive, or every file when not solid).
    void ResetHistory();
    // Decodes one file of method 1 or 2 producing exactly origSize bytes.
    TAceDecodeResult DecodeFile(int method, std::uint64_t origSize, const TAceSource &source,
                                const TAceSink &sink);
    // The bytes of a stored file of a solid archive enter the history.
    void AddToHistory(const std::uint8_t *data, std::size_t n);

private:
    struct TMode {
        int mode = 0;
        unsigned dist = 0, len = 0, exe = 0;
    };
    struct TSoundChannel {
        int st = 0, code = 0;
        int adaptCnt = 0, adaptUse = 0;
        int last = 0, lastDelta = 0;
        std::array<int, 4> d{}, k{};
        std::array<int, 9> e{};
        std::uint32_t cnt = 0;
        int errA = 0, errB = 0, snapA = 0, snapB = 0;
    };
    struct TPicContext {
        std::int64_t used = 0, avg = 4;
        int best = 0;
        std::array<int, 4> err{};
    };

    void Run(int method);
    // Appends LZ77 output to buf until it holds at least soft bytes or a
    // mode instruction was read (then true); no match may go past limit.
    bool DecodeLz(std::vector<std::uint8_t> &buf, std::size_t soft, std::size_t limit, bool allowModes);
    void ReadBlockHeader();
    TMode ReadMode();
    void StepLz(bool exeMode);
    void StepDelta();
    void StepSound();
    void StepPic();
    void ResetSound();
    void EnterPic();
    void ExeFilter(std::vector<std::uint8_t> &buf, std::size_t &p, std::uint64_t base) const;
    void Emit(const std::uint8_t *data, std::size_t n);
    void EmitToHistory(const std::uint8_t *data, std::size_t n);
    void Put(std::uint8_t b) {
        window_[winPos_] = b;
        winPos_ = (winPos_ + 1) & kWindowMask;
        ++available_;
    }

    static constexpr std::uint32_t kWindowSize = 1u << 22;
    static constexpr std::uint32_t kWindowMask = kWindowSize - 1;

    std::unique_ptr<std::uint8_t[]> window_;
    std::uint32_t winPos_ = 0;
    std::uint64_t available_ = 0;      // bytes a distance may reach back to

    // Per file.
    TAceBitReader *in_ = nullptr;
    const TAceSink *sink_ = nullptr;
    std::uint64_t origSize_ = 0, emitted_ = 0;
    TAceHuffman mainTable_, lenTable_;
    std::uint32_t blockLeft_ = 0;
    std::array<std::uint32_t, 4> dist_{};   // oldest .. newest
    TMode mode_, pending_;
    bool hasPending_ = false;
    std::uint8_t deltaLast_ = 0;
    std::vector<std::uint8_t> carry_;
    int method_ = 1;

    // SOUND.
    std::vector<TAceHuffman> soundTables_;
    std::uint32_t soundLeft_ = 0;
    std::vector<TSoundChannel> channels_;
    // PIC.
    std::uint32_t picWidth_ = 0, picPlanes_ = 0;
    std::vector<std::uint8_t> picPrev_;
    std::vector<TPicContext> picModels_;   // 2 x 365
};
