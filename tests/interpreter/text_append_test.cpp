// `s = s + t` on a local appends to the local's text in place when the local
// and the stack hold its only references and the next word stores the result
// back into that local. Texts are values: every case must show exactly what
// the copying concatenation shows. Each program runs through the real loader
// and run loop twice: once by the normal loop, and once with the debugger
// link present, where every concatenation copies.

#include <gtest/gtest.h>

#include <string>

#include "runner/gamefile/run_state.h"
#include "runner/run/runner_reset.h"
#include "runner/foundation/ref_string.h"
#include "runner/probes/debugger_link.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/interpreter/create_code_game.h"
#include "tests/support/console_capture.h"
#include "tools/gamedata/assembler.h"

namespace text_append_test {

namespace {

// The piece each program appends, and a show of a local.
const char* const kAppendX = "push.l.v local.s\npush.s \"x\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n";
std::string Show(const std::string& variable)
{
    return "push.l.v " + variable + "\ncall.i show_debug_message, 1\npopz.v\n";
}
const char* const kStartS = "push.s \"ab\"\nconv.s.v\npop.v.v local.s\n";

struct Case {
    const char* what;
    std::string text;
};

class TextAppend : public BytecodeTest {
protected:
    std::string Play(const std::string& text, bool copying)
    {
        const std::string body = text + "exit.i\n";
        const gamedata::Assembly assembly = gamedata::Assemble(body);
        EXPECT_TRUE(assembly.ok()) << assembly.ErrorText() << "\n" << body;
        gamedata::GameDataBuilder b;
        create_code_game::Add(b, body);
        create_code_game::Load(b);
        const size_t mark = console.Lines().size();
        g_pDebugLink = copying ? &g_pDebugLink : nullptr;
        Run_Start();
        g_pDebugLink = nullptr;
        std::string shown;
        for (const std::string& line : create_code_game::LinesSince(console, mark)) shown += line;
        Runner_ResetAll();
        SetUp();
        return shown;
    }
};

TEST_F(TextAppend, InPlaceAppendsShowWhatCopyingShows)
{
    std::string loop = kStartS;
    loop += "push.i.e 0\npop.v.i local.i\nagain:\n";
    loop += kAppendX;
    loop += "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\npush.l.v local.i\npush.i 300\nset.i.v lt\n"
            "bt again\n";
    loop += Show("local.s");
    const Case cases[] = {
        {"a loop of appends", loop},
        {"a copy in another local keeps its text",
         std::string(kStartS) + "push.l.v local.s\npop.v.v local.t\n" + kAppendX + kAppendX + Show("local.t") +
             Show("local.s")},
        {"the result stored into another local",
         std::string(kStartS) + kAppendX + "push.l.v local.s\npush.s \"y\"\nconv.s.v\nadd.v.v\npop.v.v local.u\n" +
             Show("local.s") + Show("local.u")},
        {"a text appended to itself",
         std::string(kStartS) + kAppendX + "push.l.v local.s\npush.l.v local.s\nadd.v.v\npop.v.v local.s\n" +
             Show("local.s")},
        {"an array element holding the text keeps it",
         std::string(kStartS) + kAppendX + "push.l.v local.s\npush.i.e 0\npop.v.v local.a[]\n" + kAppendX +
             "push.i.e 0\npush.l.v local.a[]\ncall.i show_debug_message, 1\npopz.v\n" + Show("local.s")},
        {"an instance variable holding the text keeps it",
         std::string(kStartS) + kAppendX + "push.l.v local.s\npop.v.v self.w\n" + kAppendX + kAppendX +
             "push.v self.w\ncall.i show_debug_message, 1\npopz.v\n" + Show("local.s")},
        {"a number on the right is no text to append",
         std::string(kStartS) + kAppendX + "push.l.v local.s\npush.d 2\nconv.d.v\nadd.v.v\npop.v.v local.s\n" +
             Show("local.s")},
        {"the length of the appended text",
         std::string(kStartS) + kAppendX + kAppendX +
             "push.l.v local.s\ncall.i string_length, 1\ncall.i show_debug_message, 1\npopz.v\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string inPlace = Play(c.text, false);
        const std::string copying = Play(c.text, true);
        EXPECT_EQ(inPlace, copying) << c.text;
        EXPECT_FALSE(inPlace.empty());
    }
    // The loop's text, spelled out.
    EXPECT_EQ(Play(loop, false), "ab" + std::string(300, 'x') + "\n");
}

} // namespace

} // namespace text_append_test
