// The interface between the engine's web requests and the HTTP transport under them. The engine
// only names the connection; the program (the shell) hands over the operations that drive one
// and installs the engine's callbacks in it at start-up (WebRequestModule::ConnectShell), so the
// engine never includes the shell.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One connection per request attempt, owned by the transport that made it.
class ZavelWWWConnectionDelegate;

// The shell's connection operations.
struct WebShellConnectionOps
{
    ZavelWWWConnectionDelegate* (*create)(void* transport, const char* method, const std::vector<std::pair<std::string, std::string>>& headers,
                                          const char* url) = nullptr;
    // With manualRedirect the call returns only once the connection is done.
    void (*start)(ZavelWWWConnectionDelegate*, const void* body, uint32_t length, bool manualRedirect) = nullptr;
    void (*wait)(ZavelWWWConnectionDelegate*) = nullptr;
    bool (*isDone)(ZavelWWWConnectionDelegate*) = nullptr;
    void (*abort)(ZavelWWWConnectionDelegate*) = nullptr;
    void (*destroy)(ZavelWWWConnectionDelegate*) = nullptr;
};

// The engine's side: each callback gets the transport pointer given to create, on the
// connection's worker thread. An entry left null drops that report.
struct WWWTransportCallbacks
{
    // Every response, a reported redirect included; the header text may be null.
    void (*onResponse)(void* transport, int status, uint64_t expectedLength, const char* headerText) = nullptr;
    // A status of 400 or more (just before its response), or a failed connection.
    void (*onError)(void* transport, int code, const char* message) = nullptr;
    void (*onData)(void* transport, const void* bytes, uint32_t length, uint32_t expectedLength) = nullptr;
    void (*onFinished)(void* transport) = nullptr;
    void (*onBodyBytesSent)(void* transport, uint64_t totalSent, uint64_t totalToSend) = nullptr;
};
