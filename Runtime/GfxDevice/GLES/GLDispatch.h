// The GL API object of the OpenGL ES device: the entry-point table resolved by name, the
// extension queries, the format translation and the shadow of the GL state the device changes
// most often. The device never calls GL directly; everything goes through the current
// GLDispatchGLES. Internal to the device layer: this header pulls in the GL headers.
//
// All calls happen on the thread that owns the GL context (the main thread, or the render thread
// when the threaded device drives it).
#pragma once

#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <string>

// Desktop-only entry points the GLES headers do not declare.
typedef void (GL_APIENTRYP PFNGLPATCHPARAMETERFVPROC_Z)(GLenum pname, const GLfloat* values);
typedef void (GL_APIENTRYP PFNGLDRAWBUFFERPROC_Z)(GLenum buf);
typedef void (GL_APIENTRYP PFNGLPOLYGONMODEPROC_Z)(GLenum face, GLenum mode);
typedef void (GL_APIENTRYP PFNGLCLEARDEPTHPROC_Z)(double depth);
typedef void (GL_APIENTRYP PFNGLCLEARBUFFERDATAPROC_Z)(GLenum target, GLenum internalformat, GLenum format, GLenum type, const void* data);
typedef void (GL_APIENTRYP PFNGLCLEARBUFFERSUBDATAPROC_Z)(GLenum target, GLenum internalformat, GLintptr offset, GLsizeiptr size, GLenum format, GLenum type, const void* data);

// Looks a GL function up by name; the device uses eglGetProcAddress, CPU tests a recording table.
typedef void (*GLProc)();
typedef GLProc (*GLGetProcFunc)(const char* name, void* user);

const uint32_t kGLNoValue = 0xBEEFBEEF;

struct GLEntryPoints
{
#define GL_ENTRY(member, type) type member;
#include "Runtime/GfxDevice/GLES/GLEntryPoints.inc"
#undef GL_ENTRY
};

// One row of the format table: how an engine format is stored and uploaded.
struct GLFormatDesc
{
    uint32_t internalFormat, externalFormat, type, flags, swizzle, blockSize;
};

enum GLFormatFlags
{
    kGLFormatCompressed = 1, kGLFormatETC = 2, kGLFormatImmutable = 4, kGLFormatDepth = 8, kGLFormatStencil = 16,
    kGLFormatFloat32 = 32, kGLFormatFloat16 = 64, kGLFormatInteger = 128
};

const int kGLFormatRowCount = 73;
const int kGLStencilFormatRow = 31; // the separate stencil renderbuffer's row

// Engine enums to GL values (index = engine value); tables that depend on the level and the
// capabilities are filled by Fill, from the context it is given.
class GLTranslationGLES
{
public:
    void Fill(const GraphicsCapabilities& caps, int level);

    const GLFormatDesc& GetFormatRow(int row) const;
    // Row of a texture / render-texture format, remapped to the sRGB row when srgb is set; 0 none.
    int GetTextureFormatRow(int format, bool srgb) const;
    int GetRenderTextureFormatRow(int format, bool srgb) const;
    int GetDepthFormatRow(int depthFormat) const;
    uint32_t GetTextureTarget(int dimension) const;
    uint32_t GetFramebufferTarget(int which) const { return which == 0 ? m_DrawFramebuffer : m_ReadFramebuffer; }
    uint32_t GetVertexComponentType(int format) const;

    static uint32_t CompareFunction(int f);
    static uint32_t StencilOperation(int op);
    static uint32_t BlendFactor(int f);
    static uint32_t BlendOperation(int op);
    static uint32_t Topology(int t);
    static uint32_t MinFilter(int filter, bool mipmaps);
    static uint32_t MagFilter(int filter);
    static uint32_t WrapMode(int wrap);
    static int SRGBRow(int row);
    // The row of a GL internal format; 3 for formats the table does not list.
    static int GetFormatRowOfInternalFormat(uint32_t internalFormat);
    static bool IsFloatRow(const GLFormatDesc& d) { return (d.flags & (kGLFormatFloat32 | kGLFormatFloat16)) != 0; }
    static bool IsIntegerRow(const GLFormatDesc& d) { return (d.flags & kGLFormatInteger) != 0; }

private:
    GLFormatDesc m_Rows[kGLFormatRowCount] = {};
    uint32_t m_TextureTargets[5] = {kGLNoValue, kGLNoValue, kGLNoValue, kGLNoValue, kGLNoValue};
    uint32_t m_DrawFramebuffer = 0, m_ReadFramebuffer = 0;
    uint32_t m_HalfType = 0;
};

// Engine capability numbers for Enable / Disable (index into the capability table).
enum GLCapability
{
    kGLCapBlend = 0, kGLCapCullFace = 2, kGLCapDebugOutput = 3, kGLCapDebugOutputSync = 4, kGLCapDepthTest = 6,
    kGLCapDither = 7, kGLCapFramebufferSRGB = 8, kGLCapLineSmooth = 9, kGLCapMultisample = 10, kGLCapPolygonOffsetFill = 11,
    kGLCapPolygonOffsetLine = 12, kGLCapRasterizerDiscard = 17, kGLCapAlphaToCoverage = 18, kGLCapScissorTest = 23,
    kGLCapStencilTest = 24, kGLCapTextureCubeMapSeamless = 25, kGLCapCount = 27
};

// What the device is calling when GL reports a debug message (filled by callers that want it
// in the message; empty otherwise).
struct GLDebugRecord
{
    const class GLDispatchGLES* owner = nullptr;
    const char* function = nullptr;
    const char* file = nullptr;
    int64_t line = 0;
};

// The debug-output callback: names the message's source, type and severity and prints it on the
// console, the engine log's output ("OPENGL DEBUG: ..."). user is the GLDebugRecord.
void GL_APIENTRY GLDebugOutputCallback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                       const GLchar* message, const void* user);

class GLDispatchGLES
{
public:
    GLDispatchGLES();
    ~GLDispatchGLES();
    GLDispatchGLES(const GLDispatchGLES&) = delete;
    GLDispatchGLES& operator=(const GLDispatchGLES&) = delete;

    // Loads the entry points, detects the capabilities into caps (the level may be lowered),
    // fills the translation tables and probes the render-texture formats.
    void Initialize(int& level, GraphicsCapabilities& caps, GLGetProcFunc getProc = nullptr, void* user = nullptr);
    void LoadEntryPoints(int level, GLGetProcFunc getProc, void* user);

    bool HasExtension(const char* name) const;
    bool HasGLExtension(const char* name) const { return HasExtension(name); }
    std::string GetExtensionString() const;
    const char* GetString(int which) const; // 0 vendor, 1 renderer, 2 version, 3 extensions
    void Submit(int kind);                    // 0 flush, 1 finish
    // For drivers that lose the array-buffer binding when an element buffer is bound: the
    // table's glBindBuffer becomes a hook that binds the last array buffer again after each
    // element-buffer binding. Initialize installs it when the capability asks for it.
    void InstallBindBufferHook();
    // Routes the context's debug messages to the log (when the context offers debug output).
    void SetupDebugOutput(const GraphicsCapabilities& caps);
    bool IsDebugOutputInstalled() const { return m_DebugInstalled; }
    // An application message into the debug stream (only with debug output).
    void InsertDebugMessage(const char* text, const GraphicsCapabilities& caps);
    GLDebugRecord debugRecord;
    // Labels GL objects for GPU debuggers (KHR debug, else EXT debug label; nothing without
    // either). Kinds: 0 buffer, 1 shader, 2 program, 3 vertex array, 4 query, 5 program pipeline,
    // 6 transform feedback, 7 sampler, 8 texture, 9 renderbuffer, 10 framebuffer.
    bool SetObjectLabel(int kind, GLuint name, const char* label, const GraphicsCapabilities& caps);
    std::string GetObjectLabel(int kind, GLuint name, const GraphicsCapabilities& caps);
    int GetInteger(GLenum parameter) const;

    GLEntryPoints gl;
    GLTranslationGLES translation;
    int level = 0;

    // --- state cache ------------------------------------------------------------------------
    // Puts GL into a known state and trusts the shadow from then on; run whenever the device's
    // context becomes current.
    void ResetContextState(const GraphicsCapabilities& caps);
    void Invalidate() { m_CacheValid = false; }
    bool IsCacheValid() const { return m_CacheValid; }

    void UseProgram(GLuint program);
    GLuint GetProgram() const { return m_Program; }
    void BindFramebuffer(int which, GLuint name); // 0 draw, 1 read
    GLuint GetFramebufferBinding(int which) const { return m_Framebuffer[which]; }
    void Enable(int cap);
    void Disable(int cap);
    void SetEnabled(int cap, bool on) { on ? Enable(cap) : Disable(cap); }
    bool IsEnabled(int cap) const { return cap >= 0 && cap < 64 && (m_EnabledCaps >> cap & 1u) != 0; }
    void ActivateTextureUnit(int unit);
    void BindTexture(GLuint name, int dimension);
    void BindTextureToUnit(int unit, GLuint name, int dimension);
    // Forgets a deleted texture in every unit that holds it.
    void ForgetTexture(GLuint name);
    GLuint GetBoundTexture(int unit) const { return unit >= 0 && unit < kMaxUnits ? m_UnitTexture[unit] : 0; }
    void BindArrayBuffer(GLuint name);
    void BindElementArrayBuffer(GLuint name);
    void ForgetBuffer(GLuint name);
    // Unbinds the buffer from every binding point whose shadow holds it, deletes it and sets the
    // variable to -1 (0 and -1 are left alone).
    void DeleteBuffer(GLuint& name, const GraphicsCapabilities& caps);
    void BindVertexArray(GLuint name);
    // The vertex array object the state reset binds: one per GL context (vertex array objects
    // are not shared), so the device swaps it when it changes contexts. Returns the previous one.
    GLuint SwapContextVertexArray(GLuint name)
    {
        const GLuint old = m_ContextVertexArray;
        m_ContextVertexArray = name;
        return old;
    }

    // Engine buffer targets: 0 element array, 1 array, 2 copy write, 3 copy read, 4 pixel pack,
    // 5 pixel unpack, 6 dispatch indirect, 7 draw indirect, 8 parameter, 9 query.
    enum { kBufferTargetCount = 10 };
    static GLenum BufferTargetGL(int bufferTarget);
    // Binds for an upload or a copy; returns the GL target used. Unless the capabilities ask to
    // keep targets apart, every target goes through the single upload target.
    GLenum BindBuffer(GLuint name, int bufferTarget, const GraphicsCapabilities& caps);
    void UnbindBuffer(int bufferTarget, const GraphicsCapabilities& caps);
    void BindDrawIndirectBuffer(GLuint name);
    // Indexed binding points (glBindBufferBase), each slot shadowed.
    enum IndexedKind { kIndexedUniform, kIndexedTransformFeedback, kIndexedStorage, kIndexedAtomicCounter, kIndexedKindCount };
    static constexpr int kUniformSlots = 64, kTransformFeedbackSlots = 4, kStorageSlots = 24, kAtomicSlots = 8;
    void BindUniformBuffer(int slot, GLuint name) { BindIndexed(kIndexedUniform, slot, name); }
    void BindTransformFeedbackBuffer(int slot, GLuint name) { BindIndexed(kIndexedTransformFeedback, slot, name); }
    void BindShaderStorageBuffer(int slot, GLuint name) { BindIndexed(kIndexedStorage, slot, name); }
    void BindAtomicCounterBuffer(int slot, GLuint name) { BindIndexed(kIndexedAtomicCounter, slot, name); }
    // The shadow of a slot or target: -1 unknown.
    int64_t GetIndexedBinding(int kind, int slot) const;
    int64_t GetBufferTargetBinding(int bufferTarget) const;
    void BindSampler(int unit, GLuint sampler);
    int64_t GetBoundSampler(int unit) const { return unit >= 0 && unit < kMaxUnits ? m_UnitSampler[unit] : -1; }
    void SetPatchVertices(int count);
    // Wireframe exists on desktop core contexts only.
    void SetWireframe(bool on, const GraphicsCapabilities& caps);
    // Red, green, blue, alpha, depth, stencil, samples, sample buffers, coverage samples and
    // coverage buffers of the bound framebuffer; 0 where the context cannot tell.
    void GetFramebufferBits(int bits[10], const GraphicsCapabilities& caps) const;
    void SetVertexAttribute(int index, GLuint buffer, int components, GLenum type, bool normalized, int stride, const void* pointer);
    // An attribute the program reads as integers (glVertexAttribIPointer).
    void SetIntegerVertexAttribute(int index, GLuint buffer, int components, GLenum type, int stride, const void* pointer);
    void DisableVertexAttribute(int index);
    uint32_t GetEnabledAttributes() const { return m_EnabledAttribs; }
    void SetCullMode(int mode);
    void SetStencilState(const void* identity, const struct GfxStencilState& desc, int reference, bool twoSided);
    void SetViewport(int x, int y, int w, int h);
    void SetScissor(int x, int y, int w, int h);
    void SetColorMask(uint32_t mask);
    void SetDepthMask(bool on);
    void SetDepthFunc(GLenum func);
    // How the blend operations reach GL: both through glBlendEquationSeparate, the colour one
    // alone through glBlendEquation (advanced equations, which have no separate form), or not
    // at all (an operation the context cannot do).
    enum BlendEquationCall { kBlendEquationSeparate = 0, kBlendEquationSingle = 1, kBlendEquationNone = 2 };
    void SetBlendFunc(GLenum srcRGB, GLenum dstRGB, GLenum srcA, GLenum dstA, GLenum opRGB, GLenum opA,
                      int equationCall = kBlendEquationSeparate);
    void SetFrontFace(bool clockwise);
    void SetPolygonOffset(float factor, float units);

    void Clear(GLbitfield bits, const float color[4], float depth, int stencil, const GraphicsCapabilities& caps);
    void DrawArrays(GLenum mode, int first, int count, int instances, const GraphicsCapabilities& caps);
    void DrawIndexed(GLenum mode, const void* offset, int count, int baseVertex, int instances, const GraphicsCapabilities& caps);

    static constexpr int kMaxUnits = 32;
    static constexpr int kMaxCachedAttribs = 11;

private:
    struct AttribEntry
    {
        const void* pointer = nullptr;
        int stride = -1;
        GLuint buffer = 0;
        uint32_t desc = 0;
    };

    void BindIndexed(int kind, int slot, GLuint name);
    int64_t* IndexedSlots(int kind, int& count);

    bool m_CacheValid = false;
    int64_t m_BufferTargets[kBufferTargetCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int64_t m_UniformSlots[kUniformSlots];
    int64_t m_TransformFeedbackSlots[kTransformFeedbackSlots];
    int64_t m_StorageSlots[kStorageSlots];
    int64_t m_AtomicSlots[kAtomicSlots];
    int64_t m_UnitSampler[kMaxUnits];
    int m_PatchVertices = -1;
    int m_Wireframe = -1;
    bool m_DebugInstalled = false;
    GLuint m_Program = 0;
    GLuint m_Framebuffer[2] = {0, 0};
    uint64_t m_EnabledCaps = 0;
    int m_ActiveUnit = 0;
    GLuint m_UnitTexture[kMaxUnits] = {};
    int m_UnitDimension[kMaxUnits] = {};
    GLuint m_ArrayBuffer = 0;
    GLuint m_ElementBuffer = 0;
    GLuint m_VertexArray = 0;
    GLuint m_ContextVertexArray = 0;
    AttribEntry m_Attribs[kMaxCachedAttribs];
    uint32_t m_EnabledAttribs = 0;
    int m_CullMode = -1;
    const void* m_StencilIdentity = nullptr;
    int m_StencilRef = -1;
    int m_Viewport[4] = {-1, -1, -1, -1};
    int m_Scissor[4] = {-1, -1, -1, -1};
    uint32_t m_ColorMask = 0xFFFFFFFF;
    int m_DepthMask = -1;
    GLenum m_DepthFunc = 0;
    GLenum m_Blend[7] = {};
    int m_FrontFaceCW = -1;
    float m_PolygonOffset[2] = {-1e30f, -1e30f};
};

// The current dispatch (set by the device's Init); the GL helpers use it.
GLDispatchGLES* GetCurrentGLDispatch();
void SetCurrentGLDispatch(GLDispatchGLES* dispatch);

// Capability detection (run by Initialize; exposed for tests with a recording GL table).
void DetectGLESCapabilities(GLDispatchGLES& api, GraphicsCapabilities& caps, int* level);
void DetectRenderTextureFormats(GLDispatchGLES& api, GraphicsCapabilities& caps);
bool ProbeRenderTextureFormat(GLDispatchGLES& api, const GraphicsCapabilities& caps, int renderTextureFormat);
