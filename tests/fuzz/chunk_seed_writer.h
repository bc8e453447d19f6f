#pragma once
// Seed bodies of the chunks that the fuzz targets add at the end of their
// games (played_fuzz_game.h): little-endian words, texts and records in a
// body that begins at file offset played_fuzz::kChunkBodyAt, so that an
// offset names a place of the body as the loader reads it.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fuzz/played_fuzz_game.h"

namespace chunk_seeds {

struct Body {
    std::vector<uint8_t> bytes;

    // The file offset of a place in the body.
    static uint32_t At(size_t place) { return played_fuzz::kChunkBodyAt + static_cast<uint32_t>(place); }
    size_t Size() const { return bytes.size(); }
    template <typename T>
    size_t Put(T value)
    {
        const size_t place = bytes.size();
        bytes.resize(place + sizeof value);
        std::memcpy(bytes.data() + place, &value, sizeof value);
        return place;
    }
    // Overwrites the word at a place (an offset known only later).
    void Set(size_t place, uint32_t value) { std::memcpy(bytes.data() + place, &value, 4); }
    // A text as the game file keeps one: its length, then its bytes and a
    // zero; the file offset of its bytes.
    uint32_t Text(const std::string& text)
    {
        Put(static_cast<uint32_t>(text.size()));
        const size_t place = bytes.size();
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return At(place);
    }
    void Align(size_t to)
    {
        while (bytes.size() % to != 0) bytes.push_back(0);
    }
};

// Writes DIR/name with a prefix of the target's own (settings) before the
// body.
inline void Write(const std::string& dir, const std::string& name, const Body& body,
                  const std::vector<uint8_t>& prefix = {})
{
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
    out.write(reinterpret_cast<const char*>(body.bytes.data()), static_cast<std::streamsize>(body.bytes.size()));
}

} // namespace chunk_seeds
