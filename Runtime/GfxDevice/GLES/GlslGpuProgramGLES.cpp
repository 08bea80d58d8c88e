/*
 * Builds a GL program from one combined shader text, records its uniforms, and feeds it packed
 * values at draw time. The constructor calls Create, which splits the text into stages, compiles
 * them, fixes attribute locations, links, and then has GLReflectProgram turn GL's active resources
 * into parameter entries and built-in matrix slots. Apply later walks a value stream whose indices
 * refer to those same entries, so the parameters passed to it must be the ones reflection filled.
 * Plain uniforms pass through a per-program cache that drops repeated values, while block members
 * go into constant buffers. A failed build leaves the object alive but marked unsupported.
 */
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLESImpl.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Shader helpers

GLuint GLCreateShader(GLDispatchGLES& api, GLenum stage, const char* source)
{
    // The compile result is not looked at here, so a nonzero handle does not mean a usable shader;
    // GLCheckShader has to follow. GL copies the source text, so the caller's string may go away
    // after the call.
    GLuint s = api.gl.CreateShader(stage);
    api.gl.ShaderSource(s, 1, &source, nullptr);
    api.gl.CompileShader(s);
    return s;
}

// Returns a program that is not linked yet, because attribute locations must still be bound to it.
// Zero entries in the shader array are skipped, so Create can pass its whole stage array with the
// absent stages left at 0.
GLuint GLCreateProgram(GLDispatchGLES& api, const GraphicsCapabilities& caps, const GLuint* shaders, int shaderCount)
{
    const GLuint program = api.gl.CreateProgram();
    // The hint takes effect at the next link, so it has to be set before LinkProgram. The entry
    // point is tested as well as the capability because it may be null.
    if (program && caps.gles.hasProgramBinaryRetrievable && api.gl.ProgramParameteri)
        api.gl.ProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    for (int i = 0; i < shaderCount; ++i)
        if (shaders[i])
            api.gl.AttachShader(program, shaders[i]);
    return program;
}

const char* ShaderStageNameGLES(GLenum type)
{
    switch (type)
    {
    case GL_VERTEX_SHADER: return "vertex shader";
    case GL_FRAGMENT_SHADER: return "fragment shader";
    case GL_GEOMETRY_SHADER: return "geometry shader";
    case GL_TESS_CONTROL_SHADER: return "hull (tessellation control) shader";
    case GL_TESS_EVALUATION_SHADER: return "domain (tessellation evaluation) shader";
    case GL_COMPUTE_SHADER: return "compute shader";
    default: return "unknown shader stage";
    }
}

// Takes the handle by reference: on a compile failure the shader is deleted and the caller's
// variable becomes 0, so later cleanup cannot delete it twice. A zero handle returns false without
// logging.
bool GLCheckShader(GLDispatchGLES& api, GLuint& shader)
{
    if (!shader)
        return false;
    GLint status = 0;
    api.gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return true;
    GLint logLength = 0;
    api.gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0)
    {
        // GL's log length counts the terminating zero, so the string has room for it and c_str()
        // ends at the real text.
        std::string log((size_t)logLength, '\0');
        api.gl.GetShaderInfoLog(shader, logLength, nullptr, &log[0]);
        // The function has just the handle, so the source and the stage type are read back from
        // GL. Without a source, the log is still printed, but with no source listing or stage
        // name.
        GLint sourceLength = 0;
        api.gl.GetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &sourceLength);
        if (sourceLength > 0)
        {
            std::string source((size_t)sourceLength, '\0');
            api.gl.GetShaderSource(shader, sourceLength, nullptr, &source[0]);
            GLint type = 0;
            api.gl.GetShaderiv(shader, GL_SHADER_TYPE, &type);
            PrintfConsole("-------- Shader compilation failed\n");
            PrintfConsoleLines(source.c_str());
            PrintfConsole("-------- failed compiling:\n");
            PrintfConsoleLines(ShaderStageNameGLES((GLenum)type));
        }
        PrintfConsoleLines(log.c_str());
        ErrorStringMsg("GLSL compilation failed: %s", log.c_str());
    }
    else
        ErrorString("GLSL compilation failed, no infolog provided");
    api.gl.DeleteShader(shader);
    shader = 0;
    return false;
}

// Same contract as GLCheckShader, for linking: true leaves the program untouched, and a link
// failure logs the reason, deletes the program and zeroes the caller's handle. Create relies on
// this, since a zero m_Program is what makes Apply unbind instead of draw.
bool GLCheckProgram(GLDispatchGLES& api, GLuint& program)
{
    if (!program)
        return false;
    GLint status = 0;
    api.gl.GetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE)
        return true;
    GLint logLength = 0;
    api.gl.GetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0)
    {
        std::string log((size_t)logLength, '\0');
        api.gl.GetProgramInfoLog(program, logLength, nullptr, &log[0]);
        ErrorStringMsg("-------- GLSL link error: %s\n\n", log.c_str());
    }
    else
        ErrorString("-------- GLSL link failed, no info log provided.");
    GLDeleteProgram(api, program);
    return false;
}

void GLDeleteProgram(GLDispatchGLES& api, GLuint& program)
{
    if (!program)
        return;
    // GL only flags a program for deletion while it is current. Switching to 0 through the
    // dispatch releases it at once and keeps the dispatch's record of the bound program from
    // naming a deleted one.
    if (api.GetProgram() == program)
        api.UseProgram(0);
    api.gl.DeleteProgram(program);
    program = 0;
}

namespace
{
    // One row per vertex input, with the two spellings a shader may use for it. The slot indexes
    // the channel assignment and the location is the GL attribute index; they differ because slot
    // 3 has no location. From slot 4 on, location is slot minus 1, so in_TEXCOORD0 has slot 4 and
    // location 3.
    struct StandardAttribute
    {
        const char* olderName;
        const char* translatedName;
        int channel;   // -1 none
        int slot;
        int location;  // -1 none
    };
    // The tangent search below relies on the slot-minus-one relation for slots 6 to 11, so a
    // change to these rows must keep the two in step.
    const StandardAttribute kStandardAttributes[12] = {
        {"_glesVertex", "in_POSITION0", kShaderChannelVertex, 0, 0},
        {"_glesColor", "in_COLOR0", kShaderChannelColor, 1, 1},
        {"_glesNormal", "in_NORMAL0", kShaderChannelNormal, 2, 2},
        {"_gles_unused__", "_gles_unused__", -1, 3, -1},
        {"_glesMultiTexCoord0", "in_TEXCOORD0", kShaderChannelTexCoord0, 4, 3},
        {"_glesMultiTexCoord1", "in_TEXCOORD1", kShaderChannelTexCoord1, 5, 4},
        {"_glesMultiTexCoord2", "in_TEXCOORD2", kShaderChannelTexCoord2, 6, 5},
        {"_glesMultiTexCoord3", "in_TEXCOORD3", kShaderChannelTexCoord3, 7, 6},
        {"_glesMultiTexCoord4", "in_TEXCOORD4", -1, 8, 7},
        {"_glesMultiTexCoord5", "in_TEXCOORD5", -1, 9, 8},
        {"_glesMultiTexCoord6", "in_TEXCOORD6", -1, 10, 9},
        {"_glesMultiTexCoord7", "in_TEXCOORD7", -1, 11, 10},
    };

    int CountOccurrences(const std::string& s, const char* what)
    {
        int n = 0;
        // The search resumes one character after each hit, not after the whole match, so
        // overlapping hits would count too.
        for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
            ++n;
        return n;
    }
}

// Finds the inputs by searching the vertex source for their names, then pins each to a fixed
// location and records which mesh channel feeds it. It must run before linking, as GL applies
// bound locations only at the next link. On false, some attributes may already be bound and some
// channels filled, so the caller has to give up the program.
bool GLBindStandardAttributes(GLDispatchGLES& api, GLuint program, const std::string& vs, int maxVertexAttribs,
                              ChannelAssignment& channels)
{
    for (const StandardAttribute& a : kStandardAttributes)
    {
        for (const char* name : {a.olderName, a.translatedName})
        {
            // This is a plain text search, so a name found anywhere in the source counts, even in
            // a comment. Rows with a negative location are placeholders and are skipped.
            if (vs.find(name) == std::string::npos || a.location < 0)
                continue;
            // Valid locations run from 0 to the limit minus 1. With a limit of 8, in_TEXCOORD4 at
            // location 7 still fits, while in_TEXCOORD5 at location 8 fails.
            if (a.location >= maxVertexAttribs)
            {
                ErrorString("Shader uses too many vertex attributes for this platform");
                return false;
            }
            api.gl.BindAttribLocation(program, a.location, name);
            // Texture coordinates 4 to 7 get a location but no mesh channel, so their slots stay
            // unassigned here.
            if (a.channel >= 0)
                channels.Bind(a.slot, a.channel);
            if (a.olderName == a.translatedName)
                break;
        }
    }
    // Two mentions are required, so a name that is declared but not used again does not count. The
    // tessellation position takes slot 0 and location 0, the same place as the ordinary vertex
    // position, and reads the same vertex channel.
    if (CountOccurrences(vs, "INTERNALTESSPOS") >= 2)
    {
        channels.Bind(0, kShaderChannelVertex);
        api.gl.BindAttribLocation(program, 0, vs.find("in_INTERNALTESSPOS0") != std::string::npos ? "in_INTERNALTESSPOS0" : "_glesInternalTessPos");
    }
    // Tangents have no row in the table and borrow a slot whose channel is still unassigned, which
    // is why this runs after the table loop. If the shader reads texture coordinates 0 to 2, slot
    // 6 is taken, so the tangent goes to slot 7 and location 6. If no slot from 6 to 11 is free,
    // no tangent is bound and the result is still true.
    if (CountOccurrences(vs, "TANGENT") >= 2)
    {
        for (int c = 6; c < 12; ++c) // the first free texture-coordinate slot
        {
            if (channels.sourceChannel[c] >= 0)
                continue;
            if (c - 1 >= maxVertexAttribs)
            {
                ErrorString("Shader uses too many vertex attributes for this platform");
                return false;
            }
            channels.Bind(c, kShaderChannelTangent);
            api.gl.BindAttribLocation(program, c - 1, vs.find("in_TANGENT0") != std::string::npos ? "in_TANGENT0" : "_glesTANGENT");
            break;
        }
    }
    return true;
}

// Translates names produced by shader translation into the names the engine sets values by. On
// false, engineName is left as it was, so the caller keeps the GL name. Only the returned name
// changes; GL locations must still be looked up with the original one.
bool MapBuiltinUniformName(const std::string& glName, std::string& engineName)
{
    // Translated fixed-function uniforms: four light sources and the ambient light.
    static const char kLightPrefix[] = "_glesLightSource[";
    static const struct { const char* member; const char* engine; } kLightMembers[] = {
        {"].diffuse", "zavel_LightColor"}, {"].position", "zavel_LightPosition"},
        {"].spotDirection", "zavel_SpotDirection"}, {"].atten", "zavel_LightAtten"}};
    const size_t prefix = sizeof(kLightPrefix) - 1;
    // The size test guarantees a digit and at least one more character before they are read. Only
    // indices 0 to 3 pass, and the rest must match a member exactly: "_glesLightSource[2].diffuse"
    // becomes "zavel_LightColor2", while index 4 falls through to false.
    if (glName.size() > prefix + 1 && glName.compare(0, prefix, kLightPrefix) == 0 && glName[prefix] >= '0' && glName[prefix] <= '3')
    {
        for (const auto& m : kLightMembers)
            if (glName.compare(prefix + 1, std::string::npos, m.member) == 0)
            {
                engineName = std::string(m.engine) + glName[prefix];
                return true;
            }
    }
    if (glName == "_glesLightModel.ambient")
    {
        engineName = "glstate_lightmodel_ambient";
        return true;
    }
    // The prefix is cut off and the remainder is the engine name, so "hlslcc_zcmp_ShadowMap" maps
    // to "_ShadowMap".
    static const char kCompare[] = "hlslcc_zcmp";
    if (glName.compare(0, sizeof(kCompare) - 1, kCompare) == 0)
    {
        engineName = glName.substr(sizeof(kCompare) - 1);
        return true;
    }
    return false;
}

// Requires a linked program. It goes through uniform blocks, counter buffers, active uniforms and
// storage blocks in that order, because members need their block's entry to exist and storage
// blocks need the counters gathered before them. As a side effect it assigns block bindings and
// sampler units, and may leave this program bound.
void GLReflectProgram(GLDispatchGLES& api, GLuint program, GpuProgramParameters& params, BuiltinMatrixParam* builtin)
{
    auto& gl = api.gl;
    char name[1024];
    // Uniform blocks become constant buffers bound at their own index.
    const bool blocks = GetGraphicsCaps().gles.hasUniformBuffer && gl.GetActiveUniformBlockiv && api.level != 1;
    // The parameters may already hold constant buffers, so block b of this program ends up at
    // entry blockBase + b. With two earlier buffers, block 0 is entry 2, although its GL binding
    // point is still 0.
    const int blockBase = (int)params.GetConstantBuffers().size();
    if (blocks)
    {
        GLint blockCount = 0;
        gl.GetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blockCount);
        for (GLint b = 0; b < blockCount; ++b)
        {
            GLsizei length = 0;
            gl.GetActiveUniformBlockName(program, (GLuint)b, sizeof(name), &length, name);
            GLint dataSize = 0;
            gl.GetActiveUniformBlockiv(program, (GLuint)b, GL_UNIFORM_BLOCK_DATA_SIZE, &dataSize);
            params.AddConstantBuffer(std::string(name, (size_t)std::max(0, length)).c_str(), dataSize, b);
            // Block b reads from binding point b, the same number given to AddConstantBuffer, so
            // Apply can bind the buffer at that index.
            gl.UniformBlockBinding(program, (GLuint)b, (GLuint)b);
        }
    }
    // Storage blocks and their counters (OpenGL ES 3.1): the binding of each counter buffer, and
    // per counter named "<block>_counter" its binding and offset, given to the block below.
    const bool storage = GetGraphicsCaps().hasComputeShaders && gl.GetProgramInterfaceiv && gl.GetProgramResourceiv;
    // Indexed by GL's counter buffer index, which is not the binding point: a shader whose one
    // counter buffer uses binding 3 gives a single element holding 3.
    std::vector<GLint> counterBindings;
    struct Counter { int nameID; GLint binding, offset; };
    std::vector<Counter> counters;
    if (storage)
    {
        GLint buffers = 0;
        gl.GetProgramInterfaceiv(program, GL_ATOMIC_COUNTER_BUFFER, GL_ACTIVE_RESOURCES, &buffers);
        for (GLint b = 0; b < buffers; ++b)
        {
            const GLenum prop = GL_BUFFER_BINDING;
            GLint binding = -1;
            gl.GetProgramResourceiv(program, GL_ATOMIC_COUNTER_BUFFER, (GLuint)b, 1, &prop, 1, nullptr, &binding);
            counterBindings.push_back(binding);
        }
    }
    GLint count = 0;
    gl.GetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    int textureUnit = 0;
    for (GLint i = 0; i < count; ++i)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.GetActiveUniform(program, (GLuint)i, sizeof(name), &length, &size, &type, name);
        // Names starting with "gl_" belong to GLSL itself and are not set by the application.
        if (length <= 0 || strncmp(name, "gl_", 3) == 0)
            continue;
        std::string n(name, (size_t)length);
        bool bracket = false;
        const bool isArray = IsArrayUniformName(n.c_str(), n.size(), size, &bracket);
        // Removes a trailing "[0]" so the entry carries the base name. The raw buffer keeps the
        // full GL name, which the location lookup below uses.
        if (bracket)
            n.resize(n.size() - 3);
        // Array elements are looked up by their GL name below: only single uniforms are renamed.
        std::string mapped;
        if (!isArray && MapBuiltinUniformName(n, mapped))
            n = mapped;
        // Longer arrays are cut, not rejected: after the error, elements 0 to 98 are still
        // recorded and the rest get no entry.
        if (size >= 100)
        {
            ErrorString("GLSL: array sizes larger than 99 not supported");
            size = 99;
        }
        GLint location = gl.GetUniformLocation(program, name);
        int cbIndex = -1;
        GLint arrayStride = 16, matrixStride = 16;
        // Handled before the location test because atomic counters have no uniform location and
        // would otherwise be taken for block members. A counter called "_List_counter" is filed
        // under the property ID of "_List", the name its storage block is matched by at the end.
        // Counters with other names are ignored.
        if (type == GL_UNSIGNED_INT_ATOMIC_COUNTER)
        {
            static const char kSuffix[] = "_counter";
            const size_t suffix = sizeof(kSuffix) - 1;
            if (!storage || n.size() < suffix + 1 || n.compare(n.size() - suffix, suffix, kSuffix) != 0)
                continue;
            // Active uniform indices are the uniform interface's resource indices.
            const GLenum props[2] = {GL_ATOMIC_COUNTER_BUFFER_INDEX, GL_OFFSET};
            GLint values[2] = {-1, 0};
            gl.GetProgramResourceiv(program, GL_UNIFORM, (GLuint)i, 2, props, 2, nullptr, values);
            const GLint buffer = values[0], offset = values[1];
            // The buffer index GL returns is checked before it is used on the list; -1, kept when
            // the query gives nothing, fails the test.
            if (buffer >= 0 && buffer < (GLint)counterBindings.size())
                counters.push_back({GetShaderPropertyID(n.substr(0, n.size() - suffix).c_str()), counterBindings[(size_t)buffer], offset});
            continue;
        }
        // GL reports -1 for uniforms that live in a block. Without block support there is no other
        // way to set them, so they are dropped.
        if (location < 0)
        {
            if (!blocks)
                continue;
            // A block member: its location is its byte offset inside the block.
            const GLuint index = (GLuint)i;
            GLint block = -1;
            gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
            gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &location);
            gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &arrayStride);
            gl.GetActiveUniformsiv(program, 1, &index, GL_UNIFORM_MATRIX_STRIDE, &matrixStride);
            // Uniforms outside a block report block index -1. The last test keeps cbIndex within
            // the entries that were added above.
            if (block < 0 || location < 0 || blockBase + block >= (int)params.GetConstantBuffers().size())
                continue;
            // GL reports stride 0 for members that are not matrices and 16 for std140 columns of
            // floats. Apply copies matrix columns 16 bytes apart, so another stride would put them
            // in the wrong place.
            if (matrixStride != 0 && matrixStride != 16)
                continue; // only std140-style column-major layouts are written
            // From here cbIndex tells the two cases apart: negative means location is a GL uniform
            // location, otherwise it is a byte offset into that constant buffer.
            cbIndex = blockBase + block;
            // A non-array member reports stride 0; 16 stands in for it and has no effect on a
            // single element, whose index is 0.
            if (arrayStride <= 0)
                arrayStride = 16;
        }
        switch (type)
        {
        case GL_FLOAT: case GL_FLOAT_VEC2: case GL_FLOAT_VEC3: case GL_FLOAT_VEC4:
        case GL_INT: case GL_INT_VEC2: case GL_INT_VEC3: case GL_INT_VEC4:
        case GL_BOOL: case GL_BOOL_VEC2: case GL_BOOL_VEC3: case GL_BOOL_VEC4:
        case GL_UNSIGNED_INT: case GL_UNSIGNED_INT_VEC2: case GL_UNSIGNED_INT_VEC3: case GL_UNSIGNED_INT_VEC4:
        {
            // Component count and base type are worked out separately, starting from one float, so
            // each GL type changes just what differs. GL_INT_VEC3 ends as 3 components of signed
            // integer, and GL_FLOAT keeps both defaults.
            int comps = 1, ptype = kShaderParamFloat;
            if (type == GL_UNSIGNED_INT_VEC2) comps = 2;
            if (type == GL_UNSIGNED_INT_VEC3) comps = 3;
            if (type == GL_UNSIGNED_INT_VEC4) comps = 4;
            if (type == GL_UNSIGNED_INT || type == GL_UNSIGNED_INT_VEC2 || type == GL_UNSIGNED_INT_VEC3 || type == GL_UNSIGNED_INT_VEC4)
                ptype = kShaderParamUInt;
            if (type == GL_FLOAT_VEC2 || type == GL_INT_VEC2 || type == GL_BOOL_VEC2) comps = 2;
            if (type == GL_FLOAT_VEC3 || type == GL_INT_VEC3 || type == GL_BOOL_VEC3) comps = 3;
            if (type == GL_FLOAT_VEC4 || type == GL_INT_VEC4 || type == GL_BOOL_VEC4) comps = 4;
            if (type >= GL_INT && type <= GL_INT_VEC4 + 0 && (type == GL_INT || type == GL_INT_VEC2 || type == GL_INT_VEC3 || type == GL_INT_VEC4))
                ptype = kShaderParamInt;
            if (type == GL_BOOL || type == GL_BOOL_VEC2 || type == GL_BOOL_VEC3 || type == GL_BOOL_VEC4)
                ptype = kShaderParamBool;
            if (!isArray)
            {
                params.AddVectorParam(location, ptype, comps, n.c_str(), cbIndex);
                break;
            }
            // The array as a whole, under its base name and without components: the elements
            // below carry the values.
            {
                const GLint baseLocation = cbIndex >= 0 ? -1 : gl.GetUniformLocation(program, n.c_str());
                // The zero component count marks the base entry: the constant-buffer path in Apply
                // skips values with 0 columns.
                params.AddVectorParam(baseLocation >= 0 ? baseLocation : location, ptype, 0, n.c_str(), cbIndex);
            }
            // Block elements are found by arithmetic. An array "_Colors" of 3 at offset 32 with
            // stride 16 gives "_Colors0" at 32, "_Colors1" at 48 and "_Colors2" at 64.
            if (cbIndex >= 0)
                for (int e = 0; e < size; ++e)
                    params.AddVectorParam(location + arrayStride * e, ptype, comps, (n + std::to_string(e)).c_str(), cbIndex);
            else
                for (int e = 0; e < size; ++e)
                {
                    const std::string element = n + "[" + std::to_string(e) + "]";
                    // Each element's location is asked for by its GL name, "_Colors[1]", and
                    // elements without one get no entry. The entry is named without brackets,
                    // "_Colors1", matching the block case.
                    const GLint loc = gl.GetUniformLocation(program, element.c_str());
                    if (loc >= 0)
                        params.AddVectorParam(loc, ptype, comps, (n + std::to_string(e)).c_str(), -1);
                }
            break;
        }
        case GL_FLOAT_MAT3:
        case GL_FLOAT_MAT4:
        {
            // Built-in matrices are offered to the built-in table first. When it takes one, no
            // ordinary parameter is added, so the matrix is not part of the value stream Apply
            // reads. Matrix arrays skip that step and are split into numbered elements like
            // vectors.
            const int dim = type == GL_FLOAT_MAT3 ? 3 : 4;
            if (cbIndex >= 0)
            {
                // A per-object matrix in a block: the device writes it into the buffer at each
                // draw (its offset and the block's index are its binding).
                if (!isArray && SetBuiltinMatrixParam(builtin, n.c_str(), location, dim, dim, cbIndex))
                    break;
                // Other block matrices are written into the buffer like any value.
                const int elements = isArray ? size : 1;
                for (int e = 0; e < elements; ++e)
                    params.AddMatrixParam(location + arrayStride * e, kShaderParamFloat, isArray ? (n + std::to_string(e)).c_str() : n.c_str(),
                                          dim, dim, cbIndex);
                break;
            }
            if (!isArray && SetBuiltinMatrixParam(builtin, n.c_str(), location, dim, dim, -1))
                break;
            if (!isArray)
                params.AddMatrixParam(location, kShaderParamFloat, n.c_str(), dim, dim, -1);
            else
                for (int e = 0; e < size; ++e)
                {
                    const std::string element = n + "[" + std::to_string(e) + "]";
                    const GLint loc = gl.GetUniformLocation(program, element.c_str());
                    if (loc >= 0)
                        params.AddMatrixParam(loc, kShaderParamFloat, (n + std::to_string(e)).c_str(), dim, dim, -1);
                }
            break;
        }
        case GL_IMAGE_2D: case GL_IMAGE_3D: case GL_IMAGE_CUBE: case GL_IMAGE_2D_ARRAY:
        case GL_INT_IMAGE_2D: case GL_INT_IMAGE_3D: case GL_INT_IMAGE_CUBE: case GL_INT_IMAGE_2D_ARRAY:
        case GL_UNSIGNED_INT_IMAGE_2D: case GL_UNSIGNED_INT_IMAGE_3D: case GL_UNSIGNED_INT_IMAGE_CUBE: case GL_UNSIGNED_INT_IMAGE_2D_ARRAY:
        {
            // The unit is read from the program, not assigned: in OpenGL ES an image's unit comes
            // from the layout binding in the shader and cannot be set with a uniform call.
            GLint unit = 0;
            gl.GetUniformiv(program, location, &unit);
            params.AddImageParam(n.c_str(), unit);
            break;
        }
        case GL_SAMPLER_2D: case GL_SAMPLER_2D_SHADOW: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE: case GL_SAMPLER_CUBE_SHADOW:
        {
            const int dim = (type == GL_SAMPLER_3D) ? kTexDim3D : ((type == GL_SAMPLER_CUBE || type == GL_SAMPLER_CUBE_SHADOW) ? kTexDimCUBE : kTexDim2D);
            // Uniform1i writes to the current program, so this one must be bound first. Units are
            // handed out from 0 in the order GL lists the samplers, and the same number goes into
            // the texture parameter, so the sampler is set once here and not at each draw.
            api.UseProgram(program);
            gl.Uniform1i(location, textureUnit);
            params.AddTextureParam(textureUnit, -1, n.c_str(), dim);
            ++textureUnit;
            break;
        }
        default:
            break;
        }
    }
    if (!storage || !gl.GetProgramResourceName)
        return;
    GLint blocksCount = 0;
    gl.GetProgramInterfaceiv(program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &blocksCount);
    for (GLint b = 0; b < blocksCount; ++b)
    {
        GLsizei length = 0;
        gl.GetProgramResourceName(program, GL_SHADER_STORAGE_BLOCK, (GLuint)b, sizeof(name), &length, name);
        const GLenum prop = GL_BUFFER_BINDING;
        GLint binding = -1;
        gl.GetProgramResourceiv(program, GL_SHADER_STORAGE_BLOCK, (GLuint)b, 1, &prop, 1, nullptr, &binding);
        const std::string blockName(name, (size_t)std::max(0, length));
        const int nameID = GetShaderPropertyID(blockName.c_str());
        // A block without a counter keeps binding -1 and offset 0. The match is by property ID,
        // which is why the counter's suffix was removed before its ID was taken.
        GLint counterBinding = -1, counterOffset = 0;
        for (const Counter& c : counters)
            if (c.nameID == nameID)
            {
                counterBinding = c.binding;
                counterOffset = c.offset;
            }
        params.AddBufferParam(binding, blockName.c_str(), counterBinding, counterOffset);
    }
}

// ---------------------------------------------------------------------------------------------
// Uniform value cache

void InitUniformValueCache(UniformValueCache& cache, const GpuProgramParameters& params)
{
    ReleaseUniformValueCache(cache);
    int highest = -1;
    for (const auto& p : params.GetValueParams())
        if (!p.isMatrix && p.rows == 1 && p.arraySize == 1 && p.location > highest)
            highest = p.location;
    cache.count = (uint32_t)(highest + 1);
    if (cache.count == 0)
        return;
    cache.values = static_cast<uint32_t*>(ZAVEL_MALLOC(kMemShader, (size_t)cache.count * 16));
    // All bits set is a NaN pattern that no finite float has, so the first ordinary value for each
    // location differs from its row and reaches GL.
    memset(cache.values, 0xFF, (size_t)cache.count * 16);
}

// Resets pointer and count together, so a second call does nothing and SetUniformN treats the
// cache as empty.
void ReleaseUniformValueCache(UniformValueCache& cache)
{
    if (cache.values)
        ZAVEL_FREE(kMemShader, cache.values);
    cache.values = nullptr;
    cache.count = 0;
}

namespace
{
    // kind: 0 float, 1 signed integer, 2 unsigned integer.
    void SetUniformN(UniformValueCache& cache, GLDispatchGLES& api, int n, int kind, int location, const float v[4])
    {
        if (location < 0)
            return;
        // Locations past the end of the cache are still valid and are sent on each call. Within
        // it, the comparison uses the raw float bits of the first n components, before any integer
        // conversion.
        if ((uint32_t)location < cache.count)
        {
            uint32_t* row = cache.values + (size_t)location * 4;
            if (memcmp(row, v, sizeof(float) * n) == 0)
                return;
            memcpy(row, v, sizeof(float) * n);
        }
        auto& gl = api.gl;
        if (kind == 2)
        {
            GLuint uv[4];
            for (int i = 0; i < 4; ++i)
                uv[i] = std::isfinite(v[i]) && v[i] > 0.0f ? (GLuint)std::min(v[i], 4294967040.0f) : 0u;
            switch (n)
            {
            // The unsigned entry points are tested for null since OpenGL ES 2.0 does not have
            // them.
            case 1: if (gl.Uniform1uiv) gl.Uniform1uiv(location, 1, uv); break;
            case 2: if (gl.Uniform2uiv) gl.Uniform2uiv(location, 1, uv); break;
            case 3: if (gl.Uniform3uiv) gl.Uniform3uiv(location, 1, uv); break;
            default: if (gl.Uniform4uiv) gl.Uniform4uiv(location, 1, uv); break;
            }
            return;
        }
        if (kind == 1)
        {
            // Truncated toward zero; values outside the int range are clamped, never undefined.
            GLint iv[4];
            for (int i = 0; i < 4; ++i)
                iv[i] = std::isfinite(v[i]) ? (GLint)std::clamp(v[i], -2147483648.0f, 2147483520.0f) : 0;
            switch (n)
            {
            case 1: gl.Uniform1iv(location, 1, iv); break;
            case 2: gl.Uniform2iv(location, 1, iv); break;
            case 3: gl.Uniform3iv(location, 1, iv); break;
            default: gl.Uniform4iv(location, 1, iv); break;
            }
            return;
        }
        switch (n)
        {
        case 1: gl.Uniform1fv(location, 1, v); break;
        case 2: gl.Uniform2fv(location, 1, v); break;
        case 3: gl.Uniform3fv(location, 1, v); break;
        default: gl.Uniform4fv(location, 1, v); break;
        }
    }
}

void SetUniform1(UniformValueCache& c, GLDispatchGLES& api, bool isInt, int location, const float v[4]) { SetUniformN(c, api, 1, isInt ? 1 : 0, location, v); }
void SetUniform2(UniformValueCache& c, GLDispatchGLES& api, bool isInt, int location, const float v[4]) { SetUniformN(c, api, 2, isInt ? 1 : 0, location, v); }
void SetUniform3(UniformValueCache& c, GLDispatchGLES& api, bool isInt, int location, const float v[4]) { SetUniformN(c, api, 3, isInt ? 1 : 0, location, v); }
void SetUniform4(UniformValueCache& c, GLDispatchGLES& api, bool isInt, int location, const float v[4]) { SetUniformN(c, api, 4, isInt ? 1 : 0, location, v); }
void SetUniformUnsigned(UniformValueCache& c, GLDispatchGLES& api, int components, int location, const float v[4])
{
    // The clamp keeps the component count within the vector sizes SetUniformN and its four-float
    // rows can handle.
    SetUniformN(c, api, std::clamp(components, 1, 4), 2, location, v);
}

// ---------------------------------------------------------------------------------------------
// Program

GlslGpuProgramGLES::GlslGpuProgramGLES(int type, const std::string& source, GpuProgramParameters* params)
{
    (void)type;
    m_Kind = 6;
    if (source.empty())
        return;
    // Set before any work so that each early return below leaves the program unsupported; only the
    // last statement clears it.
    m_NotSupported = true;
    // Taken before creation: reflection refills the parameters.
    const std::string name = params && !params->GetShaderName().empty() ? params->GetShaderName() : std::string("<unknown>");
    if (!Create(source, params))
    {
        PrintfConsole("Note: Creation of internal variant of shader '%s' failed.\n", name.c_str());
        return;
    }
    // The check needs the texture list that reflection has just filled, so it follows Create. The
    // GL program stays allocated in this case and is freed by the destructor.
    if (params && GetGraphicsCaps().maxTexUnits < (int)params->GetTextureParams().size())
    {
        PrintfConsole("Warning: Shader '%s' exceeds the number of texture image units, marking as unsupported.\n", name.c_str());
        return;
    }
    m_NotSupported = false;
}

GlslGpuProgramGLES::~GlslGpuProgramGLES()
{
    // The cache is ordinary memory and is freed even when no GL dispatch exists; the GL objects
    // can be deleted only through one. Deleting shaders before the program is allowed: GL keeps an
    // attached shader until its program goes.
    ReleaseUniformValueCache(m_UniformCache);
    GLDispatchGLES* api = GetCurrentGLDispatch();
    if (!api)
        return;
    for (GLuint& s : m_Shaders)
        if (s)
        {
            api->gl.DeleteShader(s);
            s = 0;
        }
    GLDeleteProgram(*api, m_Program);
}

// Returns false at the first failing step. Shader handles created so far stay in m_Shaders for the
// destructor to delete, so the error paths need no cleanup of their own for them.
bool GlslGpuProgramGLES::Create(const std::string& source, GpuProgramParameters* params)
{
    GLDispatchGLES* api = GetCurrentGLDispatch();
    if (!api)
        return false;
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    // Each extraction works on what the previous one left, so after five passes rest holds just
    // the text outside the blocks. That common text is put in front of every stage.
    std::string rest = source, remaining;
    const std::string vertexBlock = ExtractSourceBlock("VERTEX", rest, &remaining);
    rest = remaining;
    const std::string fragmentBlock = ExtractSourceBlock("FRAGMENT", rest, &remaining);
    rest = remaining;
    const std::string geometryBlock = ExtractSourceBlock("GEOMETRY", rest, &remaining);
    rest = remaining;
    const std::string domainBlock = ExtractSourceBlock("DOMAIN", rest, &remaining);
    rest = remaining;
    const std::string hullBlock = ExtractSourceBlock("HULL", rest, &remaining);
    rest = remaining;
    auto trim = [](std::string s) {
        // GLSL ES 3 allows nothing before #version, not even whitespace, so leading blanks left by
        // the block split are removed.
        const size_t p = s.find_first_not_of(" \n\t");
        return p == std::string::npos ? std::string() : s.substr(p);
    };
    const std::string vs = trim(rest + vertexBlock);
    std::string fs = trim(rest + fragmentBlock);
    // The optional stages get the common text only when their block has something in it.
    auto optional = [&](const std::string& block) { return trim(block.size() > 2 ? rest + block : block); };
    const std::string gs = optional(geometryBlock), ds = optional(domainBlock), hs = optional(hullBlock);
    if (vs.empty() || fs.empty())
        return false;
    // GLSL ES gives floats no default precision in fragment shaders, so a source without a
    // precision statement would fail to compile.
    if (caps.gles.level == 1 && fs.find("precision highp float") == std::string::npos &&
        fs.find("precision mediump float") == std::string::npos)
    {
        size_t p = 0;
        // Finds the first line that is neither blank nor a preprocessor line, since #version and
        // #extension have to come before ordinary declarations. For "#version 100\nvarying vec2
        // uv;" the statement is inserted just before "varying".
        while (p < fs.size())
        {
            while (p < fs.size() && (fs[p] == ' ' || fs[p] == '\t' || fs[p] == '\n' || fs[p] == '\r'))
                ++p;
            if (p < fs.size() && fs[p] == '#')
            {
                const size_t e = fs.find('\n', p);
                p = e == std::string::npos ? fs.size() : e + 1;
                continue;
            }
            break;
        }
        fs.insert(p, caps.gles.es2TegraOrAdreno ? "precision highp float;\n" : "precision mediump float;\n");
    }
    if (!caps.gles.hasVertexTextures && (vs.find("texture2D") != std::string::npos || vs.find("tex2D") != std::string::npos))
    {
        ErrorString("GLES20: vprog textures are used, but not supported.\n");
        return false;
    }
    m_Shaders[kShaderVertex] = GLCreateShader(*api, GL_VERTEX_SHADER, vs.c_str());
    if (!GLCheckShader(*api, m_Shaders[kShaderVertex]))
        return false;
    m_Shaders[kShaderFragment] = GLCreateShader(*api, GL_FRAGMENT_SHADER, fs.c_str());
    if (!GLCheckShader(*api, m_Shaders[kShaderFragment]))
        return false;
    // Geometry and tessellation stages where the context has them; a program that needs one the
    // context lacks is unsupported.
    const struct { int stage; const std::string* source; GLenum type; bool available; } extra[] = {
        {kShaderHull, &hs, GL_TESS_CONTROL_SHADER, caps.gles.hasTessellationShader},
        {kShaderDomain, &ds, GL_TESS_EVALUATION_SHADER, caps.gles.hasTessellationShader},
        {kShaderGeometry, &gs, GL_GEOMETRY_SHADER, caps.gles.hasGeometryShader},
    };
    for (const auto& e : extra)
    {
        if (e.source->empty())
            continue;
        // Tessellation needs the patch-size entry point as well as the capability.
        if (!e.available || (e.stage != kShaderGeometry && !api->gl.PatchParameteri))
        {
            ErrorStringMsg("GLSL program: the context has no %s shaders", e.stage == kShaderGeometry ? "geometry" : "tessellation");
            return false;
        }
        m_Shaders[e.stage] = GLCreateShader(*api, e.type, e.source->c_str());
        if (!GLCheckShader(*api, m_Shaders[e.stage]))
            return false;
    }
    m_Program = GLCreateProgram(*api, caps, m_Shaders, (int)(sizeof(m_Shaders) / sizeof(m_Shaders[0])));
    // Falls back to 8, the smallest attribute count OpenGL ES 2.0 permits, when the capability was
    // not filled in.
    const int maxAttribs = caps.gles.maxVertexAttribs > 0 ? caps.gles.maxVertexAttribs : 8;
    if (!GLBindStandardAttributes(*api, m_Program, vs, maxAttribs, m_Channels))
    {
        // Linking would bind the attributes GL picks and read channels from the wrong slots.
        GLDeleteProgram(*api, m_Program);
        return false;
    }
    api->gl.LinkProgram(m_Program);
    if (!GLCheckProgram(*api, m_Program))
        return false;
    // Set only after a successful link, so a program that failed earlier does not report stages
    // from here.
    m_StagePresent[kShaderVertex] = m_StagePresent[kShaderFragment] = true;
    for (const auto& e : extra)
        m_StagePresent[e.stage] = !e.source->empty();
    if (m_StagePresent[kShaderHull])
    {
        GLint vertices = 0;
        api->gl.GetProgramiv(m_Program, GL_TESS_CONTROL_OUTPUT_VERTICES, &vertices);
        m_PatchVertices = vertices;
    }
    if (m_StagePresent[kShaderGeometry])
    {
        GLint input = 0;
        api->gl.GetProgramiv(m_Program, GL_GEOMETRY_INPUT_TYPE, &input);
        switch (input)
        {
        case GL_POINTS: m_GeometryInputTopology = kPrimitivePoints; break;
        case GL_LINES: m_GeometryInputTopology = kPrimitiveLines; break;
        case GL_LINE_STRIP: m_GeometryInputTopology = kPrimitiveLineStrip; break;
        case GL_TRIANGLES: m_GeometryInputTopology = kPrimitiveTriangles; break;
        case GL_TRIANGLE_STRIP: m_GeometryInputTopology = kPrimitiveTriangleStrip; break;
        // Adjacency inputs end up here. The program has linked by now, so it is deleted
        // explicitly, which also zeroes m_Program.
        default:
            ErrorString("GLSL shader program has a geometry shader with unsupported primitive input type");
            GLDeleteProgram(*api, m_Program);
            return false;
        }
    }
    api->UseProgram(m_Program);
    // Without caller parameters, reflection still has to run for the built-in matrices and the
    // sampler units; the entries themselves go into a temporary and are dropped.
    GpuProgramParameters local;
    GLReflectProgram(*api, m_Program, params ? *params : local, m_BuiltinMatrices);
    if (params)
    {
        params->Prepare();
        InitUniformValueCache(m_UniformCache, *params);
    }
    return true;
}

// Reads one stream in a fixed order: plain uniforms, one list per constant buffer, texture
// bindings, then storage buffers. A negative index ends a list. Nothing in the stream marks
// sections, so each value must be consumed in full even when it is not used, or all later reads
// would be shifted. With no values the program is still bound.
void GlslGpuProgramGLES::Apply(GfxDeviceGLES& device, const GpuProgramParameters* params, const uint8_t* values, size_t size)
{
    GLDispatchGLES& api = device.GetDispatch();
    if (!m_Program)
    {
        // A program that failed to build draws nothing: the previous program must not stay bound.
        api.UseProgram(0);
        return;
    }
    api.UseProgram(m_Program);
    if (!params || !values || size == 0)
        return;
    auto& gl = api.gl;
    const auto& list = params->GetValueParams();
    GpuProgramValueReader r{values, values + size};
    for (;;)
    {
        const int32_t index = r.ReadInt();
        if (!r.ok || index < 0)
            break;
        if ((size_t)index >= list.size())
        {
            ErrorStringMsg("GLSL program: value buffer names parameter %d of %d", index, (int)list.size());
            // The entry decides how many floats follow, so an unknown index leaves no way to find
            // the next value, and the rest of the stream is abandoned.
            return;
        }
        const auto& p = list[index];
        // Matrices and arrays occupy 16 floats and everything else 4, whatever the component
        // count: a single float still carries three unused ones.
        const int count = (p.isMatrix || p.arraySize > 1) ? 16 : 4;
        const float* f = r.ReadFloats(count);
        if (!f)
            break;
        if (p.isMatrix)
        {
            if (p.rows == 3)
            {
                // The stream stores columns four floats apart, while GL wants nine packed floats
                // for a 3x3 matrix, so elements 3, 7 and 11 are left out. Matrices bypass the
                // cache and are sent every time.
                const float m3[9] = {f[0], f[1], f[2], f[4], f[5], f[6], f[8], f[9], f[10]};
                gl.UniformMatrix3fv(p.location, 1, GL_FALSE, m3);
            }
            else
                gl.UniformMatrix4fv(p.location, 1, GL_FALSE, f);
            continue;
        }
        if (p.type == kShaderParamUInt)
        {
            SetUniformUnsigned(m_UniformCache, api, p.columns, p.location, f);
            continue;
        }
        const bool isInt = !(p.type == kShaderParamFloat || p.type == kShaderParamHalf);
        switch (p.columns)
        {
        case 1: SetUniform1(m_UniformCache, api, isInt, p.location, f); break;
        case 2: SetUniform2(m_UniformCache, api, isInt, p.location, f); break;
        case 3: SetUniform3(m_UniformCache, api, isInt, p.location, f); break;
        case 4: SetUniform4(m_UniformCache, api, isInt, p.location, f); break;
        // An array's base entry has 0 columns and sets nothing.
        default: break;
        }
    }
    // Constant buffers: values are written into the buffer's CPU copy at their offsets, then the
    // changed buffers are uploaded and bound at the block's index.
    for (const auto& cb : params->GetConstantBuffers())
    {
        // Buffers are visited in the order of the parameter list, which the stream has to follow.
        // The value -1 means no buffer is available.
        const uint32_t buffer = device.GetConstantBuffer(cb.Key(), cb.size);
        for (;;)
        {
            const int32_t i = r.ReadInt();
            if (!r.ok || i < 0)
                break;
            if ((size_t)i >= cb.values.size())
            {
                ErrorStringMsg("GLSL program: value buffer names constant-buffer value %d of %d", i, (int)cb.values.size());
                return;
            }
            const auto& v = cb.values[i];
            const float* f = r.ReadFloats((v.isMatrix || v.arraySize > 1) ? 16 : 4);
            // Tested after the floats are read, so a missing buffer still uses up its part of the
            // stream and the next list starts in the right place.
            if (!f || buffer == (uint32_t)-1)
                continue;
            // Large enough for the biggest single value, a 4x4 matrix of 16 floats.
            uint8_t bytes[64];
            size_t byteCount = 0;
            if (v.isMatrix)
            {
                // Columns of a std140 matrix are 16 bytes apart (a 3x3 matrix keeps 3 of 4 floats).
                for (int c = 0; c < v.columns && c < 4; ++c)
                    memcpy(bytes + c * 16, f + c * 4, 16);
                // A 4x4 matrix writes 64 bytes. A 3x3 one writes 3 * 16 - 4 = 44, stopping after
                // the third float of its last column so the four bytes behind it are not
                // overwritten.
                byteCount = (size_t)std::min<int>(v.columns, 4) * 16 - (v.rows == 3 ? 4 : 0);
            }
            else if (v.columns == 0)
                continue; // an array's base entry: its elements hold the values
            else
            {
                const int comps = std::clamp<int>(v.columns, 1, 4);
                for (int c = 0; c < comps; ++c)
                {
                    if (v.type == kShaderParamFloat || v.type == kShaderParamHalf)
                        memcpy(bytes + c * 4, f + c, 4);
                    else
                    {
                        if (v.type == kShaderParamUInt)
                        {
                            const uint32_t uv = std::isfinite(f[c]) && f[c] > 0.0f ? (uint32_t)std::min(f[c], 4294967040.0f) : 0u;
                            memcpy(bytes + c * 4, &uv, 4);
                            continue;
                        }
                        // Booleans are stored as 1 or 0, so 0.5 counts as true, whereas a signed
                        // integer would truncate it to 0.
                        const int32_t iv = v.type == kShaderParamBool ? (f[c] != 0.0f)
                                         : std::isfinite(f[c]) ? (int32_t)std::clamp(f[c], -2147483648.0f, 2147483520.0f) : 0;
                        memcpy(bytes + c * 4, &iv, 4);
                    }
                }
                byteCount = (size_t)comps * 4;
            }
            // The whole value must fit: in a 64-byte buffer a four-component vector at offset 48
            // ends exactly at 64 and is written, while one at 56 is skipped.
            if (v.location < 0 || v.location + (int)byteCount > cb.size)
                continue;
            device.SetConstantBufferData(buffer, v.location, bytes, (int)byteCount);
        }
        // The bind index is the block index from reflection, where the block was tied to the
        // binding point of the same number. Binding happens even if this draw changed no value in
        // the buffer.
        if (buffer != (uint32_t)-1)
            device.BindConstantBuffer(buffer, cb.bindIndex);
    }
    // Continues with the same reader, so it has to come after the constant buffers and before the
    // storage buffers.
    if (!ApplyTextureBindings(r, device, kShaderFragment))
        return;
    // Storage buffers: {buffer parameter index, compute buffer id} up to -1.
    const auto& buffers = params->GetBufferParams();
    for (;;)
    {
        const int32_t index = r.ReadInt();
        if (!r.ok || index < 0)
            break;
        const int32_t id = r.ReadInt();
        if (!r.ok || (size_t)index >= buffers.size())
            break;
        const GpuProgramParameters::BufferParameter& b = buffers[(size_t)index];
        // An id of 0 means no buffer; its pair has been read but binds nothing. The counter values
        // come from reflection, with -1 as the binding when the block has no counter.
        if (id != 0 && b.nameID >= 0)
            device.BindComputeBuffer(id, b.binding, b.counterBinding, b.counterOffset);
    }
}

// The caller owns the returned object. A failed build also returns an object, marked unsupported,
// and not null.
GpuProgram* CreateGlslGpuProgramGLES(int type, const std::string& source, GpuProgramParameters* params)
{
    return new GlslGpuProgramGLES(type, source, params);
}
