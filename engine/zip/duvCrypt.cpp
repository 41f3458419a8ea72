// The traditional ZIP cipher. The random bytes of a header come from a
// generator reseeded on every call from the system's entropy and the clock,
// so two headers written in a row differ even within one clock tick.
#include "engine/zip/duvCrypt.h"

#include <chrono>
#include <random>

#include "engine/core/duvGbls.h"

std::uint32_t key[3] = {0x12345678u, 0x23456789u, 0x34567890u};

void update_keys(std::uint8_t c) {
    // Each key feeds the next, so the order matters: key[1] takes the low byte of the new key[0],
    // key[2] the top byte of the new key[1].
    key[0] = UpdC32(c, key[0]);
    key[1] = (key[1] + (key[0] & 0xFFu)) * 134775813u + 1u;
    key[2] = UpdC32(static_cast<std::uint8_t>(key[1] >> 24), key[2]);
}

void seed_keys(const std::string &password) {
    key[0] = 0x12345678u;
    key[1] = 0x23456789u;
    key[2] = 0x34567890u;
    for (char c : password) update_keys(static_cast<std::uint8_t>(c));
}

std::uint8_t DecryptByte() {
    // Setting bit 1 keeps temp from being 0. The starting key[2], 0x34567890, gives 0x7892, and
    // 0x7892 * 0x7893 has 0xAB in bits 8-15, the byte returned.
    const std::uint16_t temp = static_cast<std::uint16_t>((key[2] & 0xFFFFu) | 2u);
    return static_cast<std::uint8_t>((temp * (temp ^ 1u)) >> 8);
}

std::uint8_t zencode(std::uint8_t c) {
    // Drawn before the keys move; zdecode draws its byte first too, so both sides get the same
    // one.
    const std::uint8_t t = DecryptByte();
    update_keys(c);
    return static_cast<std::uint8_t>(t ^ c);
}

std::uint8_t zdecode(std::uint8_t c) {
    const std::uint8_t p = static_cast<std::uint8_t>(c ^ DecryptByte());
    update_keys(p);
    return p;
}

std::string crypthead(const std::string &password, std::uint32_t /*dosDateTime*/,
                      std::uint32_t crc) {
    seed_keys(password);
    std::random_device entropy;
    const auto now = static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    std::seed_seq seed{entropy(), entropy(), static_cast<std::uint32_t>(now),
                       static_cast<std::uint32_t>(now >> 32)};
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(0, 32766);

    std::string head(RAND_HEAD_LEN, '\0');
    // dist gives at most 32766, and 32766 >> 7 is 255, so the value fits a byte.
    for (std::size_t i = 0; i < RAND_HEAD_LEN - 2; ++i)
        head[i] = static_cast<char>(zencode(static_cast<std::uint8_t>(dist(gen) >> 7)));
    // For a CRC of 0xAABBCCDD this encrypts 0xBB, then 0xAA; the order counts because each call
    // moves the keys.
    head[10] = static_cast<char>(zencode(static_cast<std::uint8_t>(crc >> 16)));
    head[11] = static_cast<char>(zencode(static_cast<std::uint8_t>(crc >> 24)));
    return head;
}

bool decrypt_pw(std::uint8_t *buf, std::size_t len, std::uint16_t flags,
                const std::string &password, std::uint32_t dosDateTime, std::uint32_t crc) {
    if (password.empty() || buf == nullptr || len == 0) return false;
    seed_keys(password);
    // A failed try also overwrites the first half and moves the keys, but the stored header stays,
    // so another password can be tried on the same buffer.
    for (std::size_t i = 0; i < len; ++i) buf[i] = zdecode(buf[len + i]);
    const std::uint8_t check = (flags & 8u) != 0 ? static_cast<std::uint8_t>(dosDateTime >> 8)
                                                 : static_cast<std::uint8_t>(crc >> 24);
    return buf[len - 1] == check;
}
