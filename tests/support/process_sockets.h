#pragma once
// The local ports of another process's sockets, read from /proc: its
// descriptors name their sockets' inodes, and the kernel's socket tables name
// each inode's local port and state. So a test reaches a server that a game
// (a child process) bound to port 0, a port the system handed out.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace process_sockets {

// The inodes of the sockets a process holds.
inline std::set<unsigned long> SocketInodes(int pid)
{
    std::set<unsigned long> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return inodes;
    for (const dirent* entry; (entry = readdir(dir)) != nullptr;) {
        char target[128];
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
    }
    closedir(dir);
    return inodes;
}

// One of the process's sockets in a kernel table: its local port, its state
// and its receive queue's bytes.
struct SocketRow {
    int port;
    long state;
    long receiveQueue;
};

// The process's sockets in the tables ("tcp", "tcp6", "udp", "udp6").
inline std::vector<SocketRow> Rows(int pid, std::initializer_list<const char*> tables)
{
    const std::set<unsigned long> inodes = SocketInodes(pid);
    std::vector<SocketRow> rows;
    for (const char* table : tables) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, st, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            if (!(fields >> slot >> local >> remote >> st >> queues >> timer >> retransmits >> uid >> timeout >> inode))
                continue;
            const size_t colon = local.rfind(':');
            const size_t split = queues.find(':');
            if (inodes.count(inode) == 0 || colon == std::string::npos || split == std::string::npos) continue;
            rows.push_back({static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16)),
                            std::strtol(st.c_str(), nullptr, 16), std::strtol(queues.c_str() + split + 1, nullptr, 16)});
        }
    }
    return rows;
}

// The local ports of the process's sockets in the tables whose state is the
// given one (0x0A: a listening TCP socket; 0x07: a bound UDP socket), in
// ascending order.
inline std::vector<int> Ports(int pid, std::initializer_list<const char*> tables, int state)
{
    std::set<int> ports;
    for (const SocketRow& row : Rows(pid, tables))
        if (row.state == state) ports.insert(row.port);
    return std::vector<int>(ports.begin(), ports.end());
}

// The first port of the process's sockets in the tables whose state is the
// given one, waiting up to five seconds for one; 0 when none came.
inline int FirstPort(int pid, std::initializer_list<const char*> tables, int state)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        const std::vector<int> ports = Ports(pid, tables, state);
        if (!ports.empty()) return ports.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

// The first TCP port the process listens on (waiting as FirstPort does).
inline int ListeningTcpPort(int pid) { return FirstPort(pid, {"tcp", "tcp6"}, 0x0A); }

// The first UDP port the process has bound (waiting as FirstPort does).
inline int BoundUdpPort(int pid) { return FirstPort(pid, {"udp", "udp6"}, 0x07); }

// The bytes waiting in the receive queue of the process's UDP socket bound
// to the port (the kernel's count, datagrams' overhead included); -1 when
// there is no such socket.
inline long UdpReceiveQueue(int pid, int port)
{
    for (const SocketRow& row : Rows(pid, {"udp", "udp6"}))
        if (row.port == port) return row.receiveQueue;
    return -1;
}

} // namespace process_sockets
