#include "runner/foundation/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/shell/blocking_message.h"
#include "platform/shell/shell_services.h"
#include "runner/core/compiled_code.h"
#include "runner/core/events.h"
#include "runner/core/game_options.h"
#include "runner/core/run_state.h"
#include "runner/core/startup_settings.h"
#include "runner/core/timelines.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/graphics/shader_errors.h"
#include "runner/input/io_state.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/vm.h"
#include "runner/network/debugger_link.h"

bool ErrorAbortFlag = false;
bool QuietErrorFlag = false;
bool ErrorFlag = false;
RefString* ErrorLast = nullptr;
bool ErrorOccurred = false;

namespace {

constexpr int32_t kReportCapacity = 102400;
constexpr size_t kHeaderSize = 32768;
constexpr int32_t kTimelineEvent = 100000;
constexpr int32_t kShaderEvent = -1;

const std::string kHashLine = std::string(92, '#') + "\n";
const std::string kDashLine = std::string(92, '-') + "\n";

// The number that ends a text, 0 when it ends without digits.
int32_t TrailingNumber(const char* text)
{
    const char* end = text + strlen(text);
    const char* digits = end;
    while (digits > text && digits[-1] >= '0' && digits[-1] <= '9') --digits;
    return static_cast<int32_t>(strtol(digits, nullptr, 10));
}

// The line-table entry for the frame's current instruction: the last whose
// code offset is at or below it.
const VMLineEntry* LineEntryFor(const VMExec& frame)
{
    return Code_FindLineEntry(frame.lineTable, frame.curInstrOffset);
}

} // namespace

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
    if (m_length + length + 2 >= m_capacity) {
        const int64_t capacity = static_cast<int64_t>(m_capacity) + length + 1024;
        if (capacity > INT32_MAX) return;
        char* grown = static_cast<char*>(MemoryManager::ReAlloc(m_text, static_cast<uint64_t>(capacity)));
        if (grown == nullptr) return;
        m_text = grown;
        m_capacity = static_cast<int32_t>(capacity);
    }
    memcpy(m_text + m_length, scratch, static_cast<size_t>(length) + 1);
    m_length += length;
}

void ZVError(const char* format, ...)
{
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
    Shell_Services().ExitApplication(1);
}

bool Error_ReportFatal(const char* message)
{
    Error_Report(message, true);
    if (!GameChangedFlag) return false;
    GameStateCode = -100;
    return true;
}

void Error_Report(const char* message, bool fatal)
{
    if (message == nullptr) message = "";
    const VMExec* frame = VM_CurrentFrame;

    int32_t actionNumber = Event_CurrentAction + 1;
    const VMLineEntry* entry = nullptr;
    int32_t line = -1;
    char* scriptName = nullptr;
    if (frame != nullptr && frame->lineTable != nullptr) {
        entry = LineEntryFor(*frame);
        line = Code_GetLineNumber(entry, frame->source, &scriptName);
        if (scriptName != nullptr && strncmp(scriptName, "tesl_Object", 11) == 0) actionNumber = TrailingNumber(scriptName);
    }

    TErrStreamConsole callStack(kReportCapacity);
    callStack.Output("%s", kDashLine.c_str());
    if (CallStackHead != nullptr) {
        for (const CallStackRecord* record = *CallStackHead; record != nullptr; record = record->next) {
            if (record->line >= 0) callStack.Output("called from - %s (line %d)\n", record->name, record->line);
            else callStack.Output("called from - %s\n", record->name);
        }
    }

    static char header[kHeaderSize];
    const char* prefix = fatal ? "FATAL " : "";
    if (Event_CurrentType == kShaderEvent) {
        const char* kind = Shader_FragmentError ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                                : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
        snprintf(header, sizeof header, "%s%s\n\n\n%s\n", kind, Shader_CurrentName != nullptr ? Shader_CurrentName : "",
                 message);
    } else if (Event_CurrentType == kTimelineEvent) {
        snprintf(header, sizeof header, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", prefix,
                 actionNumber, Event_CurrentSubtype, TimeLine_GetName(Event_CurrentObject), message);
    } else {
        snprintf(header, sizeof header, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix, actionNumber,
                 Event_GetCurrentName(), Object_GetName(Event_CurrentObject), message);
    }

    TErrStreamConsole report(kReportCapacity);
    report.Output("%s", kHashLine.c_str());
    report.Output("%s\n", header);
    if (frame != nullptr) {
        if (frame->lineTable != nullptr) {
            report.Output(" at %s (line %d) - %s\n", scriptName != nullptr ? scriptName : frame->name, line,
                          Code_GetSourceLine(entry, frame->source));
        } else {
            report.Output("at %s\n", frame->name);
        }
    }
    report.Output("%s", kHashLine.c_str());
    report.Output("%s", callStack.Text());
    free(scriptName);

    if (!ErrorAbortFlag) Error_Show(report.Text(), fatal);
}

void Error_Show(const char* text, bool abort)
{
    if (ErrorAbortFlag) return;
    if (Option_AbortOnError) abort = true;
    if (!HeadlessFlag && ErrorDisplayFlag) {
        if (abort) ErrorBox_Show(text, false);
        else abort = ErrorBox_Show(text, true);
    }
    IO_Clear();
    RefString_Release(ErrorLast);
    ErrorLast = RefString::FromText(text);
    if (!QuietErrorFlag) DebugConsole->Output("ERROR!!! :: %s\n", text);
    ErrorOccurred = true;
    if (abort) {
        ErrorAbortFlag = true;
        GameStateCode = -400;
    }
}

bool ErrorBox_Show(const char* text, bool)
{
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
            if (p[1] == '\r' || p[1] == '\n') ++p;
        } else {
            appendCut(line, std::string(1, *p));
        }
    }
    appendCut(box, line);

    if (DebuggerConnected) {
        Debug_SetPendingError(box.c_str());
        Debug_StopAndWait();
        return false;
    }
    UWP_ShowBlockingMessage(box.c_str());
    return true;
}

void Error_Reset()
{
    ErrorAbortFlag = false;
    ErrorFlag = false;
    ErrorLast = RefString_Release(ErrorLast);
    ErrorOccurred = false;
}
