// The OpenGL ES device on Mesa against the same GL calls issued directly on the same context,
// and the same draws through the Vulkan device on lavapipe.
// Every iteration ends with glFinish so both sides pay for the same rendering work.
//
// Where the draw time goes on llvmpipe (Mesa 22.3, measured with a memcpy-counting preload and
// perf): the large memcpy inside Mesa's draw is one copy of about 32 KiB per fragment-state
// change (its rasterizer state with the sampler tables), 2,500 per 10,000 draws here in every
// mode: direct GL, GL resending uniforms, the device and the threaded device alike. It follows
// the material changes, not our command stream or buffer use. Most of its cost is page faults:
// glibc hands the scene blocks Mesa frees back to the kernel and the next copy faults them in
// again. With GLIBC_TUNABLES=glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=268435456
// the medians fell from 47 / 60 / 99 ms (direct GL / device / threaded wall) to 32 / 35 / 50 ms
// on the shared 8-core machine (load average about 26).
//
// The threaded client's cost on the calling thread is submit_cpu_us_per_draw (thread CPU time
// of the draw loop alone). It was 1.3 to 3.5 us: every 4 KiB of fresh ring memory took a page
// fault on the main thread (376 per 10,000 draws, tens of microseconds each in this virtual
// machine). The command stream now makes its ring resident when it is created: 0.07 to 0.17 us
// per draw, no faults, against the aim of 1 us (Dec 17, load average 24 to 32). Wall times of
// both devices swing by 10x between runs on this machine: they follow Mesa's page faults
// (10,000 to 22,000 per iteration without the tunables above), not our code.
//
// The devices' start-up lines (renderer, version, extensions) go to the program's log file,
// bench_GfxDevice.log beside it; warnings and errors reach the console as well.
#include "Benchmarks/Support/BenchLog.h"
#include "Platform/GLES/GLESContext.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLESImpl.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkanCreate.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <memory>
#include <vector>

namespace
{
    const char* kSource =
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nin vec2 in_TEXCOORD0;\nout vec2 uv;\n"
        "uniform vec4 _Offset;\nvoid main() { gl_Position = in_POSITION0 + _Offset; uv = in_TEXCOORD0; }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nuniform sampler2D _MainTex;\nuniform vec4 _Tint;\n"
        "in vec2 uv;\nout vec4 color;\nvoid main() { color = texture(_MainTex, uv) * _Tint; }\n#endif\n";

    const int kDraws = 10000;
    const int kMaterials = 8;

    enum DeviceKind { kOpenGLES, kVulkan };

    // A device, a 64x64 target, a small quad mesh and kMaterials materials (texture + tint).
    struct Scene
    {
        GfxDeviceGLES* real = nullptr; // the OpenGL ES device, or null
        GfxDevice* realDevice = nullptr;
        std::unique_ptr<GfxDeviceClient> client;
        GfxDevice* device = nullptr;
        GpuProgramParameters params;
        GpuProgram* program = nullptr;
        GfxBuffer* vb = nullptr;
        VertexDeclaration* decl = nullptr;
        ChannelAssignment channels;
        RenderSurfaceBase* target = nullptr;
        int textures[kMaterials] = {};
        std::vector<uint8_t> values[kMaterials];

        bool Create(bool threaded, DeviceKind kind = kOpenGLES)
        {
            // Each benchmark starts its own device, and each start prints the device's banner.
            SendBenchLogToFile();
            if (kind == kVulkan)
            {
                if (!IsGfxDeviceVulkanAvailable())
                    return false;
                realDevice = CreateRealGfxDevice(kGfxRendererVulkan, 5);
            }
            else
                realDevice = real = static_cast<GfxDeviceGLES*>(CreateRealGfxDevice(kGfxRendererOpenGLES3x, 4));
            if (!realDevice)
                return false;
            device = realDevice;
            if (threaded)
            {
                // Everything below is made through the client, as engine code would.
                client.reset(new GfxDeviceClient(true, 0));
                client->BindRealDevice(realDevice, true);
                device = client.get();
            }
            program = device->CreateGpuProgram(4, kSource, strlen(kSource), &params);
            const float quad[16] = {-0.1f, -0.1f, 0, 0, 0.1f, -0.1f, 1, 0, -0.1f, 0.1f, 0, 1, 0.1f, 0.1f, 1, 1};
            vb = device->CreateVertexBuffer();
            device->UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(quad), quad, 0);
            VertexChannelsLayout layout;
            layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 2};
            layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 8, kChannelFormatFloat, 2};
            decl = device->GetVertexDeclaration(layout);
            channels.Bind(0, kShaderChannelVertex);
            channels.Bind(4, kShaderChannelTexCoord0);
            std::vector<uint8_t> pixels(8 * 8 * 4);
            for (int m = 0; m < kMaterials; ++m)
            {
                memset(pixels.data(), 40 * m, pixels.size());
                textures[m] = GfxDevice::CreateTextureID();
                device->UploadTexture2D(textures[m], kTexDim2D, pixels.data(), pixels.size(), 8, 8, kTexFormatRGBA32, 1, 0, 0);
                ShaderPropertySheet sheet;
                sheet.SetTexture(GetShaderPropertyID("_MainTex"), textures[m], kTexDim2D);
                sheet.SetVector(GetShaderPropertyID("_Tint"), 1, 0.5f, 0.25f * m, 1);
                sheet.SetVector(GetShaderPropertyID("_Offset"), 0.01f * m, 0, 0, 0);
                params.WriteValueBuffer(sheet, nullptr, values[m]);
            }
            target = device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), 64, 64, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
            RenderTargetSetup setup;
            setup.color[0] = target;
            setup.colorCount = 1;
            device->SetRenderTargets(setup);
            GfxDepthState noDepth;
            noDepth.depthWrite = 0;
            noDepth.depthFunc = kFuncDisabled;
            device->SetDepthState(device->CreateDepthState(noDepth));
            return program && program->IsSupported();
        }

        ~Scene()
        {
            if (!device)
                return;
            // Back to the back buffer first: a device asked to destroy the target it draws into
            // reports it as a fault.
            RenderTargetSetup back;
            back.color[0] = device->GetBackBufferColorSurface();
            back.colorCount = 1;
            back.depth = device->GetBackBufferDepthSurface();
            device->SetRenderTargets(back);
            device->DestroyRenderSurface(target);
            device->DeleteBuffer(vb);
            device->DestroyGpuProgram(program);
            if (client)
                client.reset(); // the client destroys the real device on this thread
            else
                delete realDevice;
        }
    };

    // CPU time of the thread that drives the real device, read there through a plug-in callback
    // (it runs in stream order on the render thread): wall time on a shared machine mostly
    // measures the other processes, this does not.
    std::atomic<double> s_DeviceThreadCPU{0};
    double ThreadCPUSeconds()
    {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec + t.tv_nsec * 1e-9;
    }
    double ProcessCPUSeconds()
    {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec + t.tv_nsec * 1e-9;
    }
    void ReadDeviceThreadCPU(int)
    {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        s_DeviceThreadCPU.store(t.tv_sec + t.tv_nsec * 1e-9);
    }

    // The calling thread's own work between two draws, as a frame's culling and sorting would be:
    // a chain of multiplies no compiler folds.
    uint64_t s_WorkSink = 0;
    void WorkBetweenDraws(int steps)
    {
        uint64_t x = s_WorkSink | 1;
        for (int i = 0; i < steps; ++i)
            x = x * 6364136223846793005ull + 1442695040888963407ull;
        benchmark::DoNotOptimize(x);
        s_WorkSink = x;
    }

    // workSteps: the calling thread's work between draws (0: draws back to back, so the render
    // thread never runs out of commands; with work it does after nearly every draw).
    void DrawThroughDevice(benchmark::State& state, bool threaded, DeviceKind kind = kOpenGLES, int workSteps = 0)
    {
        Scene scene;
        if (!scene.Create(threaded, kind))
        {
            state.SkipWithError(kind == kVulkan ? "no Vulkan device on this machine" : "no OpenGL ES device");
            return;
        }
        GfxDevice& d = *scene.device;
        VertexStreamSource stream{scene.vb, 16};
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangleStrip;
        range.vertexCount = 4;
        double deviceThreadCPU = 0, submitCPU = 0, submitFaults = 0, submitSwitches = 0, mainCPU = 0, processCPU = 0;
        // Mesa compiles its shader variants at the first draws of each state: one untimed pass
        // keeps that out of the figures (it would be all of a one-iteration run).
        for (int i = 0; i < kDraws; ++i)
        {
            const int m = (i / 4) % kMaterials;
            if (i % 4 == 0)
                d.SetShaders(scene.program, &scene.params, scene.values[m].data(), scene.values[m].size());
            d.DrawBuffers(nullptr, &stream, 1, &range, 1, scene.decl, scene.channels);
        }
        d.FinishRendering();
        for (auto _ : state)
        {
            d.RunPluginCallback(&ReadDeviceThreadCPU, 0);
            d.FinishRendering();
            const double start = s_DeviceThreadCPU.load();
            const double processStart = ProcessCPUSeconds();
            const double submitStart = ThreadCPUSeconds();
            rusage before;
            getrusage(RUSAGE_THREAD, &before);
            for (int i = 0; i < kDraws; ++i)
            {
                const int m = (i / 4) % kMaterials; // a material change every four draws
                if (i % 4 == 0)
                    d.SetShaders(scene.program, &scene.params, scene.values[m].data(), scene.values[m].size());
                d.DrawBuffers(nullptr, &stream, 1, &range, 1, scene.decl, scene.channels);
                if (workSteps > 0)
                    WorkBetweenDraws(workSteps);
            }
            submitCPU += ThreadCPUSeconds() - submitStart;
            rusage after;
            getrusage(RUSAGE_THREAD, &after);
            submitFaults += after.ru_minflt - before.ru_minflt;
            submitSwitches += after.ru_nivcsw - before.ru_nivcsw;
            // Both devices wait for the GPU here: the Vulkan device's finish waits for its
            // submission, the OpenGL ES device's needs glFinish.
            d.FinishRendering();
            if (!threaded && scene.real)
                scene.real->GetDispatch().gl.Finish();
            d.RunPluginCallback(&ReadDeviceThreadCPU, 0);
            d.FinishRendering();
            deviceThreadCPU += s_DeviceThreadCPU.load() - start;
            mainCPU += ThreadCPUSeconds() - submitStart;
            processCPU += ProcessCPUSeconds() - processStart;
        }
        state.SetItemsProcessed(state.iterations() * kDraws);
        // Milliseconds of CPU per iteration on the thread that issues the GL calls.
        state.counters["device_thread_cpu_ms"] = benchmark::Counter(deviceThreadCPU * 1000.0 / (double)state.iterations());
        // Microseconds of CPU per draw on the calling thread while it issues the draws (the aim
        // for the threaded device is 1).
        state.counters["submit_cpu_us_per_draw"] = benchmark::Counter(submitCPU * 1e6 / ((double)state.iterations() * kDraws));
        // Both threads of one run, per iteration: the calling thread whole (draws and waits) and
        // the two together (direct: the calling thread is the device thread). The process figure
        // adds Mesa's own rasterizer threads.
        const double n = (double)state.iterations();
        state.counters["main_thread_cpu_ms"] = benchmark::Counter(mainCPU * 1000.0 / n);
        state.counters["both_threads_cpu_ms"] = benchmark::Counter((threaded ? mainCPU + deviceThreadCPU : mainCPU) * 1000.0 / n);
        state.counters["process_cpu_ms"] = benchmark::Counter(processCPU * 1000.0 / n);
        state.counters["submit_faults"] = benchmark::Counter(submitFaults / (double)state.iterations());
        state.counters["submit_preemptions"] = benchmark::Counter(submitSwitches / (double)state.iterations());
    }

    void BM_Draw10kThroughDevice(benchmark::State& state) { DrawThroughDevice(state, false); }
    void BM_Draw10kThroughThreadedDevice(benchmark::State& state) { DrawThroughDevice(state, true); }
    void BM_Draw10kThroughVulkanDevice(benchmark::State& state) { DrawThroughDevice(state, false, kVulkan); }
    // The same draws with the calling thread's work between them (state.range(0) steps, about
    // 1 ns each): the render thread idles between commands, and its CPU beside the direct
    // device's (BM_Draw10kThroughDevice: the same draws) is what waiting for commands costs.
    void BM_Draw10kThroughThreadedDeviceBetweenWork(benchmark::State& state)
    {
        DrawThroughDevice(state, true, kOpenGLES, (int)state.range(0));
    }
    void BM_Draw10kThroughThreadedVulkanDevice(benchmark::State& state) { DrawThroughDevice(state, true, kVulkan); }

    // The same draws issued directly on the device's context: program, uniforms, texture,
    // attributes and the draw, with only the material's changes re-issued (resend false), or with
    // every draw sending its material's uniforms and texture again, as code without a state
    // cache does (resend true).
    void DrawDirectGL(benchmark::State& state, bool resend)
    {
        Scene scene;
        if (!scene.Create(false))
        {
            state.SkipWithError("no OpenGL ES device");
            return;
        }
        GLDispatchGLES& api = scene.real->GetDispatch();
        auto& gl = api.gl;
        const GLuint program = static_cast<GlslGpuProgramGLES*>(scene.program)->GetGLProgram();
        const GLint tint = gl.GetUniformLocation(program, "_Tint");
        const GLint offset = gl.GetUniformLocation(program, "_Offset");
        const GLint sampler = gl.GetUniformLocation(program, "_MainTex");
        GLuint names[kMaterials];
        for (int m = 0; m < kMaterials; ++m)
            names[m] = scene.real->FindTexture(scene.textures[m])->name;
        const GLuint vbName = static_cast<GfxBufferGLES*>(scene.vb)->name;
        auto pass = [&] {
            gl.UseProgram(program);
            gl.Uniform1i(sampler, 0);
            gl.BindBuffer(GL_ARRAY_BUFFER, vbName);
            gl.EnableVertexAttribArray(0);
            gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
            gl.EnableVertexAttribArray(3);
            gl.VertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
            gl.ActiveTexture(GL_TEXTURE0);
            for (int i = 0; i < kDraws; ++i)
            {
                const int m = (i / 4) % kMaterials;
                if (resend || i % 4 == 0)
                {
                    const float t[4] = {1, 0.5f, 0.25f * m, 1};
                    const float o[4] = {0.01f * m, 0, 0, 0};
                    gl.Uniform4fv(tint, 1, t);
                    gl.Uniform4fv(offset, 1, o);
                    gl.BindTexture(GL_TEXTURE_2D, names[m]);
                }
                gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            }
            gl.Finish();
        };
        pass(); // untimed: Mesa compiles its variants at the first draws
        for (auto _ : state)
            pass();
        scene.real->InvalidateState();
        state.SetItemsProcessed(state.iterations() * kDraws);
    }

    void BM_Draw10kDirectGL(benchmark::State& state) { DrawDirectGL(state, false); }
    void BM_Draw10kDirectGLResendingUniforms(benchmark::State& state) { DrawDirectGL(state, true); }

    void UploadThroughDevice(benchmark::State& state, bool direct)
    {
        Scene scene;
        if (!scene.Create(false))
        {
            state.SkipWithError("no OpenGL ES device");
            return;
        }
        const int size = (int)state.range(0);
        std::vector<uint8_t> pixels((size_t)size * size * 4, 0x7F);
        const int id = GfxDevice::CreateTextureID();
        auto& gl = scene.real->GetDispatch().gl;
        GLuint name = 0;
        gl.GenTextures(1, &name);
        for (auto _ : state)
        {
            if (direct)
            {
                gl.BindTexture(GL_TEXTURE_2D, name);
                gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            }
            else
                scene.real->UploadTexture2D(id, kTexDim2D, pixels.data(), pixels.size(), size, size, kTexFormatRGBA32, 1, 0, 0);
            gl.Finish();
        }
        gl.DeleteTextures(1, &name);
        scene.real->DeleteTexture(id);
        scene.real->InvalidateState();
        state.SetBytesProcessed(state.iterations() * (int64_t)pixels.size());
    }

    void BM_UploadTexture2DThroughDevice(benchmark::State& state) { UploadThroughDevice(state, false); }
    void BM_UploadTexImage2DDirect(benchmark::State& state) { UploadThroughDevice(state, true); }

    // 1 MB of transient vertices per frame through the dynamic vertex buffer, drawn as points.
    void DynamicVBOFrame(benchmark::State& state, bool threaded)
    {
        Scene scene;
        if (!scene.Create(threaded))
        {
            state.SkipWithError("no OpenGL ES device");
            return;
        }
        GfxDevice& d = *scene.device;
        const uint32_t stride = 16, count = (1u << 20) / stride;
        d.SetShaders(scene.program, &scene.params, scene.values[0].data(), scene.values[0].size());
        for (auto _ : state)
        {
            d.ResetDynamicVBO(DynamicVBO::AdvanceFrame());
            DynamicVBO& vbo = d.GetDynamicVBO();
            DynamicVBOChunkHandle h;
            if (!vbo.GetChunk(stride, count, 0, kPrimitivePoints, h))
            {
                state.SkipWithError("no chunk");
                break;
            }
            float* v = reinterpret_cast<float*>(h.vertexData);
            for (uint32_t i = 0; i < count; ++i)
            {
                v[i * 4 + 0] = (float)(i % 1024) / 512.0f - 1.0f;
                v[i * 4 + 1] = (float)(i / 1024) / 32.0f - 1.0f;
                v[i * 4 + 2] = 0;
                v[i * 4 + 3] = 0;
            }
            vbo.ReleaseChunk(h, count, 0);
            vbo.DrawChunk(h, scene.channels, 1u << kShaderChannelVertex, scene.decl);
            d.FinishRendering();
        }
        state.SetBytesProcessed(state.iterations() * (int64_t)(1 << 20));
    }

    void BM_DynamicVBO1MBFrame(benchmark::State& state) { DynamicVBOFrame(state, false); }
    void BM_DynamicVBO1MBFrameThreaded(benchmark::State& state) { DynamicVBOFrame(state, true); }
}

BENCHMARK(BM_Draw10kDirectGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw10kDirectGLResendingUniforms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw10kThroughDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw10kThroughThreadedDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Draw10kThroughThreadedDeviceBetweenWork)->Arg(2000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Draw10kThroughVulkanDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw10kThroughThreadedVulkanDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadTexImage2DDirect)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadTexture2DThroughDevice)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicVBO1MBFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicVBO1MBFrameThreaded)->Unit(benchmark::kMillisecond)->UseRealTime();
