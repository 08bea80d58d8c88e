// Persistent manager over any bytes: the file opens or fails cleanly, and every object it lists
// is created, read through its class's entry points, integrated and freed without a stray access.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "Fuzz/Support/ScratchFolder.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/PersistentManager.h"

namespace
{
const std::string& FilePath()
{
    static const std::string s_Path = FuzzScratchFolder("zavel-fuzz-pm") + "/input.assets";
    return s_Path;
}

void BuildObjectModel()
{
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    RegisterQueuedObjectModelClasses();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool s_Built = (BuildObjectModel(), true);
    (void)s_Built;
    const std::string& path = FilePath();
    WriteFuzzFile(path, data, size);

    CreatePersistentManager();
    GetPersistentManager().LoadFile(path);
    std::set<int32_t> live;
    GetPersistentManager().CollectLiveInstanceIDsOfFile(path, live);
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t id : live)
            if (Object* o = Object::FindLiveObjectLocked(id))
                if ((pass == 0) == o->IsDerivedFrom(Component::kClassID))
                    Object::DestroyAndFree(o);
    CleanupPersistentManager();
    return 0;
}
