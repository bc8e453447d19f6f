#include "runner/debugger/debugger_transport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/shell/stop_request.h"
#include "platform/sockets/sockets.h"
#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/timing.h"
#include "runner/foundation/worker_thread.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/graphics/view_state.h"
#include "runner/interpreter/breakpoints.h"
#include "runner/interpreter/instructions.h"
#include "runner/debugger/debugger_answers.h"
#include "runner/debugger/debugger_commands.h"
#include "runner/debugger/debugger_entry.h"
#include "runner/net/game_protocol.h"
#include "runner/net/server.h"
#include "runner/debugger/profiler_output.h"
#include "runner/net/socket_slots.h"
#include "runner/probes/debugger_link.h"

DebugLinkRecord g_DebugLink;

namespace {

constexpr size_t kReadAreaStep = 32 * 1024;
constexpr int32_t kFileReplyBufferSize = 128 * 1024;
// The longest the replies of one service of the link (one poll of its
// transport) may wait, together, for the debugger's socket to take them: a
// debugger that sends requests and never reads the answers loses its link
// then, and the game goes on.
constexpr int64_t kSendPatienceMicroseconds = 1000000;
// While the link waits (a stopped game, start-up waiting for breakpoints)
// the file console still gets its turn, this often.
constexpr int64_t kConsoleTurn = 50000;
// A service of the link reads the debugger's requests one at a time, and
// begins no other once it has taken this long (the first is always read):
// the rest wait, in order, for the next service, so that a debugger that
// sends many at once holds no frame for all of them.
constexpr int64_t kServiceSliceMicroseconds = 4000;

// A wait of the link that runs no frames lets the file console write what
// was logged meanwhile.
void GiveConsoleItsTurn()
{
    const int64_t now = Timing_Time();
    if (now - g_DebugLink.lastConsolePoll < kConsoleTurn) return;
    g_DebugLink.lastConsolePoll = now;
    FileConsole_Poll(false);
}

// Lets go of a debugger whose socket failed or that does not read its
// replies: the link is disconnected as when the debugger leaves, and the
// client record goes once the server's pass over it is done.
void DropDebugger(zvSocket* socket, const char* why)
{
    DebugConsole->Output("Debugger dropped: %s\n", why);
    DebugTransport* t = g_DebugLink.transport.get();
    zvServer* server = t != nullptr ? t->server.get() : nullptr;
    if (DebuggerConnected) Debug_LinkDisconnected();
    if (server != nullptr && server->m_Set && server->m_Set->Remove(socket)) --server->m_ClientCount;
    socket->Close();
    socket->m_HandshakeState = kHandshakeClosed;
}

// Sends the whole reply on the debugger's socket (a partial reply would
// leave the debugger reading the next one from its middle), waiting for room
// while its buffer is full, but only as long as this service's patience
// lasts. A send that fails for any other reason, or a patience spent, drops
// the debugger.
void SendOnSocket(zvSocket* socket, const uint8_t* bytes, size_t length)
{
    if (socket == nullptr || socket->m_Handle == kInvalidSocket) return;
    SocketService& sockets = Sockets_Service();
    size_t sent = 0;
    while (sent < length) {
        const int64_t n = sockets.Send(socket->m_Handle, bytes + sent, length - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        const int32_t error = n < 0 ? sockets.LastError() : kSocketEWOULDBLOCK;
        if (error != kSocketEWOULDBLOCK && error != kSocketEINTR) {
            DropDebugger(socket, "its connection failed");
            return;
        }
        const int64_t left = g_DebugLink.sendDeadline - Timing_Time();
        if (left <= 0) {
            DropDebugger(socket, "it does not read the replies");
            return;
        }
        SocketWaitEntry entry;
        entry.handle = socket->m_Handle;
        entry.write = true;
        if (sockets.Wait(&entry, 1, std::min<int64_t>(left, 100000)) < 0) {
            DropDebugger(socket, "its connection failed");
            return;
        }
    }
}

bool ReleaseWaitingGame()
{
    DebuggerLinkState& link = g_DebuggerLink;
    if (!link.waitForDebugger || link.paused) return false;
    link.waitForDebugger = false;
    if (!Run_WaitForDebugger) return true;
    Run_WaitForDebugger = false;
    Run_Hold = false;
    if (g_GameRunning) Run_EnterFirstRoom();
    return true;
}

void AppendFrameTime()
{
    DebugLinkRecord& r = g_DebugLink;
    const float time = g_GraphicsView.lastFrameTime;
    if (g_GameHeader.newFormat) {
        if (r.frameTimes.size() < static_cast<size_t>(kDebugFrameTimeMax)) r.frameTimes.push_back(time);
    } else {
        r.frameTimeSum += time;
        ++r.frameTimeCount;
    }
}

} // namespace

struct DebugServiceTimer {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;  // under lock
    CThread* thread = nullptr;
};

namespace {

int ServiceTimerLoop(CThread* thread)
{
    auto* timer = static_cast<DebugServiceTimer*>(thread->m_argument);
    std::unique_lock<std::mutex> hold(timer->lock);
    while (!timer->wake.wait_for(hold, std::chrono::microseconds(kDebugServiceInterval), [timer] { return timer->stop; }))
        StopRequest_RaiseService();
    return 0;
}

void StartServiceTimer()
{
    if (g_DebugLink.serviceTimer != nullptr) return;
    auto* timer = new DebugServiceTimer();
    timer->thread = new CThread();
    timer->thread->m_function = ServiceTimerLoop;
    timer->thread->m_argument = timer;
    if (!Thread_Start(timer->thread)) {
        // Without the timer, long-running code is served at the frame's end.
        delete timer->thread;
        delete timer;
        return;
    }
    g_DebugLink.serviceTimer = timer;
}

void StopServiceTimer()
{
    DebugServiceTimer* timer = g_DebugLink.serviceTimer;
    if (timer == nullptr) return;
    {
        const std::lock_guard<std::mutex> hold(timer->lock);
        timer->stop = true;
    }
    timer->wake.notify_all();
    Thread_Stop(timer->thread);
    delete timer;
    g_DebugLink.serviceTimer = nullptr;
}

int DialogServiceLoop(CThread* thread)
{
    for (;;) {
        Debug_PollTransport();
        // A packet took the break words out; the runner thread, blocked in
        // the dialog, runs the rest of its code with them in.
        Debug_WriteBreakpointWords();
        if (thread->StopRequested()) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

void InstallLink(std::unique_ptr<DebugTransport> transport)
{
    g_DebugLink.transport = std::move(transport);
    g_pDebugLink = g_DebugLink.transport.get();
    StartServiceTimer();
}

} // namespace

DebugTransport::DebugTransport() = default;
DebugTransport::~DebugTransport() = default;

// --- the file transport -------------------------------------------------------

void DebugFileTransport::Poll()
{
    if (pending) {
        DebugConsole->Output("...debugger not ready...\n");
        Write(reply->GetData(), pendingLength);
        return;
    }
    const std::string inPath = LoadSave_SavePath(inName.c_str());
    if (inPath.empty()) return;
    FILE* in = LoadSave_fopenUTF8(inPath.c_str(), "rb");
    if (in == nullptr) return;
    fseek(in, 0, SEEK_END);
    const long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    if (size < 0 || size > INT32_MAX - static_cast<long>(kReadAreaStep)) {
        fclose(in);
        return;
    }
    const size_t capacity = (static_cast<size_t>(size) + kReadAreaStep - 1) / kReadAreaStep * kReadAreaStep;
    if (readArea.size() < capacity) readArea.resize(capacity);
    const size_t got = size > 0 ? fread(readArea.data(), 1, static_cast<size_t>(size), in) : 0;
    fclose(in);
    if (std::remove(inPath.c_str()) != 0) DebugConsole->Output("file remove %s failed\n", inPath.c_str());
    if (got != static_cast<size_t>(size)) return;
    reply->Seek(eBuffer_SeekStart, 0);
    DebugReplyContext context;
    context.file = this;
    context.isFile = true;
    Debug_ProcessPacket(context, reply.get(), readArea.data(), static_cast<int32_t>(got));
    if (!DebuggerConnected) {
        DebuggerConnected = true;
        DebugConsole->Output("Debugger connected\n");
    }
}

int32_t DebugFileTransport::Write(const uint8_t* bytes, int32_t length)
{
    pendingLength = length;
    pending = true;
    const std::string outPath = LoadSave_SavePath(outName.c_str());
    if (outPath.empty()) return 0;
    if (FILE* existing = LoadSave_fopenUTF8(outPath.c_str(), "rb"); existing != nullptr) {
        fclose(existing);
        return 0;
    }
    FILE* out = LoadSave_fopenUTF8(outPath.c_str(), "wb");
    if (out == nullptr) {
        DebugConsole->Output("File Write failure: %s\n", outPath.c_str());
        return 0;
    }
    pending = false;
    const size_t written = length > 0 ? fwrite(bytes, 1, static_cast<size_t>(length), out) : 0;
    fclose(out);
    if (written != static_cast<size_t>(length))
        DebugConsole->Output("File write error: wrote %d/%d%%\n", static_cast<int>(written), length);
    return static_cast<int32_t>(written);
}

// --- replies --------------------------------------------------------------------

void Debug_BeginReply(IBuffer* reply, int64_t command)
{
    reply->Seek(eBuffer_SeekStart, 0);
    DebugWriter w(reply);
    w.U32(kDebugReplyMagic);
    w.U32(0);
    if (command >= 0) w.U32(static_cast<uint32_t>(command));
}

void Debug_SendReply(const DebugReplyContext& context, IBuffer* reply)
{
    if (reply == nullptr) return;
    const int32_t length = reply->m_Position;
    if (length < 8) return;
    const uint32_t word = static_cast<uint32_t>(length);
    memcpy(reply->GetData() + 4, &word, 4);
    if (context.isFile) {
        if (context.file != nullptr) context.file->Write(reply->GetData(), length);
    } else {
        SendOnSocket(context.socket, reply->GetData(), static_cast<size_t>(length));
    }
}

// --- making and freeing the transport ---------------------------------------------

bool Debug_OpenServer(int32_t port)
{
    if (g_DebugLink.transport) return false;
    auto server = std::make_unique<zvServer>(false);
    // One debugger at a time; the link serves this machine only.
    if (server->Listen(kSocketKindTcp, port, 1, "127.0.0.1") != 0) {
        DebugConsole->Output("Debugger: cannot listen on port %d\n", port);
        return false;
    }
    server->m_Listening->m_Debugger = true;
    auto transport = std::make_unique<DebugTransport>();
    transport->server = std::move(server);
    InstallLink(std::move(transport));
    g_DebugLink.listeningShown = false;
    Debug_ShowListeningPort();
    return true;
}

void Debug_ShowListeningPort()
{
    const int32_t port = Debug_ServerPort();
    if (port == 0 || g_DebugLink.listeningShown) return;
    DebugConsole->Output("Debugger listening on 127.0.0.1 port %d\n", port);
    g_DebugLink.listeningShown = FileConsoleOn;
}

void Debug_OpenFiles(const char* inName, const char* outName)
{
    if (g_DebugLink.transport) return;
    auto file = std::make_unique<DebugFileTransport>();
    file->inName = inName != nullptr ? inName : "";
    file->outName = outName != nullptr ? outName : "";
    file->reply = std::make_unique<Buffer_Standard>(kFileReplyBufferSize, eBuffer_Grow, 1);
    auto transport = std::make_unique<DebugTransport>();
    transport->file = std::move(file);
    transport->isFile = true;
    InstallLink(std::move(transport));
}

void Debug_WaitForDebugger()
{
    if (!g_DebugLink.transport) return;
    g_DebuggerLink.waitForDebugger = true;
    g_DebuggerLink.paused = true;
}

void Debug_StartPing(int32_t port)
{
    if (!g_DebugLink.transport || DebuggerConnected) return;
    g_DebugLink.pingText = "127.0.0.1";
    g_DebugLink.pingPort = port;
    g_DebugLink.searching = true;
}

int32_t Debug_ServerPort()
{
    const DebugTransport* t = g_DebugLink.transport.get();
    return t != nullptr && t->server && t->server->m_Listening ? t->server->m_Listening->m_Port : 0;
}

void Debug_OpenTransportFromSettings()
{
    const StartupSettings& s = g_Startup;
    if (g_DebugLink.transport) return;
    if (s.debugPort >= 0) Debug_OpenServer(s.debugPort);
    else if (s.debugInFile != nullptr && s.debugOutFile != nullptr) Debug_OpenFiles(s.debugInFile, s.debugOutFile);
    if (!g_DebugLink.transport) return;
    if (s.debugWait) Debug_WaitForDebugger();
    if (s.debugPingPort >= 0) Debug_StartPing(s.debugPingPort);
}

void Debug_FreeTransport()
{
    Debug_StopDialogService();
    StopServiceTimer();
    g_pDebugLink = nullptr;
    g_DebugLink.transport.reset();
}

void DebugLinkRecord::Reset()
{
    Debug_StopDialogService();
    StopServiceTimer();
    g_pDebugLink = nullptr;
    transport.reset();
    *this = DebugLinkRecord{};
}

// --- the service ----------------------------------------------------------------

namespace {

// One pass of the debugger's server that reads at most one request (a
// request larger than a pass's bytes is read on over further passes); true
// when the pass took all it was given, so that more may be waiting.
bool ServeOneRequest(zvServer* server)
{
    ReceiveBudget one;
    one.messages = 1;
    one.StartRound(1, false);
    if (server->m_Kind == kSocketKindTcp) Network_ServerSelect(server, &one);
    else server->ServeUDP(&one);
    return one.spentPasses > 0;
}

} // namespace

void Debug_PollTransport()
{
    DebugTransport* t = g_DebugLink.transport.get();
    if (t == nullptr) return;
    const int64_t began = Timing_Time();
    g_DebugLink.sendDeadline = began + kSendPatienceMicroseconds;
    // The conditions met until the next service share a budget made afresh
    // (each request answered has one of its own).
    if (!g_DebuggerLink.evaluating) g_DebuggerLink.evaluationBudget = DebugEvaluationBudget{};
    if (t->isFile) {
        if (t->file) t->file->Poll();
        return;
    }
    // A request answered may end the link (a debugger dropped, a game's
    // end): only the transport that began the service is read on.
    while (t->server && ServeOneRequest(t->server.get()) && g_DebugLink.transport.get() == t &&
           Timing_Time() - began < kServiceSliceMicroseconds) {
    }
}

void Debug_ServiceFrame()
{
    // Nothing is read while a packet is answered, nor while code the
    // debugger runs (a condition) runs: its time would count the requests'
    // work, and its budget brings it to its end soon enough.
    if (!g_DebugLink.transport || g_DebugLink.inPacket || g_DebuggerLink.evaluating) return;
    g_DebugLastService = Timing_Time();
    // The words go back into the code only when a packet arrives (and
    // again into place here).
    Debug_PollTransport();
    Debug_WriteBreakpointWords();
    ReleaseWaitingGame();
    if (g_DebugLink.searching) Debug_SendUDPPing();
    if (!g_DebuggerLink.paused) AppendFrameTime();
    if (!DebuggerConnected && g_DebugLink.killRequested) {
        DebugConsole->Output("Killing debug server\n");
        g_DebugLink.killRequested = false;
        Debug_FreeTransport();
    }
}

int Debug_WaitWhilePaused()
{
    if (!g_DebugLink.transport || g_DebugLink.inPacket || g_DebuggerLink.evaluating) return 0;
    g_DebuggerLink.paused = true;
    // The game stopped: a step still armed (one that never met its end)
    // is over, and only a step asked for in this wait goes on.
    g_DebugStep.mode = -1;
    // A wait that found the break words in the code (an error handed to the
    // debugger) leaves them in again; the break handler writes its own.
    const bool wordsWereIn = g_DebuggerLink.breakWordsIn;
    // Polls without sleeping, as a stopped game answers its debugger at once.
    int stepped = 0;
    for (;;) {
        g_DebugLastService = Timing_Time();
        Debug_PollTransport();
        if (g_DebugStep.mode != -1) {
            stepped = 1;
            break;
        }
        if (!g_DebuggerLink.paused || !g_DebugLink.transport || StopRequest_Signal() != 0) break;
        GiveConsoleItsTurn();
    }
    if (wordsWereIn) Debug_WriteBreakpointWords();
    return stepped;
}

namespace {

// Start-up waits for the debugger: the link is served (the breakpoint words
// kept in place) until the debugger's breakpoint list has arrived, or until
// it resumed the game without sending one.
void AwaitBreakpoints()
{
    while (g_DebugLink.transport && !g_DebuggerLink.breakpointsReceived && g_DebuggerLink.paused &&
           StopRequest_Signal() == 0) {
        g_DebugLastService = Timing_Time();
        Debug_PollTransport();
        Debug_WriteBreakpointWords();
        GiveConsoleItsTurn();
    }
}

} // namespace

void Debug_StartDialogService()
{
    if (!g_DebugLink.transport) return;
    g_ProfilerSuspended = true;
    g_ProfilerOn = false;
    if (g_DebugLink.dialogService != nullptr) return;
    auto* thread = new CThread();
    thread->m_function = DialogServiceLoop;
    g_DebugLink.dialogService = thread;
    if (!Thread_Start(thread)) {
        delete thread;
        g_DebugLink.dialogService = nullptr;
    }
}

void Debug_StopDialogService()
{
    if (!g_DebugLink.transport && g_DebugLink.dialogService == nullptr) return;
    g_ProfilerSuspended = false;
    if (g_DebugLink.dialogService != nullptr) Thread_Stop(g_DebugLink.dialogService);
}

void Debug_SendUDPPing()
{
    DebugLinkRecord& r = g_DebugLink;
    if (!r.transport) return;
    const int64_t now = Timing_Time();
    if (r.pinged && now - r.lastPing < kDebugPingInterval) return;
    r.pinged = true;
    r.lastPing = now;
    DebugConsole->Output("PingIP %s Port:%d\n", r.pingText.c_str(), r.pingPort);
    // The slot is the game's: a game's end takes it, and the next ping makes
    // another.
    const bool ours = r.pingSlot >= 0 && r.pingSlot < kNetworkSlotCount && g_NetworkSlots.slots[r.pingSlot].used &&
                      g_NetworkSlots.slots[r.pingSlot].socket == r.pingSocket && r.pingSocket != nullptr;
    if (!ours) {
        r.pingSlot = Network_AllocSlot();
        r.pingSocket = nullptr;
        if (r.pingSlot < 0) return;
        auto* socket = new zvSocket();
        socket->Init(kSocketKindUdp);
        socket->m_Slot = r.pingSlot;
        socket->m_Handle = Sockets_Service().Open(SocketFamily::IPv6, SocketType::Datagram);
        g_NetworkSlots.slots[r.pingSlot].socket = socket;
        r.pingSocket = socket;
    }
    zvSocket* socket = g_NetworkSlots.slots[r.pingSlot].socket;
    uint8_t ping[20];
    Protocol_WriteWord(ping, kFrameMagic);
    Protocol_WriteWord(ping + 4, kFrameHeaderSize);
    Protocol_WriteWord(ping + 8, 8);
    memcpy(ping + 12, "QLX:Ping", 8);
    // The count of bytes sent, or the send's error.
    const int32_t result = socket->SendTo(r.pingText.c_str(), r.pingPort, ping, sizeof ping);
    DebugConsole->Output("---sent= %d\n", result == 0 ? static_cast<int32_t>(sizeof ping) : result);
}

// --- log text -------------------------------------------------------------------

void Debug_AppendLogText(const char* text)
{
    DebugLinkRecord& r = g_DebugLink;
    if (!r.transport || text == nullptr) return;
    if (!r.log) {
        r.log = std::make_unique<char[]>(kDebugLogCapacity);
        r.log[0] = '\0';
        r.logLength = 0;
    }
    const size_t length = strlen(text);
    // A text that would not fit is dropped whole, never cut.
    if (static_cast<size_t>(r.logLength) + length > static_cast<size_t>(kDebugLogLimit)) return;
    memcpy(r.log.get() + r.logLength, text, length + 1);
    r.logLength += static_cast<int32_t>(length);
}

void Debug_WriteLogText(DebugWriter& reply)
{
    DebugLinkRecord& r = g_DebugLink;
    if (!r.log) {
        reply.U32(1);
        reply.U8(0);
        return;
    }
    reply.U32(static_cast<uint32_t>(r.logLength + 1));
    reply.Bytes(r.log.get(), static_cast<size_t>(r.logLength) + 1);
    r.logLength = 0;
    r.log[0] = '\0';
}

void Debug_SetPendingError(const char* text)
{
    if (!g_DebugLink.transport) return;
    g_DebugLink.pendingError = text != nullptr ? text : "";
    g_DebugLink.hasPendingError = true;
}

// --- connects and disconnects ---------------------------------------------------

void Debug_LinkConnected()
{
    DebugLinkRecord& r = g_DebugLink;
    if (r.pingSlot != -1) {
        DebugConsole->Output("DebuggerDestroyIPSocket %d\n", r.pingSlot);
        if (r.pingSlot >= 0 && r.pingSlot < kNetworkSlotCount && g_NetworkSlots.slots[r.pingSlot].socket == r.pingSocket)
            Network_DestroySocket(r.pingSlot);
        r.pingSlot = -1;
        r.pingSocket = nullptr;
    }
    r.searching = false;
    // A debugger that connects knows no name yet: the names an earlier one
    // was sent are sent again.
    g_DebugAnswers.sentGlobals.clear();
    DebuggerConnected = true;
    DebugConsole->Output("Debugger connected\n");
}

void Debug_ForgetBreakpoints()
{
    // A breakpoint's word goes back into the code before its slot is
    // forgotten.
    for (DebugBreakpoint& slot : g_DebuggerLink.breakpoints) {
        if (slot.address != nullptr) VM_WriteCodeWord(slot.address, slot.savedWord);
        MemoryManager::Free(slot.condition);
        slot = DebugBreakpoint{};
    }
    g_DebuggerLink.breakWordsIn = false;
}

void Debug_LinkDisconnected()
{
    DebuggerLinkState& link = g_DebuggerLink;
    Debug_ForgetBreakpoints();
    link.step = DebugStepState{};
    link.paused = false;
    link.frameRateWait = true;
    g_ProfilerOn = false;
    g_ProfilerSwitch = false;
    g_ProfilerSuspended = false;
    DebuggerConnected = false;
    DebugConsole->Output("Debugger disconnected\n");
}

// --- the hooks of the folders below --------------------------------------------------

void DebuggerLink_InstallHooks()
{
    g_DebuggerLinkHooks.processFrame = Debug_ServiceFrame;
    g_DebuggerLinkHooks.stopAndWait = Debug_WaitWhilePaused;
    g_DebuggerLinkHooks.evaluateCondition = Debug_EvaluateConditionCode;
    g_DebuggerLinkHooks.awaitBreakpoints = AwaitBreakpoints;
    g_DebuggerLinkHooks.profilerDump = Profiler_DumpToFile;
    g_DebuggerLinkHooks.clientConnected = Debug_LinkConnected;
    g_DebuggerLinkHooks.clientDisconnected = Debug_LinkDisconnected;
    g_DebuggerLinkHooks.clientPacket = ProcessDebugPacket;
}
