// The path an audio clip's file takes through the kit: the engine's file callbacks hand the kit
// the bytes, the kit tells a sound bank from a WAV or Ogg Vorbis file (bank first, then any
// format, as the sound manager asks), opens it decoded, compressed and streamed, and a short mix
// decodes the first blocks of each subsound.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Platform/AudioKit/AudioKit.h"

using namespace AudioKit;

namespace
{
const uint8_t* g_Data = nullptr;
size_t g_Size = 0;

struct Cursor
{
    size_t position = 0;
};

FMOD_RESULT Open(const char*, int, unsigned int* size, void** handle, void**)
{
    *size = unsigned(g_Size);
    *handle = new Cursor();
    return FMOD_OK;
}
FMOD_RESULT Close(void* handle, void*)
{
    delete static_cast<Cursor*>(handle);
    return FMOD_OK;
}
FMOD_RESULT Read(void* handle, void* buffer, unsigned int bytes, unsigned int* read, void*)
{
    auto* c = static_cast<Cursor*>(handle);
    size_t n = c->position < g_Size ? g_Size - c->position : 0;
    if (n > bytes)
        n = bytes;
    if (n > 0)
        std::memcpy(buffer, g_Data + c->position, n);
    c->position += n;
    *read = unsigned(n);
    return n < bytes ? FMOD_ERR_FILE_EOF : FMOD_OK;
}
FMOD_RESULT Seek(void* handle, unsigned int position, void*)
{
    static_cast<Cursor*>(handle)->position = position;
    return FMOD_OK;
}

System* TheSystem()
{
    static System* system = [] {
        System* s = nullptr;
        System_Create(&s);
        s->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
        s->setDSPBufferSize(256, 2);
        s->setFileSystem(&Open, &Close, &Read, &Seek, -1);
        s->init(8, 0, nullptr);
        return s;
    }();
    return system;
}

void OpenAndPlay(System* system, FMOD_MODE mode)
{
    FMOD_CREATESOUNDEXINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbsize = sizeof(info);
    info.length = unsigned(g_Size);
    info.suggestedsoundtype = FMOD_SOUND_TYPE_FSB;
    Sound* sound = nullptr;
    FMOD_RESULT r = system->createSound("clip", mode, &info, &sound);
    if (r == FMOD_ERR_FORMAT)
    {
        info.suggestedsoundtype = FMOD_SOUND_TYPE_UNKNOWN;
        r = system->createSound("clip", mode, &info, &sound);
    }
    if (r != FMOD_OK || sound == nullptr)
        return;
    int subsounds = 0;
    sound->getNumSubSounds(&subsounds);
    for (int i = -1; i < subsounds && i < 3; ++i)
    {
        Sound* s = sound;
        if (i >= 0 && (sound->getSubSound(i, &s) != FMOD_OK || s == nullptr))
            continue;
        unsigned length = 0;
        s->getLength(&length, FMOD_TIMEUNIT_PCM);
        Channel* channel = nullptr;
        if (system->playSound(FMOD_CHANNEL_FREE, s, false, &channel) == FMOD_OK)
        {
            system->update();
            system->update();
            channel->stop();
        }
    }
    sound->release();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_Data = data;
    g_Size = size;
    System* system = TheSystem();
    const FMOD_MODE modes[3] = {FMOD_CREATESAMPLE, FMOD_CREATECOMPRESSEDSAMPLE, FMOD_CREATESTREAM};
    for (FMOD_MODE mode : modes)
        OpenAndPlay(system, mode | FMOD_LOOP_OFF);
    return 0;
}
