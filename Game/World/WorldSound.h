// Sound effects of world objects. A scene without the sound effects component (tools, tests,
// scenes loaded on their own) plays nothing rather than failing the object's update.
#pragma once

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Managed/ZavelEngine/Core/Object.h"

namespace Game
{
struct WorldSound
{
    static void Play(const char* effectId)
    {
        Vantix::ArrayRef<Vantix::Ref<SoundEffects>> found = ZavelEngine::Object::FindObjectsOfType<SoundEffects>();
        if (found.Get() != nullptr && found->Length() > 0)
            SoundEffectPlayer::Play(Vantix::Str(effectId));
    }
};
} // namespace Game
