/*
 * Ties a script asset to its managed class and keeps one counted reference to that class's method
 * cache. The names stored in the asset are the source: RebuildFromNames looks the class up by them
 * and SetScriptCacheFromClass swaps the cache. Both the threaded load step and activation lead
 * there, and an asset made from code is named from its class first and then activated.
 */
#include "Runtime/Scripting/CodeScript.h"

#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"

ZAVEL_IMPLEMENT_CLASS(CodeScript)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(CodeScript)

CodeScript::~CodeScript()
{
    // Normally released in CleanupBeforeDelete; objects freed without it still let go.
    CodeScriptCache::Release(m_ScriptCache);
    m_ScriptCache = nullptr;
}

void CodeScript::CleanupBeforeDelete()
{
    CodeScriptCache::Release(m_ScriptCache);
    // Cleared so that the destructor, which releases as well, does not give the same reference
    // back twice.
    m_ScriptCache = nullptr;
    Super::CleanupBeforeDelete();
}

std::string CodeScript::GetScriptFullClassName() const
{
    // Avoids a leading dot: "Game" and "Player" give "Game.Player", an empty namespace gives
    // "Player".
    if (m_Fields.m_Namespace.empty())
        return m_Fields.m_ClassName;
    return m_Fields.m_Namespace + "." + m_Fields.m_ClassName;
}

ScriptingClassPtr CodeScript::GetClass() const { return m_ScriptCache != nullptr ? m_ScriptCache->klass : nullptr; }
int CodeScript::GetScriptType() const { return m_ScriptCache != nullptr ? m_ScriptCache->scriptType : kScriptTypeNotInitialized; }

void CodeScript::SetScriptCacheFromClass(ScriptingClassPtr klass)
{
    // The new cache is taken before the old one is released, so binding the same class again does
    // not destroy and rebuild its cache.
    CodeScriptCache* previous = m_ScriptCache;
    m_ScriptCache = GetOrCreateCodeScriptCache(klass, this);
    CodeScriptCache::Release(previous);
}

void CodeScript::RebuildFromNames()
{
    SetScriptCacheFromClass(Scripting::FindClassInAssemblies(m_Fields.m_AssemblyName.c_str(), m_Fields.m_Namespace.c_str(),
                                                             GetScriptClassName().c_str()));
}

void CodeScript::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Bit 2 of the mode skips the lookup; CreateForClass passes 4, and 4 & 2 is 0, so its script
    // is bound here.
    if ((mode & 2) == 0)
        RebuildFromNames();
}

void CodeScript::PostLoadThreaded() { RebuildFromNames(); }

void CodeScript::Init(const std::string& text, const std::string& className, const std::string& nameSpace, const std::string& assemblyName,
                      bool isEditorScript)
{
    SetScriptText(text);
    m_Fields.m_ClassName = className;
    m_Fields.m_Namespace = nameSpace;
    m_Fields.m_AssemblyName = assemblyName;
    m_Fields.m_IsEditorScript = isEditorScript;
    for (uint8_t& b : m_Fields.m_PropertiesHash)
        b = 0;
    if (ScriptingManager* manager = GetScriptingManagerPtr())
        manager->RegisterScript(*this);
}

void CodeScript::InitFromClass(ScriptingClassPtr klass)
{
    const char* image = Scripting::GetClassImageName(klass);
    Init(std::string(), Scripting::GetClassName(klass), Scripting::GetClassNamespace(klass),
         AppendPathExtension(image != nullptr ? image : "", "dll"), false);
}

CodeScript* CodeScript::CreateForClass(ScriptingClassPtr klass)
{
    CodeScript* script = ConstructObject<CodeScript>(kMemBaseObject);
    // The ID has to exist before activation, because errors found while the cache is built are
    // reported with it.
    Object::AssignInstanceIDAndRegister(script);
    script->SetDefaultValues();
    script->InitFromClass(klass);
    script->PostLoadActivate(4);
    return script;
}
