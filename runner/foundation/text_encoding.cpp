/*
 * Converts bytes to and from Base64, percent-encodes text, and builds printf-style text in a
 * growing buffer. The Base64 functions write into the caller's buffer, while URL_Encode returns a
 * new block from the memory manager and TextBuilder keeps its block until destruction.
 * TextBuilder_Printf hands its arguments to AppendFormat, which calls Grow until the formatted
 * text fits or an allocation fails.
 */
#include "runner/foundation/text_encoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runner/foundation/memory_manager.h"

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

// The caller provides 4 characters for each started group of 3 bytes plus the NUL: 5 bytes need 9.
void Base64_Encode(const uint8_t* data, int length, char* out)
{
    int o = 0;
    int i = 0;
    for (; i + 2 < length; i += 3) {
        const uint32_t group = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
        out[o++] = kBase64Alphabet[group >> 18];
        out[o++] = kBase64Alphabet[(group >> 12) & 63];
        out[o++] = kBase64Alphabet[(group >> 6) & 63];
        out[o++] = kBase64Alphabet[group & 63];
    }
    const int rest = length - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: the single byte 77 gives indexes 19 and 16, so "TQ==".
        const uint32_t group = static_cast<uint32_t>(data[i]) << 16 | (rest == 2 ? static_cast<uint32_t>(data[i + 1]) << 8 : 0);
        out[o++] = kBase64Alphabet[group >> 18];
        out[o++] = kBase64Alphabet[(group >> 12) & 63];
        out[o++] = rest == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=';
        out[o++] = '=';
    }
    out[o] = '\0';
}

int Base64_Decode(const char* text, int capacity, uint8_t* out, bool terminate)
{
    if (capacity < 1) return 0;
    if (text == nullptr) text = "";
    // One byte stays reserved for the terminator even when terminate is false, so capacity 4
    // yields at most 3 bytes.
    const int limit = capacity - 1;
    int written = 0;
    uint32_t group = 0;
    int inGroup = 0;
    for (const char* p = text; written < limit; ++p) {
        const int value = Base64Value(*p);
        if (value < 0) break;  // "=", the terminator or any other stop
        group = group << 6 | static_cast<uint32_t>(value);
        if (++inGroup == 4) {
            for (int shift = 16; shift >= 0 && written < limit; shift -= 8) out[written++] = static_cast<uint8_t>(group >> shift);
            group = 0;
            inGroup = 0;
        }
    }
    // A final group of 2 or 3 characters holds 1 or 2 bytes.
    if (inGroup >= 2) {
        // Shifts the short group to where a full one would sit: "TQ" gives 1232, shifted by 12
        // bits, whose top byte is 77. A lone leftover character has only 6 bits and is dropped.
        group <<= 6 * (4 - inGroup);
        for (int k = 0, shift = 16; k < inGroup - 1 && written < limit; ++k, shift -= 8)
            out[written++] = static_cast<uint8_t>(group >> shift);
    }
    if (terminate) out[written] = 0;
    return written;
}

char* URL_Encode(const char* text)
{
    // Null comes back for empty input as well as for a failed allocation.
    if (text == nullptr || text[0] == '\0') return nullptr;
    const size_t length = std::strlen(text);
    // In the worst case every byte becomes three characters.
    auto* out = static_cast<char*>(MemoryManager::Alloc(3 * length + 1, false));
    if (out == nullptr) return nullptr;
    char* o = out;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (IsUnreserved(c)) {
            *o++ = static_cast<char>(c);
        } else {
            // The size 4 covers the NUL that snprintf adds; the next character or the final
            // terminator overwrites it.
            std::snprintf(o, 4, "%%%02X", c);
            o += 3;
        }
    }
    *o = '\0';
    return out;
}

TextBuilder::~TextBuilder()
{
    MemoryManager::Free(m_text);
}

// The old block is freed only after its text and NUL are copied, so a failed allocation leaves the
// builder unchanged.
bool TextBuilder::Grow(int capacity)
{
    auto* grown = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(capacity), false));
    if (grown == nullptr) return false;
    if (m_text != nullptr) std::memcpy(grown, m_text, static_cast<size_t>(m_length) + 1);
    else grown[0] = '\0';
    MemoryManager::Free(m_text);
    m_text = grown;
    m_capacity = capacity;
    return true;
}

// The returned pointer is the builder's own block, valid until a later append grows it; it is null
// if the first allocation fails.
const char* TextBuilder::AppendFormat(const char* format, va_list arguments)
{
    const int formatLength = static_cast<int>(std::strlen(format));
    // The next capacity: half again on the larger of the current capacity
    // and what the used text plus a margin for this format needs.
    auto nextCapacity = [&] {
        const int b = m_capacity + std::max(32, formatLength) * 3 / 2;
        // An empty builder with a 10-character format gets b = 48 and so a capacity of 72.
        return std::max((m_capacity != 0 ? m_capacity : b) * 3 / 2, (b + m_length) * 3 / 2);
    };

    if (m_capacity - m_length < std::max(16, formatLength) && !Grow(nextCapacity())) return m_text;
    for (;;) {
        va_list copy;
        // vsnprintf uses up the list it is given, so each retry needs a new copy.
        va_copy(copy, arguments);
        const int room = m_capacity - m_length;
        const int written = std::vsnprintf(m_text + m_length, static_cast<size_t>(room), format, copy);
        va_end(copy);
        if (written < 0) {
            m_text[m_length] = '\0';
            return m_text;
        }
        // The count excludes the NUL, so a result equal to room was already cut short.
        if (written < room) {
            m_length += written;
            return m_text;
        }
        // Did not fit: the partial text is cut off again by the copy.
        m_text[m_length] = '\0';
        if (!Grow(nextCapacity())) return m_text;
    }
}

const char* TextBuilder_Printf(TextBuilder* builder, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const char* text = builder->AppendFormat(format, arguments);
    va_end(arguments);
    return text;
}
