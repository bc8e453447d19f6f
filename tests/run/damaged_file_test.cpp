// Damaged game data files fail the load cleanly: every count, offset and
// reference-chain link is checked against the file before use.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"

namespace damaged_file_test {

namespace {

using Bytes = std::vector<uint8_t>;

using filebytes::ChunkBodyAt;
using filebytes::Get;
using filebytes::Put;

// A game with every chunk the loader reads itself.
Bytes FullGame()
{
    gamedata::GameDataBuilder b;
    gamedata::CodeEntry code;
    code.name = "tesl_main";
    // Operands stand at words 1, 3, 5 and 7: two variable references, a call and a string, so each
    // kind of reference is patched in the undamaged file.
    code.words = {words::PushVar(-1), words::kVarOperand, words::PushVar(-1), words::kVarOperand,
                  words::Call(0),     0,                  words::PushString(), 0, words::kExit};
    // hp is used twice on purpose: its chain then has a link from the first reference to the
    // second, which the chain cases below bend.
    code.variables = {{0, "hp", gamedata::kVarInstance}, {2, "hp", gamedata::kVarInstance}};
    code.functions = {{4, "main_script"}};
    code.strings = {{6, "text"}};
    b.AddCode(code);
    b.AddScript("main_script", 0);
    // Code 0 is the only entry, so this index is valid and the 5 written by one of the cases is
    // not.
    b.AddGlobalInit(0);
    b.AddRoom("rm_main");
    b.Header().roomOrder = {0};
    // From here on each chunk gets at least one record, because the cases overwrite the fields of
    // first records and need them to exist.
    b.Options().constants = {{"Answer", "42"}};
    b.AddLanguageKey("k");
    b.AddLanguage({"English", "GB", {"v"}});
    b.AddTexture(gamedata::GameDataBuilder::RawImage(1, 1, {1, 2, 3, 4}));
    b.AddTexturePageEntry(0);
    gamedata::PathInfo path;
    path.name = "p";
    path.points = {{0, 0, 100}, {10, 0, 100}};
    b.AddPath(path);
    return b.Build();
}

// The control for the cases below: if the intact file did not load, every one of them would pass
// without proving anything.
TEST(DamagedFile, TheUndamagedFileLoads) { EXPECT_TRUE(LoadGameBytes(FullGame())); }

TEST(DamagedFile, EveryDamageFailsTheLoad)
{
    // Each damage edits the finished bytes in place. Offsets are counted from the start of a
    // chunk's body, just behind its tag and length.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // The huge counts are chosen against size checks as well as plain limits: 0x40000000 entries
    // of four bytes make 0 in 32-bit arithmetic, so a check on the wrapped product would let them
    // through.
    const Case cases[] = {
        {"variable chain leaves the code", [](Bytes& b) { Put(b, ChunkBodyAt(b, "VARI") + 12 + 16, 4); }},
        {"variable chain starts past the end", [](Bytes& b) { Put(b, ChunkBodyAt(b, "VARI") + 12 + 16, 0xFFFFFFF0u); }},
        {"variable chain loops on itself",
         [](Bytes& b) {
             // The record holds the file offset of the first referring instruction, whose operand
             // follows four bytes later. Clearing all but the top four bits makes the distance to
             // the next reference 0, so the chain returns to the same place.
             const uint32_t first = Get(b, ChunkBodyAt(b, "VARI") + 12 + 16);
             Put(b, first + 4, Get(b, first + 4) & 0xF0000000u);
         }},
        {"variable chain runs backwards out of the code",
         [](Bytes& b) {
             const uint32_t first = Get(b, ChunkBodyAt(b, "VARI") + 12 + 16);
             // Sets the highest of the 28 distance bits, which makes the step a large negative one
             // when they are read as a signed number.
             Put(b, first + 4, (Get(b, first + 4) & 0xF0000000u) | 0x08000000u);
         }},
        {"negative occurrence count", [](Bytes& b) { Put(b, ChunkBodyAt(b, "VARI") + 12 + 12, 0xFFFFFFFFu); }},
        {"more occurrences than words", [](Bytes& b) { Put(b, ChunkBodyAt(b, "VARI") + 12 + 12, 0x7FFFFFFFu); }},
        {"variable slot negative", [](Bytes& b) { Put(b, ChunkBodyAt(b, "VARI") + 12 + 8, 0xFFFFFF00u); }},
        {"variable name offset bogus", [](Bytes& b) { Put(b, ChunkBodyAt(b, "VARI") + 12, 0x7FFFFFFFu); }},
        {"variable counts huge", [](Bytes& b) { Put(b, ChunkBodyAt(b, "VARI"), 0x40000000u); }},
        {"function count huge", [](Bytes& b) { Put(b, ChunkBodyAt(b, "FUNC"), 0x10000000u); }},
        {"function chain leaves the code", [](Bytes& b) { Put(b, ChunkBodyAt(b, "FUNC") + 4 + 8, 0); }},
        {"code locals count huge",
         [](Bytes& b) { Put(b, ChunkBodyAt(b, "FUNC") + 4 + 12, 0x10000000u); }},
        {"code count huge", [](Bytes& b) { Put(b, ChunkBodyAt(b, "CODE"), 0x10000000u); }},
        {"code entry offset outside the code", [](Bytes& b) { Put(b, ChunkBodyAt(b, "CODE") + 4, 8); }},
        {"bytecode length past the chunk",
         [](Bytes& b) {
             const uint32_t entry = Get(b, ChunkBodyAt(b, "CODE") + 4);
             // 16 MiB, where the entry really has nine words, or 36 bytes.
             Put(b, entry + 4, 0x01000000u);
         }},
        {"bytecode distance past the chunk",
         [](Bytes& b) {
             const uint32_t entry = Get(b, ChunkBodyAt(b, "CODE") + 4);
             // Just below the largest signed 32-bit value, so adding it to a position of 16 or
             // more would overflow a signed sum.
             Put(b, entry + 12, 0x7FFFFFF0u);
         }},
        {"bytecode unaligned",
         [](Bytes& b) {
             const uint32_t entry = Get(b, ChunkBodyAt(b, "CODE") + 4);
             // Two bytes further on, the code no longer starts on a four-byte word boundary.
             Put(b, entry + 12, Get(b, entry + 12) + 2);
         }},
        {"string count huge", [](Bytes& b) { Put(b, ChunkBodyAt(b, "STRG"), 0x10000000u); }},
        {"string offset bogus", [](Bytes& b) { Put(b, ChunkBodyAt(b, "STRG") + 4, 0xFFFFFFFFu); }},
        {"string length past the file",
         [](Bytes& b) { Put(b, Get(b, ChunkBodyAt(b, "STRG") + 4), 0x7FFFFFFFu); }},
        {"string without its NUL",
         [](Bytes& b) {
             const uint32_t record = Get(b, ChunkBodyAt(b, "STRG") + 4);
             // One less than the real length makes the last character stand where the NUL is
             // expected: for "text" the length would be 3, and the byte after it a t.
             Put(b, record, Get(b, record) - 1);
         }},
        {"room count huge", [](Bytes& b) { Put(b, ChunkBodyAt(b, "ROOM"), 0x10000000u); }},
        {"room record past the end", [](Bytes& b) { Put(b, ChunkBodyAt(b, "ROOM") + 4, 0xFFFFFFFEu); }},
        {"room order count huge", [](Bytes& b) { Put(b, ChunkBodyAt(b, "GEN8") + 128, 0x40000000u); }},
        {"header cut short",
         [](Bytes& b) {
             // Turn the header's tag into a tiny chunk followed by filler.
             const uint32_t header = ChunkBodyAt(b, "GEN8");
             // The old length has to be read before the next line overwrites it.
             const uint32_t length = Get(b, header - 4);
             Put(b, header - 4, 1);
             std::memcpy(b.data() + header + 4, "DAFL", 4);
             // The filler ends exactly where the header used to end: one byte of body, three of
             // padding and eight for the filler's tag and length take 12 bytes off the old length.
             Put(b, header + 8, length - 1 - 8 - 3);
             // This byte lies outside the header chunk now that its length is 1.
             b[header + 1] = 17;
         }},
        {"option constant count huge", [](Bytes& b) { Put(b, ChunkBodyAt(b, "OPTN") + 60, 0x10000000u); }},
        {"option constant text bogus", [](Bytes& b) { Put(b, ChunkBodyAt(b, "OPTN") + 64, 3); }},
        {"language counts huge", [](Bytes& b) { Put(b, ChunkBodyAt(b, "LANG") + 4, 0x10000000u); }},
        {"language counts overflow when multiplied",
         [](Bytes& b) {
             // Four bytes times both counts is a multiple of 2 to the 32nd, so a size computed in
             // 32 bits would come out as 0 and seem to fit.
             Put(b, ChunkBodyAt(b, "LANG") + 4, 0x40000000u);
             Put(b, ChunkBodyAt(b, "LANG") + 8, 0xFFFFFFFEu);
         }},
        {"language text bogus", [](Bytes& b) { Put(b, ChunkBodyAt(b, "LANG") + 12, 5); }},
        {"texture count huge", [](Bytes& b) { Put(b, ChunkBodyAt(b, "TXTR"), 0x10000000u); }},
        {"texture data past the end",
         [](Bytes& b) { Put(b, Get(b, ChunkBodyAt(b, "TXTR") + 4) + 8, 0xFFFFFFF0u); }},
        {"texture page entry outside its chunk", [](Bytes& b) { Put(b, ChunkBodyAt(b, "TPAG") + 4, 8); }},
        {"global init names no code", [](Bytes& b) { Put(b, ChunkBodyAt(b, "GLOB") + 4, 5); }},
        {"global init count huge", [](Bytes& b) { Put(b, ChunkBodyAt(b, "GLOB"), 0x10000000u); }},
        {"script count huge", [](Bytes& b) { Put(b, ChunkBodyAt(b, "SCPT"), 0x10000000u); }},
        {"path count huge", [](Bytes& b) { Put(b, ChunkBodyAt(b, "PATH"), 0x10000000u); }},
        {"path entry outside its chunk", [](Bytes& b) { Put(b, ChunkBodyAt(b, "PATH") + 4, 8); }},
        {"path entry past the end", [](Bytes& b) { Put(b, ChunkBodyAt(b, "PATH") + 4, 0xFFFFFFF0u); }},
        {"path name bogus", [](Bytes& b) { Put(b, Get(b, ChunkBodyAt(b, "PATH") + 4), 3); }},
        {"path point count past the chunk",
         [](Bytes& b) { Put(b, Get(b, ChunkBodyAt(b, "PATH") + 4) + 16, 0x10000000u); }},
        {"path point count negative",
         [](Bytes& b) { Put(b, Get(b, ChunkBodyAt(b, "PATH") + 4) + 16, 0xFFFFFFFFu); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built afresh for each case, so that one damage cannot hide behind an earlier one.
        Bytes bytes = FullGame();
        c.damage(bytes);
        ConsoleCapture console;
        // The load has to return false and not end the process, which would stop the remaining
        // cases too. A failed expectation lets the loop go on, and the trace names the case.
        EXPECT_FALSE(LoadGameBytes(bytes));
    }
}

} // namespace

} // namespace damaged_file_test
