/*
 * Clones a component onto another object by adding one of the same class and copying its setting
 * fields byte by byte, using the runtime's field metadata. IsSetting picks the fields, and AddCopy
 * walks the class chain and does the copying.
 */
#include "Game/UI/Kit/ComponentUtil.h"

#include <cstring>

#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace Game
{
namespace
{
bool IsSetting(const Vantix::RtField& field)
{
    // A by-reference field holds no value of its own to copy, so it is refused along with static
    // and unserialized ones.
    if ((field.attrs & (Vantix::kFieldStatic | Vantix::kFieldNotSerialized)) != 0 || field.type == nullptr || field.type->byRef)
        return false;
    // The low three bits hold the access level as one number, so they are compared whole and not
    // tested as separate flags.
    const bool isPublic = (field.attrs & 0x7) == Vantix::kFieldPublic;
    return isPublic || Vantix::HasAttribute(field.attributes, Vantix::ClassOf<Vantix::SerializeField>());
}
} // namespace

Vantix::Ref<ZavelEngine::Component> ComponentUtil::AddCopy(Vantix::Ref<ZavelEngine::GameObject> target, Vantix::Ref<ZavelEngine::Component> source)
{
    if (source.Get() == nullptr || target.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("ComponentUtil.AddCopy needs a source component and a target object");
    Vantix::RtClass* klass = source->GetClass();
    Vantix::Ref<ZavelEngine::Component> copy = target->AddComponent(ZavelEngine::TypeOf(klass));
    // Offsets are valid only for the identical class, so any other result is returned without
    // copying.
    if (!ZavelEngine::Object::OperatorBool(copy) || copy->GetClass() != klass)
        return copy;
    // The script classes' own fields only: the engine-object layers below hold the identity of
    // the object (instance id, native pointer), which a copy must never share.
    const Vantix::RtClass* scriptBase = Vantix::ClassOf<ZavelEngine::CodeBehaviour>();
    auto* from = reinterpret_cast<const unsigned char*>(source.Get());
    auto* to = reinterpret_cast<unsigned char*>(copy.Get());
    // Goes from the most derived class upwards and stops before CodeBehaviour; a component outside
    // that hierarchy gets no fields copied.
    for (const Vantix::RtClass* k = klass; k != nullptr && k != scriptBase && Vantix::IsSubclassOrSame(k, scriptBase); k = k->parent)
        for (const Vantix::RtField* field : k->fields)
            if (IsSetting(*field))
            {
                const int size = Vantix::ElementSizeOf(field->type->klass);
                // The field must end inside the instance: offset 24 plus size 8 fits an instance
                // of 32 bytes, but not one of 28. The copy is shallow, so reference fields point
                // to the same objects as the source's.
                if (size > 0 && field->offset + static_cast<uint32_t>(size) <= klass->instanceSize)
                    std::memcpy(to + field->offset, from + field->offset, static_cast<size_t>(size));
            }
    // The raw copy bypasses the setters, so the graphic has to be told that its state changed.
    if (Vantix::Ref<ZavelEngine::UI::Graphic> graphic = copy.TryAs<ZavelEngine::UI::Graphic>(); graphic.Get() != nullptr)
        graphic->SetAllDirty();
    return copy;
}
} // namespace Game
