/*
 * Shows the selected choice in a caption and opens a pop-up list to pick another. OpenList has
 * PrepareTemplate check the template until it passes, clones it, fills the clone through AddEntry
 * and puts a full-canvas shield behind it. A picked entry goes through OnEntryPicked to
 * SetSelectedIndex, which updates the caption and raises the event, and then to CloseList; a
 * shield click or a cancel goes straight to CloseList. CloseList starts a fade and leaves the
 * destruction to a coroutine, so openList and entries stay filled during the fade, and OpenList
 * does nothing while openList is alive.
 */
#include "Managed/ZavelEngine.UI/Controls/Dropdown.h"

#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/Toggle.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine.UI/Graphics/GraphicRaycaster.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixArray.h"

using namespace Vantix;

namespace ZavelEngine::UI::inline Controls
{
namespace
{
// The cast does not adjust the pointer, so it holds only while the engine Object part sits at the
// very start of the instance.
Ref<Object> AsEngineObject(Ref<GameObject> go) { return Ref<Object>(reinterpret_cast<Object*>(go.Get())); }
template<class T>
Ref<Object> AsEngineObject(Ref<T> c)
{
    return Ref<Object>(reinterpret_cast<Object*>(c.Get()));
}
void LogTemplateError(const std::string& message, Ref<Object> context)
{
    Debug::LogError(Ref<System::Object>(reinterpret_cast<System::Object*>(Str(message.c_str()).Get())), Ref<System::Object>(reinterpret_cast<System::Object*>(context.Get())));
}
} // namespace

Dropdown::Dropdown()
{
    // The setters, UpdateCaption and OpenList use these three without a null test, so they must
    // exist from construction on.
    choices = New<ChoiceList>();
    selectionChanged = New<SelectionEvent>();
    entries = New<System::Collections::Generic::List<Ref<ListEntry>>>();
}

// One shared instance, made on the first call. UpdateCaption only reads it; a write to it would
// show up in every dropdown that has no choices.
Ref<Dropdown::Choice> Dropdown::emptyChoice()
{
    static Ref<Choice> s_Empty = New<Choice>();
    return s_Empty;
}

void Dropdown::SetListTemplate(Ref<RectTransform> v)
{
    listTemplate = v;
    UpdateCaption();
}
void Dropdown::SetCaptionLabel(Ref<Text> v)
{
    captionLabel = v;
    UpdateCaption();
}
void Dropdown::SetCaptionIcon(Ref<Image> v)
{
    captionIcon = v;
    UpdateCaption();
}
void Dropdown::SetEntryLabel(Ref<Text> v)
{
    entryLabel = v;
    UpdateCaption();
}
void Dropdown::SetEntryIcon(Ref<Image> v)
{
    entryIcon = v;
    UpdateCaption();
}
void Dropdown::SetChoices(ListRef<Ref<Choice>> v)
{
    choices->SetItems(v);
    UpdateCaption();
}

// In play mode an unchanged value or an empty choice list ends the call with no event. Otherwise
// the value is clamped first, so with three choices 7 is stored as 2, and listeners receive the
// stored index. The caption is updated before the event, so listeners already see the new one.
void Dropdown::SetSelectedIndex(int32_t value)
{
    const int32_t count = GetChoices()->Count();
    if (Application::get_isPlaying() && (value == selectedIndex || count == 0))
        return;
    selectedIndex = Mathf::ClampInt(value, 0, count - 1);
    UpdateCaption();
    selectionChanged->Invoke(selectedIndex);
}

void Dropdown::AppendChoices(ListRef<Ref<Choice>> items)
{
    GetChoices()->AddRange(items);
    UpdateCaption();
}
void Dropdown::AppendChoices(ListRef<StringRef> texts)
{
    for (int32_t i = 0; i < texts->Count(); ++i)
        GetChoices()->Add(New<Choice>(texts->At(i)));
    UpdateCaption();
}
void Dropdown::AppendChoices(ListRef<Ref<Sprite>> images)
{
    for (int32_t i = 0; i < images->Count(); ++i)
        GetChoices()->Add(New<Choice>(images->At(i)));
    UpdateCaption();
}
// selectedIndex is left as it was and no event is raised; only the caption goes blank. Choices
// added later are shown through the old index, clamped to the new count.
void Dropdown::RemoveAllChoices()
{
    GetChoices()->Clear();
    UpdateCaption();
}

void Dropdown::AwakeImpl()
{
    Selectable::AwakeImpl();
    fadeRunner = New<TweenRunner>();
    fadeRunner->Bind(Ref<CodeBehaviour>(this));
    // An image without a sprite would draw a plain rectangle, so the icon is enabled only while it
    // has one.
    if (IsAlive(captionIcon))
        captionIcon->set_enabled(IsAlive(captionIcon->GetSprite()));
    if (IsAlive(listTemplate))
        listTemplate->get_gameObject()->SetActive(false);
}

void Dropdown::ReceivePointerClick(Ref<PointerData>) { OpenList(); }
void Dropdown::ReceiveSubmit(Ref<EventData>) { OpenList(); }
void Dropdown::ReceiveCancel(Ref<EventData>) { CloseList(); }

// Hovering moves the event system's selection to this entry, so the pointer and directional
// navigation act on the same entry.
void Dropdown::ListEntry::ReceivePointerEnter(Ref<PointerData>)
{
    Ref<EventSystem> system = EventSystem::GetPrimary();
    if (IsAlive(system))
        system->SetSelectedGameObject(get_gameObject(), system->GetSharedEventData());
}

// While the list is open the selection sits on an entry, so the cancel arrives here and not at the
// dropdown. The owner is found by walking up the parents, which works because the list clone is
// placed beside the template, below the dropdown.
void Dropdown::ListEntry::ReceiveCancel(Ref<EventData>)
{
    Ref<Dropdown> owner = GetComponentInParent<Dropdown>();
    if (IsAlive(owner))
        owner->CloseList();
}

// The index is clamped for display only, and selectedIndex itself is not changed: with index 5 and
// three choices the caption shows the third. With no choices the shared empty choice blanks the
// label and disables the icon.
void Dropdown::UpdateCaption()
{
    ListRef<Ref<Choice>> items = GetChoices();
    Ref<Choice> c = emptyChoice();
    if (items->Count() > 0)
        c = items->At(Mathf::ClampInt(selectedIndex, 0, items->Count() - 1));
    if (IsAlive(captionLabel))
        captionLabel->SetText(c.Get() != nullptr && c->GetText().Get() != nullptr ? c->GetText() : Str(""));
    if (IsAlive(captionIcon))
    {
        captionIcon->SetSprite(c.Get() != nullptr ? c->GetImage() : nullptr);
        captionIcon->set_enabled(IsAlive(captionIcon->GetSprite()));
    }
}

// Leaves templateChecked true only when every check passes, which is what OpenList tests
// afterwards. The template is active during the checks and is switched off again on both the
// failing and the passing path.
void Dropdown::PrepareTemplate()
{
    templateChecked = false;
    if (!IsAlive(listTemplate))
    {
        LogTemplateError("The dropdown template is not assigned. The template needs to be assigned and must have a child GameObject with a Toggle "
                         "component serving as the item.",
                         AsEngineObject(Ref<Dropdown>(this)));
        return;
    }
    Ref<GameObject> templateObject = listTemplate->get_gameObject();
    templateObject->SetActive(true);
    Ref<Toggle> toggle = listTemplate->GetComponentInChildren<Toggle>();
    std::string failure;
    // The item must be a separate object below the template, because it is cloned once per choice.
    // Its parent must be a RectTransform, since OpenList resizes that parent as the content. The
    // label and icon must lie within the item, or the clones would all refer to the same outside
    // object instead of to their own copies.
    if (!IsAlive(toggle) || SameEngineObject(toggle->get_transform(), Ref<Transform>(listTemplate.Get())))
        failure = "The dropdown template is not valid. The template must have a child GameObject with a Toggle component serving as the item.";
    else if (toggle->get_transform()->get_parent().TryAs<RectTransform>().Get() == nullptr)
        failure = "The dropdown template is not valid. The child GameObject with a Toggle component (the item) must have a RectTransform on its parent.";
    else if (IsAlive(entryLabel) && !entryLabel->get_transform()->IsChildOf(toggle->get_transform()))
        failure = "The dropdown template is not valid. The Item Text must be on the item GameObject or children of it.";
    else if (IsAlive(entryIcon) && !entryIcon->get_transform()->IsChildOf(toggle->get_transform()))
        failure = "The dropdown template is not valid. The Item Image must be on the item GameObject or children of it.";
    if (!failure.empty())
    {
        LogTemplateError(failure, AsEngineObject(listTemplate));
        templateObject->SetActive(false);
        return;
    }
    // The references are stored on the item itself so that each clone carries a ListEntry pointing
    // at its own label, icon, toggle and rect.
    Ref<ListEntry> entry = toggle->get_gameObject()->AddComponent<ListEntry>();
    entry->labelText = entryLabel;
    entry->iconImage = entryIcon;
    entry->entryToggle = toggle;
    entry->entryRect = toggle->get_transform().As<RectTransform>();
    // These components are added to the template, so each list cloned from it has them already:
    // the canvas gives the sorting that the shield is placed under, and the group gives the alpha
    // that the fade drives.
    Ref<Canvas> canvas = EnsureComponent<Canvas>(templateObject);
    canvas->set_overrideSorting(true);
    canvas->set_sortingOrder(30000);
    EnsureComponent<GraphicRaycaster>(templateObject);
    EnsureComponent<CanvasGroup>(templateObject);
    templateObject->SetActive(false);
    templateChecked = true;
}

void Dropdown::OpenList()
{
    // A list the scene destroyed counts as closed (engine equality), so the dropdown opens again.
    if (!IsActiveAndEnabled() || !CanInteract() || IsAlive(openList))
        return;
    if (!templateChecked)
    {
        PrepareTemplate();
        if (!templateChecked)
            return;
    }
    ListRef<Ref<Canvas>> canvases = ListReusePool<Ref<Canvas>>::Get();
    get_gameObject()->GetComponentsInParent<Canvas>(false, canvases);
    if (canvases->Count() == 0)
    {
        ListReusePool<Ref<Canvas>>::Release(canvases);
        return;
    }
    // The host is copied out before the list goes back to the pool, after which its contents must
    // not be relied on.
    Ref<Canvas> host = canvases->At(0);
    ListReusePool<Ref<Canvas>>::Release(canvases);
    // The shield of a list the scene destroyed would stay over the canvas for good once the new
    // shield took its place in the field.
    if (IsAlive(shield))
        DestroyShield(shield);
    shield = nullptr;

    Ref<GameObject> templateObject = listTemplate->get_gameObject();
    templateObject->SetActive(true);
    openList = CloneListObject(templateObject);
    openList->set_name(Str(kListName));
    openList->SetActive(true);
    Ref<RectTransform> listRect = openList->get_transform().As<RectTransform>();
    listRect->SetParent(listTemplate->get_transform()->get_parent(), false);

    // This is the copy of the item inside the cloned list. It serves as the pattern for the rows
    // and stays the content's child ahead of them, which OnEntryPicked counts on.
    Ref<ListEntry> entryTemplate = openList->GetComponentInChildren<ListEntry>();
    Ref<RectTransform> content = entryTemplate->entryRect->get_parent().As<RectTransform>();
    entryTemplate->get_gameObject()->SetActive(true);

    const Rect c = content->get_rect();
    const Rect e = entryTemplate->entryRect->get_rect();
    const Vector3 local = entryTemplate->entryRect->get_localPosition();
    const Vector2 p(local.x, local.y);
    // The margins between the item and the content's edges, measured before anything is resized.
    // With a content from -14 to 14 and an item from -10 to 10 at local y 0, offsetMin.y is 4 and
    // offsetMax.y is -4.
    const Vector2 offsetMin = e.GetMin() - c.GetMin() + p;
    const Vector2 offsetMax = e.GetMax() - c.GetMax() + p;
    const float h = e.GetHeight();

    entries->Clear();
    Ref<Toggle> prev;
    ListRef<Ref<Choice>> items = GetChoices();
    Ref<Dropdown> self(this);
    for (int32_t i = 0; i < items->Count(); ++i)
    {
        Ref<ListEntry> entry = AddEntry(items->At(i), entryTemplate, entries);
        if (entry.Get() == nullptr)
            continue;
        Ref<Toggle> toggle = entry->entryToggle;
        toggle->SetSwitchedOn(i == selectedIndex);
        // The listener is added after the initial state is set, so marking the current choice
        // cannot reach OnEntryPicked and close the list while it is being built.
        toggle->GetValueChangedEvent()->AddListener(System::Delegate<void(bool)>::From([self, toggle](bool) { self->OnEntryPicked(toggle); }));
        if (toggle->GetSwitchedOn())
            toggle->TakeSelection();
        if (prev.Get() != nullptr)
        {
            // Links neighbouring entries both ways: down and right lead to the next, up and left
            // to the previous. The settings are values, so the changed copies must be written back
            // with SetNavigation.
            NavigationSettings prevNav = prev->GetNavigation();
            NavigationSettings nav = toggle->GetNavigation();
            prevNav.SetMode(NavigationMode::ExplicitTargets);
            nav.SetMode(NavigationMode::ExplicitTargets);
            prevNav.SetSelectOnDown(toggle);
            prevNav.SetSelectOnRight(toggle);
            nav.SetSelectOnLeft(prev);
            nav.SetSelectOnUp(prev);
            prev->SetNavigation(prevNav);
            toggle->SetNavigation(nav);
        }
        prev = toggle;
    }

    Vector2 contentSize = content->get_sizeDelta();
    // Bottom margin, rows and top margin; offsetMax.y is negative for an inset item, so
    // subtracting it adds. With margins of 4 and three rows of 20 this is 4 + 60 + 4 = 68.
    contentSize.y = offsetMin.y + h * float(entries->Count()) - offsetMax.y;
    content->set_sizeDelta(contentSize);
    // A list taller than its content is shrunk to fit: 150 against 68 loses 82. A shorter one
    // keeps its height. This comes before the corners are read, so the canvas test sees the final
    // size.
    const float extra = listRect->get_rect().GetHeight() - content->get_rect().GetHeight();
    if (extra > 0.0f)
    {
        Vector2 size = listRect->get_sizeDelta();
        size.y -= extra;
        listRect->set_sizeDelta(size);
    }

    // Keep the list inside the host canvas: mirror it on any axis where it would leave it.
    ArrayRef<Vector3> corners = System::Array<Vector3>::New(4);
    listRect->GetWorldCorners(corners);
    Ref<RectTransform> hostRect = host->get_transform().As<RectTransform>();
    const Rect r = hostRect->get_rect();
    // One corner outside is enough to flip that axis. With a host reaching from -300 to 300 in y,
    // a corner at -340 mirrors the list vertically, while x is judged separately.
    for (int32_t axis = 0; axis < 2; ++axis)
    {
        bool outside = false;
        for (int32_t k = 0; k < 4; ++k)
        {
            const Vector3 q = hostRect->InverseTransformPoint(corners->Data()[k]);
            const float v = axis == 0 ? q.x : q.y;
            const float lo = axis == 0 ? r.GetXMin() : r.GetYMin();
            const float hi = axis == 0 ? r.GetXMax() : r.GetYMax();
            if (v < lo || v > hi)
            {
                outside = true;
                break;
            }
        }
        if (outside)
            RectTransformUtility::FlipLayoutOnAxis(listRect, axis, false, false);
    }

    const int32_t n = entries->Count();
    // Rows are anchored to the content's bottom edge, so the order is reversed to put the first
    // choice on top. With three rows of 20, a bottom margin of 4 and a pivot of 0.5, row 0 sits at
    // 4 + 40 + 10 = 54 and row 2 at 14.
    for (int32_t j = 0; j < n; ++j)
    {
        Ref<RectTransform> rt = entries->At(j)->entryRect;
        Vector2 anchorMin = rt->get_anchorMin();
        Vector2 anchorMax = rt->get_anchorMax();
        anchorMin.y = 0;
        anchorMax.y = 0;
        rt->set_anchorMin(anchorMin);
        rt->set_anchorMax(anchorMax);
        Vector2 pos = rt->get_anchoredPosition();
        pos.y = offsetMin.y + h * float(n - 1 - j) + h * rt->get_pivot().y;
        rt->set_anchoredPosition(pos);
        Vector2 size = rt->get_sizeDelta();
        size.y = h;
        rt->set_sizeDelta(size);
    }

    FadeList(kFadeSeconds, 0.0f, 1.0f);
    templateObject->SetActive(false);
    // Only the clones should show. The pattern is hidden and not destroyed, so the child positions
    // stay as they are.
    entryTemplate->get_gameObject()->SetActive(false);
    // Must come after openList is set, because the shield takes its sorting from the list's
    // canvas.
    shield = CreateShield(host);
}

// Returns null, and adds nothing to the list, when the clone yields no entry. The name uses the
// count before the add, so numbering starts at 0. Entries start switched off; OpenList then
// switches on the selected one.
Ref<Dropdown::ListEntry> Dropdown::AddEntry(Ref<Choice> choice, Ref<ListEntry> entryTemplate, ListRef<Ref<ListEntry>> list)
{
    Ref<ListEntry> entry = CloneEntry(entryTemplate);
    if (entry.Get() == nullptr)
        return nullptr;
    entry->entryRect->SetParent(entryTemplate->entryRect->get_parent(), false);
    entry->get_gameObject()->SetActive(true);
    std::string name = std::string(kEntryPrefix) + std::to_string(list->Count());
    if (choice->GetText().Get() != nullptr)
        name += std::string(kEntrySeparator) + choice->GetText()->ToUTF8();
    entry->get_gameObject()->set_name(Str(name.c_str()));
    if (IsAlive(entry->entryToggle))
        entry->entryToggle->SetSwitchedOn(false);
    if (IsAlive(entry->labelText))
        entry->labelText->SetText(choice->GetText());
    if (IsAlive(entry->iconImage))
    {
        entry->iconImage->SetSprite(choice->GetImage());
        entry->iconImage->set_enabled(IsAlive(entry->iconImage->GetSprite()));
    }
    list->Add(entry);
    return entry;
}

Ref<GameObject> Dropdown::CreateShieldImpl(Ref<Canvas> canvas)
{
    Ref<GameObject> blocker = GameObject::Create(Str(kShieldName));
    Ref<RectTransform> rect = blocker->AddComponent<RectTransform>();
    rect->SetParent(canvas->get_transform(), false);
    // Anchors at opposite corners with a zero size delta make the shield cover the whole canvas
    // and follow its size.
    rect->set_anchorMin(Vector2(0, 0));
    rect->set_anchorMax(Vector2(1, 1));
    rect->set_sizeDelta(Vector2(0, 0));
    Ref<Canvas> listCanvas = openList->GetComponent<Canvas>();
    Ref<Canvas> own = blocker->AddComponent<Canvas>();
    own->set_overrideSorting(true);
    own->set_sortingLayerID(listCanvas->get_sortingLayerID());
    // One below the list, so the list stays clickable above the shield: with the template's 30000
    // the shield gets 29999 on the same sorting layer.
    own->set_sortingOrder(listCanvas->get_sortingOrder() - 1);
    blocker->AddComponent<GraphicRaycaster>();
    // The image draws through a canvas renderer of its own.
    blocker->AddComponent<CanvasRenderer>();
    // Fully transparent, but still needed: the raycaster finds graphics, and without one the
    // button would get no clicks.
    blocker->AddComponent<Image>()->SetColor(Color(0, 0, 0, 0));
    Ref<Dropdown> self(this);
    blocker->AddComponent<Button>()->GetClickEvent()->AddListener(System::Delegate<void()>::From([self]() { self->CloseList(); }));
    return blocker;
}

void Dropdown::DestroyShieldImpl(Ref<GameObject> blocker) { Object::Destroy(AsEngineObject(blocker), 0.0f); }

Ref<GameObject> Dropdown::CloneListObjectImpl(Ref<GameObject> templateObject) { return Object::Instantiate(templateObject); }

void Dropdown::DestroyListObjectImpl(Ref<GameObject> list) { Object::Destroy(AsEngineObject(list), 0.0f); }

Ref<Dropdown::ListEntry> Dropdown::CloneEntryImpl(Ref<ListEntry> entryTemplate)
{
    Ref<GameObject> clone = Object::Instantiate(entryTemplate->get_gameObject());
    return clone->GetComponent<ListEntry>();
}

void Dropdown::OnEntryPicked(Ref<Toggle> toggle)
{
    // Clicking the entry that is already selected switches its toggle off, so it is put back on
    // and still counts as a pick.
    if (!toggle->GetSwitchedOn())
        toggle->SetSwitchedOn(true);
    Ref<Transform> parent = toggle->get_transform()->get_parent();
    int32_t index = -1;
    for (int32_t i = 0; parent.Get() != nullptr && i < parent->get_childCount(); ++i)
        if (SameEngineObject(parent->GetChild(i), toggle->get_transform()))
        {
            index = i;
            break;
        }
    // Child 0 of the content is the hidden pattern entry, so child 1 is choice 0. The pattern
    // gives -1 and a toggle that is not found gives -2; both are ignored.
    const int32_t picked = index - 1;
    if (picked < 0)
        return;
    SetSelectedIndex(picked);
    CloseList();
}

// The shield goes at once, so the rest of the canvas takes input again during the fade, and the
// selection returns to the dropdown. With no live list, only the shield and selection steps have
// an effect.
void Dropdown::CloseList()
{
    if (IsAlive(openList))
    {
        FadeListTo(kFadeSeconds, 0.0f);
        StartCoroutine(Ref<System::Object>(reinterpret_cast<System::Object*>(DestroyListAfter(kFadeSeconds).Get())));
    }
    if (IsAlive(shield))
        DestroyShield(shield);
    shield = nullptr;
    TakeSelection();
}

// Waits on real time, as the fade ignores the time scale too; a paused game still gets its list
// removed. Entries and list are tested again after the wait, since the scene may have destroyed
// them meanwhile.
Ref<Iterator> Dropdown::DestroyListAfter(float delay)
{
    const float end = Time::get_realtimeSinceStartup() + delay;
    while (Time::get_realtimeSinceStartup() < end)
        co_yield nullptr;
    for (int32_t i = 0; i < entries->Count(); ++i)
        if (IsAlive(entries->At(i)))
            DestroyEntry(entries->At(i));
    entries->Clear();
    if (IsAlive(openList))
        DestroyListObject(openList);
    openList = nullptr;
}

// Starts from the current alpha, so a list closed while still fading in at 0.4 goes from 0.4 to
// the target without a jump.
void Dropdown::FadeListTo(float duration, float alpha)
{
    Ref<CanvasGroup> group = IsAlive(openList) ? openList->GetComponent<CanvasGroup>() : nullptr;
    FadeList(duration, IsAlive(group) ? group->get_alpha() : 1.0f, alpha);
}

void Dropdown::FadeList(float duration, float start, float end)
{
    if (end == start)
        return;
    FloatTweenValue tween;
    tween.SetDuration(duration);
    tween.SetStartValue(start);
    tween.SetTargetValue(end);
    Ref<Dropdown> self(this);
    tween.AddChangedListener(System::Delegate<void(float)>::From([self](float a) { self->SetListAlpha(a); }));
    tween.SetIgnoreTimeScale(true);
    // AwakeImpl normally makes the runner; this covers a fade requested before that has run.
    if (fadeRunner.Get() == nullptr)
    {
        fadeRunner = New<TweenRunner>();
        fadeRunner->Bind(Ref<CodeBehaviour>(this));
    }
    fadeRunner->Run(tween);
}

// Called by the running tween, which lasts as long as the wait in DestroyListAfter, so the list
// may already be gone when a step arrives.
void Dropdown::SetListAlpha(float alpha)
{
    if (!IsAlive(openList))
        return;
    if (Ref<CanvasGroup> group = openList->GetComponent<CanvasGroup>(); IsAlive(group))
        group->set_alpha(alpha);
}
} // namespace ZavelEngine::UI::Controls

using namespace ZavelEngine::UI;

// The slash in the managed name marks a type nested in Dropdown.
VANTIX_DEFINE(Dropdown::Choice, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Dropdown/Choice", Vantix::kTypePublic)
{
    b.Attr<Vantix::SerializableAttribute>();
}
VANTIX_DEFINE(Dropdown::ChoiceList, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Dropdown/ChoiceList", Vantix::kTypePublic)
{
    b.Attr<Vantix::SerializableAttribute>();
}
// The base is CodeBehaviour because PrepareTemplate attaches this type to the item as a component.
VANTIX_DEFINE(Dropdown::ListEntry, ZavelEngine::CodeBehaviour, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Dropdown/ListEntry", Vantix::kTypePublic) {}
VANTIX_DEFINE(Dropdown, Selectable, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Dropdown", Vantix::kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Dropdown", 35));
}
