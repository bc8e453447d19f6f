// zip_unzip called by game code, on test-owned bundle and save areas:
// entries land in the save area inside the folder only, the empty folder is
// the save area itself, damaged entries are neither written nor counted, and
// an archive whose entries would write more than one extraction may stops
// with 0, leaving nothing of the entry that passed the bound.

#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "runner/builtins/data/file_builtins.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"

namespace zip_unzip_test {

namespace {

using namespace general;

// An entry of an archive made by the test: its name and bytes, or a run of
// `zeros` zero bytes made as the archive is written (deflated, so that the
// archive stays small).
struct Entry {
    std::string name;
    std::string text;
    uint64_t zeros = 0;
};

struct Zeros {
    uint64_t size;
    uint64_t at = 0;
};

zip_int64_t ZeroSource(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* zeros = static_cast<Zeros*>(user);
    switch (command) {
    case ZIP_SOURCE_OPEN: zeros->at = 0; return 0;
    case ZIP_SOURCE_READ: {
        const zip_uint64_t n = std::min<zip_uint64_t>(length, zeros->size - zeros->at);
        std::memset(data, 0, n);
        zeros->at += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = zeros->size;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: std::memset(data, 0, 2 * sizeof(int)); return 2 * sizeof(int);
    case ZIP_SOURCE_FREE: delete zeros; return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
    }
}

void WriteZip(const std::string& path, const std::vector<Entry>& entries)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const Entry& e : entries) {
        zip_source_t* source = e.zeros > 0 ? zip_source_function(zip, ZeroSource, new Zeros{e.zeros})
                                           : zip_source_buffer(zip, e.text.data(), e.text.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(zip, e.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        // Zeros are packed as tightly as deflate goes; texts are stored, so
        // that a test can find and damage their bytes.
        if (e.zeros > 0) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
        else zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

// The names under a folder, relative to it, folders marked with a "/".
std::set<std::string> Tree(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
        std::string name = std::filesystem::relative(e.path(), folder).string();
        if (e.is_directory()) name += "/";
        names.insert(name);
    }
    return names;
}

class ZipUnzip : public GeneralBuiltinsTest {
public:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        InitFileFunctions();
    }

    // zip_unzip of the archive into the folder, called by game code; its
    // result's text. `Output` then has what the console received.
    std::string Unzip(const std::string& archive, const std::string& folder)
    {
        m_seen = console.Lines().size();
        return ValueText(EvalOne(Call("zip_unzip", {Str(archive), Str(folder)})));
    }
    std::string Output() const
    {
        std::string text;
        const auto& lines = console.Lines();
        for (size_t i = m_seen; i < lines.size(); ++i) text += lines[i];
        return text;
    }

    StorageSandbox box;
    size_t m_seen = 0;
};

TEST_F(ZipUnzip, UnzipsABundleArchiveIntoTheSaveArea)
{
    WriteZip(box.Bundle() + "/pack.zip", {{"d/", ""}, {"d/a.txt", "alpha"}, {"../x", "evil"}});
    EXPECT_EQ(Unzip("pack.zip", "out"), "2") << "the folder entry and its file; the escaping entry is not counted";
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/out/d/a.txt"), "alpha");
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/x"));
    EXPECT_FALSE(std::filesystem::exists(box.Root() + "/data/x"));
    EXPECT_NE(Output().find("UNZIP: Failed to write compressed file entry :o\n"), std::string::npos);

    EXPECT_EQ(Unzip("none.zip", "out"), "0");
    EXPECT_NE(Output().find("Unable to open none.zip for decompression\n"), std::string::npos);
}

TEST_F(ZipUnzip, EntriesLandInsideTheFolderOnly)
{
    WriteZip(box.Bundle() + "/pack.zip", {{"a.txt", "alpha"},
                                          {"sub/b.txt", "beta"},
                                          {"../escape.txt", "no"},
                                          {"sub/../../escape2.txt", "no"},
                                          {"/abs.txt", "no"},
                                          {"C:evil.txt", "no"}});
    EXPECT_EQ(Unzip("pack.zip", "out"), "2");
    EXPECT_EQ(Tree(box.Save()), (std::set<std::string>{"out/", "out/a.txt", "out/sub/", "out/sub/b.txt"}));
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/out/a.txt"), "alpha");
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/../escape.txt"));
    // A folder outside the save area takes no entry.
    EXPECT_EQ(Unzip("pack.zip", "../up"), "0");
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/../up"));
}

TEST_F(ZipUnzip, TheEmptyFolderIsTheSaveAreaItself)
{
    // A save-area archive is read before the bundle's of the same name.
    WriteZip(box.Bundle() + "/pack.zip", {{"bundle.txt", "b"}});
    std::filesystem::create_directories(box.Save());
    WriteZip(box.Save() + "/pack.zip", {{"top.txt", "top"}, {"sub/", ""}, {"sub/in.txt", "in"}});
    EXPECT_EQ(Unzip("pack.zip", ""), "3");
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/top.txt"), "top");
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/sub/in.txt"), "in");
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/bundle.txt"));
    EXPECT_EQ(Output().find("UNZIP"), std::string::npos) << Output();
}

TEST_F(ZipUnzip, ADamagedEntryIsNeitherWrittenNorCounted)
{
    const std::string archive = box.Bundle() + "/pack.zip";
    WriteZip(archive, {{"bad.txt", "XXXXXXXXXXXXXXXXXXXX"}, {"good.txt", "fine"}});
    // Damage the stored bytes of the first entry: its checksum no longer
    // holds and the read fails.
    std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    const size_t at = bytes.find("XXXX");
    ASSERT_NE(at, std::string::npos);
    file.seekp(static_cast<std::streamoff>(at));
    file.write("YYYY", 4);
    file.close();

    EXPECT_EQ(Unzip("pack.zip", "out"), "1");
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/out/bad.txt"));
    EXPECT_TRUE(std::filesystem::exists(box.Save() + "/out/good.txt"));
    EXPECT_NE(Output().find("read underflow detected"), std::string::npos);
}

// Bytes that deflate cannot pack: a stored entry keeps the archive this
// large.
std::string Noise(size_t n)
{
    std::string bytes(n, '\0');
    uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// One extraction writes at most 100 times its archive's size, never less
// than 64 MiB and never more than 1 GiB. An entry that would pass that ends
// the extraction with 0 before any of its bytes is written; the entries
// before it stay.
TEST_F(ZipUnzip, AnArchiveThatWouldWriteTooMuchStopsWithNothing)
{
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        const char* result;
        std::set<std::string> kept;  // in the folder, afterwards
        uint64_t keptBytes;
    };
    const Case cases[] = {
        // About 128 KB of deflate for 128 MiB.
        {"one entry far past the bound",
         {{"first.txt", "first"}, {"bomb.bin", "", 128 * kMiB}, {"after.txt", "after"}},
         "0",
         {"first.txt"},
         5},
        // Each entry is modest; together they pass the 64 MiB a small
        // archive may write.
        {"entries that pass the bound together",
         {{"a.bin", "", 33 * kMiB}, {"b.bin", "", 32 * kMiB}, {"c.txt", "c"}},
         "0",
         {"a.bin"},
         33 * kMiB},
        // An archive of 1 MiB may write 100 MiB.
        {"a larger archive writes more",
         {{"noise.bin", Noise(kMiB)}, {"zeros.bin", "", 72 * kMiB}},
         "2",
         {"noise.bin", "zeros.bin"},
         73 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteZip(box.Bundle() + "/big.zip", c.entries);
        EXPECT_LT(std::filesystem::file_size(box.Bundle() + "/big.zip"), 2 * kMiB);
        EXPECT_EQ(Unzip("big.zip", "out"), c.result);
        EXPECT_EQ(Output().find("UNZIP: Failed to write compressed file entry :o\n") != std::string::npos,
                  std::string(c.result) == "0");
        // No part of the entry that passed the bound, nor any later one, is
        // left.
        EXPECT_EQ(Tree(box.Save() + "/out"), c.kept);
        uint64_t bytes = 0;
        for (const std::string& name : c.kept) bytes += std::filesystem::file_size(box.Save() + "/out/" + name);
        EXPECT_EQ(bytes, c.keptBytes);
        std::filesystem::remove_all(box.Save() + "/out");
    }
}

} // namespace

} // namespace zip_unzip_test
