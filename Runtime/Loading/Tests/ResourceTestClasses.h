// Stand-ins for engine classes of other modules that the resource tables name (scripts, fonts,
// textures, meshes), registered on first use.
#pragma once

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/NamedObject.h"

#define RESOURCE_TEST_CLASS(Name, ID)                                 \
    class Name : public NamedObject                                   \
    {                                                                 \
        ZAVEL_DECLARE_OBJECT_CLASS(Name, NamedObject, ID)             \
    public:                                                           \
        explicit Name(MemLabelId label) : NamedObject(label) {}       \
    };
RESOURCE_TEST_CLASS(CodeScript, 115)
RESOURCE_TEST_CLASS(Font, 128)
RESOURCE_TEST_CLASS(Texture2D, 28)
RESOURCE_TEST_CLASS(Mesh, 43)
#undef RESOURCE_TEST_CLASS

void EnsureResourceTestClasses();
