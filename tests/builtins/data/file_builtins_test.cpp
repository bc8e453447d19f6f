// The file builtins called by game code, on test-owned bundle and save areas:
// the binary file table and its limits, text files and their line ends,
// appending to a bundle-only file, the legacy text file kept inside the
// areas, files and folders, the file search and the file-name builtins.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "runner/builtins/data/file_builtins.h"
#include "runner/data/ds_grid.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"
#include "tests/support/registration_table.h"

namespace file_builtins_test {

namespace {

using namespace general;

// Gives each test its own storage areas and turns pieces of assembly text into game code, so a
// builtin is reached the way a game reaches it. The helpers below build the pieces, Run executes
// them, and NewOutput shows what they reported.
class FileBuiltins : public GeneralBuiltinsTest {
public:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        InitFileFunctions();
    }

    // Runs the bodies in one game (files stay open from one to the next);
    // the values' texts.
    std::vector<std::string> Run(const std::vector<std::string>& bodies)
    {
        Error_Reset();
        // Marks where the console stands before the bodies run, so that NewOutput returns only
        // what the latest Run added.
        m_seen = console.Lines().size();
        std::vector<std::string> texts;
        // There is one text per body, in order, made from the value the body leaves behind.
        // Results not wanted have to be popped within the body.
        for (const RValue& v : Eval(bodies)) texts.push_back(ValueText(v));
        return texts;
    }
    // Takes the first text unchecked, so the body has to yield a value; bodies made only of popped
    // calls end in Num(0) for this reason.
    std::string One(const std::string& body) { return Run({body})[0]; }
    std::string NewOutput() const
    {
        std::string text;
        const auto& lines = console.Lines();
        // Lines are joined as they are, with no separator added; a search for a whole line
        // includes its own line end.
        for (size_t i = m_seen; i < lines.size(); ++i) text += lines[i];
        return text;
    }

    StorageSandbox box;
    size_t m_seen = 0;
};

// The result stays on the stack: a caller either ends the body with it or adds "popz.v" to drop
// it.
std::string S1(const std::string& name, const std::string& text) { return Call(name, {Str(text)}); }
// A call on handle 1, the first handle, which each case's one open file has
// (locals do not outlive one body).
std::string H(const std::string& name, const std::vector<std::string>& more = {})
{
    std::vector<std::string> args{Num(1)};
    args.insert(args.end(), more.begin(), more.end());
    return Call(name, args);
}
// Drops the result so that further calls can follow in the same body.
std::string DoH(const std::string& name, const std::vector<std::string>& more = {}) { return H(name, more) + "popz.v\n"; }

// name, argument count, flag, in registration order.
constexpr const char* kTable = R"(
file_bin_open 2 0  file_bin_rewrite 1 0  file_bin_close 1 0  file_bin_position 1 0  file_bin_size 1 0
file_bin_seek 2 0  file_bin_read_byte 1 0  file_bin_write_byte 2 0  file_text_open_from_string 1 0
file_text_open_read 1 0  file_text_open_write 1 0  file_text_open_append 1 0  file_text_close 1 0
file_text_read_string 1 0  file_text_read_real 1 0  file_text_readln 1 0  file_text_eof 1 0
file_text_eoln 1 0  file_text_write_string 2 0  file_text_write_real 2 0  file_text_writeln 1 0
file_open_read 1 0  file_open_write 1 0  file_open_append 1 0  file_close 0 0  file_read_string 0 0
file_read_real 0 0  file_readln 0 0  file_eof 0 0  file_write_string 1 0  file_write_real 1 0
file_writeln 0 0  file_exists 1 0  file_delete 1 0  file_rename 2 0  file_copy 2 0  directory_exists 1 0
directory_create 1 0  directory_destroy 1 0  file_find_first 2 0  file_find_next 0 0  file_find_close 0 0
file_attributes 2 0  filename_name 1 0  filename_path 1 0  filename_dir 1 0  filename_drive 1 0
filename_ext 1 0  filename_change_ext 2 0  execute_program 3 0  execute_shell 2 0  parameter_count 0 0
parameter_string 1 0  environment_get_variable 1 0  ini_open_from_string 1 0  ini_open 1 0
ini_close 0 0  ini_read_string 3 0  ini_read_real 3 0  ini_write_string 3 0  ini_write_real 3 0
ini_key_exists 2 0  ini_section_exists 1 0  ini_key_delete 2 0  ini_section_delete 1 0
http_post_string 2 0  http_get 1 0  http_get_file 2 0  http_request 4 0
json_encode 1 0  json_decode 1 0  zip_unzip 2 0  load_csv 1 1
)";

TEST(FileFamily, RegistersItsNamesInOrder)
{
    // Starts from an empty table, so that the order and the count cover the file builtins alone.
    Code_Function_FreeAll();
    InitFileFunctions();
    // The number is the count of names in kTable. A builtin added or removed has to change the
    // table, at the right place, and this number too.
    ExpectRegisteredInOrder(kTable, 73);
    Code_Function_FreeAll();
}

TEST_F(FileBuiltins, BinaryTableHolds31FilesAndRefusesThe32nd)
{
    std::vector<std::string> bodies;
    // Opens f0.bin to f31.bin in mode 1, for writing, and closes none of them. Handles start at 1,
    // so the 31st file gets 31 and the one after it gets -1.
    for (int i = 0; i < 32; ++i) bodies.push_back(Call("file_bin_open", {Str("f" + std::to_string(i) + ".bin"), Num(1)}));
    const auto values = Run(bodies);
    EXPECT_EQ(values[0], "1");
    EXPECT_EQ(values[30], "31");
    EXPECT_EQ(values[31], "-1");
    EXPECT_NE(NewOutput().find("Cannot open another file (maximum exceeded)."), std::string::npos);
}

TEST_F(FileBuiltins, BinaryReadWriteSizeAndErrors)
{
    // A missing file for reading is logged and gives -1.
    EXPECT_EQ(One(Call("file_bin_open", {Str("missing.bin"), Num(0)})), "-1");
    EXPECT_NE(NewOutput().find("Error opening binary file missing.bin\n"), std::string::npos);

    std::string write = Call("file_bin_open", {Str("out/ten.bin"), Num(1)}) + "popz.v\n";
    // Only the low eight bits are stored: 250 to 255 fit, and 256 to 259 wrap round to 0 to 3.
    for (int i = 0; i < 10; ++i) write += DoH("file_bin_write_byte", {Num(250 + i)});
    write += DoH("file_bin_seek", {Num(3)});
    // The file stays open across the three bodies. Size is asked before position, so a size that
    // was found by moving to the end and not coming back would show as 10 instead of 3.
    const auto values = Run({write + H("file_bin_size"), H("file_bin_position"), DoH("file_bin_close") + Num(0)});
    EXPECT_EQ(values[0], "10");
    EXPECT_EQ(values[1], "3") << "the size keeps the position";
    // The bytes include a zero, so the expected text is built with its length of 10; without it,
    // it would stop after the sixth byte.
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/out/ten.bin"),
              std::string("\xFA\xFB\xFC\xFD\xFE\xFF\x00\x01\x02\x03", 10));

    // Position 9 is the last of ten bytes and holds 259 - 256 = 3. The read after it is past the
    // end and gives 0, which a stored zero byte would give as well; only the reported line tells
    // them apart.
    const auto read = Run({Call("file_bin_open", {Str("out/ten.bin"), Num(0)}) + "popz.v\n" + H("file_bin_read_byte"),
                           DoH("file_bin_seek", {Num(9)}) + H("file_bin_read_byte"), H("file_bin_read_byte")});
    EXPECT_EQ(read[0], "250");
    EXPECT_EQ(read[1], "3");
    EXPECT_EQ(read[2], "0");
    EXPECT_NE(NewOutput().find("Error reading byte."), std::string::npos);

    // Handle 7 was not opened, and 40 is above the 31 handles the table can give. Both are
    // reported, and the script goes on.
    One(Do("file_bin_close", {Num(7)}) + Do("file_bin_size", {Num(40)}) + Num(0));
    EXPECT_NE(NewOutput().find("Trying to close unopened file."), std::string::npos);
    EXPECT_NE(NewOutput().find("File is not opened."), std::string::npos);
}

TEST_F(FileBuiltins, BinaryFileNotClosedIsNotWritten)
{
    One(Call("file_bin_open", {Str("lost.bin"), Num(1)}) + "popz.v\n" + DoH("file_bin_write_byte", {Num(1)}) + Num(0));
    // The file is still open here, and the reset throws away its byte. Content reaches the disk on
    // closing, so a game that forgets to close loses it.
    g_FileBuiltins.Reset();
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/lost.bin"));
}

TEST_F(FileBuiltins, TextReadsStopAtLineEnds)
{
    // The literal is split before the "a" because a hex escape takes in all hex digits that
    // follow, and "a" is one.
    StorageSandbox::Write(box.Save() + "/t.txt", "\xEF\xBB\xBF" "a\r\nb");
    // Reading a string stops before the line end and leaves it, so the next readln returns just
    // "\r\n". The one after returns "b", the last line, which has no line end; from then on readln
    // gives an empty text. Once the file is closed, eof answers 0 and reports.
    const auto v = Run({S1("file_text_open_read", "t.txt") + "popz.v\n" + H("file_text_read_string"),
                        H("file_text_eoln"), H("file_text_readln"), H("file_text_readln"), H("file_text_eof"),
                        H("file_text_readln"), DoH("file_text_close") + H("file_text_eof")});
    EXPECT_EQ(v[0], "a") << "the byte order mark is stepped over";
    EXPECT_EQ(v[1], "1");
    EXPECT_EQ(v[2], "\r\n");
    EXPECT_EQ(v[3], "b");
    EXPECT_EQ(v[4], "1");
    EXPECT_EQ(v[5], "");
    EXPECT_EQ(v[6], "0");
    EXPECT_NE(NewOutput().find("File is not opened for reading."), std::string::npos);
}

TEST_F(FileBuiltins, TextFromStringAndNumbers)
{
    // The number ends at the space, which stays for the next read; that read in turn stops before
    // the line end. The last call passes a number where a text is needed and gets -1 in place of a
    // handle.
    const auto v = Run({S1("file_text_open_from_string", "12.5 x\n") + "popz.v\n" + H("file_text_read_real"),
                        H("file_text_read_string"), Call("file_text_open_from_string", {Num(3)})});
    EXPECT_EQ(v[0], "12.50");
    EXPECT_EQ(v[1], " x");
    EXPECT_EQ(v[2], "-1");
    EXPECT_NE(NewOutput().find("ERROR!!! :: wrong type for filename\n"), std::string::npos);
}

TEST_F(FileBuiltins, TextWriteAndAppendToABundleOnlyFile)
{
    StorageSandbox::Write(box.Bundle() + "/log.txt", "old\r\n");
    // Appending first takes over the bundle's content, then writes the result to the save area,
    // leaving the bundle's file unchanged. The "\n" in the text comes out as "\r\n", and a number
    // is followed by one space.
    One(S1("file_text_open_append", "log.txt") + "popz.v\n" + DoH("file_text_write_string", {Str("new\n")}) +
        DoH("file_text_write_real", {Num(1.5)}) + DoH("file_text_writeln") + DoH("file_text_close") + Num(0));
    EXPECT_EQ(StorageSandbox::Read(box.Bundle() + "/log.txt"), "old\r\n");
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/log.txt"), "old\r\nnew\r\n1.5 \r\n");

    // Folder "sub" does not exist yet and is made along with the file. The write after closing is
    // refused, so "y" must not appear.
    One(S1("file_text_open_write", "sub/w.txt") + "popz.v\n" + DoH("file_text_write_string", {Str("x")}) +
        DoH("file_text_close") + DoH("file_text_write_string", {Str("y")}) + Num(0));
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/sub/w.txt"), "x");
    EXPECT_NE(NewOutput().find("File not opened for writing."), std::string::npos);

    EXPECT_EQ(One(S1("file_text_open_read", "nothing.txt")), "-1");
    EXPECT_NE(NewOutput().find("ERROR!!! :: Failed to open file: nothing.txt\n"), std::string::npos);
    One(Do("file_text_close", {Num(32)}) + Num(0));
    EXPECT_NE(NewOutput().find("Trying to close text file that has not been opened."), std::string::npos);
}

// The legacy file maps its names into the areas like every other builtin, so
// a script cannot reach a path outside them; a failed open leaves it closed.
TEST_F(FileBuiltins, LegacyFileStaysInsideTheAreas)
{
    // The path lies under the sandbox's root but in neither the bundle nor the save area, so a
    // file that did get through would still land in the test's own folders.
    const std::string outside = box.Root() + "/outside.txt";
    One(S1("file_open_write", outside) + Do("file_write_string", {Str("x")}) + Do("file_close") + Num(0));
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_NE(NewOutput().find("File not opened for writing."), std::string::npos);

    // These builtins take no handle: they work on one current file. The number is padded to ten
    // characters with four decimals, hence the four spaces before 2.0000. The last line is left
    // without an end.
    One(S1("file_open_write", "legacy.txt") + Do("file_write_string", {Str("ab")}) + Do("file_write_real", {Num(2)}) +
        Do("file_writeln") + Do("file_write_string", {Str("cd")}) + Do("file_close") + Num(0));
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/legacy.txt"), "ab    2.0000\r\ncd");
    // Here readln steps over the rest of the first line and returns the next one, "cd", whereas
    // file_text_readln after the same read returns the line end itself.
    const auto v = Run({S1("file_open_read", "legacy.txt") + Call("file_read_string"), Call("file_readln"),
                        Call("file_eof"), Do("file_close") + Call("file_eof")});
    EXPECT_EQ(v[0], "ab    2.0000");
    EXPECT_EQ(v[1], "cd");
    EXPECT_EQ(v[2], "1");
    EXPECT_EQ(v[3], "0");
}

// Opening for writing never fails: a name outside both areas gets a handle
// whose content is refused at close.
TEST_F(FileBuiltins, WritingOutsideTheAreasOpensButWritesNothing)
{
    const std::string outside = box.Root() + "/far/away.txt";
    // The script can't tell from the opening that nothing will be kept: both calls give handle 1
    // as for any other name.
    const auto v = Run({S1("file_text_open_write", outside), DoH("file_text_write_string", {Str("x")}) + DoH("file_text_close") +
                        Call("file_bin_open", {Str(outside), Num(1)}), DoH("file_bin_write_byte", {Num(1)}) + DoH("file_bin_close") + Num(0)});
    EXPECT_EQ(v[0], "1");
    EXPECT_EQ(v[1], "1");
    // The parent folder is checked, not just the file, so a refused close may not leave an empty
    // folder behind either.
    EXPECT_FALSE(std::filesystem::exists(box.Root() + "/far"));
}

TEST_F(FileBuiltins, FilesAndFolders)
{
    StorageSandbox::Write(box.Bundle() + "/b.txt", "bundle");
    StorageSandbox::Write(box.Save() + "/s.txt", "save");
    // The order matters, as the calls build on each other. Deleting b.txt gives 0 because it
    // exists only in the bundle, so the copy after it still finds its source. The rename comes
    // before the delete of r.txt, and the folder is made before it is looked for. A copy answers 0
    // when it works and -1 when the source is missing, while rename, delete and create answer 1
    // for success.
    const auto v = Run({S1("file_exists", "b.txt"), S1("file_exists", "s.txt"), S1("file_exists", "no.txt"),
                        S1("file_delete", "b.txt"), Call("file_copy", {Str("b.txt"), Str("c/copy.txt")}),
                        Call("file_rename", {Str("s.txt"), Str("r.txt")}), S1("file_delete", "r.txt"),
                        Call("file_copy", {Str("none.txt"), Str("x.txt")}), S1("directory_create", "d/e"),
                        S1("directory_exists", "d/e"), S1("directory_exists", "zz"), Call("file_attributes", {Str("c/copy.txt"), Num(0)})});
    const std::vector<std::string> expected{"1", "1", "0", "0", "0", "1", "1", "-1", "1", "1", "0", "32"};
    EXPECT_EQ(v, expected);
    EXPECT_EQ(StorageSandbox::Read(box.Bundle() + "/b.txt"), "bundle");
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/c/copy.txt"), "bundle");
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/r.txt"));
    EXPECT_NE(NewOutput().find("Unable to open source file none.txt\n"), std::string::npos);
}

TEST_F(FileBuiltins, FileSearch)
{
    // One match in each area shows that a search covers both; a3.txt is there to be left out by
    // the pattern.
    StorageSandbox::Write(box.Save() + "/a1.sav", "");
    StorageSandbox::Write(box.Bundle() + "/a2.sav", "");
    StorageSandbox::Write(box.Bundle() + "/a3.txt", "");
    EXPECT_EQ(One(Call("file_find_next")), "") << "no search yet";
    // The search is kept between bodies. An empty text stands for the end of the matches, a closed
    // search and a pattern without matches alike.
    const auto v = Run({Call("file_find_first", {Str("*.sav"), Num(0)}), Call("file_find_next"), Call("file_find_next"),
                        Do("file_find_close") + Call("file_find_next"), Call("file_find_first", {Str("*.none"), Num(0)})});
    const std::vector<std::string> expected{"a1.sav", "a2.sav", "", "", ""};
    EXPECT_EQ(v, expected);
}

TEST_F(FileBuiltins, FileNames)
{
    // Needed by the filename_path case for here.txt: a bare name gives the folder of an existing
    // file, but an empty text if there is no such file.
    StorageSandbox::Write(box.Save() + "/here.txt", "");
    struct Case {
        const char* builtin;
        std::vector<std::string> args;
        std::string expected;
    };
    // Both kinds of slash separate folders. The path form keeps the folders as written and ends in
    // a backslash, while the dir form drops the slashes at the end, so "a//c.txt" gives "a". A new
    // extension gets a dot if it comes without one, and an empty one adds no dot.
    const std::vector<Case> cases = {
        {"filename_name", {Str("a/b\\c.txt")}, "c.txt"},
        {"filename_name", {Str("plain")}, "plain"},
        {"filename_path", {Str("a/b/c.txt")}, "a/b\\"},
        {"filename_path", {Str("here.txt")}, box.Save() + "\\"},
        {"filename_path", {Str("gone.txt")}, ""},
        {"filename_dir", {Str("a/b/c.txt")}, "a/b"},
        {"filename_dir", {Str("a//c.txt")}, "a"},
        {"filename_drive", {Str("C:\\x")}, "C:"},
        {"filename_drive", {Str("x/y")}, ""},
        {"filename_ext", {Str("f.tar.gz")}, ".gz"},
        {"filename_ext", {Str("noext")}, ""},
        // A dot in a folder name is not an extension.
        {"filename_ext", {Str("dir.v2/file")}, ""},
        {"filename_change_ext", {Str("dir.v2/file"), Str(".bak")}, "dir.v2/file.bak"},
        {"filename_change_ext", {Str("dir.v2/file.txt"), Str(".bak")}, "dir.v2/file.bak"},
        {"filename_change_ext", {Str("name"), Str("ext")}, "name.ext"},
        {"filename_change_ext", {Str("name"), Str(".ext")}, "name.ext"},
        {"filename_change_ext", {Str("name"), Str("")}, "name"},
        {"execute_program", {Str("prog"), Str(""), Num(0)}, "-1"},
        {"execute_shell", {Str("prog"), Str("")}, "-1"},
        {"environment_get_variable", {Str("HOME")}, ""},
        {"parameter_string", {Num(-1)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        EXPECT_EQ(One(Call(c.builtin, c.args)), c.expected);
    }
    // Each case is a Run of its own and moves the mark of NewOutput, so the line from
    // execute_program has to be looked for in the whole console text.
    EXPECT_NE(console.Text().find("Cannot execute prog\n"), std::string::npos);
}

TEST_F(FileBuiltins, LoadCsvMakesAGrid)
{
    StorageSandbox::Write(box.Bundle() + "/t.csv", "a,b\r\nc,d\r\n");
    // A number in place of a name is reported and gives -1; a missing file gives -1 as well.
    // Failure can't be 0, because 0 is the index of the first grid, as the good file shows.
    const auto v = Run({S1("load_csv", "t.csv"), Call("load_csv", {Num(5)}), S1("load_csv", "none.csv")});
    EXPECT_EQ(v[0], "0");
    EXPECT_NE(g_DsTables.grids.Get(0), nullptr);
    EXPECT_EQ(v[1], "-1");
    EXPECT_EQ(v[2], "-1");
    EXPECT_NE(NewOutput().find("load_csv - parameter should be a filename"), std::string::npos);
}

} // namespace

} // namespace file_builtins_test
