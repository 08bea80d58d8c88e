/*
 * Gives helpers for copying objects, paths, random numbers, scene objects and animator triggers,
 * plus lookups of three generic class definitions. Most helpers stand alone, but templates in the
 * header finish their work here: CopyComponentValues goes through CopyDeclaredValues,
 * SetEnumTrigger through SetTriggerOfFamily, and Shuffle draws from SharedRandom when it gets no
 * generator. State kept between calls lives in function-local statics, the shared generator and
 * the three class pointers, each made on first use.
 */
#include "Game/Common/GameUtil.h"
#include "Game/Common/LoadResults.h"
#include "Game/Common/LockedQueue.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Game/Core/GameLog.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixReflection.h"
#include "Platform/Vantix/VantixUri.h"

namespace Game
{

namespace
{
// The platform's alternative directory separator becomes its own.
StringRef WithSeparators(StringRef path) { return path->Replace(Vantix::Str("\\").Get(), Vantix::Str(GameUtil::kPathSeparator).Get()); }
} // namespace

// Properties go first through their accessors, then the fields are copied as raw bytes, so a field
// ends with the source's value even if a setter stored something else in it. References are copied
// as references: both objects then share what they point to.
bool GameUtil::CopyDeclaredValues(Ref<System::Object> target, Ref<System::Object> source)
{
    Vantix::RtClass* type = Vantix::CheckNotNull(target.Get())->GetClass();
    if (Vantix::CheckNotNull(source.Get())->GetClass() != type)
        return false;
    RtObject* to = reinterpret_cast<RtObject*>(target.Get());
    RtObject* from = reinterpret_cast<RtObject*>(source.Get());
    for (const Vantix::RtProperty* p : type->properties)
    {
        // Read-only properties have nothing to write to, and static ones belong to the class
        // rather than to either object.
        if (p->setter == nullptr || Vantix::MethodIsStatic(p->setter))
            continue;
        // The try sits inside the loop so that one throwing accessor, or a missing getter, costs
        // that property alone and the walk goes on.
        try
        {
            if (p->getter == nullptr)
                Vantix::ThrowNoAccessor(p, "get");
            RtObject* value = Vantix::InvokeMethodOrRaise(p->getter, from, nullptr);
            const bool byValue = p->type != nullptr && p->type->klass != nullptr && p->type->klass->valueType;
            // A null result has no box to take payload bytes from, so the target keeps its value
            // for this property.
            if (byValue && value == nullptr)
                continue;
            // A value type's setter takes the value's bytes: the box's payload.
            void* args[1] = {byValue ? static_cast<void*>(reinterpret_cast<char*>(value) + 16) : static_cast<void*>(value)};
            Vantix::InvokeMethodOrRaise(p->setter, to, args);
        }
        catch (const Vantix::ManagedException&)
        {
        }
    }
    for (const Vantix::RtField* f : type->fields)
    {
        if ((f->attrs & Vantix::kFieldStatic) != 0)
            continue;
        const size_t size = static_cast<size_t>(Vantix::ElementSizeOf(f->type != nullptr ? f->type->klass : nullptr));
        std::memcpy(reinterpret_cast<char*>(to) + f->offset, reinterpret_cast<const char*>(from) + f->offset, size);
    }
    return true;
}

StringRef GameUtil::MakeRelativePath(StringRef baseFolder, StringRef target)
{
    // The base is tested first, so with both empty the target comes back as it was passed, null
    // included.
    if (System::String::IsNullOrEmpty(baseFolder.Get()))
        return target;
    if (System::String::IsNullOrEmpty(target.Get()))
        return System::String::Empty();
    StringRef base = WithSeparators(baseFolder);
    // URI resolution drops whatever follows the base's last slash. Without the added one, "/a/b"
    // would count as a file in "/a/" and "/a/c/d" would give "c/d" instead of "../c/d".
    if (!base->EndsWith(Vantix::Str(kPathSeparator).Get()))
        base = System::String::Concat(base.Get(), Vantix::Str(kPathSeparator).Get());
    // Both must be absolute: anything else raises UriFormatException.
    Ref<Vantix::Uri> from = Vantix::New<Vantix::Uri>(base);
    Ref<Vantix::Uri> to = Vantix::New<Vantix::Uri>(WithSeparators(target));
    return WithSeparators(Vantix::Uri::UnescapeDataString(from->MakeRelativeUri(to)->ToString()));
}

float GameUtil::RandomGaussian(float mean, float deviation)
{
    // Box-Muller; u1 stays off 0 so the logarithm is finite.
    const float u1 = ZavelEngine::Mathf::ClampFloat(ZavelEngine::Random::Range(0.0f, 1.0f), 0.0000001f, 1.0f);
    const float u2 = ZavelEngine::Random::Range(0.0f, 1.0f);
    // The lower bound on u1 also limits the spread: sqrt(-2 * ln(0.0000001)) is about 5.68, so a
    // sample lies within roughly 5.68 deviations of the mean. With u1 at 1 the root is 0 and the
    // result is the mean itself.
    return std::sqrt(-2.0f * std::log(u1)) * std::sin(6.2831855f * u2) * deviation + mean;
}

Ref<ZavelEngine::GameObject> GameUtil::FindGameObjectOfType(ZavelEngine::TypeRef type)
{
    Vantix::ArrayRef<Ref<ZavelEngine::Object>> found = ZavelEngine::Object::FindObjectsOfType(type);
    if (found.Get() == nullptr || found->Length() == 0)
        return nullptr;
    // Just the first entry is looked at; if it is not a component the result is null, whatever
    // follows it.
    Ref<ZavelEngine::Component> component = (*found)[0].TryAs<ZavelEngine::Component>();
    return ZavelEngine::Object::OperatorBool(component) ? component->get_gameObject() : nullptr;
}

void GameUtil::CombineStaticObjects(ZavelEngine::SceneManagement::Scene scene)
{
    const auto start = std::chrono::steady_clock::now();
    Vantix::ArrayRef<Ref<ZavelEngine::GameObject>> objects = ZavelEngine::GameObject::FindGameObjectsWithTag(Vantix::Str(kStaticBatchTag));
    int32_t kept = objects->Length();
    // Partitions in place: objects of the scene gather below `kept`, the others are swapped behind
    // it. After a swap `i` stays, because the object brought in is still unchecked. For [A, x, B]
    // with x from another scene, B moves to index 1, is checked there, and `kept` ends at 2.
    for (int32_t i = 0; i < kept;)
    {
        if ((*objects)[i]->GetSceneHandle() != scene.get_handle())
        {
            --kept;
            Ref<ZavelEngine::GameObject> other = (*objects)[i];
            (*objects)[i] = (*objects)[kept];
            (*objects)[kept] = other;
        }
        else
            ++i;
    }
    // Combine receives the entire array, so the foreign tail has to be cut off first.
    if (kept < objects->Length())
    {
        Vantix::ArrayRef<Ref<ZavelEngine::GameObject>> shorter = System::Array<Ref<ZavelEngine::GameObject>>::New(kept);
        for (int32_t i = 0; i < kept; ++i)
            (*shorter)[i] = (*objects)[i];
        objects = shorter;
    }
    Ref<ZavelEngine::GameObject> root = ZavelEngine::GameObject::Create(Vantix::Str(kStaticBatchRootName));
    ZavelEngine::SceneManagement::SceneManager::MoveGameObjectToScene(root, scene);
    ZavelEngine::StaticBatchingUtility::Combine(objects, root);
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    GameLog::Info(Vantix::Format("Static batching of {0}: {1} objects in {2} ms", scene.get_name(), kept, ms));
}

// Height is ignored: (1, 5, 2) and (4, 9, 6) differ by 3 and 4 on x and z, giving 5.
float GameUtil::HorizontalDistance(const ZavelEngine::Vector3& a, const ZavelEngine::Vector3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

int32_t GameUtil::ParseOsMajorVersion(StringRef description)
{
    if (description.Get() == nullptr)
        return -1;
    std::string kept;
    for (char c : description->ToUTF8())
        if ((c >= '0' && c <= '9') || c == '.')
            kept.push_back(c);
    // Keeps what precedes the first dot: "iOS 17.4.1" is filtered to "17.4.1" and cut to "17". A
    // leading dot leaves an empty text, which yields -1 below.
    if (kept.find(kVersionMarker) != std::string::npos)
        kept = kept.substr(0, kept.find('.'));
    int64_t v = 0;
    if (kept.empty())
        return -1;
    for (char c : kept)
    {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the digits
        // run; 2147483648 already gives -1.
        if (v > std::numeric_limits<int32_t>::max())
            return -1;
    }
    return static_cast<int32_t>(v);
}

int32_t GameUtil::GetOsMajorVersion() { return ParseOsMajorVersion(ZavelEngine::SystemInfo::get_operatingSystem()); }

StringRef GameUtil::GetHierarchyPath(Ref<ZavelEngine::GameObject> go)
{
    std::string path = std::string(kPathSeparator) + go->get_name()->ToUTF8();
    // Climbs from the parent to the root, putting each name in front, so the root ends up
    // leftmost.
    for (Ref<ZavelEngine::Transform> t = go->get_transform()->get_parent(); t.Get() != nullptr; t = t->get_parent())
        path = std::string(kPathSeparator) + t->get_gameObject()->get_name()->ToUTF8() + path;
    return Vantix::Str(path.c_str());
}

double GameUtil::ToDoubleClamped(const Vantix::BigInteger& v) { return ClampToMaxDouble(v.ToDouble()); }

// Replaces positive infinity alone; every other value passes through unchanged.
double GameUtil::ClampToMaxDouble(double v)
{
    return v == std::numeric_limits<double>::infinity() ? std::numeric_limits<double>::max() : v;
}

void GameUtil::SetTriggerOfFamily(Ref<ZavelEngine::Animator> animator, Vantix::ArrayRef<StringRef> family, StringRef trigger)
{
    if (!ZavelEngine::Object::OperatorBool(animator))
    {
        LogUtil::ErrorWithContext(Vantix::Str("GameUtil"), Vantix::Str("SetEnumTrigger: the animator is missing"));
        return;
    }
    // Rebinding comes before any trigger is touched, so it cannot disturb the trigger set below.
    if (!animator->get_isInitialized())
        animator->Rebind();
    // The resets must precede SetTrigger: the wanted trigger is normally in the family too, and
    // would be cleared again.
    for (const StringRef& name : *family)
        animator->ResetTrigger(name);
    animator->SetTrigger(trigger);
}

Vantix::RtClass* LockedQueueDefinition()
{
    // The static keeps the class pointer, so the lookup by name runs on the first call and later
    // calls reuse it. The `1 suffix is the metadata form for one type parameter.
    static Vantix::RtClass* k = Vantix::GenericDefinition("Assembly-CSharp.dll", "Game", "LockedQueue`1", Vantix::CoreClass(Vantix::kCoreObject), false);
    return k;
}

Vantix::RtClass* ResourceLoadDefinition()
{
    static Vantix::RtClass* k = Vantix::GenericDefinition("Assembly-CSharp.dll", "Game", "ResourceLoad`1", Vantix::CoreClass(Vantix::kCoreObject), false);
    return k;
}

Vantix::RtClass* LoadedAssetDefinition()
{
    static Vantix::RtClass* k = Vantix::GenericDefinition("Assembly-CSharp.dll", "Game", "LoadedAsset`1", Vantix::CoreClass(Vantix::kCoreObject), false);
    return k;
}

// Callers share one sequence: each draw, a Shuffle without its own generator included, advances it
// for the others.
Ref<Vantix::Random> GameUtil::SharedRandom()
{
    static Ref<Vantix::Random> s_Random = Vantix::Random::Create();
    return s_Random;
}
} // namespace Game
