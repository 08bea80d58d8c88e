// What bundle loading, unloading and the resource tables need of the persistent manager. The
// persistent manager installs an implementation (each call maps onto one of its own); without one
// installed, bundles cannot be loaded (an internal error) and the queries answer "unknown".
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Core/Hash/Hash128.h"

typedef int InstanceID;

struct AssetBundleFileType
{
    int32_t classID = 0;   // negative for script types
    Hash128 scriptHash;
    Hash128 typeHash;
};

class AssetBundlePersistence
{
public:
    virtual ~AssetBundlePersistence() {}
    // The file lock (recursive).
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool IsStreamLoaded(const std::string& path) = 0;
    // Opens a serialized file under "archive:/" as an external stream (options 256).
    virtual bool LoadExternalStream(const std::string& path) = 0;
    virtual void UnloadStream(const std::string& path) = 0;
    virtual int GetClassIDForPath(const std::string& path, int64_t pathID) = 0;
    // Maps (path, path id) to an instance id, registering the path when new.
    virtual InstanceID GetInstanceIDForPath(const std::string& path, int64_t pathID) = 0;
    // 0 when unknown.
    virtual int GetSerializedClassID(InstanceID id) = 0;
    virtual bool FindFileAndPathID(InstanceID id, int32_t& fileIndex, int64_t& pathID) = 0;
    virtual void CollectLiveInstanceIDsOfFile(const std::string& path, std::set<int32_t>& out) = 0;
    virtual void ForgetFileInstanceIDs(const std::string& path) = 0;
    // False when the file is not open.
    virtual bool GetFileTypes(const std::string& path, bool& hasTypeTrees, std::vector<AssetBundleFileType>& types) = 0;
    // Reads the listed objects (loading thread) so that they are live once integrated.
    virtual void LoadObjects(const InstanceID* ids, size_t count) = 0;
};

void SetAssetBundlePersistence(AssetBundlePersistence* persistence);
AssetBundlePersistence* GetAssetBundlePersistence();
