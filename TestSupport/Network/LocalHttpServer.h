// A small HTTP/1.1 server for transport tests: plain sockets on 127.0.0.1 and a free port, one
// thread that serves one connection at a time, then closes it. Each test supplies the handler
// that writes the answer (or a broken one), and reads back what the client sent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct HttpTestRequest
{
    std::string method;
    std::string target; // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The value of a header (names compare without case), or null.
    const std::string* Header(const char* name) const;
};

class LocalHttpServer;

// The open connection a handler answers on.
class HttpTestExchange
{
public:
    // Raw bytes; false once the client has gone.
    bool Send(const std::string& bytes);
    // A whole answer with Content-Length and "Connection: close".
    bool Respond(int status, const std::string& reason, const std::vector<std::pair<std::string, std::string>>& headers,
                 const std::string& body);
    // Blocks until the test calls Release or the server stops; true when released.
    bool Hold();

private:
    friend class LocalHttpServer;
    HttpTestExchange(LocalHttpServer& server, int socket) : m_Server(server), m_Socket(socket) {}
    LocalHttpServer& m_Server;
    int m_Socket;
};

class LocalHttpServer
{
public:
    using Handler = std::function<void(const HttpTestRequest&, HttpTestExchange&)>;

    explicit LocalHttpServer(Handler handler);
    // Stops serving: wakes a held handler, closes the sockets, joins the thread.
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int Port() const { return m_Port; }
    // "http://127.0.0.1:<port><path>"
    std::string Url(const std::string& path) const;

    std::vector<HttpTestRequest> Requests() const;
    size_t RequestCount() const;
    // Waits until at least n requests have arrived; false after the time-out.
    bool WaitForRequests(size_t n, double seconds) const;
    // Lets every held handler go on.
    void Release();

private:
    friend class HttpTestExchange;
    void Serve();
    void ServeConnection(int socket);
    bool ReadRequest(int socket, HttpTestRequest& out);

    Handler m_Handler;
    int m_Listen = -1;
    int m_WakePipe[2] = {-1, -1};
    int m_Port = 0;
    std::thread m_Thread;
    std::atomic<bool> m_Stopping{false};
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Changed;
    std::vector<HttpTestRequest> m_Requests;
    bool m_Released = false;
};
