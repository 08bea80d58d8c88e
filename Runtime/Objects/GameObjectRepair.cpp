// Repair of game objects read from files: duplicate, missing or inconsistent components and the
// one-transform rule. Every repair is reported as an error with the game object's id.
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/Transform.h"

namespace Zavel
{
namespace
{
// Null maps to id 0, so two null entries compare as equal and the duplicate pass drops the later
// one.
InstanceID IDOf(const Component* c) { return c ? c->GetInstanceID() : 0; }
// Matches the two exact ids only; a class derived from either would not be recognised.
bool IsTransformClass(int classID) { return classID == Transform::kClassID || classID == RectTransform::kClassID; }

void Report(const std::string& text, int line, InstanceID id) { ReportLogMessage(text.c_str(), 0, "", line, kLogModeError, id); }
}

// The order of the passes matters. Entries that cannot be used are dropped before any component is
// dereferenced, pass 3 leaves only non-null components with correct class ids, and passes 4 and 5
// rely on that for their unchecked calls and casts.
void GameObject::CheckConsistency()
{
    Super::CheckConsistency();
    const InstanceID self = GetInstanceID();

    // 1. Duplicates.
    for (size_t a = 0; a < m_Component.size(); ++a)
    {
        InstanceID id = IDOf(m_Component[a].component);
        for (size_t b = a + 1; b < m_Component.size();)
        {
            if (IDOf(m_Component[b].component) == id)
            {
                Report(FormatLogString("Object %s (named '%s') has multiple entries of the same %s component. Removing it!",
                                       GetClassName(), GetName(), ClassRegistry::ClassNameForID(m_Component[a].classID)),
                       678, self);
                // The first entry stays. Erasing moves the next one into slot b, so b is not
                // advanced: ids 5, 7, 5, 5 become 5, 7, 5 and then 5, 7.
                m_Component.erase(m_Component.begin() + b);
            }
            else
                ++b;
        }
    }

    // 2. Missing components.
    for (size_t i = 0; i < m_Component.size();)
    {
        InstanceID id = IDOf(m_Component[i].component);
        if (Object::IsInstanceAvailable(id))
        {
            ++i;
            continue;
        }
        // Entries with this class id are removed without an error, and their object is destroyed
        // by id instead.
        if (m_Component[i].classID == 17)
            Object::DestroyByInstanceID(id);
        else
            Report(FormatLogString("Component %s could not be loaded when loading game object. Cleaning up!",
                                   ClassRegistry::ClassNameForID(m_Component[i].classID)),
                   701, self);
        m_Component.erase(m_Component.begin() + i);
    }

    // 3. Class ids from the components themselves. A pair whose object is not a component at
    // all (a reference of the wrong class in the file) is dropped like a missing one.
    for (size_t i = 0; i < m_Component.size();)
    {
        Component* c = m_Component[i].component;
        if (c == nullptr || !c->IsDerivedFrom(Component::kClassID))
        {
            Report(FormatLogString("Component %s could not be loaded when loading game object. Cleaning up!",
                                   ClassRegistry::ClassNameForID(m_Component[i].classID)),
                   701, self);
            m_Component.erase(m_Component.begin() + i);
            continue;
        }
        int actual = c->GetDynamicClassID();
        // The transform search in pass 5 goes by the stored id and then casts, so a wrong id here
        // would lead to a cast to the wrong type.
        if (m_Component[i].classID != actual)
            m_Component[i].classID = actual;
        ++i;
    }

    // 4. Links back to this game object.
    for (size_t i = 0; i < m_Component.size();)
    {
        Component* c = m_Component[i].component;
        GameObject* owner = c->GetGameObjectPtr();
        if (owner == this)
        {
            ++i;
            continue;
        }
        if (owner == nullptr)
        {
            // With no other owner claiming it, the list is believed and the component stays.
            c->SetGameObjectInternal(this);
            Report(FormatLogString("Component (%s) has a broken GameObject reference. Fixing!", c->GetClassName()), 742, self);
            ++i;
            continue;
        }
        Report(FormatLogString("Failed to load component (%s)! Removing it!", c->GetClassName()), 747, self);
        c->SetHideFlags(61);
        // The component names another game object as its owner, so it is only taken off this list
        // and not destroyed.
        m_Component.erase(m_Component.begin() + i);
    }

    // 5. One transform.
    if (EnsureUniqueTransform(false, false))
    {
        // For a persistent object the call above stopped before merging, so this only reports.
        // Otherwise the merge is already done.
        if (IsPersistent())
            Report("Prefab has multiple Transform components! Removing them automatically would not be safe.", 765, self);
        else
            Report("GameObject has multiple Transform components! Merged into single one.", 767, self);
    }
}

// Walks the list once, folding every further transform into the one kept so far, then adds one if
// none was found and moves it to the front. The result says only whether several were found: it is
// false when a transform was merely added or moved.
bool GameObject::EnsureUniqueTransform(bool newestWins, bool allowPersistent)
{
    bool multiple = false;
    // The kept class can change at most once. After a merge across the two classes, later
    // transforms of either class fold into the survivor.
    bool crossMerged = false;
    Transform* kept = nullptr;
    for (size_t i = 0; i < m_Component.size();)
    {
        if (!IsTransformClass(m_Component[i].classID) || m_Component[i].component == nullptr)
        {
            ++i;
            continue;
        }
        Transform* t = static_cast<Transform*>(m_Component[i].component);
        if (kept == nullptr)
        {
            kept = t;
            ++i;
            continue;
        }
        multiple = true;
        // Returns before anything is changed, so the list keeps its order and the transform is not
        // moved to the front either.
        if (IsPersistent() && !allowPersistent)
            return true;
        if (t->GetDynamicClassID() == kept->GetDynamicClassID() || crossMerged)
        {
            // The values must be taken over before t is destroyed. The index stays put, because
            // removal brings the next entry into slot i.
            Transform::MergeTransform(*t, *kept, false);
            RemoveComponentAtIndex((int)i);
            Object::DestroyAndFree(t);
            continue;
        }
        crossMerged = true;
        // A RectTransform wins over a plain Transform whichever comes first, unless newestWins is
        // set, when the later one wins.
        if (kept->GetDynamicClassID() == RectTransform::kClassID && !newestWins)
        {
            Transform::MergeTransform(*t, *kept, true);
            RemoveComponentAtIndex((int)i);
            Object::DestroyAndFree(t);
            continue;
        }
        Transform::MergeTransform(*kept, *t, true);
        int keptIndex = GetComponentIndex(kept);
        RemoveComponentAtIndex(keptIndex);
        Object::DestroyAndFree(kept);
        kept = t;
        // Removing the earlier entry shifts t down, so the position is looked up again. In [A, T,
        // B, R], with T kept and i at 3, removing T leaves R at 2 and the walk goes on at 3.
        i = (size_t)GetComponentIndex(t) + 1;
    }
    if (kept == nullptr)
    {
        ReportLogMessage("Transform component could not be found on game object. Adding one!", 0, "", 634, kLogModeError, GetInstanceID());
        // Added the way a component is added at run time: reset, attached, announced to the
        // other components, then told it was added.
        Object* created = ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
        if (created == nullptr)
            return multiple;
        kept = static_cast<Transform*>(created);
        // Taken before the message goes out, because the pointer may be dangling afterwards and
        // only the id can still be looked up.
        const InstanceID keptID = kept->GetInstanceID();
        kept->SetDefaultValues();
        kept->ResetWithOwner();
        AttachComponent(*kept);
        MessageData data = MessageData::ForObject(kept, Component::kClassID);
        DispatchMessage(kOnDidAddComponent, data);
        // A listener may have destroyed it; the object is then left without one.
        if (Object::FindLiveObjectLocked(keptID) != kept)
            return multiple;
        kept->PostLoadActivate(4);
    }
    int index = GetComponentIndex(kept);
    if (index > 0)
    {
        // Copied first, since the erase destroys the entry. The others keep their order: [B, C, T]
        // becomes [T, B, C]. A plain erase is enough because the component is not leaving the
        // object.
        ComponentPair pair = m_Component[(size_t)index];
        m_Component.erase(m_Component.begin() + index);
        m_Component.insert(m_Component.begin(), pair);
    }
    return multiple;
}
}
