// Feeds arbitrary bytes to zip_unzip as an archive of the game's bundle,
// called by a running game as its code calls it, unpacking into a folder of
// an empty save area. Whatever the archive says, nothing may be written
// outside the save area: after each input every file under the run's folder
// must lie in the save area (the game file and the archive aside), and no
// entry's name, joined to the folder as it stands, may name a new file
// outside it. The save area is emptied again after each input.
//
// Input: a selector byte (the folder: byte % 3 of "unz", "a/b" and ""), then
// the archive.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_game.h"

namespace {

namespace fs = std::filesystem;

using fuzz_game::CallReal;
using fuzz_game::Text;

constexpr const char* kFolders[] = {"unz", "a/b", ""};

bool Inside(const fs::path& path, const fs::path& folder)
{
    const std::string p = path.lexically_normal().string();
    const std::string f = folder.lexically_normal().string();
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

// The entry names of the archive as libzip reads them (none when it cannot).
std::vector<std::string> EntryNames(const uint8_t* data, size_t size)
{
    std::vector<std::string> names;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* zip = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (zip == nullptr) {
        if (source != nullptr) zip_source_free(source);
    } else {
        const zip_int64_t n = zip_get_num_entries(zip, 0);
        for (zip_int64_t i = 0; i < n && i < 4096; ++i)
            if (const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0)) names.emplace_back(name);
        zip_discard(zip);
    }
    zip_error_fini(&error);
    return names;
}

// The places an entry would land if its name were joined to the folder as it
// stands, with either kind of slash.
std::vector<fs::path> NaiveTargets(const std::string& save, const std::string& folder, std::string name)
{
    std::vector<fs::path> targets{fs::path(save + "/" + folder + "/" + name).lexically_normal()};
    for (char& c : name)
        if (c == '\\') c = '/';
    targets.push_back(fs::path(save + "/" + folder + "/" + name).lexically_normal());
    return targets;
}

[[noreturn]] void Escaped(const fs::path& path)
{
    std::fprintf(stderr, "zip_unzip wrote outside the save area: %s\n", path.c_str());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz_game::Folders folders =
        fuzz_game::Start("zip-fuzz", "object o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n");
    if (size < 1 || size > (1u << 20)) return 0;
    const std::string folder = kFolders[data[0] % 3];
    const std::string archive = folders.bundle + "/fuzz.zip";
    FILE* f = std::fopen(archive.c_str(), "wb");
    if (f == nullptr || (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1)) abort();
    std::fclose(f);

    // Outside places named by the entries that exist before the unzip.
    std::vector<fs::path> outside;
    std::vector<bool> existed;
    for (const std::string& name : EntryNames(data + 1, size - 1)) {
        for (const fs::path& target : NaiveTargets(folders.save, folder, name)) {
            if (Inside(target, folders.save)) continue;
            std::error_code ec;
            outside.push_back(target);
            existed.push_back(fs::exists(fs::symlink_status(target, ec)));
        }
    }

    CallReal("zip_unzip", {Text("fuzz.zip"), Text(folder)});

    for (size_t i = 0; i < outside.size(); ++i) {
        std::error_code ec;
        if (!existed[i] && fs::exists(fs::symlink_status(outside[i], ec))) Escaped(outside[i]);
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folders.root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
        if (path == folders.bundle + "/game.win" || path == archive) continue;
        if (Inside(path, folders.save) && !it->is_symlink(ec)) continue;
        if (Inside(path, folders.root + "/tmp")) continue;  // the game's temporary folder
        Escaped(path);
    }
    fs::remove_all(folders.save, ec);
    fs::create_directories(folders.save, ec);
    ErrorFlag = false;
    return 0;
}
