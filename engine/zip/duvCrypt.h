// The traditional ZIP stream cipher: three 32-bit keys advanced by every plain
// byte, a key-stream byte from the third key, and the 12-byte encryption
// header in front of an entry's data whose last byte checks the password.
//
// The keys are one process-wide state, as every engine operation runs alone
// (one entry is encrypted or decrypted at a time); the component's read and
// write procedures use them between the header check and the entry's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The cipher state shared by every operation of the process.
extern std::uint32_t key[3];

inline constexpr std::size_t RAND_HEAD_LEN = 12;   // bytes of the encryption header

// Sets the keys to their initial values and runs update_keys over the password.
void seed_keys(const std::string &password);
// Advances the keys by one plain byte.
void update_keys(std::uint8_t c);
// The current key-stream byte; the keys do not move.
std::uint8_t DecryptByte();
// Encrypts one byte (the keys move with the plain byte).
std::uint8_t zencode(std::uint8_t c);
// Decrypts one byte (the keys move with the plain byte it gives).
std::uint8_t zdecode(std::uint8_t c);

// The encryption header of an entry: ten random bytes and the CRC's bits 16-23
// and 24-31, encrypted with the password. The keys are left ready to encrypt
// the entry's data. dosDateTime is accepted for symmetry with decrypt_pw.
std::string crypthead(const std::string &password, std::uint32_t dosDateTime, std::uint32_t crc);

// Tests a password against a stored header. buf holds 2 * len bytes: the
// stored header in its second half, which stays untouched; the decrypted
// header goes to the first half. The last decrypted byte must equal the high
// byte of the DOS time (low word of dosDateTime) when flag bit 3 is set, else
// the CRC's top byte. An empty password or a zero length never passes. On
// success the keys are ready to decrypt the entry's data.
bool decrypt_pw(std::uint8_t *buf, std::size_t len, std::uint16_t flags,
                const std::string &password, std::uint32_t dosDateTime, std::uint32_t crc);
