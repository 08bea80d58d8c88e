/*
 * Keeps a list of engine objects with their places and writes one serialized file of it at a time.
 * Write installs the set as the global reference mapper, then has each object transfer itself into
 * a SerializedFileWriter. References met on the way come back through InstanceIDToFileAndPathID,
 * which looks up the target's place and adds externals to that same writer. The objects must stay
 * alive until the last Write, and every target must be placed before a file that refers to it is
 * written.
 */
#include "tools/ContentBuilder/Writer/ObjectFileSet.h"

#include <algorithm>
#include <type_traits>

#include "Runtime/Objects/BaseObject.h"

namespace
{
// Writes an engine object through its own transfer entry points.
struct Through
{
    Object& object;
    // The transfer type picks the entry point at compile time; any other type than these two does
    // nothing.
    template<class TransferFunction> void Transfer(TransferFunction& t)
    {
        if constexpr (std::is_same_v<TransferFunction, StreamWriteTransfer>)
            object.TransferWrite(t);
        else if constexpr (std::is_same_v<TransferFunction, TypeTreeTransfer>)
            object.TransferTypeTree(t);
    }
    const char* GetTypeString() const { return object.GetClassName(); }
};

// Restores the previous mapper however Write leaves.
struct MapperScope
{
    PersistentReferenceMapper* previous;
    explicit MapperScope(PersistentReferenceMapper* mapper) : previous(GetPersistentReferenceMapper())
    {
        // The mapper is global, so it is replaced only for as long as the objects transfer
        // themselves.
        SetPersistentReferenceMapper(mapper);
    }
    ~MapperScope() { SetPersistentReferenceMapper(previous); }
};
} // namespace

SerializedFileWriter::Settings ObjectFileSet::PlayerSettings()
{
    SerializedFileWriter::Settings settings;
    settings.typeTrees = false;
    return settings;
}

// Duplicate path ids are not looked for here, since Move may still change them; Write checks them.
void ObjectFileSet::Place(Object& object, const std::string& file, int64_t pathID, Object* script)
{
    m_Entries.push_back({&object, file, pathID, script});
}

// Has no effect on an object that was not placed. Files written before the move keep the old id in
// their references.
void ObjectFileSet::Move(const Object& object, int64_t pathID)
{
    for (Entry& e : m_Entries)
        if (e.object == &object)
            e.pathID = pathID;
}

bool ObjectFileSet::IsPlaced(const Object& object) const { return Find(object.GetInstanceID()) != nullptr; }

const ObjectFileSet::Entry* ObjectFileSet::Find(int32_t instanceID) const
{
    for (const Entry& e : m_Entries)
        if (e.object->GetInstanceID() == instanceID)
            return &e;
    return nullptr;
}

void ObjectFileSet::SetExternalPath(const std::string& file, const std::string& externalPath)
{
    m_ExternalPaths.emplace_back(file, externalPath);
}

// Index 0 is the file being written and externals count from 1: meeting B, C and B again gives 1,
// 2, 1. m_Externals and the writer's own list must grow together, or the indices would name the
// wrong file.
int32_t ObjectFileSet::FileIndexFor(const std::string& file)
{
    if (file == m_Writing)
        return 0;
    for (size_t i = 0; i < m_Externals.size(); ++i)
        if (m_Externals[i] == file)
            return int32_t(i + 1);
    m_Externals.push_back(file);
    const uint32_t guid[4] = {0, 0, 0, 0};
    std::string path = file;
    // The loop runs to its end, so the last path set for a file wins.
    for (const auto& [name, external] : m_ExternalPaths)
        if (name == file)
            path = external;
    m_Writer->AddExternal(path, guid, 0);
    return int32_t(m_Externals.size());
}

// A null reference, an object that was not placed and a call outside Write all give the default
// ids.
PPtrIDs ObjectFileSet::InstanceIDToFileAndPathID(int32_t instanceID)
{
    PPtrIDs ids;
    const Entry* e = instanceID != 0 ? Find(instanceID) : nullptr;
    if (e == nullptr || m_Writer == nullptr)
        return ids;
    ids.fileID = FileIndexFor(e->file);
    ids.pathID = e->pathID;
    return ids;
}

bool ObjectFileSet::Write(const std::string& file, const std::string& path, std::string* error,
                          const SerializedFileWriter::Settings& settings)
{
    // These point into m_Entries, so nothing may be placed while the file is being written.
    std::vector<const Entry*> own;
    for (const Entry& e : m_Entries)
        if (e.file == file)
            own.push_back(&e);
    std::sort(own.begin(), own.end(), [](const Entry* a, const Entry* b) { return a->pathID < b->pathID; });
    // Sorting has put equal ids side by side, so comparing neighbours finds every duplicate, and
    // does so before any state of the write is set.
    for (size_t i = 1; i < own.size(); ++i)
        if (own[i]->pathID == own[i - 1]->pathID)
        {
            *error = file + ": two objects have path id " + std::to_string(own[i]->pathID);
            return false;
        }

    SerializedFileWriter writer(settings);
    m_Writing = file;
    // Externals are numbered per file, so each write starts from an empty list.
    m_Externals.clear();
    m_Writer = &writer;
    {
        MapperScope scope(this);
        // Script types in the order first used; a component's index points into this list.
        std::vector<const Entry*> scriptTypes;
        for (const Entry* e : own)
        {
            // Stays -1 for an object without a script, and for one whose script is not placed in
            // the set.
            int16_t scriptType = -1;
            if (const Entry* script = e->script != nullptr ? Find(e->script->GetInstanceID()) : nullptr)
            {
                auto at = std::find(scriptTypes.begin(), scriptTypes.end(), script);
                if (at == scriptTypes.end())
                {
                    scriptTypes.push_back(script);
                    writer.AddScriptType(FileIndexFor(script->file), script->pathID);
                    at = scriptTypes.end() - 1;
                }
                scriptType = int16_t(at - scriptTypes.begin());
            }
            Through through{*e->object};
            writer.AddObject(e->pathID, e->object->GetDynamicClassID(), through, scriptType);
        }
    }
    m_Writer = nullptr;
    m_Writing.clear();
    if (!writer.WriteFile(path))
    {
        *error = path + ": cannot be written";
        return false;
    }
    return true;
}
