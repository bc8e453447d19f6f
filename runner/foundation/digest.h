#pragma once
// MD5 (RFC 1321), SHA-1 (FIPS 180-1) and the reflected CRC-32 shared by the
// digest builtins, the ds_map key hash, the reliable-UDP packet check and text
// hashing. Contexts belong to their callers; the text forms (lowercase hex)
// are made by the callers too.

#include <cstddef>
#include <cstdint>

struct MD5Context {
    uint32_t count[2];  // bit count: low word, high word
    uint32_t state[4];
    uint8_t buffer[64];
    uint8_t digest[16];
};

// Count 0 and the RFC 1321 initial state.
void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const uint8_t* bytes, uint32_t count);
// Pads and leaves the 16-byte digest in context->digest.
void MD5_Final(MD5Context* context);
// The 64-byte block step.
void MD5_Transform(uint32_t state[4], const uint8_t block[64]);

struct SHA1Context {
    uint32_t state[5];
    uint8_t block[64];
    uint32_t lengthLow;   // message length in bits
    uint32_t lengthHigh;
    int32_t index;        // next free byte of the block
};

// The FIPS 180-1 initial state, length and index 0.
void SHA1_Init(SHA1Context* context);
// Appends bytes through the block buffer, processing each full block.
void SHA1_Update(SHA1Context* context, const uint8_t* bytes, size_t count);
// The step on the full 64-byte block; resets the index to 0.
void SHA1_ProcessBlock(SHA1Context* context);
// Pads and processes, leaving the digest in the five state words.
void SHA1_Final(SHA1Context* context);

// The byte-wise table of the reflected polynomial 0xEDB88320.
extern uint32_t CRC32_Table[256];
extern bool CRC32_TableBuilt;

// Builds the table (idempotent).
void CRC32_InitTable();
// What running bytes through the table gives: crc = (crc >> 8) ^
// table[(crc ^ byte) & 0xFF] for each byte (computed by zlib, several bytes a
// step). Callers build the table first, as the table's other users do.
uint32_t CRC32_Update(uint32_t crc, const void* bytes, size_t count);
// Of a zero-terminated text: start 0xFFFFFFFF, no final complement (so it is
// the complement of the usual CRC-32). Null gives 0xFFFFFFFF.
uint32_t CRC32_String(const char* text);
