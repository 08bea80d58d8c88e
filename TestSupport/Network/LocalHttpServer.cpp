/*
 * Accepts loopback connections on one background thread, parses a request from each, records it
 * and hands it to the test's handler, which answers on the same socket through an
 * HttpTestExchange. Socket reads first poll the connection together with a wake pipe, so the
 * destructor can interrupt them with a single byte. One mutex and condition variable serve the
 * request list, the release flag and the stop signal. A held handler occupies the only thread, so
 * later connections wait in the listen backlog.
 */
#include "TestSupport/Network/LocalHttpServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Waits for the socket to become readable, or for the server to stop; false on stop or time-out.
bool WaitReadable(int socket, int wakeFd, int milliseconds)
{
    pollfd fds[2] = {{socket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int n = poll(fds, 2, milliseconds);
    // Hang-up and error count as readable, so that the following recv reports them. Any event on
    // the wake pipe wins over data. Its byte is never read, so every later wait fails at once too.
    return n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && fds[1].revents == 0;
}
}

const std::string* HttpTestRequest::Header(const char* name) const
{
    // The first match wins when a header is repeated. The result points into this request and
    // lives only as long as it does.
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name) == 0)
            return &h.second;
    return nullptr;
}

bool HttpTestExchange::Send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the test process. send may take only part of the bytes, hence the
        // loop.
        ssize_t n = send(m_Socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += (size_t)n;
    }
    return true;
}

bool HttpTestExchange::Respond(int status, const std::string& reason,
                               const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body)
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& h : headers)
        text += h.first + ": " + h.second + "\r\n";
    // Content-Length and Connection are added here, so a handler should not pass them in headers.
    text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return Send(text) && Send(body);
}

bool HttpTestExchange::Hold()
{
    std::unique_lock<std::mutex> lock(m_Server.m_Mutex);
    // m_Released is never reset, so after one Release every later Hold returns at once.
    m_Server.m_Changed.wait(lock, [this] { return m_Server.m_Released || m_Server.m_Stopping.load(); });
    return m_Server.m_Released;
}

LocalHttpServer::LocalHttpServer(Handler handler) : m_Handler(std::move(handler))
{
    m_Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (m_Listen < 0 || bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_Listen, 16) != 0 || getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(m_WakePipe, O_CLOEXEC) != 0)
        return; // Port() stays 0 and the test's requests fail to connect
    m_Port = ntohs(address.sin_port);
    // Started last, when the socket already listens and all members exist.
    m_Thread = std::thread([this] { Serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    {
        // m_Stopping is atomic, but is still set under the lock: otherwise Hold could test it,
        // miss the notification and then sleep for good.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Changed.notify_all();
    if (m_WakePipe[1] >= 0)
    {
        char byte = 1;
        (void)!write(m_WakePipe[1], &byte, 1);
    }
    if (m_Thread.joinable())
        m_Thread.join();
    // Closed only after the join, so the thread cannot use a descriptor number that has been
    // reused.
    for (int fd : {m_Listen, m_WakePipe[0], m_WakePipe[1]})
        if (fd >= 0)
            close(fd);
}

std::string LocalHttpServer::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }

std::vector<HttpTestRequest> LocalHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests;
}

size_t LocalHttpServer::RequestCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests.size();
}

bool LocalHttpServer::WaitForRequests(size_t n, double seconds) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return m_Requests.size() >= n; });
}

void LocalHttpServer::Release()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Released = true;
    }
    m_Changed.notify_all();
}

void LocalHttpServer::Serve()
{
    while (!m_Stopping.load())
    {
        if (!WaitReadable(m_Listen, m_WakePipe[0], -1))
            return;
        int client = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ServeConnection(client);
        close(client);
    }
}

void LocalHttpServer::ServeConnection(int socket)
{
    HttpTestRequest request;
    if (!ReadRequest(socket, request))
        return;
    {
        // Recorded before the handler runs, so WaitForRequests sees a request whose handler is
        // still held.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Requests.push_back(request);
    }
    m_Changed.notify_all();
    HttpTestExchange exchange(*this, socket);
    // Called without the lock, which Hold needs to take.
    m_Handler(request, exchange);
    // Let the client read everything before the close, so a reset does not eat the answer.
    shutdown(socket, SHUT_WR);
    char sink[4096];
    // Ends when the client closes, after 200 ms of silence, or on stop.
    while (WaitReadable(socket, m_WakePipe[0], 200) && recv(socket, sink, sizeof(sink), 0) > 0)
    {
    }
}

bool LocalHttpServer::ReadRequest(int socket, HttpTestRequest& out)
{
    std::string data;
    size_t headerEnd;
    char buffer[16384];
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos)
    {
        // The 5 seconds apply to each read, not to the whole header.
        if (data.size() > (1u << 20) || !WaitReadable(socket, m_WakePipe[0], 5000))
            return false;
        ssize_t n = recv(socket, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return false;
        data.append(buffer, (size_t)n);
    }
    size_t lineEnd = data.find("\r\n");
    std::string line = data.substr(0, lineEnd);
    // For "GET /a?x=1 HTTP/1.1", a is 3 and b is 10, so the target is the 6 characters from index
    // 4. A line with a single space gives a == b and is refused.
    size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string::npos || b == a)
        return false;
    out.method = line.substr(0, a);
    out.target = line.substr(a + 1, b - a - 1);
    for (size_t at = lineEnd + 2; at < headerEnd;)
    {
        // Always found: the last field ends at headerEnd, where the blank line's "\r\n\r\n"
        // begins.
        size_t end = data.find("\r\n", at);
        std::string field = data.substr(at, end - at);
        size_t colon = field.find(':');
        if (colon != std::string::npos)
        {
            size_t v = field.find_first_not_of(' ', colon + 1);
            out.headers.emplace_back(field.substr(0, colon), v == std::string::npos ? "" : field.substr(v));
        }
        at = end + 2;
    }
    // Body bytes that arrived along with the header.
    out.body = data.substr(headerEnd + 4);
    const std::string* length = out.Header("Content-Length");
    size_t want = length != nullptr ? std::stoul(*length) : 0;
    while (out.body.size() < want)
    {
        if (!WaitReadable(socket, m_WakePipe[0], 5000))
            return false;
        ssize_t n = recv(socket, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return false;
        out.body.append(buffer, (size_t)n);
    }
    return true;
}
