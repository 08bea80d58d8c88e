// The input manager and the quality settings from untrusted bytes: the first byte picks the
// manager (bit 0) and the byte-swapped stream read (bit 1); the rest is read through the
// manager's read entry point. An accepted manager then goes through what loading and the first
// frames do next: the consistency check, the after-load step, a few frames of input and the
// current quality level's readers.
// With ZAVEL_PLAYER_WRITE_SEEDS=<folder> the target writes its seeds there and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Fuzz/FuzzObjectRead.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

namespace
{
const int kClassIDs[2] = {InputManager::kClassID, QualitySettings::kClassID};

Object* Create(int classID)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    return o;
}

std::vector<uint8_t> Write(uint8_t kind, Object& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer w;
    w.SetupWrite(0, &sink);
    object.TransferWrite(w);
    w.CompleteWriting();
    std::vector<uint8_t> out(1, kind);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

void WriteSeeds(const std::string& folder)
{
    std::vector<std::vector<uint8_t>> seeds;
    Object* input = Create(InputManager::kClassID);
    seeds.push_back(Write(0, *input));
    Object::DestroyAndFree(input);
    Object* quality = Create(QualitySettings::kClassID);
    seeds.push_back(Write(1, *quality));
    Object::DestroyAndFree(quality);
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const std::string path = folder + "/seed" + std::to_string(i);
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
            std::fclose(f);
        }
    }
}

// No preference store in the fuzzer: the stored level stands.
int NoPreference(const std::string&, int defaultValue) { return defaultValue; }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueInputClassRegistrations();
    QueueQualityClassRegistrations();
    ClassRegistry::RegisterAllQueued();
    InputManager::InitializeClass();
    SetQualityPreferenceReader(&NoPreference);
    if (const char* folder = std::getenv("ZAVEL_PLAYER_WRITE_SEEDS"))
    {
        WriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Object* object = Create(kClassIDs[data[0] & 1]);
    const bool failed = !ReadObjectFromFuzzBytes(*object, data + 1, size - 1, (data[0] & 2) != 0, kMemManager);
    if (!failed)
    {
        object->CheckConsistency();
        object->PostLoadActivate(0);
        if (object->GetDynamicClassID() == InputManager::kClassID)
        {
            auto* input = static_cast<InputManager*>(object);
            for (int frame = 0; frame < 3; ++frame)
            {
                input->SetKeyState(275 + frame, true);
                input->SetJoystickPosition(1 + frame, frame, 0.5f);
                input->ProcessInput(1.0f / 60.0f);
                (void)input->GetAxisRaw("Horizontal");
                (void)input->GetButtonDown("Fire1");
                input->EndFrameReset();
            }
        }
        else
        {
            auto* quality = static_cast<QualitySettings*>(object);
            quality->ApplySettings();
            (void)quality->GetShadowDistance();
            (void)quality->GetCurrent().vSyncCount;
        }
    }
    Object::DestroyAndFree(object);
    return 0;
}
