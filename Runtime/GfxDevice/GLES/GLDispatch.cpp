/*
 * Loads the GL entry points of a context into a function table, finds the context's capabilities
 * and level, and then sends state changes through shadow copies so that a repeated bind or set
 * costs no driver call. Initialize fixes the order: load, detect, fill the translation tables,
 * install the bind hook if needed, reset. ResetContextState brings GL and the shadows into
 * agreement, and the setters rely on that agreement afterwards. GL state changed behind the
 * shadows stays unnoticed until the next reset. The rest covers debug messages, clears, draws and
 * object labels. The calls act on whichever GL context is current on the calling thread.
 */
#include "Runtime/GfxDevice/GLES/GLDispatch.h"

#include "Platform/GLES/GLESContext.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/CommandLine.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
    // Non-owning pointer to the dispatch in use. Initialize sets it and the destructor clears it,
    // so it is null before the first and after the last of these.
    GLDispatchGLES* s_CurrentDispatch = nullptr;

    // The loader used when the caller passes none. The user pointer has no meaning for it and is
    // ignored.
    GLProc DefaultGetProc(const char* name, void*)
    {
        return reinterpret_cast<GLProc>(gles::GetProcAddress(name));
    }
}

GLDispatchGLES* GetCurrentGLDispatch() { return s_CurrentDispatch; }
void SetCurrentGLDispatch(GLDispatchGLES* d) { s_CurrentDispatch = d; }

// Starts with no entry points and with unknown bindings. The shadows of indexed buffers and
// samplers are 64-bit so that -1 lies outside the range of GL names: 0 means nothing is bound, -1
// means the binding is not known and the next bind has to be sent.
GLDispatchGLES::GLDispatchGLES()
{
    // Null entries are what the checks throughout this class test for, so queries such as
    // HasExtension return early before the entry points are loaded.
    memset(&gl, 0, sizeof(gl));
    for (int kind = 0; kind < kIndexedKindCount; ++kind)
    {
        int count;
        int64_t* slots = IndexedSlots(kind, count);
        for (int i = 0; i < count; ++i)
            slots[i] = -1;
    }
    for (int64_t& u : m_UnitSampler)
        u = -1;
}

GLDispatchGLES::~GLDispatchGLES()
{
    // Another dispatch may have become current since; destroying an older one must not clear the
    // pointer to the newer one.
    if (s_CurrentDispatch == this)
        s_CurrentDispatch = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Entry points

void GLDispatchGLES::LoadEntryPoints(int lvl, GLGetProcFunc getProc, void* user)
{
    // A caller's own loader replaces the default for every lookup below, and it receives the user
    // pointer with each name.
    if (!getProc)
        getProc = DefaultGetProc;
    // Stores whatever the loader returns, so a failed lookup overwrites an earlier pointer with
    // null. The cast takes its type from the entry, which keeps one lambda usable for all
    // signatures.
    auto load = [&](auto& entry, const char* name) { entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(getProc(name, user)); };
    // Fills an entry only while it is null. The order of fallback calls for one entry is therefore
    // a priority list: the first name that resolves wins and the later ones are not even looked
    // up.
    auto fallback = [&](auto& entry, const char* name) {
        if (!entry)
            load(entry, name);
    };

    // Core names always fill their entry, even with null.
#define GL_ENTRY(member, type) load(gl.member, "gl" #member);
#include "Runtime/GfxDevice/GLES/GLEntryPoints.inc"
#undef GL_ENTRY
    // Entries whose name is not "gl" + member, or that only exist as extensions.
    load(gl.PushGroupMarkerEXT, "glPushGroupMarkerEXT");
    load(gl.PopGroupMarkerEXT, "glPopGroupMarkerEXT");
    load(gl.LabelObjectEXT, "glLabelObjectEXT");
    load(gl.GetObjectLabelEXT, "glGetObjectLabelEXT");
    // Cleared so that the fallbacks below resolve these afresh. On a repeated load a pointer from
    // the earlier context would otherwise block them.
    gl.MapBufferOES = nullptr;
    gl.FramebufferTexture2DMultisample = nullptr;
    gl.ResolveMultisampleFramebufferAPPLE = nullptr;
    gl.TexPageCommitment = nullptr;
    gl.BlendBarrier = nullptr;

    fallback(gl.PatchParameteri, "glPatchParameteriOES");
    fallback(gl.PatchParameteri, "glPatchParameteriEXT");
    fallback(gl.PatchParameterfv, "glPatchParameterfvOES");
    fallback(gl.PatchParameterfv, "glPatchParameterfvEXT");
    fallback(gl.BufferStorage, "glBufferStorageEXT");

    // The EXT multisample storage replaces even a resolved core function.
    {
        // Looked up into a local first, because load writes null on failure and would wipe out a
        // core pointer that had resolved.
        decltype(gl.RenderbufferStorageMultisample) ext = nullptr;
        load(ext, "glRenderbufferStorageMultisampleEXT");
        if (ext)
            gl.RenderbufferStorageMultisample = ext;
    }
    fallback(gl.FramebufferTexture2DMultisample, "glFramebufferTexture2DMultisampleEXT");
    fallback(gl.RenderbufferStorageMultisample, "glRenderbufferStorageMultisampleIMG");
    fallback(gl.FramebufferTexture2DMultisample, "glFramebufferTexture2DMultisampleIMG");
    fallback(gl.RenderbufferStorageMultisample, "glRenderbufferStorageMultisampleAPPLE");
    fallback(gl.ResolveMultisampleFramebufferAPPLE, "glResolveMultisampleFramebufferAPPLE");
    fallback(gl.RenderbufferStorageMultisample, "glRenderbufferStorageMultisampleNV");

    // This uses load, not fallback, so the KHR result replaces the core pointer even when it is
    // null. The ARB names after the block then get their chance at entries left null.
    if (lvl >= 1 && lvl <= 4)
    {
        // The core names were loaded above; at ES levels the KHR variants are the debug entries.
        load(gl.DebugMessageControl, "glDebugMessageControlKHR");
        load(gl.DebugMessageCallback, "glDebugMessageCallbackKHR");
        load(gl.DebugMessageInsert, "glDebugMessageInsertKHR");
        load(gl.ObjectLabel, "glObjectLabelKHR");
        load(gl.GetObjectLabel, "glGetObjectLabelKHR");
        load(gl.PushDebugGroup, "glPushDebugGroupKHR");
        load(gl.PopDebugGroup, "glPopDebugGroupKHR");
    }
    fallback(gl.DebugMessageControl, "glDebugMessageControlARB");
    fallback(gl.DebugMessageCallback, "glDebugMessageCallbackARB");
    fallback(gl.DebugMessageInsert, "glDebugMessageInsertARB");

    // The EXT names come before the NV ones further down, so the NV timer functions are used only
    // where neither core nor EXT resolved.
    fallback(gl.GenQueries, "glGenQueriesEXT");
    fallback(gl.DeleteQueries, "glDeleteQueriesEXT");
    fallback(gl.BeginQuery, "glBeginQueryEXT");
    fallback(gl.EndQuery, "glEndQueryEXT");
    fallback(gl.QueryCounter, "glQueryCounterEXT");
    fallback(gl.GetQueryObjectui64v, "glGetQueryObjectui64vEXT");
    fallback(gl.GetQueryObjectuiv, "glGetQueryObjectuivEXT");
    fallback(gl.QueryCounter, "glQueryCounterNV");
    fallback(gl.GetQueryObjectui64v, "glGetQueryObjectui64vNV");

    // Extension-gated fallbacks need the extension queries, which need glGetString(i) and the level.
    level = lvl;
    // From here on a name is tried only if the extension is reported. An address alone proves
    // little, since loaders such as eglGetProcAddress may return a non-null pointer for a function
    // the context does not support.
    if (HasExtension("GL_OES_texture_3D"))
    {
        fallback(gl.TexImage3D, "glTexImage3DOES");
        fallback(gl.TexSubImage3D, "glTexSubImage3DOES");
    }
    if (HasExtension("GL_OES_vertex_array_object"))
    {
        fallback(gl.BindVertexArray, "glBindVertexArrayOES");
        fallback(gl.DeleteVertexArrays, "glDeleteVertexArraysOES");
        fallback(gl.GenVertexArrays, "glGenVertexArraysOES");
    }
    if (HasExtension("GL_EXT_disjoint_timer_query"))
        fallback(gl.GenQueries, "glGenQueriesEXT");
    // The extension is chosen before the lookup: with the EXT extension present, the NV name is
    // not tried even if the EXT lookup gives null.
    if (HasExtension("GL_EXT_draw_buffers"))
        fallback(gl.DrawBuffers, "glDrawBuffersEXT");
    else if (HasExtension("GL_NV_draw_buffers"))
        fallback(gl.DrawBuffers, "glDrawBuffersNV");
    if (HasExtension("GL_NV_read_buffer"))
        fallback(gl.ReadBuffer, "glReadBufferNV");
    if (HasExtension("GL_NV_framebuffer_blit"))
        fallback(gl.BlitFramebuffer, "glBlitFramebufferNV");
    // The discard function takes the same target, count and attachment list as
    // glInvalidateFramebuffer, so it can sit in that entry and callers need not tell them apart.
    if (HasExtension("GL_EXT_discard_framebuffer"))
        fallback(gl.InvalidateFramebuffer, "glDiscardFramebufferEXT");
    if (HasExtension("GL_EXT_map_buffer_range"))
    {
        fallback(gl.MapBufferRange, "glMapBufferRangeEXT");
        fallback(gl.FlushMappedBufferRange, "glFlushMappedBufferRangeEXT");
        // The mapping extension adds no unmap function under its own suffix in the usual drivers,
        // so the OES name is tried ahead of the EXT one.
        fallback(gl.UnmapBuffer, "glUnmapBufferOES");
        fallback(gl.UnmapBuffer, "glUnmapBufferEXT");
    }
    if (HasExtension("GL_OES_map_buffer"))
    {
        fallback(gl.MapBufferOES, "glMapBufferOES");
        fallback(gl.UnmapBuffer, "glUnmapBufferOES");
    }
    if (HasExtension("GL_OES_get_program_binary"))
    {
        fallback(gl.GetProgramBinary, "glGetProgramBinaryOES");
        fallback(gl.ProgramBinary, "glProgramBinaryOES");
    }
    // Both draw entries are taken from the same extension, so the plain and the instanced variant
    // do not get mixed between OES and EXT when core has neither.
    if (HasExtension("GL_OES_draw_elements_base_vertex"))
    {
        fallback(gl.DrawElementsBaseVertex, "glDrawElementsBaseVertexOES");
        fallback(gl.DrawElementsInstancedBaseVertex, "glDrawElementsInstancedBaseVertexOES");
    }
    else if (HasExtension("GL_EXT_draw_elements_base_vertex"))
    {
        fallback(gl.DrawElementsBaseVertex, "glDrawElementsBaseVertexEXT");
        fallback(gl.DrawElementsInstancedBaseVertex, "glDrawElementsInstancedBaseVertexEXT");
    }
    if (HasExtension("GL_ARB_sparse_texture"))
        fallback(gl.TexPageCommitment, "glTexPageCommitmentARB");
    else if (HasExtension("GL_EXT_sparse_texture"))
        fallback(gl.TexPageCommitment, "glTexPageCommitmentEXT");
    if (HasExtension("GL_EXT_texture_storage"))
    {
        fallback(gl.TexStorage2D, "glTexStorage2DEXT");
        fallback(gl.TexStorage3D, "glTexStorage3DEXT");
    }
    if (HasExtension("GL_KHR_blend_equation_advanced"))
        fallback(gl.BlendBarrier, "glBlendBarrierKHR");
    else if (HasExtension("GL_NV_blend_equation_advanced"))
        fallback(gl.BlendBarrier, "glBlendBarrierNV");
}

// Asks the driver on each call, so it needs a current context, loaded query entries and a level
// that is already set. The no-extensions option makes every answer false, which also keeps the
// gated fallbacks in LoadEntryPoints from being used.
bool GLDispatchGLES::HasExtension(const char* name) const
{
    if (!name || HasCommandLineOption("no-extensions"))
        return false;
    // Level 1 gets one space-separated string; the other levels enumerate names by index, because
    // core profiles no longer accept GL_EXTENSIONS in glGetString.
    if (level == 1)
    {
        if (!gl.GetString)
            return false;
        const char* ext = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
        if (!ext)
            return false;
        // A whole name of the list: a longer name that starts or ends with it does not count.
        const size_t length = strlen(name);
        if (length == 0)
            return false;
        // Resumes one character after a partial hit instead of giving up. Searching for
        // GL_EXT_draw_buffers in "GL_EXT_draw_buffers_indexed GL_EXT_draw_buffers" first stops at
        // the longer name, where the next character is '_', and then finds the real entry after
        // the space.
        for (const char* p = strstr(ext, name); p; p = strstr(p + 1, name))
        {
            const char after = p[length];
            // The start test comes first so that p[-1] is not read before the beginning of the
            // string.
            if ((p == ext || p[-1] == ' ') && (after == ' ' || after == '\0'))
                return true;
        }
        return false;
    }
    if (!gl.GetIntegerv || !gl.GetStringi)
        return false;
    // Preset to 0, so a query that GL rejects leaves the loop with nothing to do.
    GLint count = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const char* e = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, (GLuint)i));
        if (e && strcmp(e, name) == 0)
            return true;
    }
    return false;
}

// Returns the list for display or searching. Level 1 gives the driver's string unchanged, while
// the other levels build it with a space before each name, so two extensions A and B give " A B"
// with a leading space. Missing entry points give an empty string. The no-extensions option has no
// effect here.
std::string GLDispatchGLES::GetExtensionString() const
{
    if (level == 1)
    {
        const char* ext = gl.GetString ? reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)) : nullptr;
        return ext ? std::string(ext) : std::string();
    }
    std::string out;
    if (!gl.GetIntegerv || !gl.GetStringi)
        return out;
    GLint count = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const char* e = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, (GLuint)i));
        if (e)
        {
            out += ' ';
            out += e;
        }
    }
    return out;
}

// Maps 0 to 3 onto the consecutive enumerants GL_VENDOR, GL_RENDERER, GL_VERSION and
// GL_EXTENSIONS, so 2 gives the version string. The result can be null, for an index out of range
// or when GL refuses the query, and the memory belongs to the driver.
const char* GLDispatchGLES::GetString(int which) const
{
    if (!gl.GetString || which < 0 || which > 3)
        return nullptr;
    return reinterpret_cast<const char*>(gl.GetString(GL_VENDOR + which));
}

// Kind 0 hands queued commands to the GPU and returns; kind 1 blocks until they have completed.
// Other values do nothing.
void GLDispatchGLES::Submit(int kind)
{
    if (kind == 0)
        gl.Flush();
    else if (kind == 1)
        gl.Finish();
}

// Reads a single value, giving 0 if the entry is missing or GL rejects the parameter. It must not
// be used for parameters that return several values: GL_VIEWPORT writes four integers and there is
// room for one.
int GLDispatchGLES::GetInteger(GLenum parameter) const
{
    GLint v = 0;
    if (gl.GetIntegerv)
        gl.GetIntegerv(parameter, &v);
    return v;
}

namespace
{
    // The hook's state is the process's: one real glBindBuffer serves every context. Touched by
    // the thread that drives the GL device.
    std::atomic<decltype(&::glBindBuffer)> s_RealBindBuffer{nullptr};
    // The array buffer last bound through the hook, which the hook binds again after each element
    // buffer bind.
    std::atomic<GLuint> s_HookArrayBuffer{0};

    // Stands in for glBindBuffer where binding an element buffer must not disturb the array
    // binding. With array buffer 5 bound, binding element buffer 9 sends two calls: element 9,
    // then array 5 again. Other targets pass straight through.
    void GL_APIENTRY BindBufferHook(GLenum target, GLuint buffer)
    {
        const auto real = s_RealBindBuffer.load(std::memory_order_relaxed);
        if (!real)
            return;
        real(target, buffer);
        if (target == GL_ARRAY_BUFFER)
            s_HookArrayBuffer.store(buffer, std::memory_order_relaxed);
        else if (target == GL_ELEMENT_ARRAY_BUFFER)
            real(GL_ARRAY_BUFFER, s_HookArrayBuffer.load(std::memory_order_relaxed));
    }
}

// Puts the hook in front of the loaded glBindBuffer. It has to run after LoadEntryPoints, which
// writes the driver's pointer back into the entry.
void GLDispatchGLES::InstallBindBufferHook()
{
    // Without this test a second install would store the hook as its own real function, and the
    // first bind would recurse without end.
    if (gl.BindBuffer != &BindBufferHook)
    {
        s_RealBindBuffer.store(gl.BindBuffer, std::memory_order_relaxed);
        gl.BindBuffer = &BindBufferHook;
    }
    s_HookArrayBuffer.store(0, std::memory_order_relaxed);
}

// Brings a fresh context into use. lvl goes in as the requested level and comes out as the one
// detection settled on, which is then the level of this dispatch. The context has to be current on
// this thread.
void GLDispatchGLES::Initialize(int& lvl, GraphicsCapabilities& caps, GLGetProcFunc getProc, void* user)
{
    // Set first, so code that reaches the dispatch through GetCurrentGLDispatch during detection
    // finds this one.
    SetCurrentGLDispatch(this);
    caps.gles.level = lvl;
    LoadEntryPoints(lvl, getProc, user);
    // Detection calls GL through this object, so the entry points must be loaded by now. It may
    // change lvl, which is why level is assigned again right after.
    DetectGLESCapabilities(*this, caps, &lvl);
    level = lvl;
    // Must precede ResetContextState, which unbinds textures and takes their GL targets from this
    // table.
    translation.Fill(caps, lvl);
    // Installed before the reset so that the reset's own buffer binds already pass through the
    // hook.
    if (caps.gles.bindBufferWorkaround)
        InstallBindBufferHook();
    ResetContextState(caps);
    DetectRenderTextureFormats(*this, caps);
    if (caps.gles.hasDebugOutput)
        SetupDebugOutput(caps);
}

// ---------------------------------------------------------------------------------------------
// Debug output

void GL_APIENTRY GLDebugOutputCallback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                       const GLchar* message, const void* user)
{
    (void)length;
    // The user pointer is the debugRecord that SetupDebugOutput registered. It describes the GL
    // call in progress, if the caller filled it in.
    const GLDebugRecord* record = static_cast<const GLDebugRecord*>(user);
    // An enumerant the switches do not list leaves its name empty and the message is still
    // printed.
    const char* sourceName = "";
    switch (source)
    {
    case GL_DEBUG_SOURCE_API: sourceName = "OpenGL"; break;
    case GL_DEBUG_SOURCE_WINDOW_SYSTEM: sourceName = "Windows"; break;
    case GL_DEBUG_SOURCE_SHADER_COMPILER: sourceName = "Shader Compiler"; break;
    case GL_DEBUG_SOURCE_THIRD_PARTY: sourceName = "Third Party"; break;
    case GL_DEBUG_SOURCE_APPLICATION: sourceName = "Application"; break;
    case GL_DEBUG_SOURCE_OTHER: sourceName = "Other"; break;
    }
    const char* typeName = "";
    switch (type)
    {
    case GL_DEBUG_TYPE_ERROR: typeName = "error"; break;
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: typeName = "deprecated behavior"; break;
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: typeName = "undefined behavior"; break;
    case GL_DEBUG_TYPE_PORTABILITY: typeName = "portability"; break;
    case GL_DEBUG_TYPE_PERFORMANCE: typeName = "performance"; break;
    case GL_DEBUG_TYPE_OTHER: typeName = "message"; break;
    case GL_DEBUG_TYPE_MARKER: typeName = "marker"; break;
    case GL_DEBUG_TYPE_PUSH_GROUP: typeName = "push group"; break;
    case GL_DEBUG_TYPE_POP_GROUP: typeName = "pop group"; break;
    }
    const char* severityName = "";
    switch (severity)
    {
    case GL_DEBUG_SEVERITY_HIGH: severityName = "high"; break;
    case GL_DEBUG_SEVERITY_MEDIUM: severityName = "medium"; break;
    case GL_DEBUG_SEVERITY_LOW: severityName = "low"; break;
    case GL_DEBUG_SEVERITY_NOTIFICATION: severityName = "notification"; break;
    }
    // Falls back to an empty string, so the comparison below and the print never see a null
    // pointer.
    const char* function = record && record->function ? record->function : "";
    // A known harmless report of one driver family about clears.
    if (id == 131222 && GetGraphicsCaps().gles.isTegra && strcmp(function, "glClear") == 0)
        return;
    // Without a record the location prints as empty. An API error of high severity with id 7 and
    // text "m" gives "OPENGL DEBUG: OpenGL: error(high) 7: m (:0, )".
    PrintfConsole("OPENGL DEBUG: %s: %s(%s) %d: %s (%s:%ld, %s)\n", sourceName, typeName, severityName, (int)id, message ? message : "",
                  record && record->file ? record->file : "", (long)(record ? record->line : 0), function);
}

// Registers the callback and then narrows down what GL reports. It goes through Enable, so it has
// to follow ResetContextState, which starts the record of enabled capabilities from zero.
void GLDispatchGLES::SetupDebugOutput(const GraphicsCapabilities& caps)
{
    if (!gl.DebugMessageCallback || !gl.DebugMessageControl)
        return;
    // GL_DEBUG_OUTPUT came with KHR_debug; the older ARB extension has no such enable, and setting
    // it there would raise an error.
    if (caps.gles.hasKHRDebug)
        Enable(kGLCapDebugOutput);
    // Synchronous output makes GL run the callback inside the call that caused it, on the same
    // thread. Only then does the file, line and function in debugRecord belong to the reported
    // message.
    Enable(kGLCapDebugOutputSync);
    debugRecord = GLDebugRecord();
    debugRecord.owner = this;
    // GL keeps the address of this member, so the dispatch must stay at its place in memory for as
    // long as the context can report messages.
    gl.DebugMessageCallback(&GLDebugOutputCallback, &debugRecord);
    // Order matters, since each control call overrides the earlier ones for the messages it
    // selects: first everything on, then the noisy classes off. A count of 0 with null ids selects
    // a whole class.
    gl.DebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    gl.DebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_LOW, 0, nullptr, GL_FALSE);
    // The notification severity and the group message types exist only in KHR_debug, so they are
    // not named to an ARB-only driver.
    if (caps.gles.hasKHRDebug)
        for (GLenum type : {GL_DEBUG_TYPE_OTHER, GL_DEBUG_TYPE_PUSH_GROUP, GL_DEBUG_TYPE_POP_GROUP})
            gl.DebugMessageControl(GL_DONT_CARE, type, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
    m_DebugInstalled = true;
}

// Puts an application message into GL's debug stream. It does nothing until SetupDebugOutput has
// finished.
void GLDispatchGLES::InsertDebugMessage(const char* text, const GraphicsCapabilities& caps)
{
    if (!m_DebugInstalled || !gl.DebugMessageInsert || !text)
        return;
    // The length of -1 tells GL that the text is null-terminated. Low severity stands in where the
    // notification level does not exist.
    gl.DebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 0,
                          caps.gles.hasKHRDebug ? GL_DEBUG_SEVERITY_NOTIFICATION : GL_DEBUG_SEVERITY_LOW, -1, text);
}

// ---------------------------------------------------------------------------------------------
// State cache

namespace
{
    // Indexed by the kGLCap constants, so the order here must follow theirs exactly. A new
    // capability needs its entry at the matching position. Enumerants that the GLES headers may
    // lack are written as numbers.
    const GLenum kCapabilityValues[kGLCapCount] = {
        GL_BLEND, 0x0BF2 /* GL_COLOR_LOGIC_OP */, GL_CULL_FACE, GL_DEBUG_OUTPUT, GL_DEBUG_OUTPUT_SYNCHRONOUS,
        0x864F /* GL_DEPTH_CLAMP */, GL_DEPTH_TEST, GL_DITHER, 0x8DB9 /* GL_FRAMEBUFFER_SRGB */, 0x0B20 /* GL_LINE_SMOOTH */,
        0x809D /* GL_MULTISAMPLE */, GL_POLYGON_OFFSET_FILL, 0x2A02 /* GL_POLYGON_OFFSET_LINE */, 0x2A01 /* POINT */,
        0x0B41 /* GL_POLYGON_SMOOTH */, 0x8F9D /* GL_PRIMITIVE_RESTART */, GL_PRIMITIVE_RESTART_FIXED_INDEX,
        GL_RASTERIZER_DISCARD, GL_SAMPLE_ALPHA_TO_COVERAGE, 0x809F /* GL_SAMPLE_ALPHA_TO_ONE */, GL_SAMPLE_COVERAGE,
        GL_SAMPLE_SHADING, GL_SAMPLE_MASK, GL_SCISSOR_TEST, GL_STENCIL_TEST, 0x884F /* GL_TEXTURE_CUBE_MAP_SEAMLESS */,
        0x8642 /* GL_PROGRAM_POINT_SIZE */};
}

// Makes GL and the shadows agree, at start and after other code has used the context. While
// m_CacheValid is false the setters used here skip their comparison, so each call reaches GL.
// State that is not sent gets a shadow value that makes its first set go out.
void GLDispatchGLES::ResetContextState(const GraphicsCapabilities& caps)
{
    m_CacheValid = false;
    if (s_RealBindBuffer.load(std::memory_order_relaxed))
        s_HookArrayBuffer.store(0, std::memory_order_relaxed);
    // Put the commonly shadowed state into a known configuration through the real calls.
    for (int c : {kGLCapBlend, kGLCapCullFace, kGLCapDepthTest, kGLCapScissorTest, kGLCapStencilTest,
                  kGLCapPolygonOffsetFill, kGLCapAlphaToCoverage})
        Disable(c);
    // Capabilities that are not set in this function count as off from here on; the Enable calls
    // below add their bits again.
    m_EnabledCaps = 0;
    if (caps.gles.hasSRGBWriteControl)
        Disable(kGLCapFramebufferSRGB);
    Enable(kGLCapDither);
    if (caps.gles.level >= 6 && caps.hasMultiSample) // desktop levels only: ES has no such enable
        Enable(kGLCapMultisample);
    // Seamless cube map filtering is a switch on desktop GL only; ES 3 filters that way without
    // one.
    if (caps.gles.forceDesktopContext)
        Enable(kGLCapTextureCubeMapSeamless);
    // The fixed-function state in GL's own defaults, so nothing another user of the context left
    // (a plug-in) leaks into a draw whose state the shadows below call unknown.
    gl.DepthFunc(GL_NEVER);
    gl.DepthMask(GL_FALSE);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.BlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    for (GLenum face : {GL_FRONT, GL_BACK})
    {
        gl.StencilFuncSeparate(face, GL_ALWAYS, 0, 255);
        gl.StencilOpSeparate(face, GL_KEEP, GL_KEEP, GL_KEEP);
    }
    gl.StencilMask(255);
    gl.CullFace(GL_BACK);
    Enable(kGLCapCullFace);
    gl.FrontFace(GL_CW);
    // From here several states are set by direct GL calls, and each shadow is written by hand next
    // to its call. The two must be changed together.
    gl.UseProgram(0);
    m_Program = 0;
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL_FRAMEBUFFER binds for drawing and reading at once, so both entries take the same name.
    m_Framebuffer[0] = m_Framebuffer[1] = 0;
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    m_ArrayBuffer = 0;
    for (int u = 0; u < kMaxUnits; ++u)
    {
        m_UnitTexture[u] = 0;
        m_UnitDimension[u] = 0;
    }
    // The units the device uses are really unbound (plug-in code may have left textures of its
    // own there), from the highest down, so that unit 0 ends active.
    const int units = std::min<int>(caps.maxTexUnits, kMaxUnits);
    for (int u = units - 1; u >= 0; --u)
        BindTextureToUnit(u, 0, kTexDim2D);
    // With no units to unbind, the loop above selects no unit, so unit 0 is made active
    // explicitly.
    if (units <= 0)
    {
        gl.ActiveTexture(GL_TEXTURE0);
        m_ActiveUnit = 0;
    }
    // Forgets the cached pointers, so the next use of each attribute specifies it again.
    for (AttribEntry& a : m_Attribs)
        a = AttribEntry();
    m_EnabledAttribs = 0;
    // Level 1 goes without a vertex array object here, even if an extension supplied the
    // functions.
    const bool vao = caps.gles.level != 1 && gl.GenVertexArrays && gl.BindVertexArray;
    if (vao)
    {
        // Core contexts need a vertex array object bound for any draw; keep one per context,
        // made again when other code sharing the context deleted it.
        if (m_ContextVertexArray && gl.IsVertexArray && !gl.IsVertexArray(m_ContextVertexArray))
            m_ContextVertexArray = 0;
        if (!m_ContextVertexArray)
            gl.GenVertexArrays(1, &m_ContextVertexArray);
        gl.BindVertexArray(m_ContextVertexArray);
        m_VertexArray = m_ContextVertexArray;
    }
    // Has to follow the vertex array bind: the element buffer binding is stored in the bound
    // vertex array object, as are the attribute enables cleared below.
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_ElementBuffer = 0;
    // Every array the context has, not only the cached ones: one left enabled by other code
    // would be read past its buffer by the next draw.
    const int attribs = std::max<int>(kMaxCachedAttribs, caps.gles.maxVertexAttribs);
    for (int i = 0; i < attribs; ++i)
        gl.DisableVertexAttribArray(i);
    // Values that no real setting uses, so the first call of each setter is sent even though the
    // cache is valid by then. The depth function can use 0 because GL's comparison enumerants
    // start at GL_NEVER, 0x0200.
    m_CullMode = -1;
    m_StencilIdentity = nullptr;
    m_StencilRef = -1;
    for (int i = 0; i < 4; ++i)
        m_Viewport[i] = m_Scissor[i] = -1;
    m_ColorMask = 0xFFFFFFFF;
    m_DepthMask = -1;
    m_DepthFunc = 0;
    memset(m_Blend, 0, sizeof(m_Blend));
    m_FrontFaceCW = -1;
    m_PolygonOffset[0] = m_PolygonOffset[1] = -1e30f;
    m_Wireframe = -1;
    // Sent immediately, as the cache is still marked invalid. Without desktop core support it
    // returns before touching anything.
    SetWireframe(false, caps);

    // Samplers: unknown everywhere; units the device uses start with none.
    for (int64_t& u : m_UnitSampler)
        u = -1;
    // Only units the device really has may be named to GL, so the shadows above that count stay at
    // -1.
    if (caps.gles.hasSamplerObjects && gl.BindSampler)
        for (int u = 0; u < std::min<int>(caps.maxTexUnits, kMaxUnits); ++u)
        {
            m_UnitSampler[u] = 0;
            gl.BindSampler((GLuint)u, 0);
        }
    // Buffer targets past array and element: unknown, the optional ones unbound.
    for (int t = 2; t < kBufferTargetCount; ++t)
        m_BufferTargets[t] = -1;
    // The numbers are indices into the table of BufferTargetGL: 9 is the query buffer, 7 draw
    // indirect, 3 and 2 copy read and copy write. Each is touched only if the context knows the
    // target.
    const std::pair<bool, int> optionalTargets[] = {
        {caps.gles.hasQueryBufferObject, 9}, {caps.gles.hasIndirectParameters, 8}, {caps.gles.hasDrawIndirect, 7},
        {caps.gles.hasCopyBuffer, 3}, {caps.gles.hasCopyBuffer, 2}};
    // These calls bypass the shadows, which stay at -1, so the first later bind to each target is
    // sent whatever its name.
    for (const auto& t : optionalTargets)
        if (t.first)
            gl.BindBuffer(BufferTargetGL(t.second), 0);
    for (int kind = 0; kind < kIndexedKindCount; ++kind)
    {
        int count;
        int64_t* slots = IndexedSlots(kind, count);
        for (int i = 0; i < count; ++i)
            slots[i] = -1;
    }
    const struct { bool on; int kind; int count; } indexed[] = {
        {caps.gles.hasUniformBuffer, kIndexedUniform, caps.gles.maxUniformBufferBindings},
        {caps.hasTransformFeedback, kIndexedTransformFeedback, caps.gles.maxTransformFeedbackBuffers},
        {caps.hasComputeShaders, kIndexedStorage, caps.gles.maxShaderStorageBufferBindings},
        {caps.hasComputeShaders, kIndexedAtomicCounter, caps.gles.maxImageUnits}};
    // Indexed by kind, so it must keep the order of the kIndexed constants, as must the equal
    // table in BindIndexed.
    static const GLenum kIndexedTargets[kIndexedKindCount] = {GL_UNIFORM_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER,
                                                              GL_SHADER_STORAGE_BUFFER, GL_ATOMIC_COUNTER_BUFFER};
    // Runs over the context's own number of binding points, which may be larger than the shadow
    // arrays; nothing here writes to the shadows.
    for (const auto& k : indexed)
        if (k.on && gl.BindBufferBase)
            for (int i = 0; i < k.count; ++i)
                gl.BindBufferBase(kIndexedTargets[k.kind], (GLuint)i, 0);
    if (caps.hasComputeShaders)
        gl.BindBuffer(GL_DISPATCH_INDIRECT_BUFFER, 0);
    m_PatchVertices = -1;
    // Pixel transfers read and write tightly packed rows; a context shared with other code may
    // have been left with a row length or alignment of its own.
    if (caps.gles.level != 1)
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // GL's default alignment is 4. A row of three RGB pixels with 8 bits per channel has 9 bytes,
    // and GL would step 12 to the next row; with 1 it steps 9.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Must stay last. From here on the setters trust the shadows and drop calls that match them.
    m_CacheValid = true;
}

// The pattern of most setters below: return if the shadow already matches, otherwise record the
// value and call GL. An invalid cache sends the call in any case.
void GLDispatchGLES::UseProgram(GLuint program)
{
    if (m_CacheValid && m_Program == program)
        return;
    m_Program = program;
    gl.UseProgram(program);
}

// which selects the draw or the read side, and the translation table decides whether the context
// has separate targets for them. Where both map to GL_FRAMEBUFFER, one bind changes both sides.
void GLDispatchGLES::BindFramebuffer(int which, GLuint name)
{
    const GLenum target = translation.GetFramebufferTarget(which);
    const bool shared = target == GL_FRAMEBUFFER;
    if (shared)
    {
        // Both sides must match before a shared bind may be dropped. With shadows 5 and 0, binding
        // 5 is still sent, because one side has another framebuffer.
        if (m_Framebuffer[0] == name && m_Framebuffer[1] == name && m_CacheValid)
            return;
        m_Framebuffer[0] = m_Framebuffer[1] = name;
    }
    else
    {
        if (m_Framebuffer[which] == name && m_CacheValid)
            return;
        m_Framebuffer[which] = name;
    }
    gl.BindFramebuffer(target ? target : GL_FRAMEBUFFER, name);
}

// Keeps one bit per capability in a 64-bit mask, so kGLCapCount may not exceed 64. Indices out of
// range are ignored.
void GLDispatchGLES::Enable(int cap)
{
    if (cap < 0 || cap >= kGLCapCount)
        return;
    const uint64_t bit = 1ull << cap;
    if (m_CacheValid && (m_EnabledCaps & bit))
        return;
    m_EnabledCaps |= bit;
    gl.Enable(kCapabilityValues[cap]);
}

void GLDispatchGLES::Disable(int cap)
{
    if (cap < 0 || cap >= kGLCapCount)
        return;
    const uint64_t bit = 1ull << cap;
    if (m_CacheValid && !(m_EnabledCaps & bit))
        return;
    m_EnabledCaps &= ~bit;
    gl.Disable(kCapabilityValues[cap]);
}

// Does not check the range itself; BindTextureToUnit does so before it calls this. Texture binds
// act on the unit selected here.
void GLDispatchGLES::ActivateTextureUnit(int unit)
{
    if (m_CacheValid && m_ActiveUnit == unit)
        return;
    m_ActiveUnit = unit;
    gl.ActiveTexture(GL_TEXTURE0 + unit);
}

// Binds to the active unit. GL holds one binding per target on each unit, while the shadow
// remembers only the last name and dimension. Binding a 2D texture, then a cube map, then the same
// 2D texture again therefore sends three binds.
void GLDispatchGLES::BindTexture(GLuint name, int dimension)
{
    const int unit = m_ActiveUnit;
    if (unit < 0 || unit >= kMaxUnits)
        return;
    if (m_CacheValid && m_UnitTexture[unit] == name && m_UnitDimension[unit] == dimension)
        return;
    const GLenum target = translation.GetTextureTarget(dimension);
    // Checked before the shadow is written, so a dimension without a GL target leaves both GL and
    // the shadow as they were.
    if (target == kGLNoValue)
        return;
    m_UnitTexture[unit] = name;
    m_UnitDimension[unit] = dimension;
    gl.BindTexture(target, name);
}

void GLDispatchGLES::BindTextureToUnit(int unit, GLuint name, int dimension)
{
    if (unit < 0 || unit >= kMaxUnits)
        return;
    ActivateTextureUnit(unit);
    BindTexture(name, dimension);
}

// For a texture that is being deleted. GL itself returns the current context's bindings of a
// deleted texture to 0, and the shadow follows. If it kept the name, a new texture that received
// the same name would be taken for already bound.
void GLDispatchGLES::ForgetTexture(GLuint name)
{
    for (int u = 0; u < kMaxUnits; ++u)
        if (m_UnitTexture[u] == name)
            m_UnitTexture[u] = 0;
}

void GLDispatchGLES::BindArrayBuffer(GLuint name)
{
    if (m_CacheValid && m_ArrayBuffer == name)
        return;
    m_ArrayBuffer = name;
    gl.BindBuffer(GL_ARRAY_BUFFER, name);
}

void GLDispatchGLES::BindElementArrayBuffer(GLuint name)
{
    if (m_CacheValid && m_ElementBuffer == name)
        return;
    m_ElementBuffer = name;
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
}

// Removes a deleted buffer from the shadows without calling GL. Array and element bindings become
// 0, as GL resets them on deletion; the other targets and indexed slots become unknown.
void GLDispatchGLES::ForgetBuffer(GLuint name)
{
    if (m_ArrayBuffer == name)
        m_ArrayBuffer = 0;
    if (m_ElementBuffer == name)
        m_ElementBuffer = 0;
    // A cached pointer that names the deleted buffer would match again if GL handed out the name a
    // second time, and the attribute would then not be pointed at the new buffer.
    for (AttribEntry& a : m_Attribs)
        if (a.buffer == name)
            a = AttribEntry();
    // A deleted buffer leaves every binding point of the context; its name may come back.
    for (int64_t& b : m_BufferTargets)
        if (b == (int64_t)name)
            b = -1;
    for (int kind = 0; kind < kIndexedKindCount; ++kind)
    {
        int count;
        int64_t* slots = IndexedSlots(kind, count);
        for (int i = 0; i < count; ++i)
            if (slots[i] == (int64_t)name)
                slots[i] = -1;
    }
}

// Translates the small target index used by the shadows into a GL enumerant. The numeric indices 2
// to 9 elsewhere in this class depend on this order. An index out of range gives 0.
GLenum GLDispatchGLES::BufferTargetGL(int t)
{
    static const GLenum kTargets[kBufferTargetCount] = {
        GL_ELEMENT_ARRAY_BUFFER, GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, GL_COPY_READ_BUFFER, GL_PIXEL_PACK_BUFFER,
        GL_PIXEL_UNPACK_BUFFER, GL_DISPATCH_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER, 0x80EE /* GL_PARAMETER_BUFFER_ARB */,
        0x9192 /* GL_QUERY_BUFFER */};
    return t >= 0 && t < kBufferTargetCount ? kTargets[t] : 0;
}

namespace
{
    // Chooses the target that a buffer is really bound to. Upload mode 1 sends every bind to the
    // array target, mode 2 to copy write. The Mali workaround is tested first and keeps the
    // requested target whatever the mode.
    int UploadTarget(int bufferTarget, const GraphicsCapabilities& caps)
    {
        if (caps.gles.maliBufferWorkaround)
            return bufferTarget;
        if (caps.gles.bufferUploadMode == 1)
            return 1;
        if (caps.gles.bufferUploadMode == 2)
            return 2;
        return bufferTarget;
    }
}

// Returns the GL target that was used, which may differ from the one asked for. The caller has to
// pass this value to its following upload or map call. 0 means the index was out of range and
// nothing was bound.
GLenum GLDispatchGLES::BindBuffer(GLuint name, int bufferTarget, const GraphicsCapabilities& caps)
{
    const int t = UploadTarget(bufferTarget, caps);
    if (t < 0 || t >= kBufferTargetCount)
        return 0;
    const GLenum target = BufferTargetGL(t);
    // The array and element shadows are shared with the draw path.
    if (t == 0)
        BindElementArrayBuffer(name);
    else if (t == 1)
        BindArrayBuffer(name);
    else if (!m_CacheValid || m_BufferTargets[t] != (int64_t)name)
    {
        m_BufferTargets[t] = name;
        gl.BindBuffer(target, name);
    }
    return target;
}

// Applies the same redirection as BindBuffer, so it clears the target that call used. The unbind
// is sent without comparing the shadow.
void GLDispatchGLES::UnbindBuffer(int bufferTarget, const GraphicsCapabilities& caps)
{
    const int t = UploadTarget(bufferTarget, caps);
    if (t < 0 || t >= kBufferTargetCount)
        return;
    if (t == 0)
        m_ElementBuffer = 0;
    else if (t == 1)
        m_ArrayBuffer = 0;
    m_BufferTargets[t] = 0;
    gl.BindBuffer(BufferTargetGL(t), 0);
}

// Reads the shadow, not GL. Indices 0 and 1 live in their own members because the draw path uses
// them too; -1 means an unknown binding or an invalid index.
int64_t GLDispatchGLES::GetBufferTargetBinding(int t) const
{
    if (t == 0)
        return m_ElementBuffer;
    if (t == 1)
        return m_ArrayBuffer;
    return t > 1 && t < kBufferTargetCount ? m_BufferTargets[t] : -1;
}

void GLDispatchGLES::BindDrawIndirectBuffer(GLuint name)
{
    // Entry 7 is the draw indirect target in BufferTargetGL, so this shares its shadow with
    // BindBuffer and either one sees the other's binds.
    if (m_CacheValid && m_BufferTargets[7] == (int64_t)name)
        return;
    m_BufferTargets[7] = name;
    gl.BindBuffer(GL_DRAW_INDIRECT_BUFFER, name);
}

// Gives the shadow array of a kind together with its length. An unknown kind yields null and a
// count of 0, so loops over the result simply do not run.
int64_t* GLDispatchGLES::IndexedSlots(int kind, int& count)
{
    switch (kind)
    {
    case kIndexedUniform: count = kUniformSlots; return m_UniformSlots;
    case kIndexedTransformFeedback: count = kTransformFeedbackSlots; return m_TransformFeedbackSlots;
    case kIndexedStorage: count = kStorageSlots; return m_StorageSlots;
    case kIndexedAtomicCounter: count = kAtomicSlots; return m_AtomicSlots;
    default: count = 0; return nullptr;
    }
}

int64_t GLDispatchGLES::GetIndexedBinding(int kind, int slot) const
{
    int count;
    // The cast only lets a const method reuse the lookup; the slots are read, not written.
    const int64_t* slots = const_cast<GLDispatchGLES*>(this)->IndexedSlots(kind, count);
    return slots && slot >= 0 && slot < count ? slots[slot] : -1;
}

// Binds a whole buffer to a numbered binding point. Invalid kinds, negative slots and contexts
// without glBindBufferBase are ignored.
void GLDispatchGLES::BindIndexed(int kind, int slot, GLuint name)
{
    static const GLenum kTargets[kIndexedKindCount] = {GL_UNIFORM_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER,
                                                       GL_SHADER_STORAGE_BUFFER, GL_ATOMIC_COUNTER_BUFFER};
    int count;
    int64_t* slots = IndexedSlots(kind, count);
    if (!slots || slot < 0 || !gl.BindBufferBase)
        return;
    // Slots past the shadow are bound every time.
    if (slot < count)
    {
        if (m_CacheValid && slots[slot] == (int64_t)name)
            return;
        slots[slot] = name;
    }
    gl.BindBufferBase(kTargets[kind], (GLuint)slot, name);
}

// Units beyond the shadow have no record to compare with, so their binds are sent every time.
void GLDispatchGLES::BindSampler(int unit, GLuint sampler)
{
    if (!gl.BindSampler || unit < 0)
        return;
    if (unit < kMaxUnits)
    {
        if (m_CacheValid && m_UnitSampler[unit] == (int64_t)sampler)
            return;
        m_UnitSampler[unit] = sampler;
    }
    gl.BindSampler((GLuint)unit, sampler);
}

// Ignored on contexts without tessellation, where the entry is null; the shadow then stays
// unknown.
void GLDispatchGLES::SetPatchVertices(int count)
{
    if (!gl.PatchParameteri || (m_CacheValid && m_PatchVertices == count))
        return;
    m_PatchVertices = count;
    gl.PatchParameteri(GL_PATCH_VERTICES, count);
}

// Switches line drawing together with the matching polygon offset, since GL has separate offset
// enables for fills and lines. ES has no polygon mode, so nothing happens outside desktop core
// contexts.
void GLDispatchGLES::SetWireframe(bool on, const GraphicsCapabilities& caps)
{
    if (!caps.gles.isDesktopCore || !gl.PolygonMode)
        return;
    if (m_CacheValid && m_Wireframe == (on ? 1 : 0))
        return;
    m_Wireframe = on ? 1 : 0;
    SetEnabled(kGLCapPolygonOffsetLine, on);
    gl.PolygonMode(GL_FRONT_AND_BACK, on ? 0x1B01 /* GL_LINE */ : 0x1B02 /* GL_FILL */);
}

// Describes the bound framebuffer in fixed slots: 0 to 3 red, green, blue and alpha bits, 4 depth,
// 5 stencil, 6 samples, 7 sample buffers, 8 and 9 coverage samples and buffers. Slots whose
// feature is missing stay 0 and are not queried, which avoids GL errors for unknown parameters.
void GLDispatchGLES::GetFramebufferBits(int bits[10], const GraphicsCapabilities& caps) const
{
    for (int i = 0; i < 10; ++i)
        bits[i] = 0;
    const GLenum always[5] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS, GL_DEPTH_BITS};
    for (int i = 0; i < 5; ++i)
        bits[i] = GetInteger(always[i]);
    if (caps.hasRenderTargetStencil)
        bits[5] = GetInteger(GL_STENCIL_BITS);
    if (caps.hasMultiSample)
    {
        bits[6] = GetInteger(GL_SAMPLES);
        bits[7] = GetInteger(GL_SAMPLE_BUFFERS);
    }
    if (caps.gles.hasNVCoverageSample)
    {
        bits[8] = GetInteger(0x8ED4 /* GL_COVERAGE_SAMPLES_NV */);
        bits[9] = GetInteger(0x8ED3 /* GL_COVERAGE_BUFFERS_NV */);
    }
}

// Unbinds the buffer wherever the shadows show it, deletes it, and sets the caller's name to -1.
// Both 0 and -1 count as no buffer, so a second call with the same variable does nothing.
void GLDispatchGLES::DeleteBuffer(GLuint& name, const GraphicsCapabilities& caps)
{
    if (name == 0 || name == (GLuint)-1)
        return;
    if (m_ArrayBuffer == name)
    {
        m_ArrayBuffer = 0;
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (m_ElementBuffer == name)
    {
        m_ElementBuffer = 0;
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    const std::pair<bool, int> targets[] = {
        {caps.gles.hasQueryBufferObject, 9}, {caps.gles.hasIndirectParameters, 8}, {caps.gles.hasCopyBuffer, 3},
        {caps.gles.hasCopyBuffer, 2}, {caps.hasComputeShaders, 6}, {caps.gles.hasDrawIndirect, 7}};
    for (const auto& t : targets)
        if (t.first && m_BufferTargets[t.second] == (int64_t)name)
        {
            m_BufferTargets[t.second] = 0;
            gl.BindBuffer(BufferTargetGL(t.second), 0);
        }
    for (int kind = 0; kind < kIndexedKindCount; ++kind)
    {
        int count;
        int64_t* slots = IndexedSlots(kind, count);
        // Unbinding through BindIndexed sets the slot to 0, so the ForgetBuffer call below no
        // longer finds the name there.
        for (int i = 0; i < count; ++i)
            if (slots[i] == (int64_t)name)
                BindIndexed(kind, i, 0);
    }
    // Catches what the explicit unbinds leave, above all the cached vertex attributes. It needs
    // the name, so it comes before the name is overwritten.
    ForgetBuffer(name);
    gl.DeleteBuffers(1, &name);
    name = (GLuint)-1;
}

void GLDispatchGLES::BindVertexArray(GLuint name)
{
    if (!gl.BindVertexArray || (m_CacheValid && m_VertexArray == name))
        return;
    m_VertexArray = name;
    gl.BindVertexArray(name);
}

// For integer shader inputs: glVertexAttribIPointer passes values on without converting them to
// float. Otherwise it works like SetVertexAttribute and shares its cache.
void GLDispatchGLES::SetIntegerVertexAttribute(int index, GLuint buffer, int components, GLenum type, int stride, const void* pointer)
{
    if (index < 0)
        return;
    // Indices from 32 up have no bit in the mask. Their bit is 0, the test below cannot succeed,
    // and the enable is sent on every call.
    const uint32_t bit = index < 32 ? 1u << index : 0;
    if (!m_CacheValid || !(m_EnabledAttribs & bit))
    {
        gl.EnableVertexAttribArray(index);
        m_EnabledAttribs |= bit;
    }
    // Bit 5 of the cached description tells integer attributes from float ones.
    const uint32_t desc = (uint32_t)components | (1u << 5) | ((uint32_t)type << 8);
    if (index < kMaxCachedAttribs)
    {
        const AttribEntry& a = m_Attribs[index];
        if (m_CacheValid && a.pointer == pointer && a.stride == stride && a.buffer == buffer && a.desc == desc)
            return;
        // Recorded before the GL calls below. Four GL_INT components (type 0x1404) give the
        // description 4 | 0x20 | 0x140400 = 0x140424.
        m_Attribs[index] = AttribEntry{pointer, stride, buffer, desc};
    }
    // The attribute takes its buffer from the array binding at the moment the pointer is set, so
    // this bind must come first.
    BindArrayBuffer(buffer);
    gl.VertexAttribIPointer(index, components, type, stride, pointer);
}

// Enables the attribute and points it into a buffer, skipping the pointer call if nothing differs.
// On such a match the array binding is left alone too, so callers must not assume that buffer is
// bound afterwards.
void GLDispatchGLES::SetVertexAttribute(int index, GLuint buffer, int components, GLenum type, bool normalized, int stride, const void* pointer)
{
    if (index < 0)
        return;
    const bool cached = index < kMaxCachedAttribs;
    const uint32_t bit = index < 32 ? 1u << index : 0;
    if (!m_CacheValid || !(m_EnabledAttribs & bit))
    {
        gl.EnableVertexAttribArray(index);
        m_EnabledAttribs |= bit;
    }
    // Packs the format into one word: components in the low bits, normalized in bit 4, type from
    // bit 8. Four normalized GL_UNSIGNED_BYTE values (0x1401) give 4 | 0x10 | 0x140100 = 0x140114.
    // Bit 5 stays clear, so an integer attribute cannot match.
    const uint32_t desc = (uint32_t)components | ((uint32_t)normalized << 4) | ((uint32_t)type << 8);
    if (cached && m_CacheValid)
    {
        const AttribEntry& a = m_Attribs[index];
        if (a.pointer == pointer && a.stride == stride && a.buffer == buffer && a.desc == desc)
            return;
    }
    if (cached)
        m_Attribs[index] = AttribEntry{pointer, stride, buffer, desc};
    BindArrayBuffer(buffer);
    gl.VertexAttribPointer(index, components, type, normalized ? GL_TRUE : GL_FALSE, stride, pointer);
}

// The cached pointer is kept, so enabling the attribute again with the same layout costs only the
// enable call.
void GLDispatchGLES::DisableVertexAttribute(int index)
{
    if (index < 0 || index >= 32)
        return;
    const uint32_t bit = 1u << index;
    if (m_CacheValid && !(m_EnabledAttribs & bit))
        return;
    m_EnabledAttribs &= ~bit;
    gl.DisableVertexAttribArray(index);
}

// Mode 0 turns culling off, 1 culls front faces, 2 back faces. Any other mode is recorded but
// changes nothing in GL.
void GLDispatchGLES::SetCullMode(int mode)
{
    if (m_CacheValid && m_CullMode == mode)
        return;
    m_CullMode = mode;
    if (mode == 0)
        Disable(kGLCapCullFace);
    else if (mode == 1 || mode == 2)
    {
        gl.CullFace(mode == 1 ? GL_FRONT : GL_BACK);
        Enable(kGLCapCullFace);
    }
}

// The identity pointer stands for the whole descriptor. The same identity with the same reference
// returns at once and d is not looked at, so a different state needs a different identity.
void GLDispatchGLES::SetStencilState(const void* identity, const GfxStencilState& d, int reference, bool twoSided)
{
    if (identity == m_StencilIdentity && reference == m_StencilRef)
        return;
    m_StencilIdentity = identity;
    m_StencilRef = reference;
    SetEnabled(kGLCapStencilTest, d.stencilEnable != 0);
    typedef GLTranslationGLES T;
    // The one-sided branch uses the front settings, and glStencilFunc and glStencilOp apply them
    // to both faces. Read and write masks are shared by the faces in either case.
    if (twoSided)
    {
        gl.StencilFuncSeparate(GL_FRONT, T::CompareFunction(d.stencilFuncFront), reference, d.readMask);
        gl.StencilOpSeparate(GL_FRONT, T::StencilOperation(d.stencilFailOpFront), T::StencilOperation(d.stencilZFailOpFront),
                             T::StencilOperation(d.stencilPassOpFront));
        gl.StencilFuncSeparate(GL_BACK, T::CompareFunction(d.stencilFuncBack), reference, d.readMask);
        gl.StencilOpSeparate(GL_BACK, T::StencilOperation(d.stencilFailOpBack), T::StencilOperation(d.stencilZFailOpBack),
                             T::StencilOperation(d.stencilPassOpBack));
    }
    else
    {
        gl.StencilFunc(T::CompareFunction(d.stencilFuncFront), reference, d.readMask);
        gl.StencilOp(T::StencilOperation(d.stencilFailOpFront), T::StencilOperation(d.stencilZFailOpFront),
                     T::StencilOperation(d.stencilPassOpFront));
    }
    gl.StencilMask(d.writeMask);
}

void GLDispatchGLES::SetViewport(int x, int y, int w, int h)
{
    if (m_CacheValid && m_Viewport[0] == x && m_Viewport[1] == y && m_Viewport[2] == w && m_Viewport[3] == h)
        return;
    m_Viewport[0] = x; m_Viewport[1] = y; m_Viewport[2] = w; m_Viewport[3] = h;
    gl.Viewport(x, y, w, h);
}

// Stores only the rectangle. Whether it has an effect depends on the scissor test capability,
// which is switched separately.
void GLDispatchGLES::SetScissor(int x, int y, int w, int h)
{
    if (m_CacheValid && m_Scissor[0] == x && m_Scissor[1] == y && m_Scissor[2] == w && m_Scissor[3] == h)
        return;
    m_Scissor[0] = x; m_Scissor[1] = y; m_Scissor[2] = w; m_Scissor[3] = h;
    gl.Scissor(x, y, w, h);
}

// The bits run from red at 8 to alpha at 1, so 0xE writes the colours and protects alpha. The
// reset value 0xFFFFFFFF matches no four-bit mask.
void GLDispatchGLES::SetColorMask(uint32_t mask)
{
    if (m_CacheValid && m_ColorMask == mask)
        return;
    m_ColorMask = mask;
    gl.ColorMask((mask & 8) != 0, (mask & 4) != 0, (mask & 2) != 0, (mask & 1) != 0);
}

void GLDispatchGLES::SetDepthMask(bool on)
{
    if (m_CacheValid && m_DepthMask == (int)on)
        return;
    m_DepthMask = on;
    gl.DepthMask(on ? GL_TRUE : GL_FALSE);
}

void GLDispatchGLES::SetDepthFunc(GLenum func)
{
    if (m_CacheValid && m_DepthFunc == func)
        return;
    m_DepthFunc = func;
    gl.DepthFunc(func);
}

void GLDispatchGLES::SetBlendFunc(GLenum srcRGB, GLenum dstRGB, GLenum srcA, GLenum dstA, GLenum opRGB, GLenum opA, int equationCall)
{
    // All seven values form one key, including the way the equation is set. The reset fills the
    // shadow with zeros, which a call with a real blend equation cannot equal.
    const GLenum v[7] = {srcRGB, dstRGB, srcA, dstA, opRGB, opA, (GLenum)equationCall};
    if (m_CacheValid && memcmp(v, m_Blend, sizeof(v)) == 0)
        return;
    memcpy(m_Blend, v, sizeof(v));
    gl.BlendFuncSeparate(srcRGB, dstRGB, srcA, dstA);
    // Only the two listed kinds set an equation. With any other value the equation that GL already
    // has stays in force.
    if (equationCall == kBlendEquationSingle)
        gl.BlendEquation(opRGB);
    else if (equationCall == kBlendEquationSeparate)
        gl.BlendEquationSeparate(opRGB, opA);
}

void GLDispatchGLES::SetFrontFace(bool clockwise)
{
    if (m_CacheValid && m_FrontFaceCW == (int)clockwise)
        return;
    m_FrontFaceCW = clockwise;
    gl.FrontFace(clockwise ? GL_CW : GL_CCW);
}

// Sets the values alone; they act only while a polygon offset capability is enabled. The large
// negative reset values make the first call go out.
void GLDispatchGLES::SetPolygonOffset(float factor, float units)
{
    if (m_CacheValid && m_PolygonOffset[0] == factor && m_PolygonOffset[1] == units)
        return;
    m_PolygonOffset[0] = factor;
    m_PolygonOffset[1] = units;
    gl.PolygonOffset(factor, units);
}

// Sets only the clear values for the buffers named in bits. glClear respects the scissor test and
// the write masks, so the caller has to open these first, for example the depth mask before a
// depth clear.
void GLDispatchGLES::Clear(GLbitfield bits, const float color[4], float depth, int stencil, const GraphicsCapabilities& caps)
{
    if (bits & GL_COLOR_BUFFER_BIT)
        gl.ClearColor(color[0], color[1], color[2], color[3]);
    if (bits & GL_DEPTH_BUFFER_BIT)
    {
        // glClearDepthf takes a float and belongs to ES and ES2-compatible desktop contexts; older
        // desktop GL has only the double version.
        if (caps.gles.hasES2Compatibility || !gl.ClearDepth)
            gl.ClearDepthf(depth);
        else
            gl.ClearDepth(depth);
    }
    if (bits & GL_STENCIL_BUFFER_BIT)
        gl.ClearStencil(stencil);
    gl.Clear(bits);
}

// Instance counts of 0 and 1 both take the plain call and draw once.
void GLDispatchGLES::DrawArrays(GLenum mode, int first, int count, int instances, const GraphicsCapabilities& caps)
{
    if (instances > 1 && caps.hasInstancing && gl.DrawArraysInstanced)
        gl.DrawArraysInstanced(mode, first, count, instances);
    else
        gl.DrawArrays(mode, first, count);
}

// Indices are 16-bit, and offset is in bytes into the bound element buffer: starting at index 6
// means offset 12. A nonzero baseVertex reaches GL only where the context supports it.
void GLDispatchGLES::DrawIndexed(GLenum mode, const void* offset, int count, int baseVertex, int instances, const GraphicsCapabilities& caps)
{
    const bool instanced = caps.hasInstancing && instances >= 2;
    if (baseVertex != 0 && caps.gles.hasDrawBaseVertex && gl.DrawElementsBaseVertex)
    {
        if (instanced)
            gl.DrawElementsInstancedBaseVertex(mode, count, GL_UNSIGNED_SHORT, offset, instances, baseVertex);
        else
            gl.DrawElementsBaseVertex(mode, count, GL_UNSIGNED_SHORT, offset, baseVertex);
    }
    else if (instanced)
        gl.DrawElementsInstanced(mode, count, GL_UNSIGNED_SHORT, offset, instances);
    else
        gl.DrawElements(mode, count, GL_UNSIGNED_SHORT, offset);
}

// ---------------------------------------------------------------------------------------------
// Object labels

namespace
{
    // The label type of an object kind: the KHR names, or the EXT names for the kinds where they
    // differ. Computed per call: a later context may offer the other extension.
    GLenum LabelType(int kind, bool khr)
    {
        static const GLenum kKHR[6] = {GL_BUFFER, GL_SHADER, GL_PROGRAM, GL_VERTEX_ARRAY, GL_QUERY, GL_PROGRAM_PIPELINE};
        static const GLenum kEXT[6] = {GL_BUFFER_OBJECT_EXT, GL_SHADER_OBJECT_EXT, GL_PROGRAM_OBJECT_EXT,
                                       GL_VERTEX_ARRAY_OBJECT_EXT, GL_QUERY_OBJECT_EXT, GL_PROGRAM_PIPELINE_OBJECT_EXT};
        static const GLenum kShared[5] = {GL_TRANSFORM_FEEDBACK, GL_SAMPLER, GL_TEXTURE, GL_RENDERBUFFER, GL_FRAMEBUFFER};
        // Kinds 0 to 5 differ between the two extensions, 6 to 10 use the same enumerant in both.
        // Kind 1 is GL_SHADER or GL_SHADER_OBJECT_EXT, kind 8 is GL_TEXTURE either way. Anything
        // else gives 0, which the callers treat as a failure.
        if (kind >= 0 && kind < 6)
            return khr ? kKHR[kind] : kEXT[kind];
        if (kind >= 6 && kind <= 10)
            return kShared[kind - 6];
        return 0;
    }
}

// Prefers KHR_debug and uses EXT_debug_label otherwise. Returns false if neither is usable, the
// kind is unknown, the name is 0 or the label is null.
bool GLDispatchGLES::SetObjectLabel(int kind, GLuint name, const char* label, const GraphicsCapabilities& caps)
{
    const bool khr = caps.gles.hasKHRDebug && gl.ObjectLabel;
    const bool ext = caps.gles.hasDebugLabel && gl.LabelObjectEXT;
    const GLenum type = LabelType(kind, khr);
    if ((!khr && !ext) || type == 0 || name == 0 || !label)
        return false;
    // The two extensions mark a null-terminated label differently: KHR by a negative length, EXT
    // by a length of 0.
    if (khr)
        gl.ObjectLabel(type, name, -1, label);
    else
        gl.LabelObjectEXT(type, name, 0, label);
    return true;
}

std::string GLDispatchGLES::GetObjectLabel(int kind, GLuint name, const GraphicsCapabilities& caps)
{
    const bool khr = caps.gles.hasKHRDebug && gl.GetObjectLabel;
    const bool ext = caps.gles.hasDebugLabel && gl.GetObjectLabelEXT;
    const GLenum type = LabelType(kind, khr);
    if ((!khr && !ext) || type == 0 || name == 0)
        return std::string();
    char buffer[256] = {};
    GLsizei length = 0;
    if (khr)
        gl.GetObjectLabel(type, name, sizeof(buffer), &length, buffer);
    else
        gl.GetObjectLabelEXT(type, name, sizeof(buffer), &length, buffer);
    // The buffer holds 255 characters and the terminator, so longer labels come back cut off. The
    // clamp keeps the copy inside the buffer whatever length the driver reports.
    return std::string(buffer, (size_t)std::clamp<GLsizei>(length, 0, (GLsizei)sizeof(buffer) - 1));
}
