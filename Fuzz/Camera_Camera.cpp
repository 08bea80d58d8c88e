// Cameras and rendering command streams from untrusted bytes. Bit 1 of the first byte picks what
// the rest is: a camera's stored fields (bit 0: the byte-swapped read), after which the camera's
// matrices, rectangles and conversions run; or a command buffer's stream, executed without a
// device so every command is read through the bounded reader.
// With ZAVEL_CAMERA_WRITE_SEEDS=<folder> the target writes its seeds there and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Fuzz/FuzzObjectRead.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"

// Declared by hand at global scope; inside the unnamed namespace below it would name a different
// function and fail to link.
void QueueRendererClassRegistrations();

namespace
{
// Calls the camera's queries with fixed arguments and ignores the results: what is tested is that
// stored fields accepted by the read cannot make them crash.
void Exercise(Camera& camera)
{
    // Comes first so that the queries below work on fields that have been through the consistency
    // check.
    camera.CheckConsistency();
    camera.ResetAspect();
    (void)camera.CanRender();
    (void)camera.GetPixelRectInt();
    (void)camera.GetWorldToClipMatrix();
    Matrix4x4f m;
    // The requested near plane derives from the stored one, so odd values reach this call too: a
    // near of 0.5 asks for 1.0, a negative one stays negative.
    camera.GetProjectionForNear(camera.GetNear() * 2.0f, m);
    Vector3f out, origin, direction;
    camera.WorldToScreenPoint(Vector3f(1, 2, 3), out);
    camera.ScreenPointToRay(Vector3f(4, 5, 0), origin, direction);
    (void)camera.ViewportToWorldPoint(Vector3f(0.5f, 0.5f, 10));
    (void)camera.ViewportToCameraPoint(Vector3f(0.5f, 0.5f, 10));
    (void)camera.GetNearAfterProjection();
    (void)camera.GetRenderingPath();
}

// Writes three seeds: a camera as created, the same camera made orthographic with a narrower
// viewport, and a command stream.
void WriteSeeds(const std::string& folder)
{
    std::vector<std::vector<uint8_t>> seeds;
    Camera* camera = static_cast<Camera*>(CreateFuzzObject(Camera::kClassID));
    seeds.push_back(WriteFuzzSeed(0, *camera));
    camera->SetOrthographic(true);
    camera->SetNormalizedViewportRect(Rectf(0.25f, 0, 0.5f, 1));
    seeds.push_back(WriteFuzzSeed(0, *camera));
    DestroyFuzzObject(camera);

    // The stream holds five commands of different kinds, giving mutation a valid example of each
    // to start from.
    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create("seed");
    buffer->SetGlobalFloat(3, 1.0f);
    buffer->SetGlobalVector(4, Vector4f(1, 2, 3, 4));
    buffer->DrawMesh(Matrix4x4f(), 0, 0, 0, -1, {CommandPropertyValue{5, 1, {1, 0, 0, 1}}});
    const float black[4] = {0, 0, 0, 1};
    buffer->ClearRenderTarget(true, true, black);
    buffer->SetRenderTarget(RenderTargetIdentifier{0, 2, -1});
    // The single leading byte is 2, so bit 1 is set and the input is taken as a command stream.
    std::vector<uint8_t> stream(1, 2);
    stream.insert(stream.end(), buffer->GetData().begin(), buffer->GetData().end());
    seeds.push_back(stream);
    // The stream was copied into the seed above, so the buffer can be released.
    buffer->Release();

    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const std::string path = folder + "/seed" + std::to_string(i);
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
            std::fclose(f);
        }
    }
}
} // namespace

// The order matters: the registries are set up first, then the three queue calls, then
// RegisterQueuedObjectModelClasses, which handles what has been queued by then. Seeds come last
// because writing them creates a Camera.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StaticInitRegistry::ExecuteInitializations();
    FastPropertyName::InitRegistry();
    ShaderKeywordMap::CreateWithBuiltins();
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueCameraClassRegistrations();
    QueueRendererClassRegistrations();
    RegisterQueuedObjectModelClasses();
    if (const char* folder = std::getenv("ZAVEL_CAMERA_WRITE_SEEDS"))
    {
        WriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no selector byte, and size - 1 would wrap around.
    if (size < 1)
        return 0;
    // Bit 1 is tested first: 2 and 3 both mean a command stream, 0 a camera in plain byte order
    // and 1 a byte-swapped camera.
    if (data[0] & 2)
    {
        RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create("fuzz");
        // A one-byte input appends nothing, so Execute also meets an empty stream.
        buffer->AppendRaw(data + 1, size - 1);
        buffer->Execute();
        buffer->Release();
        return 0;
    }
    Camera* camera = static_cast<Camera*>(CreateFuzzObject(Camera::kClassID));
    // A refused camera may be only partly read, so it is not exercised, but it is still destroyed
    // below.
    if (ReadObjectFromFuzzBytes(*camera, data + 1, size - 1, (data[0] & 1) != 0, kMemBaseObject))
        Exercise(*camera);
    DestroyFuzzObject(camera);
    return 0;
}
