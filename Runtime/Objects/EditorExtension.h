// EditorExtension (18): the registered, concrete base through which game objects, components
// and named assets reach Object. No data, no behaviour.
#pragma once

#include "Runtime/Objects/BaseObject.h"

class EditorExtension : public Object
{
    ZAVEL_DECLARE_OBJECT_CLASS(EditorExtension, Object, 18)
public:
    explicit EditorExtension(MemLabelId label) : Object(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};
static_assert(sizeof(EditorExtension) == 40, "EditorExtension adds no data");
