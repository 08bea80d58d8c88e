// The engine's own resources (shaders, fonts, primitive meshes, GUI skin textures, a few
// scripts) in the built-in resource file, found by (name, class id) and loaded on first request.
// Main thread.
#pragma once

#include <string>
#include <vector>

#include "Runtime/Objects/ObjectDefines.h"

struct BuiltinResourceRecord
{
    const char* name;
    int32_t classID;
    int64_t localID;
    InstanceID instanceID;
};

class BuiltinResourceManager
{
public:
    static const char* const kResourceFilePath;

    // Fills the player's table: ids are computed at once, nothing is loaded.
    void Initialize();
    void Register(const char* name, int classID, int64_t localID);
    // 0 when the pair is not registered; names compare byte by byte.
    InstanceID Find(int classID, const char* name) const;
    // The object when it loads and derives from the class; else an error and null.
    Object* GetResource(int classID, const char* name) const;
    // Engine clean-up: destroys the loaded resources and empties the table.
    void DestroyLoadedResources();

    bool IsReady() const { return m_Ready; }
    size_t GetRowCount() const { return m_Rows.size(); }
    const std::string& GetResourceFilePath() const { return m_ResourceFilePath; }

private:
    std::vector<BuiltinResourceRecord> m_Rows;
    std::string m_ResourceFilePath;
    bool m_Ready = false;
};

BuiltinResourceManager& GetBuiltinResourceManager();
// Graphics initialisation step.
void InitializeBuiltinResources();
// Static clean-up and tests: frees the manager (loaded resources stay); the next Get makes a new one.
void DestroyBuiltinResourceManager();
