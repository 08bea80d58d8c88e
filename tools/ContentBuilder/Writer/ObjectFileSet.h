// Engine objects placed in serialized files by (file name, path id). Each file is written with
// the objects' own transfer bodies; a reference to an object of another file becomes an external
// of the writing file (numbered in the order first met), and a script component names its script
// through the file's script-type list. Main thread; the set does not own the objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Serialization/PersistentReferenceMapper.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

class Object;

class ObjectFileSet : public PersistentReferenceMapper
{
public:
    // `script`: for a script component, the script object (placed in this set) it runs.
    void Place(Object& object, const std::string& file, int64_t pathID, Object* script = nullptr);
    bool IsPlaced(const Object& object) const;
    // Gives a placed object another path id in its file (it is written in path-id order).
    void Move(const Object& object, int64_t pathID);
    // The path other files name `file` by when they refer to its objects (the file's own name
    // unless set): the player finds some files under another path than their name.
    void SetExternalPath(const std::string& file, const std::string& externalPath);

    // Writes every object placed in `file`, in ascending path-id order, to `path`. False with
    // `error` set when two objects share a path id or the file cannot be written.
    bool Write(const std::string& file, const std::string& path, std::string* error,
               const SerializedFileWriter::Settings& settings = PlayerSettings());

    // Files as the player reads them: no type trees, this engine's version and platform.
    static SerializedFileWriter::Settings PlayerSettings();

    int32_t FileAndPathIDToInstanceID(int32_t, int64_t) override { return 0; }
    PPtrIDs InstanceIDToFileAndPathID(int32_t instanceID) override;

private:
    struct Entry
    {
        Object* object;
        std::string file;
        int64_t pathID;
        Object* script;
    };
    const Entry* Find(int32_t instanceID) const;
    int32_t FileIndexFor(const std::string& file);

    std::vector<Entry> m_Entries;
    std::vector<std::pair<std::string, std::string>> m_ExternalPaths;
    // While one file is written: its name, its externals so far and its writer.
    std::string m_Writing;
    std::vector<std::string> m_Externals;
    SerializedFileWriter* m_Writer = nullptr;
};
