#pragma once
// The debugger link: its transport (a TCP server on 127.0.0.1 whose
// listening socket carries the debugger flag, or a pair of files in the
// save area), the per-frame service, the wait in which a stopped game
// serves its debugger, the service work item that keeps the link alive
// while a modal dialog holds the runner thread, the discovery ping, the log
// text and the frame times the status answer sends. The link lives as long
// as the process: a debugger stays attached across games. Without a
// transport every entry point returns at once.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/debugger/debugger_packets.h"

struct zvServer;
class CThread;
struct DebugServiceTimer;

// The file transport: packets from the debugger arrive as the in-file
// (read whole and removed), replies leave as the out-file (written only
// once the debugger took the previous one). Both names are mapped into the
// save area at each use.
struct DebugFileTransport {
    std::string inName;
    std::string outName;
    std::unique_ptr<IBuffer> reply;
    bool pending = false;
    int32_t pendingLength = 0;
    std::vector<uint8_t> readArea;

    // Reads and answers the in-file, or retries a reply still pending.
    void Poll();
    // Writes a reply as the out-file: the bytes written, 0 when the out-file
    // is still there (the reply stays pending) or cannot be made.
    int32_t Write(const uint8_t* bytes, int32_t length);
};

struct DebugTransport {
    std::unique_ptr<DebugFileTransport> file;
    std::unique_ptr<zvServer> server;
    bool isFile = false;
    DebugTransport();
    ~DebugTransport();
};

constexpr int32_t kDebugLogCapacity = 32 * 1024;
constexpr int32_t kDebugLogLimit = 32766;
constexpr int32_t kDebugFrameTimeMax = 128;
constexpr int64_t kDebugPingInterval = 500000;

// The link's record (process part: a debugger stays across games).
struct DebugLinkRecord {
    std::unique_ptr<DebugTransport> transport;
    // The quit command arrived: the transport goes once the debugger has.
    bool killRequested = false;
    // The discovery ping: sent while searching, through a UDP socket slot
    // (remade when a game's end took it) to the text and port.
    bool searching = false;
    int32_t pingSlot = -1;
    const void* pingSocket = nullptr;
    std::string pingText;
    int32_t pingPort = 0;
    int64_t lastPing = 0;
    bool pinged = false;
    // Console text for the next status or game-state answer (made on first
    // use, NUL-terminated).
    std::unique_ptr<char[]> log;
    int32_t logLength = 0;
    // Frame times for the status answer: up to 128 (newer data files), or a
    // running sum and count (older ones).
    std::vector<float> frameTimes;
    double frameTimeSum = 0;
    int32_t frameTimeCount = 0;
    // The work item serving the link while a modal dialog holds the runner.
    CThread* dialogService = nullptr;
    // Asks the running code for the link's service twice a second while a
    // transport exists (the interpreter's backward branches take the
    // request), so that its loop counts nothing.
    DebugServiceTimer* serviceTimer = nullptr;
    // The last error handed to the debugger (its game-state answer sends it).
    std::string pendingError;
    bool hasPendingError = false;
    // A packet is being answered: the code a watch runs neither stops at a
    // breakpoint nor reads the next packet.
    bool inPacket = false;
    // When the replies of the running service of the link must have left
    // (microseconds): a debugger that does not take them by then is dropped.
    int64_t sendDeadline = 0;
    // The last time the file console was given its turn while the link
    // waits (microseconds).
    int64_t lastConsolePoll = 0;
    // The line naming the server's port reached the file console. The
    // server listens before the game's options turn that console on, so
    // the line is given again once they have (a port the system handed out
    // is read there).
    bool listeningShown = false;

    // Stops the service, frees the transport and forgets the link.
    void Reset();
};
extern DebugLinkRecord g_DebugLink;

// The options that make a transport, from the start-up settings
// ("-debugport", "-debugfiles", "-debugwait", "-debugping"); nothing when a
// transport exists already or none is asked for.
void Debug_OpenTransportFromSettings();
// A TCP server on 127.0.0.1 at the port (0: one the system hands out); false
// when it cannot listen.
bool Debug_OpenServer(int32_t port);
// The file pair (names mapped into the save area as the game's files are).
void Debug_OpenFiles(const char* inName, const char* outName);
// Holds the first room and the game until the debugger resumes it.
void Debug_WaitForDebugger();
// Sends the discovery ping to 127.0.0.1 at the port.
void Debug_StartPing(int32_t port);
// The port the TCP transport listens on (0 without one).
int32_t Debug_ServerPort();
// Names the server's port on the debug console ("Debugger listening on
// 127.0.0.1 port N") if the file console missed it: called once the game's
// options have turned that console on.
void Debug_ShowListeningPort();
void Debug_FreeTransport();

void Debug_ServiceFrame();
void Debug_PollTransport();
int Debug_WaitWhilePaused();
void Debug_StartDialogService();
void Debug_StopDialogService();
void Debug_SendUDPPing();
void Debug_AppendLogText(const char* text);
void Debug_WriteLogText(DebugWriter& reply);
void Debug_SetPendingError(const char* text);
// Puts every breakpoint's word back and frees its slot (a game's end: the
// addresses name its code).
void Debug_ForgetBreakpoints();

// Puts the link's answers in the hook record of the folders below.
void DebuggerLink_InstallHooks();
