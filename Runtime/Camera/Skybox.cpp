/*
 * Draws a sky material around the camera, as six cube faces when the material has exactly six
 * passes and as a sphere otherwise. DrawSkybox sets the matrices and the sun values and then hands
 * over to DrawSkyboxWithCurrentMatrices, which a caller with matrices of its own can also call
 * directly. Both meshes are static, built on the first draw with a device and built again when the
 * device pointer differs. ReleaseSkyboxMeshes deletes the buffers while their device is still the
 * current one; otherwise it just forgets them.
 */
#include "Runtime/Camera/Skybox.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <cmath>
#include <cstring>
#include <vector>

ZAVEL_IMPLEMENT_CLASS(Skybox)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Skybox)

namespace
{
    // Stored and handed back here; DrawSkybox takes its material as an argument and does not
    // consult it.
    SkyboxMaterialQuery s_SceneSkyboxQuery = nullptr;

    // An uploaded mesh and the device it was made with. The device pointer is the key EnsureMeshes
    // compares, and it is set even when buffer creation gave null, in which case DrawRange draws
    // nothing.
    struct SkyMesh
    {
        GfxBuffer* buffer = nullptr;
        GfxDevice* device = nullptr;
        int vertexCount = 0;
        uint32_t stride = 0;
        VertexChannelsLayout layout;
    };
    SkyMesh s_Cube, s_Sphere;

    struct CubeVertex
    {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    // Upload hard-codes the offsets 0, 12 and 16 for position, colour and texture coordinates, so
    // padding or a reordered field would break the layout.
    static_assert(sizeof(CubeVertex) == 24, "sky cube vertices are 24 bytes");
    struct SphereVertex
    {
        float x, y, z;
        uint32_t color;
        float u, v, w;
    };
    static_assert(sizeof(SphereVertex) == 28, "sky sphere vertices are 28 bytes");

    // Gives 36 vertices without indices. Face f takes vertices f * 6 to f * 6 + 5, which the
    // six-pass draw relies on, so the order of the faces (+z, -z, +x, -x, +y, -y) is also the
    // order of the material's passes.
    std::vector<CubeVertex> BuildCube()
    {
        // Per face: top-left, top-right, bottom-right, bottom-left.
        static const float kCorners[6][4][3] = {
            {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},     {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
            {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}},     {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},
            {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},     {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
        };
        // Two triangles that share the diagonal from top-left to bottom-right.
        static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
        static const float kUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        std::vector<CubeVertex> out;
        for (int f = 0; f < 6; ++f)
            for (int k : kOrder)
                out.push_back({kCorners[f][k][0], kCorners[f][k][1], kCorners[f][k][2], 0xFFFFFFFFu, kUV[k][0], kUV[k][1]});
        return out;
    }

    // Corners on the unit sphere. Every split below keeps the winding of the triangle it came
    // from.
    struct Tri
    {
        Vector3f a, b, c;
    };

    // Normalizing pushes the midpoint out onto the unit sphere; without it the subdivision would
    // stay a flat-sided octahedron.
    Vector3f Mid(const Vector3f& a, const Vector3f& b) { return Normalize((a + b) * 0.5f); }

    // The octahedron subdivided three times, then the band around the horizon refined twice.
    std::vector<Tri> BuildSphereTriangles()
    {
        const Vector3f px(1, 0, 0), nx(-1, 0, 0), py(0, 1, 0), ny(0, -1, 0), pz(0, 0, 1), nz(0, 0, -1);
        std::vector<Tri> tris = {{py, pz, px}, {py, px, nz}, {py, nz, nx}, {py, nx, pz}, {ny, px, pz}, {ny, nz, px}, {ny, nx, nz}, {ny, pz, nx}};
        // Each level turns a triangle into four, three at the corners and one in the middle: 8,
        // 32, 128, then 512.
        for (int level = 0; level < 3; ++level)
        {
            std::vector<Tri> next;
            for (const Tri& t : tris)
            {
                const Vector3f ab = Mid(t.a, t.b), bc = Mid(t.b, t.c), ca = Mid(t.c, t.a);
                next.push_back({t.a, ab, ca});
                next.push_back({ab, t.b, bc});
                next.push_back({ca, bc, t.c});
                next.push_back({ab, bc, ca});
            }
            tris.swap(next);
        }
        // The second round works on the output of the first, so triangles within 0.25 of the
        // horizon are split twice and those reaching up to 0.5 once.
        for (float threshold : {0.5f, 0.25f})
        {
            std::vector<Tri> next;
            for (const Tri& t : tris)
            {
                // One corner outside the band is enough to leave the whole triangle as it is.
                if (std::fabs(t.a.y) > threshold || std::fabs(t.b.y) > threshold || std::fabs(t.c.y) > threshold)
                {
                    next.push_back(t);
                    continue;
                }
                // Rotate so that v is opposite the most nearly horizontal edge (p, q).
                Vector3f v = t.a, p = t.b, q = t.c;
                // The edge with the smallest height difference stays whole and the two steeper
                // ones are halved. With differences BC 0.3, CA 0.1 and AB 0.1 the tie goes to CA,
                // so v becomes corner b.
                const float dBC = std::fabs(t.b.y - t.c.y), dCA = std::fabs(t.c.y - t.a.y), dAB = std::fabs(t.a.y - t.b.y);
                if (dCA < dBC && dCA <= dAB)
                    v = t.b, p = t.c, q = t.a;
                else if (dAB < dBC && dAB < dCA)
                    v = t.c, p = t.a, q = t.b;
                const Vector3f mp = Mid(v, p), mq = Mid(v, q);
                next.push_back({v, mp, mq});
                // Cutting the tip off leaves the four-sided piece mp, p, q, mq, which is divided
                // along its shorter diagonal to avoid thin triangles.
                if (SqrMagnitude(mp - q) <= SqrMagnitude(p - mq))
                {
                    next.push_back({mp, p, q});
                    next.push_back({mp, q, mq});
                }
                else
                {
                    next.push_back({mp, p, mq});
                    next.push_back({p, q, mq});
                }
            }
            tris.swap(next);
        }
        return tris;
    }

    // Fills the mesh record and uploads stride * vertexCount bytes, 24 * 36 = 864 for the cube.
    // Both vertex types share the offsets, and threeTexCoords tells the sphere's three-component
    // coordinate from the cube's two.
    void Upload(SkyMesh& mesh, GfxDevice& device, const void* data, int vertexCount, uint32_t stride, bool threeTexCoords)
    {
        mesh.device = &device;
        mesh.buffer = device.CreateVertexBuffer();
        mesh.vertexCount = vertexCount;
        mesh.stride = stride;
        if (mesh.buffer != nullptr)
            device.UpdateBuffer(mesh.buffer, kGfxBufferUsageStatic, 0, stride * (uint32_t)vertexCount, data, 0);
        mesh.layout = VertexChannelsLayout();
        mesh.layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        mesh.layout.channels[kShaderChannelColor] = ChannelInfo{0, 12, kChannelFormatColor, 4};
        mesh.layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 16, kChannelFormatFloat, (uint8_t)(threeTexCoords ? 3 : 2)};
    }

    // Has to run before any DrawRange, since a fresh or released mesh has a null device and no
    // vertices.
    void EnsureMeshes(GfxDevice& device)
    {
        if (s_Cube.device != &device)
        {
            const std::vector<CubeVertex> cube = BuildCube();
            Upload(s_Cube, device, cube.data(), (int)cube.size(), sizeof(CubeVertex), false);
        }
        if (s_Sphere.device != &device)
        {
            // The position is repeated as the texture coordinate, so a sky shader receives the
            // view direction of each vertex there.
            std::vector<SphereVertex> vertices;
            for (const Tri& t : BuildSphereTriangles())
                for (const Vector3f& p : {t.a, t.b, t.c})
                    vertices.push_back({p.x, p.y, p.z, 0xFFFFFFFFu, p.x, p.y, p.z});
            Upload(s_Sphere, device, vertices.data(), (int)vertices.size(), sizeof(SphereVertex), true);
        }
    }

    void DrawRange(GfxDevice& device, const SkyMesh& mesh, int firstVertex, int vertexCount)
    {
        if (mesh.buffer == nullptr)
            return;
        VertexStreamSource stream{mesh.buffer, mesh.stride};
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangles;
        range.firstVertex = (uint32_t)firstVertex;
        range.vertexCount = (uint32_t)vertexCount;
        ChannelAssignment channels;
        channels.Bind(0, kShaderChannelVertex);
        channels.Bind(1, kShaderChannelColor);
        channels.Bind(4, kShaderChannelTexCoord0);
        device.DrawBuffers(nullptr, &stream, 1, &range, 1, device.GetVertexDeclaration(mesh.layout), channels);
    }

    // Writes into the device's own parameter values, so the vector stays set after the draw. A
    // name whose index is not below kBuiltinVectorCount is no built-in vector and is ignored,
    // which also keeps the write inside the array.
    void SetBuiltinVectorByName(GfxDevice& device, const char* name, float x, float y, float z, float w)
    {
        const uint32_t index = uint32_t(ShaderPropertyID(name).index) & FastPropertyName::kIndexMask;
        if (index >= kBuiltinVectorCount)
            return;
        float* v = device.GetBuiltinParamValues().vectors[index];
        v[0] = x, v[1] = y, v[2] = z, v[3] = w;
    }
}

void SetSceneSkyboxMaterialQuery(SkyboxMaterialQuery query) { s_SceneSkyboxQuery = query; }
SkyboxMaterialQuery GetSceneSkyboxMaterialQuery() { return s_SceneSkyboxQuery; }

// Builds the triangle list anew on each call, so it needs no device and no uploaded mesh.
int GetSkyboxSphereVertexCount() { return (int)BuildSphereTriangles().size() * 3; }

void DrawSkybox(Material& material, Camera& camera)
{
    GfxDevice* devicePtr = GetUncheckedGfxDevice();
    if (devicePtr == nullptr)
        return;
    GfxDevice& device = *devicePtr;
    DeviceMatrixScope scope(device);
    // With near 0.3 and far 1000 the near plane moves in to 0.003 and the unit mesh is scaled to
    // 10000.
    const float n = camera.GetNear() * 0.01f;
    const float s = camera.GetFar() * 10.0f;
    Matrix4x4f world;
    world.SetScale(Vector3f(s, s, s));
    // Centred on the camera, so that moving the camera does not shift the sky.
    world.SetPosition(camera.GetPosition());
    Matrix4x4f projection;
    if (camera.GetOrthographic())
        projection = Matrix4x4f();
    else
        camera.GetProjectionForNear(n, projection);
    // The far plane pushed to infinity so the sky is never clipped.
    uint32_t bits = 0xBF7FFFEFu;
    std::memcpy(&projection.Get(2, 2), &bits, 4);
    // For a point at view distance d, depth over w becomes about 1 - 2n / d: -1 at distance n, and
    // approaching 1 but not reaching it however far the point is. The entry below makes w grow
    // with d.
    projection.Get(2, 3) = n * -1.999999f;
    projection.Get(3, 2) = -1.0f;
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(camera.GetWorldToCameraMatrix());
    device.SetWorldMatrix(world);

    // Sky shaders shade towards the sun: (0, 0, -1) turned by its rotation, and its colour.
    const RenderSettings* settings = GetRenderSettings();
    const SharedLightData* sun = settings != nullptr ? GetLightDataOf(settings->GetSun()) : nullptr;
    if (sun != nullptr)
    {
        const Vector3f toSun = -sun->GetForward();
        // A probe's faces keep the sun's direction but not its colour.
        const RenderLoopHooks& hooks = GetRenderLoopHooks();
        const bool probe = hooks.isRenderingReflectionProbe != nullptr && hooks.isRenderingReflectionProbe();
        const ColorRGBAf c = probe ? ColorRGBAf(0, 0, 0, 0) : sun->m_GpuLight.color;
        // The w of 0 marks a direction rather than a position.
        SetBuiltinVectorByName(device, "_WorldSpaceLightPos0", toSun.x, toSun.y, toSun.z, 0);
        SetBuiltinVectorByName(device, "_LightColor0", c.r, c.g, c.b, c.a);
    }
    else
    {
        // With no sun the sky gets the direction of an unturned light and a black colour, instead
        // of whatever the last draw left there.
        SetBuiltinVectorByName(device, "_WorldSpaceLightPos0", 0, 0, -1, 0);
        SetBuiltinVectorByName(device, "_LightColor0", 0, 0, 0, 0);
    }
    DrawSkyboxWithCurrentMatrices(material, -1);
}

void DrawSkyboxWithCurrentMatrices(Material& material, int facePass)
{
    GfxDevice* devicePtr = GetUncheckedGfxDevice();
    if (devicePtr == nullptr)
        return;
    GfxDevice& device = *devicePtr;
    // These vectors are shared by all draws on the device, so they are cleared to keep values from
    // earlier objects out of the sky shader.
    for (const char* sh : {"zavel_SHAr", "zavel_SHAg", "zavel_SHAb", "zavel_SHBr", "zavel_SHBg", "zavel_SHBb", "zavel_SHC"})
        SetBuiltinVectorByName(device, sh, 0, 0, 0, 0);

    EnsureMeshes(device);
    Shaders::Material& core = material.GetCore();
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    Shader* shader = material.GetShader();
    Quarnelle::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntime() : nullptr;
    const int passCount = core.GetPassCount();
    if (passCount == 6)
    {
        // SetPass is reached just for the wanted faces, and a face whose pass cannot be set is
        // skipped rather than drawn with the previous pass's state.
        for (int f = 0; f < 6; ++f)
            if ((facePass < 0 || f == facePass) && core.SetPass(f, context, device))
                DrawRange(device, s_Cube, f * 6, 6);
        return;
    }
    for (int p = 0; p < passCount; ++p)
    {
        // The pass count comes from the material and the light mode from the active sub-shader. A
        // pass without an entry there counts as kPassAlways and is drawn.
        int mode = kPassAlways;
        if (runtime != nullptr && runtime->GetSubShaderCount() > 0 && (size_t)p < runtime->GetActiveSubShader().passes.size())
            mode = Quarnelle::GetPassLightMode(*runtime->GetActiveSubShader().passes[(size_t)p]);
        // Passes for other light modes, such as additional lights or shadows, have no place in a
        // sky.
        if (mode != kPassAlways && mode != kPassVertex && mode != kPassForwardBase)
            continue;
        if (core.SetPass(p, context, device))
            DrawRange(device, s_Sphere, 0, s_Sphere.vertexCount);
    }
    // A native test run leaves no sky buffers behind a draw.
    if (IsRunningNativeTests())
        ReleaseSkyboxMeshes();
}

void ReleaseSkyboxMeshes()
{
    for (SkyMesh* mesh : {&s_Cube, &s_Sphere})
    {
        // The stored pointer is compared with the current device before it is used to delete, as a
        // device that is no longer current may already be gone. The reset to a null device makes
        // the next draw build the mesh again.
        if (mesh->buffer != nullptr && mesh->device != nullptr && mesh->device == GetUncheckedGfxDevice())
            mesh->device->DeleteBuffer(mesh->buffer);
        *mesh = SkyMesh();
    }
}

void QueueSkyboxClassRegistrations()
{
    ClassRegistry::QueueRegistration(Skybox::kClassID, &Skybox::RegisterClass, nullptr, nullptr, nullptr);
}
