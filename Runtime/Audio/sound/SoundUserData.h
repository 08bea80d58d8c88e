// The record given to the kit as user data of a sound or a channel, so that kit callbacks can
// find the engine object. The tag is the CRC-32 of the owner type's name.
#pragma once

#include <cstdint>

struct SoundUserDataGeneric
{
    uint32_t typeTag = 0;
    void* object = nullptr;
    const char* typeName = nullptr;

    template<class T> void Set(T* owner)
    {
        typeTag = T::GetSoundUserDataTag();
        object = owner;
        typeName = T::kSoundUserDataTypeName;
    }
    // The owner when the record is present, carries T's tag and names an object; else null.
    template<class T> static T* Get(const void* userData)
    {
        const SoundUserDataGeneric* d = static_cast<const SoundUserDataGeneric*>(userData);
        if (d == nullptr || d->object == nullptr || d->typeTag != T::GetSoundUserDataTag())
            return nullptr;
        return static_cast<T*>(d->object);
    }
};

uint32_t ComputeSoundUserDataTag(const char* typeName);
