#include "Runtime/Objects/NamedObject.h"

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(EditorExtension)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(EditorExtension)

ZAVEL_IMPLEMENT_ABSTRACT_CLASS(NamedObject)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(NamedObject)

void NamedObject::SetName(const char* name)
{
    size_t length = name ? strlen(name) : 0;
    if (m_Name.Equals(name, length))
        return;
    m_Name.Assign(name, length, GetMemoryLabel());
}
