// Shader text through the scanner and parser, binary sub-program records, flat property sheets
// and compressed sub-program blobs. The first byte picks the reader; the rest is its input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Quarnelle/ParserTypes.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderSubProgramBlob.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        FastPropertyName::InitRegistry();
        ShaderKeywordMap::CreateWithBuiltins();
        return true;
    }();
    (void)started;
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;
    if (mode == 0)
    {
        Quarnelle::ShaderErrors errors;
        Quarnelle::ParseOptions options;
        options.rendererKind = 8;
        options.platformNames = {"gles "};
        auto shader = Quarnelle::ParseShaderText(reinterpret_cast<const char*>(data), size, options, errors);
        // A failed parse always says why.
        Check(shader != nullptr || errors.HasErrors());
        // The runtime built from whatever parsed: pass removal, selection and state dependencies.
        if (shader)
            if (auto runtime = Quarnelle::RuntimeShader::Build(*shader, errors, 4))
                Check(runtime->GetActiveSubShaderIndex() >= 0 && size_t(runtime->GetActiveSubShaderIndex()) < runtime->GetSubShaderCount());
    }
    else if (mode == 1)
    {
        auto sp = Quarnelle::LoadBinarySubProgram(data, size);
        if (sp)
        {
            Check(sp->code.size() <= size);
            for (int t = 0; t < Quarnelle::kChannelTargetCount; ++t)
                Check(sp->channels.source[t] == -1 || (sp->channels.targetMask & (1u << t)) != 0);
        }
    }
    else if (mode == 3)
    {
        // Four bytes of announced size, then the LZ4 block; every entry read must lie inside.
        if (size < 4)
            return 0;
        const uint32_t announced = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        Shaders::ShaderSubProgramBlob blob;
        std::string error;
        if (blob.Load(data + 4, size - 4, announced % (1u << 20), error))
            for (size_t i = 0; i < blob.GetEntryCount(); ++i)
            {
                const uint8_t* p = nullptr;
                size_t n = 0;
                Check(blob.GetEntry(i, p, n));
                volatile uint8_t sum = 0;
                for (size_t k = 0; k < n; ++k)
                    sum = uint8_t(sum + p[k]);
                (void)sum;
            }
        else
            Check(!error.empty() && blob.GetEntryCount() == 0);
    }
    else
    {
        // The view reads in place, so give it 4-aligned storage.
        std::vector<uint32_t> aligned((size + 3) / 4);
        if (size != 0)
            std::memcpy(aligned.data(), data, size);
        Shaders::ShaderPropertySheet sheet(kMemShader);
        if (sheet.ReadBlobView(reinterpret_cast<const uint8_t*>(aligned.data()), size))
        {
            for (int k = 0; k < Shaders::kShaderPropKindCount; ++k)
                for (int i = sheet.RangeBegin(k); i < sheet.RangeEnd(k); ++i)
                    (void)sheet.GetFloatData(sheet.OffsetAt(i))[0];
            sheet.ComputeHash();
            // Writing to a view copies it first.
            FastPropertyName n;
            n.index = 1;
            sheet.SetFloat(n, false, 1.0f);
        }
    }
    return 0;
}
