// The folder the online simulation's fuzz targets keep its files in (one a
// process, made on first use) and the file writes they share.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline const std::string& OnlineFuzzFolder()
{
    static const std::string folder = [] {
        char root[] = "/tmp/online-fuzz-XXXXXX";
        if (mkdtemp(root) == nullptr) abort();
        return std::string(root);
    }();
    return folder;
}

// Writes the bytes as the folder's file (none: the file is removed).
inline void OnlineFuzzWrite(const std::string& name, const uint8_t* data, size_t size, bool present = true)
{
    const std::string path = OnlineFuzzFolder() + "/" + name;
    std::remove(path.c_str());
    for (int n = 0; n < 4; ++n) std::remove((path + ".damaged" + (n ? "." + std::to_string(n) : "")).c_str());
    if (!present) return;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);
}

// The input cut at its first zero byte: the text before it, and what
// follows (*hasRest false without a zero byte).
inline std::string OnlineFuzzSplit(const uint8_t* data, size_t size, const uint8_t** rest, size_t* restSize,
                                   bool* hasRest)
{
    size_t cut = 0;
    while (cut < size && data[cut] != 0) ++cut;
    *hasRest = cut < size;
    *rest = *hasRest ? data + cut + 1 : data + size;
    *restSize = *hasRest ? size - cut - 1 : 0;
    return std::string(reinterpret_cast<const char*>(data), cut);
}
