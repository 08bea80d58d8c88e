/*
 * Keeps the installed mapper in an unowned global pointer, null until one is set.
 */
#include "Runtime/Serialization/PersistentReferenceMapper.h"

namespace
{
PersistentReferenceMapper* s_Mapper = nullptr;
}

void SetPersistentReferenceMapper(PersistentReferenceMapper* mapper) { s_Mapper = mapper; }
PersistentReferenceMapper* GetPersistentReferenceMapper() { return s_Mapper; }
