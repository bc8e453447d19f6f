#pragma once
// CStream: the runner's growable byte stream with one read/write position.
// Numbers are little-endian; strings are an int32 byte count and the bytes,
// without terminator. Serialises the ds_* texts (through hexadecimal text),
// holds whole files in memory and inflates zlib blocks of loaded data.
//
// Reads never pass the end: what lies beyond it reads as zero bytes, and the
// reads say so through their results (0, null, short counts).

#include <cstdint>

class CStream {
public:
    CStream() = default;
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Frees the data unless external, then the stream itself (made with new).
    static void Delete(CStream* stream);

    // Makes room for n bytes at the position; false when growth failed.
    bool Reserve(int64_t n);

    int64_t WriteBuffer(const void* bytes, int64_t n);
    int64_t ReadBuffer(void* bytes, int64_t n);

    void WriteInteger(int32_t value);
    void WriteInt64(int64_t value);
    void WriteReal(double value);
    // A null text is written like an empty one: the count 0 alone.
    void WriteString(const char* text);

    int32_t ReadInteger();
    int64_t ReadInt64();
    double ReadReal();
    // out receives a new zero-terminated text from the memory manager, or
    // null for the count 0.
    void ReadString(char*& out);

    // out receives a new text (memory manager) of two uppercase hex digits per
    // byte before the position, or null when nothing was written.
    void ToHex(char*& out) const;
    // Decodes the leading valid hex pairs; the position returns to 0.
    void FromHex(const char* text);

    // Reads a whole file into owned memory; the stream is left empty when the
    // file does not exist.
    void LoadFile(const char* name);
    // Gives up owned data.
    void Free();

    // Inflates a zlib stream read from the position onwards, appending to out.
    // 0 on success, else a zlib error code.
    int Inflate(CStream* out);

    bool external = false;  // the data belongs to someone else
    int64_t size = 0;       // capacity while writing; valid bytes after loading
    int64_t position = 0;
    uint8_t* data = nullptr;

private:
    // Bytes that can be read at the position (0 when at or past the end).
    int64_t Remaining() const;
    // Copies up to n bytes at the position into out and zero-fills the rest;
    // advances past what it copied.
    int64_t ReadPadded(uint8_t* out, int64_t n);
};

// Reads one compressed block at the stream's position (int32 length L, then L
// bytes of zlib data; L = 0: the whole stream is one zlib stream) and returns
// a new stream of the inflated bytes at position 0, or null. The caller frees
// it with CStream::Delete.
CStream* ZDecompressStream(CStream* stream);
