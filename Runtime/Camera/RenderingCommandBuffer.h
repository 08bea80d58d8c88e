// Rendering command buffers: recorded lists of rendering commands (targets, clears, global shader
// values, draws, temporary render textures) executed at fixed points of a camera's frame. The
// commands live in a byte stream: each command is a 4-byte-aligned uint32 id followed by its
// payload. Execution reads that stream through a bounded reader: every payload and every
// property block must fit in the bytes that remain, or the buffer stops with an error.
//
// Plugin callbacks are not in the stream: a buffer keeps them in its own table and the stream
// holds only an index into it, so no code address is ever taken from bytes. Buffers are built
// only by their own recording calls; there is no loader for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Utilities/WeakPtr.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class Camera;
class RenderTexture;

enum RenderCommandID : uint32_t
{
    kRenderCommandDrawRenderer = 0,
    kRenderCommandDrawMesh = 1,
    kRenderCommandDrawProcedural = 2,
    kRenderCommandDrawProceduralIndirect = 3,
    kRenderCommandSetRenderTarget = 4,
    kRenderCommandSetRenderTargetMulti = 5,
    kRenderCommandBlit = 6,
    kRenderCommandClearRenderTarget = 7,
    kRenderCommandGetTemporaryRT = 8,
    kRenderCommandReleaseTemporaryRT = 9,
    kRenderCommandSetGlobalFloat = 10,
    kRenderCommandSetGlobalVector = 11,
    kRenderCommandSetGlobalMatrix = 12,
    kRenderCommandSetGlobalTexture = 13,
    kRenderCommandSetShadowSamplingMode = 14,
    kRenderCommandIssuePluginEvent = 15,
    kRenderCommandCount = 16,
};

// Payload bytes of each command.
extern const uint32_t kRenderCommandPayloadSizes[kRenderCommandCount];

// A render target as commands name it: a texture instance id, a built-in type (1 active
// texture, 2 camera target, 3.. the render loop's slots) or a temporary texture's name id.
struct RenderTargetIdentifier
{
    int32_t instanceID = 0;
    int32_t builtinType = 0;
    int32_t nameID = -1;
};
static_assert(sizeof(RenderTargetIdentifier) == 12, "identifiers are 12 bytes in the stream");

// One per-draw property value of a command's property block: 24 bytes (name id, kind, four
// floats). A texture holds its instance id in the first value's bits; a matrix takes four
// entries of the same name in a row, one column each.
enum CommandPropertyKind : int32_t
{
    kCommandPropertyFloat = 0,
    kCommandPropertyVector = 1,
    kCommandPropertyTexture = 2,
    kCommandPropertyMatrixColumn = 3,
};
struct CommandPropertyValue
{
    int32_t nameID = 0;
    int32_t kind = 0;
    float value[4] = {};

    static CommandPropertyValue Float(int32_t nameID, float v) { return {nameID, kCommandPropertyFloat, {v, 0, 0, 0}}; }
    static CommandPropertyValue Vector(int32_t nameID, const Vector4f& v) { return {nameID, kCommandPropertyVector, {v.x, v.y, v.z, v.w}}; }
    static CommandPropertyValue Texture(int32_t nameID, int32_t textureInstanceID);
    // Appends the four column entries of a matrix.
    static void AppendMatrix(std::vector<CommandPropertyValue>& out, int32_t nameID, const Matrix4x4f& m);
};
static_assert(sizeof(CommandPropertyValue) == 24, "property values are 24 bytes in the stream");

typedef void (*RenderPluginEventCallback)(int eventID);

class RenderingCommandBuffer : public ThreadSharedObject
{
public:
    explicit RenderingCommandBuffer(const std::string& name = std::string());
    ~RenderingCommandBuffer() override;
    RenderingCommandBuffer* Copy() const;
    void Release() { ThreadSharedObject::Release(kMemRenderer); }
    static RenderingCommandBuffer* Create(const std::string& name = std::string());

    const std::string& GetName() const { return m_Name; }
    void Clear();

    // [SECTION] Recording: each appends one command in the stream encoding.
    void DrawRenderer(int32_t rendererID, int32_t materialID, int subMesh, int pass);
    void DrawMesh(const Matrix4x4f& matrix, int32_t meshID, int32_t materialID, int subMesh, int pass,
                  const std::vector<CommandPropertyValue>& properties = {});
    void DrawProcedural(const Matrix4x4f& matrix, int32_t materialID, int pass, int topology, int vertexCount, int instanceCount,
                        const std::vector<CommandPropertyValue>& properties = {});
    void SetRenderTarget(const RenderTargetIdentifier& target, int mipLevel = 0, int cubeFace = -1);
    // Up to 8 colour targets (more are dropped) drawn at once with one depth target.
    void SetRenderTargetMulti(const RenderTargetIdentifier* colors, int colorCount, const RenderTargetIdentifier& depth, int mipLevel = 0,
                         int cubeFace = -1);
    void Blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& destination, int32_t materialID = 0, int pass = -1);
    void SetGlobalTexture(int32_t nameID, const RenderTargetIdentifier& texture);
    // Mode 1 samples a shadow map's raw depth with point filtering; both come back after the run.
    void SetShadowSamplingMode(const RenderTargetIdentifier& shadowMap, int mode);
    void ClearRenderTarget(bool clearDepth, bool clearColor, const float color[4], float depth = 1.0f, int stencil = 0);
    void SetGlobalFloat(int32_t nameID, float value);
    void SetGlobalVector(int32_t nameID, const Vector4f& value);
    void SetGlobalMatrix(int32_t nameID, const Matrix4x4f& value);
    void IssuePluginEvent(RenderPluginEventCallback callback, int eventID);
    // A pooled texture under a shader property name until released (sizes of 0 or less: the
    // current camera's pixel size).
    void GetTemporaryRT(int32_t nameID, int width, int height, int depthBits = 0, int filterMode = 1, int format = 0);
    void ReleaseTemporaryRT(int32_t nameID);
    // Raw command bytes, appended as they are (tests of the reader).
    void AppendRaw(const void* data, size_t size);

    // Runs every command once, in order; stops at the first malformed or unknown command.
    void Execute();

    const dynamic_array<uint8_t>& GetData() const { return m_Data; }
    // Temporary textures obtained and not yet released.
    size_t GetTemporaryTextureCount() const { return m_Temporaries.size(); }
    void ReleaseTemporaryTextures();

private:
    struct Temporary
    {
        int32_t nameID;
        RenderTexture* texture;
    };
    void BeginCommand(RenderCommandID id);
    template<class T> void Put(const T& value)
    {
        AppendRaw(&value, sizeof(T));
    }
    void Align(size_t alignment);
    bool Resolve(const RenderTargetIdentifier& id, RenderTexture*& out, const char* what) const;

    dynamic_array<uint8_t> m_Data{kMemRenderer};
    std::vector<Temporary> m_Temporaries;
    std::vector<RenderPluginEventCallback> m_Callbacks;
    std::string m_Name;
};

// Command buffers per event: 23 lists for a camera, 4 for a light. Holds a reference to each.
class CameraEventCommandBuffers
{
public:
    explicit CameraEventCommandBuffers(int eventCount);
    ~CameraEventCommandBuffers();
    CameraEventCommandBuffers(const CameraEventCommandBuffers&) = delete;
    CameraEventCommandBuffers& operator=(const CameraEventCommandBuffers&) = delete;

    void Add(int event, RenderingCommandBuffer* buffer);
    void Remove(int event, RenderingCommandBuffer* buffer);
    void RemoveAll();
    size_t GetCount(int event) const;
    void Execute(int event);
    void ReleaseTemporaryTextures();

private:
    std::vector<std::vector<RenderingCommandBuffer*>> m_Lists;
};

enum CameraEvent
{
    kCameraEventBeforeDepthTexture = 0,
    kCameraEventAfterDepthTexture = 1,
    kCameraEventBeforeDepthNormalsTexture = 2,
    kCameraEventAfterDepthNormalsTexture = 3,
    kCameraEventBeforeGBuffer = 4,
    kCameraEventAfterGBuffer = 5,
    kCameraEventBeforeLighting = 6,
    kCameraEventAfterLighting = 7,
    kCameraEventBeforeFinalPass = 8,
    kCameraEventAfterFinalPass = 9,
    kCameraEventBeforeForwardOpaque = 10,
    kCameraEventAfterForwardOpaque = 11,
    kCameraEventBeforeImageEffectsOpaque = 12,
    kCameraEventAfterImageEffectsOpaque = 13,
    kCameraEventBeforeSkybox = 14,
    kCameraEventAfterSkybox = 15,
    kCameraEventBeforeForwardAlpha = 16,
    kCameraEventAfterForwardAlpha = 17,
    kCameraEventBeforeImageEffects = 18,
    kCameraEventAfterImageEffects = 19,
    kCameraEventAfterEverything = 20,
    kCameraEventBeforeReflections = 21,
    kCameraEventAfterReflections = 22,
    kCameraEventCount = 23,
};
