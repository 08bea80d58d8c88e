// The global manager (class 94, manager slot 4) that maps shader names to the shaders of the
// build, with the fixed table of legacy names older shader texts still use. Main thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/PPtr.h"

class Shader;

struct ShaderRefLess
{
    bool operator()(const PPtr<Shader>& a, const PPtr<Shader>& b) const { return a.GetInstanceID() < b.GetInstanceID(); }
};

// Shader references with their names ("m_Shaders"). Only the id-ordered map is stored; the name
// index is rebuilt from it after every read and remap.
class NameToObjectMap
{
public:
    static const char* GetTypeString() { return "NameToObjectMap"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    using NameIndex = std::multimap<std::string, PPtr<Shader>>;
    // The index entries of one name, in ascending instance id.
    std::pair<NameIndex::const_iterator, NameIndex::const_iterator> GetIndexRange(const std::string& name) const
    {
        return m_NameIndex.equal_range(name);
    }
    void RebuildNameIndex();
    void Add(Shader* shader, const std::string& name);
    size_t GetNameIndexSize() const { return m_NameIndex.size(); }
    size_t GetSize() const { return m_ObjectToName.size(); }

private:
    std::map<PPtr<Shader>, std::string, ShaderRefLess> m_ObjectToName;
    NameIndex m_NameIndex;
};

class ScriptMapper : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(ScriptMapper, GlobalGameManager, 94)
public:
    explicit ScriptMapper(MemLabelId label) : GlobalGameManager(label) {}

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // The last shader of that name that is not hidden-and-unsaved (one that is only when it is
    // the first found); then the same for the name's legacy alias; else null.
    Shader* FindShader(const std::string& name) const;
    // Rebuilt from the id-ordered map after every read: equal names list by ascending id.
    void RebuildNameIndex() { m_Shaders.RebuildNameIndex(); }
    // For tools and tests: registers a shader under a name (one name per shader).
    void AddShader(Shader* shader, const std::string& name) { m_Shaders.Add(shader, name); }
    size_t GetNameIndexSize() const { return m_Shaders.GetNameIndexSize(); }
    size_t GetShaderCount() const { return m_Shaders.GetSize(); }
    bool GetPreloadShaders() const { return m_PreloadShaders; }
    void SetPreloadShaders(bool preload) { m_PreloadShaders = preload; }

private:
    // One exact (case-sensitive) name, no alias.
    Shader* FindShaderInIndex(const std::string& name) const;

    bool m_PreloadShaders = false;
    NameToObjectMap m_Shaders;
};

ScriptMapper* GetScriptMapper();
// The new name of a legacy shader name, or null.
const char* LookupLegacyShaderAlias(const char* name);
// Parses a shader whose parse is pending (new text, or read and not yet activated).
void ParsePendingShader(Shader* shader);
// Resolves a shader named by another shader's text. An authoritative list is searched alone (by
// parsed name or its alias); otherwise the script mapper finds it and it joins the list.
Shader* FindDependencyShader(const std::string& name, std::vector<PPtr<Shader>>& dependencies, bool authoritative);
