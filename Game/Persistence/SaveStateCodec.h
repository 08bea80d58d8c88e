// Game states in save containers: the state's JSON through the managed serializer with the save
// settings. Polymorphic members carry their type name, and only classes registered with
// Json::AllowType may be named, so a save file can never make the reader build another class.
#pragma once

#include <string>
#include <vector>

#include "Game/Persistence/SaveContainer.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixJson.h"

namespace Game
{
struct SaveStateCodec
{
    static Vantix::Json::Settings JsonSettings()
    {
        Vantix::Json::Settings s;
        s.writeTypeNames = true;
        return s;
    }

    // `state` is a Ref<T> of a managed state class (or a managed value).
    template<class T>
    static int32_t Encode(const T& state, int32_t dataVersion, int64_t firstStamp, int64_t secondStamp,
                          const std::vector<uint8_t>& key, std::vector<uint8_t>& out, std::string* message = nullptr)
    {
        std::string json;
        try
        {
            json = Vantix::Json::Serialize(state, JsonSettings());
        }
        catch (const Vantix::ManagedException& e)
        {
            if (message)
                *message = e.Message();
            return kSaveSerializeFailed;
        }
        return SaveContainer::Encode(json, dataVersion, firstStamp, secondStamp, key, out, message);
    }

    // On 0 `state` holds the state built from the (migrated) payload; a payload that does not
    // convert (a type name outside the allow-list included) gives 24.
    template<class T>
    static int32_t Decode(const uint8_t* data, size_t size, const std::vector<uint8_t>& key, int32_t currentVersion,
                          const MigrationTable* table, T& state, DecodedSave& info)
    {
        const int32_t rc = SaveContainer::Decode(data, size, key, currentVersion, table, info);
        if (rc != kSaveOk)
            return rc;
        try
        {
            state = Vantix::Json::Deserialize<T>(info.payload, JsonSettings());
        }
        catch (const Vantix::ManagedException& e)
        {
            info.message = "payload does not convert: " + e.Message();
            return kSaveDecodeFailed;
        }
        return kSaveOk;
    }
};
} // namespace Game
