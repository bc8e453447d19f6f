/*
 * Turns an error message into a report with the current event, code position and call stack, shows
 * it, and decides whether the game goes on. The entry points meet in BuildAndShow, which gathers
 * the context from the game hooks and hands the text to Error_Show; that records it in
 * g_ErrorState and may raise the abort flag. While that flag is up, later reports are built but
 * not shown. ZVError and a fatal Error_Report then let the hooks end the game or exit the process.
 */
#include "runner/foundation/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/shell/blocking_message.h"
#include "platform/shell/shell_services.h"
#include "platform/shell/dialog_service.h"
#include "runner/foundation/game_hooks.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"

ErrorState g_ErrorState;

namespace {

constexpr int32_t kReportCapacity = 102400;
constexpr size_t kHeaderSize = 32768;
// Values of the event's type that select their own header wording in BuildAndShow; other types get
// the object wording.
constexpr int32_t kTimelineEvent = 100000;
constexpr int32_t kShaderEvent = -1;

const std::string kHashLine = std::string(92, '#') + "\n";
const std::string kDashLine = std::string(92, '-') + "\n";

// The number that ends a text, 0 when it ends without digits.
int32_t TrailingNumber(const char* text)
{
    // Scans back from the terminator, so only the last run of digits counts: "a7_12" gives 12.
    const char* end = text + strlen(text);
    const char* digits = end;
    while (digits > text && digits[-1] >= '0' && digits[-1] <= '9') --digits;
    return static_cast<int32_t>(strtol(digits, nullptr, 10));
}

} // namespace

// The object owns the buffer until its destructor. Output may move it when it grows, so a pointer
// from Text() should not be kept across an Output call.
TErrStreamConsole::TErrStreamConsole(int32_t capacity)
    : m_capacity(capacity), m_text(static_cast<char*>(MemoryManager::AllocCleared(static_cast<uint64_t>(capacity), true)))
{
}

TErrStreamConsole::~TErrStreamConsole()
{
    MemoryManager::Free(m_text);
}

void TErrStreamConsole::Output(const char* format, ...)
{
    char scratch[16384];
    va_list args;
    va_start(args, format);
    vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    const int32_t length = static_cast<int32_t>(strlen(scratch));
    if (m_text == nullptr) return;
    // Growth adds the new length plus 1024 spare bytes. With 950 of 1000 bytes used and 100 to
    // add, 1052 >= 1000, so the capacity becomes 2124.
    if (m_length + length + 2 >= m_capacity) {
        const int64_t capacity = static_cast<int64_t>(m_capacity) + length + 1024;
        if (capacity > INT32_MAX) return;
        char* grown = static_cast<char*>(MemoryManager::ReAlloc(m_text, static_cast<uint64_t>(capacity)));
        // The members change only on success; otherwise this piece is dropped.
        if (grown == nullptr) return;
        m_text = grown;
        m_capacity = static_cast<int32_t>(capacity);
    }
    // Copies the terminator too, so the text is complete after each append. m_length leaves it
    // out, and the next append overwrites it.
    memcpy(m_text + m_length, scratch, static_cast<size_t>(length) + 1);
    m_length += length;
}

void ZVError(const char* format, ...)
{
    // The call returns here, and also when the game ends in place of the process, so code after a
    // ZVError call can still run.
    if (QuietErrorFlag) {
        ErrorFlag = true;
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (Error_ReportFatal(message)) return;
    // The file console's exit hook sends what is still pending.
    Shell_Service().ExitApplication(1);
}

namespace {

// Builds the report text around a message and shows it.
void BuildAndShow(const char* message, bool fatal)
{
    if (message == nullptr) message = "";
    GameHooks& hooks = Game_Hooks();
    GameEventPlace event;
    hooks.CurrentEvent(&event);
    GameCodePlace code;
    const bool inCode = hooks.CurrentCode(&code);

    int32_t actionNumber = event.actionNumber;
    // For such a script the number ending its name replaces the event's action number; 11 is the
    // length of the prefix.
    if (inCode && code.hasLines && code.hasScriptName && strncmp(code.scriptName.c_str(), "tesl_Object", 11) == 0)
        actionNumber = TrailingNumber(code.scriptName.c_str());

    TErrStreamConsole callStack(kReportCapacity);
    callStack.Output("%s", kDashLine.c_str());
    for (const GameCall& call : hooks.CallStack()) {
        // A negative line means the call has no line to print.
        if (call.line >= 0) callStack.Output("called from - %s (line %d)\n", call.name, call.line);
        else callStack.Output("called from - %s\n", call.name);
    }

    // Static, so it takes no stack space, but shared by all calls: reports must be built one at a
    // time.
    static char header[kHeaderSize];
    const char* prefix = fatal ? "FATAL " : "";
    // The shader texts contain "FATAL ERROR" themselves, so prefix is not used here.
    if (event.type == kShaderEvent) {
        const char* kind = event.fragmentShader ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                                : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
        snprintf(header, sizeof header, "%s%s\n\n\n%s\n", kind, event.shaderName != nullptr ? event.shaderName : "",
                 message);
    } else if (event.type == kTimelineEvent) {
        snprintf(header, sizeof header, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", prefix,
                 actionNumber, event.subtype, event.ownerName, message);
    } else {
        snprintf(header, sizeof header, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix, actionNumber,
                 event.eventName, event.ownerName, message);
    }

    TErrStreamConsole report(kReportCapacity);
    report.Output("%s", kHashLine.c_str());
    report.Output("%s\n", header);
    if (inCode) {
        if (code.hasLines) {
            report.Output(" at %s (line %d) - %s\n", code.hasScriptName ? code.scriptName.c_str() : code.frameName,
                          code.line, code.sourceLine.c_str());
        } else {
            report.Output("at %s\n", code.frameName);
        }
    }
    report.Output("%s", kHashLine.c_str());
    report.Output("%s", callStack.Text());

    if (!ErrorAbortFlag) Error_Show(report.Text(), fatal);
}

} // namespace

void Error_ReportAborting(const char* message)
{
    BuildAndShow(message, true);
}

bool Error_ReportFatal(const char* message)
{
    BuildAndShow(message, true);
    // Comes after the report, which reads the event and call stack of the game this may end.
    return Game_Hooks().EndGameInPlaceOfProcess();
}

void Error_Report(const char* message, bool fatal)
{
    if (!fatal) {
        BuildAndShow(message, false);
        return;
    }
    // A fatal report ends the game at once, as ZVError does: the rest of the
    // running code never runs, and nothing it would do later (a game_end
    // among it) turns the end into another.
    if (QuietErrorFlag) {
        ErrorFlag = true;
        return;
    }
    if (Error_ReportFatal(message)) {
        Game_Hooks().StopRunningCode();
        return;
    }
    Shell_Service().ExitApplication(1);
}

void Error_Show(const char* text, bool abort)
{
    if (ErrorAbortFlag) return;
    GameHooks& hooks = Game_Hooks();
    // The hook can turn an error into an aborting one but not the reverse.
    if (hooks.AbortOnError()) abort = true;
    if (hooks.ShowErrors()) {
        // When the abort is already decided, the answer is ignored. Otherwise it decides: an error
        // shown in a dialog ends the game, while one taken by the debugger or sent to standard
        // error lets it run on.
        if (abort) ErrorBox_Show(text, false);
        else abort = ErrorBox_Show(text, true);
    }
    hooks.ClearInput();
    RefString_Release(ErrorLast);
    ErrorLast = RefString::FromText(text);
    // Quiet mode leaves out only this log line; the last text and the occurred flag are still set.
    if (!QuietErrorFlag) DebugConsole->Output("ERROR!!! :: %s\n", text);
    ErrorOccurred = true;
    if (abort) {
        // Raised before AbortGame, so that an error during the abort is neither shown nor
        // recorded.
        ErrorAbortFlag = true;
        hooks.AbortGame();
    }
}

bool ErrorBox_Show(const char* text, bool)
{
    // A text of 100 bytes gives a limit of 455. Tabs grow to seven spaces and a lone break to two
    // characters, so a text dense with tabs can be cut.
    const size_t limit = 2 * strlen(text) + 256 - 1;  // room left by the buffers' terminators
    auto appendCut = [limit](std::string& to, const std::string& what) {
        if (to.size() < limit) to.append(what, 0, limit - to.size());
    };

    std::string box;
    appendCut(box, "\r\n" + std::string(43, '_') + "\r\n");
    std::string line;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\t') {
            appendCut(line, "       ");
        } else if (*p == '\r' || *p == '\n') {
            appendCut(box, line + "\r\n");
            line.clear();
            // Two break characters in a row count as one break, whichever they are. Reading p[1]
            // stays within the text, as it is the terminator at worst.
            if (p[1] == '\r' || p[1] == '\n') ++p;
        } else {
            appendCut(line, std::string(1, *p));
        }
    }
    // The last line has no break to flush it in the loop.
    appendCut(box, line);

    // Asked first: when the debugger takes the text, no box appears.
    if (Game_Hooks().DebuggerTakesError(box.c_str())) return false;
    // The shell logs the box ("Quillmoor: ") before Error_Show writes the
    // error's own line: the console tool prints such a pair once.
    UWP_ShowBlockingMessage(box.c_str());
    // Without a window the box went to standard error: no player stops to
    // read it, and the game goes on as with "-headless".
    return Dialog_Service().ShowsDialogs();
}

void ErrorState::Reset()
{
    abortFlag = false;
    quietFlag = false;
    errorFlag = false;
    // Releases the reference as well as replacing the pointer, so the old text does not leak.
    last = RefString_Release(last);
    occurred = false;
}

void Error_Reset()
{
    g_ErrorState.Reset();
}
