// Apart from the scripting support: a program that only needs the built-in resources links
// nothing of scripting.
#include "Benchmarks/Support/BenchBuiltinResources.h"

#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Shader.h"

Object* BuiltinErrorShaderFile::LoadObject(InstanceID id)
{
    if (id != GetBuiltinResourceManager().Find(::Shader::kClassID, "Internal-ErrorShader.shader"))
        return nullptr;
    auto* s = static_cast<::Shader*>(ClassRegistry::CreateObject(::Shader::kClassID, id, kMemBaseObject, kCreateObjectDefault));
    s->SetScript(Shaders::GetBuiltinShaderText("Internal-ErrorShader.shader"), false);
    return s;
}
