// Asynchronous buffer saves and loads in a running game: the creation code of
// the game's one instance makes the calls, and its Save-Load event (other 72)
// shows what the event's map carries (the start-up's own console lines left
// out). Files land in the save area's group
// folders; loads look there, then in the bundle; misuse of groups ends the
// process.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "runner/data/async_requests.h"
#include "runner/data/buffer.h"
#include "runner/data/buffer_async.h"
#include "runner/foundation/error.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/machine_game.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"

namespace buffer_async_test {

namespace {

using namespace general;

// Buffer types and the data type as the plain numbers a script passes. kGrow and kU8 are both 1,
// but they go into different arguments: the type given to buffer_create and the data type given to
// buffer_fill.
constexpr int kFixed = 0, kGrow = 1, kU8 = 1;

using machine_game::Find;
using machine_game::Show;

// A buffer of `size` bytes of `type`, each `value`, in local `name`.
std::string MakeFilled(const std::string& name, int size, int type, int value)
{
    // The third argument of buffer_create is the alignment. At 1 the fill puts a value on every
    // byte, so no gaps are left. Buffers get ids from 0 in the order they are made, and the tests
    // rely on this when they fetch them with Buffer_Get.
    return Call("buffer_create", {Num(size), Num(type), Num(1)}) + SetLocal(name) +
           Do("buffer_fill", {Local(name), Num(0), Num(kU8), Num(value), Num(size)});
}
std::string SaveAsync(const std::string& buffer, const std::string& file, int offset, int size)
{
    // Gives code that leaves the call's result for Show to print. Where the result does not
    // matter, the tests write the same call with Do instead.
    return Call("buffer_save_async", {Local(buffer), Str(file), Num(offset), Num(size)});
}
std::string LoadAsync(const std::string& buffer, const std::string& file, int offset, int size)
{
    // A size of -1 asks for the whole file. The offset is a position in the buffer, not in the
    // file.
    return Call("buffer_load_async", {Local(buffer), Str(file), Num(offset), Num(size)});
}
std::string Begin(const std::string& group) { return Do("buffer_async_group_begin", {Str(group)}); }
// Kept as a call with its result, unlike Begin, because the end of a group is what returns the id
// of the group's request.
const std::string kEnd = Call("buffer_async_group_end");

class BufferAsync : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the game ends while its save folders and the
    // console capture still exist.
    void TearDown() override
    {
        machine_game::EndGame();
    }

    // Starts a game whose instance runs `body` as its creation code and
    // shows "saveload", then "id", "status" and "error" of each Save-Load
    // event; runs `frames` frames. All the console received.
    std::string Run(const std::string& body, int frames = 2)
    {
        // "called" is printed after the body, so its place in the output tells what happened
        // during the calls and what came later. A finished request then adds four lines:
        // "saveload", 0, 1, 0 means id 0, status 1, error 0.
        const std::string game = "object o\nevent 7 72 sl\nroom r0 speed 1000\ninstance 0 0 0 code body\n"
                                 "roomorder 0\n"
                                 "code body\n" +
                                 body + Show(Str("called")) + "exit.i\nend\n" + "code sl\n" +
                                 Show(Str("saveload")) + Show(Find("id")) + Show(Find("status")) +
                                 Show(Find("error")) + "exit.i\nend\n";
        machine_game::StartGame(sandbox, game);
        int exitCode = 0;
        // The first call runs the creation code but finishes no request, hence the one extra. With
        // frames = 0 the test is left with its requests still queued.
        for (int i = 0; i < frames + 1; ++i) EXPECT_TRUE(Runner_StateMachine(&exitCode));
        EXPECT_TRUE(g_GameRunning);
        // The start-up's own lines are not the test's.
        return machine_game::WithoutStartupLines(console.Lines());
    }
    // The path starts at the save area, so it must name the group folder too, as in
    // "default/a.bin" for a save made outside a group.
    std::string SaveFile(const std::string& rel) const { return StorageSandbox::Read(sandbox.Save() + "/" + rel); }
    bool SaveFileExists(const std::string& rel) const
    {
        return std::filesystem::exists(sandbox.Save() + "/" + rel);
    }

    // Declared before the console, so it is built first and destroyed last.
    StorageSandbox sandbox;
    ConsoleCapture console;
};

// A save takes its bytes at the call, while the file and the event come in a later pass. The
// second fill would show up in the file if the copy were made at the pass.
TEST_F(BufferAsync, SaveOutsideAGroupWritesDefaultFolderAtThePass)
{
    // Bytes 0..15 are 7; the buffer changes after the call.
    const std::string body = MakeFilled("b", 16, kFixed, 7) + Show(SaveAsync("b", "a.bin", 0, 16)) +
                             Do("buffer_fill", {Local("b"), Num(0), Num(kU8), Num(9), Num(16)});
    // The first 0 is the id that the call returns at once. The event later carries the same id
    // with status 1.
    const std::string out = Run(body);
    EXPECT_EQ(out, "0\ncalled\nsaveload\n0\n1\n0\n") << "the event comes after the calling event";
    // Still the sevens, not the nines written after the call.
    EXPECT_EQ(SaveFile("default/a.bin"), std::string(16, '\x07'));
    // A finished request leaves the queue once its event has run.
    EXPECT_EQ(g_AsyncRequests.head, nullptr);
}

// The range asked for is cut to the 16 bytes of the buffer, and a cut range is no failure.
TEST_F(BufferAsync, SavesCopyOnlyBytesInsideTheBuffer)
{
    struct Case {
        int offset, size;
        std::string file;
    };
    // Offset 12 with size 100 leaves bytes 12 to 15. Offset -4 with size 8 covers -4 to 3, so only
    // bytes 0 to 3 are saved: the start is cut off, not moved. Offset 20 lies past the end and has
    // nothing to copy. A size of -1 copies nothing here, although it means the whole file in a
    // load.
    const Case cases[] = {
        {4, 4, std::string(4, '\x05')},
        {12, 100, std::string(4, '\x05')},
        {-4, 8, std::string(4, '\x05')},
        {20, 4, ""},
        {0, 0, ""},
        {0, -1, ""},
    };
    std::string body = MakeFilled("b", 16, kFixed, 5);
    // No group is open, so each save is a request of its own in the default folder.
    for (size_t i = 0; i < std::size(cases); ++i)
        body += Do("buffer_save_async", {Local("b"), Str("f" + std::to_string(i)), Num(cases[i].offset),
                                         Num(cases[i].size)});
    const std::string out = Run(body);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SaveFile("default/f" + std::to_string(i)), cases[i].file);
    }
    // A failed save would print its id, then status 0 and error 0, which gives this run of zeros.
    // A good one has status 1 between the id and the error.
    EXPECT_EQ(out.find("\n0\n0\n"), std::string::npos) << "every save succeeds: " << out;
}

// A group turns its saves into one request, so three saves bring a single event.
TEST_F(BufferAsync, GroupGathersSavesIntoItsFolderNewestLast)
{
    // Inside the group both saves give -1; the end gives the request's id.
    // The name saved twice keeps the newest bytes.
    const std::string body = MakeFilled("a", 4, kFixed, 1) + MakeFilled("b", 4, kFixed, 2) + Begin("slot1") +
                             Show(SaveAsync("a", "x", 0, 4)) + Show(SaveAsync("b", "y", 0, 4)) +
                             Show(SaveAsync("b", "x", 0, 2)) + Show(kEnd);
    const std::string out = Run(body);
    // Three times -1 from the saves, 0 from the group's end, then one event with id 0 and status
    // 1.
    EXPECT_EQ(out, "-1\n-1\n-1\n0\ncalled\nsaveload\n0\n1\n0\n");
    // The first save of x had four bytes and the second has two. Exactly two must remain, with no
    // tail of the older bytes.
    EXPECT_EQ(SaveFile("slot1/x"), std::string(2, '\x02')) << "the newest save of a name stays";
    EXPECT_EQ(SaveFile("slot1/y"), std::string(4, '\x02'));
    EXPECT_FALSE(SaveFileExists("default/x"));
    // Ending the group closes it, which is needed before another can begin, since only one may be
    // open at a time.
    EXPECT_FALSE(g_BufferAsync.groupOpen);
}

TEST_F(BufferAsync, GroupOutsideTheSaveAreaFails)
{
    // ".." has no blank and no slash, but it leaves the save area: the
    // mapper refuses its files and the request reports status 0.
    const std::string body = MakeFilled("a", 4, kFixed, 1) + Begin("..") + Do("buffer_save_async",
                             {Local("a"), Str("escaped"), Num(0), Num(4)}) + Show(kEnd);
    const std::string out = Run(body);
    // The group's end still returns id 0. The refusal is seen only in the event, as id 0, status
    // 0, error 0.
    EXPECT_EQ(out, "0\ncalled\nsaveload\n0\n0\n0\n");
    // This is where the name would land if ".." were followed out of the save area.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(sandbox.Save()).parent_path() / "escaped"));
}

TEST_F(BufferAsync, AnEmptyGroupNameIsTheSaveAreaItself)
{
    // The group "" saves into the save area's own folder, and a load group
    // "" reads from it.
    StorageSandbox::Write(sandbox.Save() + "/kept", "KEPT");
    // Buffer a gets id 0 and c gets id 1. The save group becomes request 0 and the load group
    // request 1. A file name may hold a slash, as "sub/deep" does, although a group name may not.
    const std::string body = MakeFilled("a", 4, kFixed, 3) + MakeFilled("c", 4, kFixed, 0) + Begin("") +
                             Do("buffer_save_async", {Local("a"), Str("top"), Num(0), Num(4)}) +
                             Do("buffer_save_async", {Local("a"), Str("sub/deep"), Num(0), Num(2)}) + Show(kEnd) +
                             Begin("") + Do("buffer_load_async", {Local("c"), Str("kept"), Num(0), Num(-1)}) +
                             Show(kEnd);
    const std::string out = Run(body);
    // Searched for rather than compared whole, because the load group adds its own LOAD lines to
    // the console.
    EXPECT_NE(out.find("saveload\n0\n1\n0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("saveload\n1\n1\n0\n"), std::string::npos) << out;
    EXPECT_EQ(SaveFile("top"), std::string(4, '\x03'));
    EXPECT_EQ(SaveFile("sub/deep"), std::string(2, '\x03'));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(1)->GetData()), 4), "KEPT");
}

TEST_F(BufferAsync, AnEmptyFileLoadsAsNothingAndSucceeds)
{
    // Only a file that cannot be read fails a load; an empty one is read.
    StorageSandbox::Write(sandbox.Save() + "/default/empty", "");
    // The second load asks for 3 bytes at offset 2, which would need 5 bytes in a buffer of 4.
    const std::string body = MakeFilled("a", 4, kFixed, 0x22) + Show(LoadAsync("a", "empty", 0, -1)) +
                             Show(LoadAsync("a", "empty", 2, 3));
    const std::string out = Run(body);
    EXPECT_NE(out.find("saveload\n0\n1\n0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("saveload\n1\n1\n0\n"), std::string::npos) << out;
    const IBuffer* a = Buffer_Get(0);
    ASSERT_NE(a, nullptr);
    // The size follows the bytes actually read, not those asked for: none were read, so the buffer
    // neither grows to 5 nor loses its old contents.
    EXPECT_EQ(a->m_Size, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->GetData()), 4), std::string(4, '\x22'));
}

TEST_F(BufferAsync, LoadsFindTheirFilesOrReportFailure)
{
    StorageSandbox::Write(sandbox.Save() + "/default/six", "ABCDEF");
    StorageSandbox::Write(sandbox.Save() + "/plain", "PQ");
    // Buffers 0..3: a fixed 2-byte buffer for a size -1 load at offset 3,
    // a grow buffer for a 2-byte load, one for a missing file, and one
    // for a name found only without its group folder.
    const std::string body = MakeFilled("f", 2, kFixed, 0) + MakeFilled("p", 4, kGrow, 0) +
                             MakeFilled("m", 4, kFixed, 0x11) + MakeFilled("q", 2, kFixed, 0) +
                             Show(LoadAsync("f", "six", 3, -1)) + Show(LoadAsync("p", "six", 1, 2)) +
                             Show(LoadAsync("m", "missing", 0, -1)) + Show(LoadAsync("q", "plain", 0, -1));
    const std::string out = Run(body);
    // Builds the expected lines for the four loads. Each prints the name it checks and its counts
    // during the call, then Show prints the id. The missing file gets the same lines, as its
    // failure is reported only by the event.
    std::string ids;
    int id = 0;
    for (const char* file : {"six", "six", "missing", "plain"})
        ids += std::string("LOAD: checking file ") + file + "\nLOAD: numFiles 1, numBundleFiles 0\n" +
               std::to_string(id++) + "\n";
    // Everything before "called" was printed by the calls themselves, so the events cannot disturb
    // this comparison.
    EXPECT_EQ(out.substr(0, out.find("called")), ids) << "each load outside a group checks its one file";
    EXPECT_NE(out.find("saveload\n0\n1\n0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("saveload\n1\n1\n0\n"), std::string::npos) << out;
    // Only request 2, the missing file, has status 0. The other three loads are not affected by
    // it.
    EXPECT_NE(out.find("saveload\n2\n0\n0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("saveload\n3\n1\n0\n"), std::string::npos) << out;

    IBuffer* fixed = Buffer_Get(0);
    ASSERT_NE(fixed, nullptr);
    // The offset is 3 and the file has 6 bytes, so the size goes from 2 to 9.
    EXPECT_EQ(fixed->m_Size, 9) << "a fixed buffer grows to the file's size plus the offset";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fixed->GetData()) + 3, 6), "ABCDEF");
    // Two bytes go to offset 1, so A and B fill places 1 and 2 while places 0 and 3 keep their
    // zeros.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(1)->GetData()), 4), std::string("\0AB\0", 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(2)->GetData()), 4), std::string(4, '\x11'))
        << "a failed load leaves the buffer unchanged";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(3)->GetData()), 2), "PQ");
}

// Each file of a load group is looked up in the group's folder first and then by its plain name,
// one file at a time: "one" exists in both places, "two" only without the folder.
TEST_F(BufferAsync, LoadGroupReadsItsFolderBeforeThePlainName)
{
    StorageSandbox::Write(sandbox.Bundle() + "/g/one", "XYZ");
    StorageSandbox::Write(sandbox.Bundle() + "/one", "---");
    StorageSandbox::Write(sandbox.Bundle() + "/two", "tw");
    const std::string body = MakeFilled("a", 3, kFixed, 0) + MakeFilled("b", 2, kFixed, 0) + Begin("g") +
                             Show(LoadAsync("a", "one", 0, -1)) + Show(LoadAsync("b", "two", 0, -1)) + Show(kEnd);
    const std::string out = Run(body);
    // Inside the group the loads only return -1. The files are checked when the group ends, so the
    // LOAD lines follow both results and count 2 files, both from the bundle.
    EXPECT_NE(out.find("-1\n-1\nLOAD: checking file one\nLOAD: checking file two\n"
                       "LOAD: numFiles 2, numBundleFiles 2\n0\ncalled\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("saveload\n0\n1\n0\n"), std::string::npos) << out;
    // The dashes would appear here if the plain name were tried first.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(0)->GetData()), 3), "XYZ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(1)->GetData()), 2), "tw");
}

// A load needs its buffer again when the pass runs. If the buffer was deleted in between, the
// request still brings its event, with status 0.
TEST_F(BufferAsync, LoadTargetDeletedBeforeThePassFails)
{
    StorageSandbox::Write(sandbox.Save() + "/default/f", "abc");
    const std::string body = MakeFilled("a", 3, kFixed, 0) + Show(LoadAsync("a", "f", 0, -1)) +
                             Do("buffer_delete", {Local("a")});
    const std::string out = Run(body);
    // The output is cut at "called" because the load's own lines come before it.
    EXPECT_EQ(out.substr(out.find("called")), "called\nsaveload\n0\n0\n0\n");
}

TEST_F(BufferAsync, AGroupLeftOpenEndsWithItsGame)
{
    // The group is never ended, so the save stays pending and no request is made for it.
    Run(MakeFilled("a", 4, kFixed, 1) + Begin("g") + Do("buffer_save_async", {Local("a"), Str("x"), Num(0), Num(4)}),
        1);
    // An open group outlives the event that began it and is still open in later frames.
    EXPECT_TRUE(g_BufferAsync.groupOpen);
    GameStateCode = -100;
    int exitCode = -1;
    // Drives the state machine until it reports the end of the game. The limit of 1000 calls keeps
    // a game that never ends from hanging the test.
    for (int tick = 0; tick < 1000 && Runner_StateMachine(&exitCode); ++tick) {
    }
    // The machine has run to its end, so it is put back to its first state for whatever uses it
    // next.
    g_RunnerState = RUNNER_STATE_FIRST;
    // This state is global. Left open, the group would make the next game's first group begin end
    // the process.
    EXPECT_FALSE(g_BufferAsync.groupOpen);
    EXPECT_TRUE(g_BufferAsync.pendingSaves.empty());
}

// A save made in the game's last frame is still written; a load is dropped.
TEST_F(BufferAsync, ASaveInTheLastFrameIsWrittenAtGameEnd)
{
    // Both requests are queued in the same frame, the save first, so the queue holds one of each
    // kind when the game ends.
    const std::string body = MakeFilled("b", 8, kFixed, 5) + Show(SaveAsync("b", "last.bin", 0, 8)) +
                             Do("buffer_load_async", {Local("b"), Str("missing.bin"), Num(0), Num(8)});
    // With 0 extra frames only the creation code runs.
    Run(body, 0);
    EXPECT_FALSE(SaveFileExists("default/last.bin")) << "no pass has run yet";
    GameStateCode = -100;
    int exitCode = -1;
    for (int tick = 0; tick < 1000 && Runner_StateMachine(&exitCode); ++tick) {
    }
    g_RunnerState = RUNNER_STATE_FIRST;
    EXPECT_EQ(SaveFile("default/last.bin"), std::string(8, '\x05'));
    // The queue is empty, so the dropped load was taken out as well and cannot reach a later game.
    EXPECT_EQ(g_AsyncRequests.head, nullptr);
}

// The options can be set with no group open, and their names are matched by exact case.
TEST_F(BufferAsync, GroupOptionsAnswerByName)
{
    const std::string body = Show(Call("buffer_async_group_option", {Str("subtitle"), Str("My save")})) +
                             Show(Call("buffer_async_group_option", {Str("showdialog"), Num(1)})) +
                             Show(Call("buffer_async_group_option", {Str("savepadindex"), Num(2)})) +
                             Show(Call("buffer_async_group_option", {Str("Subtitle"), Str("x")}));
    const std::string out = Run(body, 1);
    // "savepadindex" is known and stored, yet it returns 0 just as an unknown name does. Only the
    // console line tells the two apart.
    EXPECT_EQ(out, "1\n1\n0\nunknown option Subtitle passed to F_BUFFER_Async_Group_Option\n0\ncalled\n");
    // The value passed under "Subtitle" went nowhere.
    EXPECT_EQ(g_BufferAsync.subtitle, "My save");
    EXPECT_EQ(g_BufferAsync.savePadIndex, 2);
}

// Suites named ...DeathTest run first, while the process is still small.
using BufferAsyncDeathTest = BufferAsync;

TEST_F(BufferAsyncDeathTest, MisuseEndsTheProcess)
{
    // One file in each area, for the case that loads from both in one group.
    StorageSandbox::Write(sandbox.Bundle() + "/inbundle", "b");
    StorageSandbox::Write(sandbox.Save() + "/insave", "s");
    // The message is used as a regular expression that must be found in what the process writes to
    // stderr.
    struct DeathCase {
        std::string body;
        const char* message;
    };
    const std::string b = MakeFilled("b", 4, kFixed, 0);
    // Most cases end at the wrong call itself. Loads from both areas are refused only at the
    // group's end, because that is where the files are looked up. Buffer 7 is never created in
    // these games.
    const DeathCase cases[] = {
        {Begin("a") + Begin("b"), "only one buffer group at a time"},
        {Begin("a b"), "Group name should not contain whitespace or slash characters."},
        {Begin("a/b"), "Group name should not contain whitespace or slash characters."},
        {Begin("a\\b"), "Group name should not contain whitespace or slash characters."},
        {Do("buffer_async_group_end"), "no matching buffer_group_begin"},
        {Begin("a") + Do("buffer_async_group_end"), "no content in group to save"},
        {b + Begin("a") + Do("buffer_save_async", {Local("b"), Str("x"), Num(0), Num(4)}) +
             Do("buffer_load_async", {Local("b"), Str("x"), Num(0), Num(4)}),
         "mixing async save and loads in the same group"},
        {b + Begin("a") + Do("buffer_load_async", {Local("b"), Str("x"), Num(0), Num(4)}) +
             Do("buffer_save_async", {Local("b"), Str("x"), Num(0), Num(4)}),
         "mixing async save and loads in the same group"},
        {b + Begin("a") + Do("buffer_load_async", {Local("b"), Str("inbundle"), Num(0), Num(-1)}) +
             Do("buffer_load_async", {Local("b"), Str("insave"), Num(0), Num(-1)}) + Do("buffer_async_group_end"),
         "Do not mix buffer loads from bundle and savedata in one group."},
        {Do("buffer_save_async", {Num(7), Str("x"), Num(0), Num(4)}), "Illegal Buffer Index 7"},
        {Do("buffer_load_async", {Num(7), Str("x"), Num(0), Num(4)}), "Illegal Buffer Index 7"},
    };
    for (const DeathCase& c : cases) {
        SCOPED_TRACE(c.message);
        // The statement runs in a child process, so neither the game nor its exit touches this
        // one. The console must be echoed to stderr there, since that is the only output the
        // message is matched against.
        EXPECT_EXIT((EchoConsoleToStderr(), Run(c.body, 1)), ::testing::ExitedWithCode(1), c.message);
    }
}

} // namespace

} // namespace buffer_async_test
