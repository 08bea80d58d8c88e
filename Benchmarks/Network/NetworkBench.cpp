// Web requests against a loopback server through the engine's request object and through
// libcurl's easy interface alone (one GET per iteration, 1,000 iterations), a 50 MB download's
// throughput through both, and state
// synchronisation of 100 views at 15 Hz through the delta-compressing packer: bytes per second
// on the wire and CPU per frame.
//
// Small GETs, what the profile showed (300 GETs each, loaded 8-core machine, load ~33): the
// engine's median was already near curl's, but its mean was 1-2 ms against 0.2 ms because the
// web-request workers took requests in turn, so each of the 16 paid its thread's first transfer
// set-up, and each transfer hopped from that worker to a connection thread and back. Requests now
// go to the worker that went idle last and a waiting start runs the connection on its own
// thread: engine median 0.16 ms, mean 0.28 ms (the first request starts the workers), curl alone
// median 0.15 ms, mean 0.18-0.33 ms.
//
// Each connection to an http address logs its notice about plain http, as it does in the player:
// the program's log goes to its log file (bench_Network.log beside it), so the output is the
// table, with warnings and errors on the console still.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "Benchmarks/Support/BenchLog.h"
#include "Classes/Zavel/WWWConnection.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/Web/WebRequest.h"
#include "Runtime/Networking/BitStream.h"
#include "Runtime/Networking/StatePacker.h"
#include "TestSupport/Network/LocalHttpServer.h"

namespace
{
void Answer(const HttpTestRequest&, HttpTestExchange& exchange)
{
    exchange.Respond(200, "OK", {{"Content-Type", "text/plain"}}, "fare=12");
}

void EngineGets(benchmark::State& state)
{
    SendBenchLogToFile();
    LocalHttpServer server(&Answer);
    WebShellConnectionOps ops;
    ops.create = &WWWConnectionCreate;
    ops.start = &WWWConnectionStart;
    ops.wait = &WWWConnectionWait;
    ops.isDone = &WWWConnectionIsDone;
    ops.abort = &WWWConnectionAbort;
    ops.destroy = &WWWConnectionDestroy;
    WebRequestModule::ConnectShell(ops, &SetWWWTransportCallbacks);
    WebRequestModule::Initialize();
    WebRequestModule::CreateJobQueue(); // what the end of engine initialisation does
    const std::string url = server.Url("/fare");
    for (auto _ : state)
    {
        ZavelWebRequest* request = ZavelWebRequest::Create();
        DownloadHandlerBuffer* buffer = new DownloadHandlerBuffer();
        request->SetUrl(url);
        request->SetMethod(0);
        request->SetDownloadHandler(buffer);
        request->Begin();
        while (!request->IsDone())
            std::this_thread::yield();
        WebRequestModule::RunMainThreadCompletions();
        request->Release();
        buffer->Release();
    }
    WebRequestModule::Shutdown();
    WWWConnectionWaitForWorkers(20);
}
BENCHMARK(EngineGets)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

size_t Discard(char*, size_t size, size_t n, void*)
{
    return size * n;
}

void CurlGets(benchmark::State& state)
{
    LocalHttpServer server(&Answer);
    const std::string url = server.Url("/fare");
    for (auto _ : state)
    {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
        benchmark::DoNotOptimize(curl_easy_perform(easy));
        curl_easy_cleanup(easy);
    }
}
BENCHMARK(CurlGets)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr size_t kLargeBody = 50u << 20;

void AnswerLarge(const HttpTestRequest&, HttpTestExchange& exchange)
{
    static const std::string body(kLargeBody, 'z');
    exchange.Respond(200, "OK", {{"Content-Type", "application/octet-stream"}}, body);
}

// A 50 MB body into the engine's buffer handler; bytes per second is the figure to compare.
void EngineDownload50MB(benchmark::State& state)
{
    SendBenchLogToFile();
    LocalHttpServer server(&AnswerLarge);
    ConnectWebRequestsToShell();
    WebRequestModule::Initialize();
    WebRequestModule::CreateJobQueue(); // what the end of engine initialisation does
    const std::string url = server.Url("/large");
    for (auto _ : state)
    {
        ZavelWebRequest* request = ZavelWebRequest::Create();
        DownloadHandlerBuffer* buffer = new DownloadHandlerBuffer();
        request->SetUrl(url);
        request->SetMethod(0);
        request->SetDownloadHandler(buffer);
        request->Begin();
        while (!request->IsDone())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        WebRequestModule::RunMainThreadCompletions();
        if (request->GetResponseCode() != 200)
            state.SkipWithError("the download failed");
        request->Release();
        buffer->Release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLargeBody));
    WebRequestModule::Shutdown();
    WWWConnectionWaitForWorkers(20);
}
BENCHMARK(EngineDownload50MB)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t Collect(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

void CurlDownload50MB(benchmark::State& state)
{
    LocalHttpServer server(&AnswerLarge);
    const std::string url = server.Url("/large");
    for (auto _ : state)
    {
        std::string body;
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        benchmark::DoNotOptimize(curl_easy_perform(easy));
        curl_easy_cleanup(easy);
        if (body.size() != kLargeBody)
            state.SkipWithError("the download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLargeBody));
}
BENCHMARK(CurlDownload50MB)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

struct View
{
    Vector3f position;
    Quaternionf rotation;
    Vector3f velocity;
    std::vector<uint8_t> state; // the last state sent
};

// One frame: every view packs its transform against the last state sent; views move slowly.
void StateSync100Views(benchmark::State& state)
{
    std::vector<View> views(100);
    for (size_t i = 0; i < views.size(); ++i)
    {
        views[i].position = Vector3f(static_cast<float>(i), 0, 0);
        views[i].rotation = Quaternionf(0, 0, 0, 1);
        views[i].velocity = Vector3f(i % 3 == 0 ? 0.0f : 1.5f, 0, 0);
    }
    size_t bits = 0;
    int64_t frames = 0;
    const float dt = 1.0f / 15.0f;
    for (auto _ : state)
    {
        for (View& v : views)
        {
            v.position.x += v.velocity.x * dt;
            Networking::BitStream stream;
            std::vector<uint8_t> next;
            Networking::StatePacker packer(stream, &next, v.state.data(), v.state.size(), false);
            packer.SerializeVector3(v.position, 1e-5f);
            packer.SerializeQuaternion(v.rotation, 1e-4f);
            packer.SerializeVector3(v.velocity, 1e-5f);
            bits += stream.BitsWritten();
            v.state.swap(next);
        }
        ++frames;
    }
    state.counters["bytes_per_second_at_15Hz"] = benchmark::Counter(static_cast<double>(bits) / 8.0 / static_cast<double>(frames) * 15.0);
}
BENCHMARK(StateSync100Views)->Unit(benchmark::kMicrosecond);
} // namespace
