#pragma once
// Small text utilities shared by the analytics ping, the buffer builtins and
// the platform services: Base64 (standard alphabet, "=" padding), URL
// encoding of ASCII text and a growable text buffer with printf-style
// appending.

#include <cstdarg>
#include <cstdint>

// Writes the encoding of length bytes and a zero byte into out, which holds
// 4 x ceil(length / 3) + 1 bytes.
void Base64_Encode(const uint8_t* data, int length, char* out);
// Decodes text up to its first "=" or other character outside the alphabet,
// writing at most capacity - 1 bytes; with terminate a zero byte follows.
// Returns the number of bytes decoded.
int Base64_Decode(const char* text, int capacity, uint8_t* out, bool terminate);
// A new text (memory manager) with every character other than letters,
// digits and "-._~" as "%XX"; null for an empty or null input.
char* URL_Encode(const char* text);

// A zero-terminated text in an owned buffer that grows as it is appended to.
class TextBuilder {
public:
    TextBuilder() = default;
    ~TextBuilder();
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    // Appends the formatted text and returns the whole text (null only when
    // nothing could ever be allocated).
    const char* AppendFormat(const char* format, va_list arguments);

    const char* Text() const { return m_text; }
    int Length() const { return m_length; }
    int Capacity() const { return m_capacity; }

private:
    bool Grow(int capacity);

    char* m_text = nullptr;
    int m_capacity = 0;
    int m_length = 0;
};

const char* TextBuilder_Printf(TextBuilder* builder, const char* format, ...) __attribute__((format(printf, 2, 3)));
