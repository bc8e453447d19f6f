/*
 * Checks how errors are worded, where they appear and whether they end the game or the process.
 * The tests set up global state such as the current event, code frame, call stack and switches,
 * then raise an error through Error_Report, Error_Show, ErrorBox_Show or ZVError. They read the
 * outcome from ErrorLast, the captured console, the blocking messages and GameStateCode. Once an
 * abort has begun, further errors are dropped until a reset, so tests with several cases reset
 * before each one. Errors that end the process run in death tests, which watch a child process.
 */
#include "runner/foundation/error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/shell/blocking_message.h"
#include "platform/shell/headless/headless_shell.h"
#include "runner/gamefile/compiled_code.h"
#include "runner/run/loader.h"
#include "runner/world/events.h"
#include "runner/gamefile/game_options.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_reset.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/graphics/shaders.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/vm.h"
#include "runner/probes/debugger_link.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"

namespace error_test {

namespace {

const std::string kHashes = std::string(92, '#') + "\n";
const std::string kDashes = std::string(92, '-') + "\n";

// No recorded error and an error without text both read as empty here, so tests that need to know
// that nothing was recorded compare ErrorLast with null instead.
std::string LastError()
{
    return ErrorLast != nullptr && ErrorLast->Text() != nullptr ? ErrorLast->Text() : "";
}

// Every test starts from a fresh game (the runner's reset between tests): no
// frame, no event, defaults of the settings and options.
class ErrorTest : public ::testing::Test {};

// A host with a window, whose blocking messages are dialogs a player
// dismisses, in force for the scope.
class WindowShell final : public HeadlessDialogs {
public:
    // Answering true makes a box count as dismissed: ErrorBox_Show then returns true, and
    // Error_Show aborts the game. The messages are still recorded for the tests to read.
    bool ShowsDialogs() override { return true; }
};
// The installed service is a pointer to this object's own member, so the object cannot be copied
// and takes the pointer back before the member is destroyed.
struct InWindow {
    InWindow() { Dialog_InstallService(&shell); }
    ~InWindow() { Dialog_InstallService(nullptr); }
    InWindow(const InWindow&) = delete;
    InWindow& operator=(const InWindow&) = delete;
    WindowShell shell;
};

TEST_F(ErrorTest, ReportNamesEventObjectPositionAndCallStack)
{
    HeadlessFlag = true;
    const std::string source = "first\n#line tesl_Object_Ball_Step_4 10\nx = 1;\ny = z;\n";
    const int32_t lineTable[] = {0, 0, 8, static_cast<int32_t>(source.find("y = z")), 20, 0};
    CCode code(-1);
    // This name ends in _0 while the report shows _4, because the name in the source's #line mark
    // takes precedence over the code's own.
    code.i_pName = "tesl_Object_Ball_Step_0";
    code.i_pSource = source.c_str();
    code.i_pVMDebugInfo = new VMBuffer();
    code.i_pVMDebugInfo->m_size = sizeof lineTable;
    code.i_pVMDebugInfo->m_pBuffer = static_cast<uint8_t*>(MemoryManager::AllocCleared(sizeof lineTable, true));
    memcpy(code.i_pVMDebugInfo->m_pBuffer, lineTable, sizeof lineTable);
    VMExec frame;
    frame.codeObject = &code;
    frame.curInstrOffset = 12;
    VM_CurrentFrame = &frame;
    // Records link from the innermost call outwards, and the report lists them in that order. A
    // line of -1 means unknown and leaves out the "(line ...)" part.
    CallStackRecord outer{nullptr, "tesl_Script_outer", -1};
    CallStackRecord inner{&outer, "tesl_Script_inner", 7};
    CallStackRecord* head = &inner;
    CallStackHead = &head;
    Event_CurrentType = 0;
    // As an index this would be reported as action number 2, so the 4 in the expected text can
    // only come from the name.
    Event_CurrentAction = 1;

    ConsoleCapture capture;
    Error_Report("Variable not set", false);

    // The action number comes from the script name's trailing number, not
    // the action index.
    const std::string expected = kHashes +
                                 "ERROR in\naction number 4\nof Create Event\nfor object <undefined>:\n\n\n"
                                 "Variable not set\n"
                                 " at tesl_Object_Ball_Step_4 (line 11) - y = z;\n" +
                                 kHashes + kDashes +
                                 "called from - tesl_Script_inner (line 7)\n"
                                 "called from - tesl_Script_outer\n";
    EXPECT_EQ(LastError(), expected);
    EXPECT_EQ(capture.Text(), "ERROR!!! :: " + expected + "\n");
    EXPECT_TRUE(ErrorOccurred);
    EXPECT_EQ(GameStateCode, GAME_STATE_RUNNING) << "headless: the game goes on";
}

TEST_F(ErrorTest, HeaderFollowsTheKindOfTheCurrentEvent)
{
    HeadlessFlag = true;
    // A fatal report ends a game started by a game change, not the process.
    GameChangedFlag = true;
    struct Case {
        int32_t type;
        int32_t subtype;
        bool fragment;
        bool fatal;
        std::string header;
    };
    // Index 2 is reported as action number 3. Type 100000 selects the time line wording, with the
    // subtype as the time step. Type -1 selects the shader wording, which says FATAL even when the
    // report is not fatal and adds a blank line after the message.
    const Case cases[] = {
        {8, 0, false, false, "ERROR in\naction number 3\nof Draw Event\nfor object <undefined>:\n\n\nboom\n"},
        {8, 0, false, true, "FATAL ERROR in\naction number 3\nof Draw Event\nfor object <undefined>:\n\n\nboom\n"},
        {100000, 30, false, false, "ERROR in\naction number 3\nat time step30\nof time line <undefined>:\n\n\nboom\n"},
        {-1, 0, false, false, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_blur\n\n\nboom\n\n"},
        {-1, 0, true, false, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_blur\n\n\nboom\n\n"},
    };
    for (const Case& c : cases) {
        Error_Reset();
        Event_CurrentType = c.type;
        Event_CurrentSubtype = c.subtype;
        Event_CurrentAction = 2;
        Shader_CurrentName = "sh_blur";
        Shader_FragmentError = c.fragment;
        Error_Report("boom", c.fatal);
        EXPECT_EQ(LastError(), kHashes + c.header + kHashes + kDashes) << c.type;
    }
}

TEST_F(ErrorTest, FrameWithoutLineTableNamesOnlyItsCode)
{
    HeadlessFlag = true;
    CCode code(-1);
    code.i_pName = "tesl_Script_move";
    VMExec frame;
    frame.codeObject = &code;
    VM_CurrentFrame = &frame;
    // A null message leaves an empty line in the report. The code's name has no trailing number,
    // so the action number falls back to the action index, 0 plus 1.
    Error_Report(nullptr, false);
    EXPECT_EQ(LastError(), kHashes + "ERROR in\naction number 1\nof Create Event\nfor object <undefined>:\n\n\n\n" +
                               "at tesl_Script_move\n" + kHashes + kDashes);
}

// The flags from window to abortArgument are the inputs, and the last two are the expected
// results. The box counts as shown when a blocking message was recorded, even without a window.
struct ShowCase {
    const char* name;
    bool window;
    bool headless;
    bool dialogs;
    bool abortOnAll;
    bool debugger;
    bool abortArgument;
    bool boxShown;
    bool aborted;
};

// A box shown in a window's dialog aborts the game; without a window the
// box goes to standard error, nobody answers it, and the game goes on.
TEST_F(ErrorTest, ShowDecidesBetweenDialogDebuggerAndGoingOn)
{
    // Two rules produce the table. The box appears when dialogs are on, the run is not headless
    // and no debugger is connected. The game aborts when the argument or the option asks for it,
    // or when the box was dismissed in a window.
    const ShowCase cases[] = {
        {"dialogs on", true, false, true, false, false, false, true, true},
        {"dialogs on, fatal", true, false, true, false, false, true, true, true},
        {"dialogs on, no window", false, false, true, false, false, false, true, false},
        {"dialogs on, no window, fatal", false, false, true, false, false, true, true, true},
        {"debugger takes it", true, false, true, false, true, false, false, false},
        {"debugger, fatal", true, false, true, false, true, true, false, true},
        {"headless", true, true, true, false, false, false, false, false},
        {"headless, fatal", true, true, true, false, false, true, false, true},
        {"dialogs off", true, false, false, false, false, false, false, false},
        {"dialogs off, abort on all", true, false, false, true, false, false, false, true},
        {"headless, abort on all", true, true, true, true, false, false, false, true},
        {"no window, abort on all", false, false, true, true, false, false, true, true},
    };
    for (const ShowCase& c : cases) {
        // The reset comes before the case's own settings, since it would undo them, and it clears
        // the abort and messages of the previous case.
        Runner_ResetAll();
        std::optional<InWindow> window;
        if (c.window) window.emplace();
        HeadlessFlag = c.headless;
        ErrorDisplayFlag = c.dialogs;
        Option_AbortOnError = c.abortOnAll;
        DebuggerConnected = c.debugger;
        ConsoleCapture capture;
        Error_Show("trouble", c.abortArgument);

        EXPECT_EQ(!Shell_BlockingMessages().empty(), c.boxShown) << c.name;
        EXPECT_EQ(GameStateCode, c.aborted ? GAME_STATE_ABORT : GAME_STATE_RUNNING) << c.name;
        EXPECT_EQ(ErrorAbortFlag, c.aborted) << c.name;
        EXPECT_EQ(LastError(), "trouble") << c.name;
        EXPECT_TRUE(ErrorOccurred) << c.name;
        EXPECT_NE(capture.Text().find("ERROR!!! :: trouble\n"), std::string::npos) << c.name;
    }
}

TEST_F(ErrorTest, NoErrorsIsUndoneByLoadingTheGameData)
{
    InWindow window;
    ErrorDisplayFlag = false;  // "-noerrors"
    // This turns error dialogs on again, so the flag cleared above has no effect once game data is
    // loaded.
    Loader_ResetOptions();
    Error_Show("shown after all", false);
    EXPECT_EQ(Shell_BlockingMessages().size(), 1u);
    EXPECT_EQ(GameStateCode, GAME_STATE_ABORT);
}

TEST_F(ErrorTest, NothingIsShownOrRecordedOnceAnAbortHasBegun)
{
    Error_Show("first", true);
    ASSERT_TRUE(ErrorAbortFlag);
    // The first error's box is removed, and the capture starts only afterwards, so whatever is
    // found below could come only from the later errors.
    Shell_ClearBlockingMessages();
    ConsoleCapture capture;
    Error_Show("second", false);
    Error_Report("third", false);
    EXPECT_EQ(LastError(), "first");
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_TRUE(Shell_BlockingMessages().empty());
}

TEST_F(ErrorTest, ResetAtGameStartLetsTheNextGameReportItsErrors)
{
    Error_Show("ended the last game", true);
    ErrorFlag = true;
    Error_Reset();
    EXPECT_FALSE(ErrorAbortFlag);
    EXPECT_FALSE(ErrorFlag);
    EXPECT_FALSE(ErrorOccurred);
    EXPECT_EQ(ErrorLast, nullptr);

    // A headless error neither opens a box nor aborts, which leaves the recorded text as the sign
    // that reporting works again.
    HeadlessFlag = true;
    Error_Show("new game", false);
    EXPECT_EQ(LastError(), "new game");
}

TEST_F(ErrorTest, MessageBoxTurnsTabsAndLineEndsIntoItsOwnLayout)
{
    ConsoleCapture capture;
    // Without a window the box is written, and nobody dismisses it.
    EXPECT_FALSE(ErrorBox_Show("a\tb\r\n\r\nc", false));
    const std::string box = "\r\n" + std::string(43, '_') + "\r\n" + "a       b\r\n\r\nc";
    ASSERT_EQ(Shell_BlockingMessages().size(), 1u);
    EXPECT_EQ(Shell_BlockingMessages()[0], box);
    // The shell logs the box as every blocking message: the error's own
    // line ("ERROR!!! :: ") comes after it, from Error_Show.
    EXPECT_EQ(capture.Text(), "Quillmoor: " + box + "\n");
}

TEST_F(ErrorTest, MessageBoxJoinsEachPairOfLineEndBytesIntoOneLineEnd)
{
    ErrorBox_Show("1\n\r2\r\r3\n\n4\r5", false);
    // Any two neighbouring line end bytes form one line end, whatever their order, and a lone one
    // counts as well. So "\n\n" gives a single line end and no blank line.
    EXPECT_EQ(Shell_BlockingMessages()[0], "\r\n" + std::string(43, '_') + "\r\n1\r\n2\r\n3\r\n4\r\n5");
}

TEST_F(ErrorTest, ConnectedDebuggerTakesTheBoxInsteadOfTheUiThread)
{
    InWindow window;
    EXPECT_TRUE(ErrorBox_Show("shown", true));
    Shell_ClearBlockingMessages();
    DebuggerConnected = true;
    EXPECT_FALSE(ErrorBox_Show("x", true));
    EXPECT_TRUE(Shell_BlockingMessages().empty());
}

TEST_F(ErrorTest, WhileTheDebuggerEvaluatesZVErrorOnlyRaisesTheErrorFlag)
{
    // With this flag up, ZVError neither records nor prints and does not end the process, although
    // its errors are otherwise fatal.
    QuietErrorFlag = true;
    ConsoleCapture capture;
    ZVError("not %s", "shown");
    EXPECT_TRUE(ErrorFlag);
    EXPECT_EQ(ErrorLast, nullptr);
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_EQ(GameStateCode, GAME_STATE_RUNNING);
}

TEST_F(ErrorTest, FatalErrorInAGameStartedByAGameChangeEndsTheGame)
{
    GameChangedFlag = true;
    HeadlessFlag = true;
    ZVError("bad %d", 7);
    EXPECT_EQ(GameStateCode, GAME_STATE_END);
    // Searching backwards from position 0 can match only at the start, so this tests the report's
    // beginning.
    EXPECT_EQ(LastError().rfind(kHashes + "FATAL ERROR in\n", 0), 0u) << LastError();
    EXPECT_NE(LastError().find("\n\n\nbad 7\n"), std::string::npos);
}

TEST_F(ErrorTest, ZVErrorCutsItsMessageTo1023Bytes)
{
    GameChangedFlag = true;
    HeadlessFlag = true;
    ZVError("%s", std::string(2000, 'm').c_str());
    // The first check finds 1023 letters followed directly by the report's line end; the second
    // makes sure no 1024th got through.
    EXPECT_NE(LastError().find(std::string(1023, 'm') + "\n"), std::string::npos);
    EXPECT_EQ(LastError().find(std::string(1024, 'm')), std::string::npos);
}

// A death test matches only the child's standard error, so console text has to be forwarded there.
void EchoToStderr(const char* text, void*)
{
    fputs(text, stderr);
}

// Exit handlers run after ZVError has asked for the exit, so the printed state shows what was set
// before that.
void PrintStateAtExit()
{
    fprintf(stderr, "game state %d\n", GameStateCode);
}

// Suites named ...DeathTest run first, while the process is still small.
using ErrorTestDeathTest = ErrorTest;

TEST_F(ErrorTestDeathTest, FatalErrorEndsTheProcessWithCode1AfterSettingTheAbortState)
{
    // The sink and the exit handler are registered inside the statement, so they exist only in the
    // child process.
    EXPECT_EXIT(
        {
            Console_SetSink(&EchoToStderr, nullptr);
            std::atexit(&PrintStateAtExit);
            HeadlessFlag = true;
            ZVError("Unable to find any instance for object index '%d'", 3);
        },
        ::testing::ExitedWithCode(1),
        "ERROR!!! :: #+\nFATAL ERROR in\n(.|\n)*Unable to find any instance for object index '3'(.|\n)*game state -400");
}

TEST_F(ErrorTestDeathTest, FatalErrorWithDialogsOnShowsTheBoxAndStillEndsTheProcess)
{
    // No sink is needed here: without a window the box itself goes to standard error, where the
    // pattern finds it.
    EXPECT_EXIT(ZVError("stop"), ::testing::ExitedWithCode(1), "FATAL ERROR in(.|\n)*stop");
}

TEST_F(ErrorTestDeathTest, FatalErrorSendsThePendingConsoleTextBeforeTheProcessEnds)
{
    StorageSandbox sandbox;
    FileConsoleOn = true;
    // The console tool says it reads, so the exit waits for it.
    FileConsole_Exit.Reset();
    // The variable matters only while the console starts, so it is removed straight after and
    // cannot affect later tests.
    setenv("ORVANE_CONSOLE_READER", "1", 1);
    ASSERT_TRUE(FileConsole_Init());
    unsetenv("ORVANE_CONSOLE_READER");
    const std::filesystem::path data = std::filesystem::path(sandbox.Temp()) / "gamedebug.txt";
    // Text still pending from earlier tests is written out and its file removed, so that "before"
    // takes the free place and the fatal error's text has to wait behind it.
    FileConsole_WriteData(false);
    std::filesystem::remove(data);

    DebugConsole->Output("before\n");  // written at once
    // The thread playing the tool is started inside the statement because a forked child keeps
    // only the thread that forked. Its delay gives the ending process time to find the first file
    // still in place and wait for it.
    EXPECT_EXIT(
        {
            HeadlessFlag = true;
            // The tool takes the first file while the process is ending.
            std::thread([data] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::filesystem::remove(data);
            }).detach();
            ZVError("last");
        },
        ::testing::ExitedWithCode(1), "");
    std::ifstream in(data, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file must begin with the error and not with "before", which shows that it is the second
    // file, written after the first was taken.
    EXPECT_EQ(text.rfind("ERROR!!! :: " + kHashes + "FATAL ERROR in", 0), 0u) << text;
    EXPECT_NE(text.find("last"), std::string::npos);
    FileConsoleOn = false;
    FileConsole_Exit.Reset();
}

TEST(TErrStreamConsole, CollectsItsOutputAndGrowsPastItsCapacity)
{
    TErrStreamConsole console(8);
    EXPECT_TRUE(console.Init());
    console.Output("%s", "abc");
    console.Output("%d-%d", 12, 34);
    // "abc" and "12-34" together make 8 characters, exactly the starting capacity, so this piece
    // forces the buffer to grow while keeping what it holds.
    console.Output("%s", std::string(3000, 'z').c_str());
    EXPECT_EQ(std::string(console.Text()), "abc12-34" + std::string(3000, 'z'));
}

} // namespace

} // namespace error_test
