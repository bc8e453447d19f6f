#pragma once
// A tiny HTTP server on 127.0.0.1 (an ephemeral port) for tests: a thread
// of its own takes one connection at a time, reads one request (headers and
// a Content-Length body), hands it to the test's handler and sends back the
// handler's raw answer, then closes the connection. An empty answer closes
// the connection without a word. Nothing reaches the network.
//
// Made with a streamer instead, it serves each connection on a thread of its
// own: the streamer sends what it likes for as long as it likes (a body
// without end, nothing at all) until the client goes or the server does.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::string headers;  // the header lines as received, each ended by CR LF
        std::string body;
        bool HasHeader(const std::string& line) const { return headers.find(line + "\r\n") != std::string::npos; }
    };
    using Handler = std::function<std::string(const Request&)>;

    // One connection as a streamer sees it.
    class Connection {
    public:
        Connection(int fd, const std::atomic<bool>& stopping, std::atomic<uint64_t>& sent)
            : m_fd(fd), m_stopping(stopping), m_sent(sent)
        {
        }
        // Sends all the bytes; false once the client went or the server
        // stops.
        bool Send(const std::string& bytes)
        {
            for (size_t at = 0; at < bytes.size();) {
                if (m_stopping) return false;
                pollfd entry{m_fd, POLLOUT, 0};
                if (poll(&entry, 1, 50) <= 0) continue;
                const ssize_t n = send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (n <= 0) return false;
                at += static_cast<size_t>(n);
                m_sent += static_cast<uint64_t>(n);
            }
            return true;
        }
        // Waits, sending nothing, until the client goes or the server stops.
        void Hold()
        {
            char byte = 0;
            while (!m_stopping) {
                pollfd entry{m_fd, POLLIN, 0};
                if (poll(&entry, 1, 50) > 0 && recv(m_fd, &byte, 1, MSG_DONTWAIT) == 0) return;
            }
        }
        // Sends the bytes again and again until the client goes or the server
        // stops.
        void SendForever(const std::string& bytes)
        {
            while (Send(bytes)) {
            }
        }

    private:
        int m_fd;
        const std::atomic<bool>& m_stopping;
        std::atomic<uint64_t>& m_sent;
    };
    using Streamer = std::function<void(Connection&, const Request&)>;

    // Answers that never end or never come, for streamers.
    static void HugeBody(Connection& c, uint64_t announced)
    {
        if (c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n"))
            c.SendForever(std::string(64 * 1024, 'h'));
    }
    static void EndlessChunks(Connection& c)
    {
        if (c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"))
            c.SendForever("10000\r\n" + std::string(0x10000, 'c') + "\r\n");
    }

    // A complete answer: status line, Content-Length, Connection: close, the
    // extra header lines (each ended by CR LF) and the body.
    static std::string Answer(int status, const std::string& body, const std::string& extraHeaders = "")
    {
        return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

    explicit LoopbackHttpServer(Handler handler) : m_handler(std::move(handler)) { Start(); }
    explicit LoopbackHttpServer(Streamer streamer) : m_streamer(std::move(streamer)) { Start(); }
    ~LoopbackHttpServer()
    {
        m_stopping = true;
        const char byte = 0;
        (void)!write(m_stop[1], &byte, 1);
        m_thread.join();
        for (std::thread& t : m_connections) t.join();
        close(m_listen);
        close(m_stop[0]);
        close(m_stop[1]);
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // The bytes streamers sent to clients of requests for that target.
    uint64_t BytesStreamed(const std::string& target)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_streamed.find(target);
        return found == m_streamed.end() ? 0 : found->second->load();
    }

private:
    void Start()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listen, 16) != 0 || pipe(m_stop) != 0)
            std::abort();
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }

public:
    int Port() const { return m_port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<Request> Requests() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }

    // A loopback port that nothing listens on (a connection is refused).
    static int ClosedPort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }

private:
    void Serve()
    {
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            const int connection = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            if (m_streamer) {
                m_connections.emplace_back([this, connection] { Stream(connection); });
                continue;
            }
            Request request;
            if (ReadRequest(connection, &request)) {
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_requests.push_back(request);
                }
                const std::string answer = m_handler(request);
                for (size_t sent = 0; sent < answer.size();) {
                    const ssize_t n = send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<size_t>(n);
                }
            }
            shutdown(connection, SHUT_RDWR);
            close(connection);
        }
    }

    void Stream(int connection)
    {
        Request request;
        if (ReadRequest(connection, &request)) {
            std::atomic<uint64_t>* sent = nullptr;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_requests.push_back(request);
                auto& counter = m_streamed[request.target];
                if (!counter) counter = std::make_unique<std::atomic<uint64_t>>(0);
                sent = counter.get();
            }
            Connection c(connection, m_stopping, *sent);
            m_streamer(c, request);
        }
        shutdown(connection, SHUT_RDWR);
        close(connection);
    }

    static bool ReadRequest(int connection, Request* request)
    {
        std::string data;
        char chunk[4096];
        size_t end = std::string::npos;
        while ((end = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            data.append(chunk, static_cast<size_t>(n));
        }
        const std::string head = data.substr(0, end + 2);
        const size_t lineEnd = head.find("\r\n");
        const std::string line = head.substr(0, lineEnd);
        const size_t space = line.find(' ');
        request->method = line.substr(0, space);
        request->target = line.substr(space + 1, line.rfind(' ') - space - 1);
        request->headers = head.substr(lineEnd + 2);
        size_t length = 0;
        for (const char* name : {"Content-Length: ", "content-length: "}) {
            const size_t at = request->headers.find(name);
            if (at != std::string::npos) length = std::strtoul(request->headers.c_str() + at + 16, nullptr, 10);
        }
        request->body = data.substr(end + 4);
        while (request->body.size() < length) {
            const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            request->body.append(chunk, static_cast<size_t>(n));
        }
        return true;
    }

    Handler m_handler;
    Streamer m_streamer;
    std::atomic<bool> m_stopping{false};
    std::vector<std::thread> m_connections;  // the streamer's, one a connection
    std::map<std::string, std::unique_ptr<std::atomic<uint64_t>>> m_streamed;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<Request> m_requests;
};
