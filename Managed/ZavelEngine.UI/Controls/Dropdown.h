// Dropdown: a selectable that shows one choice (text and image) in its caption and, on click or
// submit, opens a list of all choices cloned from a template it keeps inactive. Each entry is a
// toggle. While the list is open a transparent full-canvas button (the shield) lies just below it
// and closes it on any click outside. The list fades in and out over 0.15 s of real time.
#pragma once

#include "Managed/ZavelEngine.UI/Animation/TweenValues.h"
#include "Managed/ZavelEngine.UI/Controls/Selectable.h"
#include "Managed/ZavelEngine.UI/Controls/Toggle.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine/Diagnostics/Events.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace ZavelEngine::UI
{
// An inline namespace keeps Controls out of the spelling callers need: Dropdown can be named as
// ZavelEngine::UI::Dropdown.
inline namespace Controls
{

struct Dropdown : Selectable
{
    VANTIX_OBJECT(Dropdown);
    VANTIX_IMPLEMENTS(IPointerClickReceiver);
    VANTIX_IMPLEMENTS(ISubmitReceiver);
    VANTIX_IMPLEMENTS(ICancelReceiver);

    // One choice: a text, an image, or both.
    struct Choice : System::Object
    {
        VANTIX_OBJECT(Choice);
        VANTIX_FIELD(StringRef, choiceText, ZAVEL_UI_STORED());
        VANTIX_FIELD(Ref<Sprite>, choiceImage, ZAVEL_UI_STORED());
        Choice() {}
        // The one-argument constructors are explicit, so a string or a sprite isn't turned into a
        // Choice by accident. The member not passed in keeps its default.
        explicit Choice(StringRef text) { choiceText = text; }
        explicit Choice(Ref<Sprite> image) { choiceImage = image; }
        Choice(StringRef text, Ref<Sprite> image)
        {
            choiceText = text;
            choiceImage = image;
        }
        StringRef GetText() const { return choiceText; }
        void SetText(StringRef v) { choiceText = v; }
        Ref<Sprite> GetImage() const { return choiceImage; }
        void SetImage(Ref<Sprite> v) { choiceImage = v; }
    };
    struct ChoiceList : System::Object
    {
        VANTIX_OBJECT(ChoiceList);
        VANTIX_FIELD(ListRef<Ref<Choice>>, choiceItems, ZAVEL_UI_STORED());
        // A new ChoiceList starts with an empty list rather than none, so items can be added right
        // after construction. SetItems replaces that list by reference and doesn't check for null.
        ChoiceList() { choiceItems = Vantix::New<System::Collections::Generic::List<Ref<Choice>>>(); }
        ListRef<Ref<Choice>> GetItems() const { return choiceItems; }
        void SetItems(ListRef<Ref<Choice>> v) { choiceItems = v; }
    };
    using SelectionEvent = Events::SerializedEventT<int32_t>;

    // One entry of the open list: hovering selects it, cancel closes the list.
    struct ListEntry : CodeBehaviour
    {
        VANTIX_OBJECT(ListEntry);
        VANTIX_IMPLEMENTS(IPointerEnterReceiver);
        VANTIX_IMPLEMENTS(ICancelReceiver);
        VANTIX_FIELD(Ref<Text>, labelText, ZAVEL_UI_STORED());
        VANTIX_FIELD(Ref<Image>, iconImage, ZAVEL_UI_STORED());
        VANTIX_FIELD(Ref<RectTransform>, entryRect, ZAVEL_UI_STORED());
        VANTIX_FIELD(Ref<Toggle>, entryToggle, ZAVEL_UI_STORED());
        Ref<Text> GetLabel() const { return labelText; }
        void SetLabel(Ref<Text> v) { labelText = v; }
        Ref<Image> GetIcon() const { return iconImage; }
        void SetIcon(Ref<Image> v) { iconImage = v; }
        Ref<RectTransform> GetRect() const { return entryRect; }
        void SetRect(Ref<RectTransform> v) { entryRect = v; }
        Ref<Toggle> GetToggle() const { return entryToggle; }
        void SetToggle(Ref<Toggle> v) { entryToggle = v; }
        void ReceivePointerEnter(Ref<PointerData> data);
        void ReceiveCancel(Ref<EventData> data);
    };

    VANTIX_FIELD(Ref<RectTransform>, listTemplate, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<Text>, captionLabel, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<Image>, captionIcon, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<Text>, entryLabel, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<Image>, entryIcon, ZAVEL_UI_STORED());
    // Index into the choice list, counted from 0. The default of 0 means a new dropdown starts on
    // its first choice.
    VANTIX_FIELD(int32_t, selectedIndex, ZAVEL_UI_STORED()) = 0;
    VANTIX_FIELD(Ref<ChoiceList>, choices, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<SelectionEvent>, selectionChanged, ZAVEL_UI_STORED());
    // This field and the four after it are run-time state and are not serialized, so a freshly
    // loaded dropdown starts closed, with no shield and with its template still unchecked. The
    // fields above them are the stored setup.
    VANTIX_FIELD(Ref<GameObject>, openList, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<GameObject>, shield, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<Ref<ListEntry>>, entries, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<TweenRunner>, fadeRunner, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    // Starts false for each new instance and is not stored, so the template check isn't carried
    // over from an earlier session.
    VANTIX_FIELD(bool, templateChecked, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;

    // Names given to the clones.
    static constexpr const char* kListName = "Dropdown List";
    static constexpr const char* kShieldName = "Blocker";
    static constexpr const char* kEntryPrefix = "Item ";
    static constexpr const char* kEntrySeparator = ": ";
    static constexpr float kFadeSeconds = 0.15f;

    Dropdown();

    // Shown when there are no choices: no text, no image.
    static Ref<Choice> emptyChoice();

    Ref<RectTransform> GetListTemplate() const { return listTemplate; }
    void SetListTemplate(Ref<RectTransform> v);
    Ref<Text> GetCaptionLabel() const { return captionLabel; }
    void SetCaptionLabel(Ref<Text> v);
    Ref<Image> GetCaptionIcon() const { return captionIcon; }
    void SetCaptionIcon(Ref<Image> v);
    Ref<Text> GetEntryLabel() const { return entryLabel; }
    void SetEntryLabel(Ref<Text> v);
    Ref<Image> GetEntryIcon() const { return entryIcon; }
    void SetEntryIcon(Ref<Image> v);
    // Goes through choices without a null check, so choices must be set before this is called. The
    // result is the held list reference; items added through it reach the dropdown without
    // SetChoices, AppendChoices or UpdateCaption running.
    ListRef<Ref<Choice>> GetChoices() const { return choices->GetItems(); }
    void SetChoices(ListRef<Ref<Choice>> v);
    Ref<SelectionEvent> GetSelectionChanged() const { return selectionChanged; }
    // Swaps the whole event object. Listeners added to the previous event are not moved to the new
    // one.
    void SetSelectionChanged(Ref<SelectionEvent> v) { selectionChanged = v; }
    int32_t GetSelectedIndex() const { return selectedIndex; }
    void SetSelectedIndex(int32_t value);
    // The overload is chosen by the element type of the list: ready-made choices, texts alone, or
    // images alone.
    void AppendChoices(ListRef<Ref<Choice>> items);
    void AppendChoices(ListRef<StringRef> texts);
    void AppendChoices(ListRef<Ref<Sprite>> images);
    void RemoveAllChoices();
    // Whether the list is open is not kept in a flag but follows from the list object being alive.
    // A list that the scene destroyed therefore counts as closed, even if openList still holds the
    // old reference.
    bool IsOpen() const { return IsAlive(openList); }
    Ref<GameObject> GetOpenList() const { return openList; }
    Ref<GameObject> GetShield() const { return shield; }
    ListRef<Ref<ListEntry>> GetEntries() const { return entries; }
    bool IsTemplateChecked() const { return templateChecked; }

    VANTIX_OVERRIDE(void, Awake, ());
    void ReceivePointerClick(Ref<PointerData> data);
    void ReceiveSubmit(Ref<EventData> data);
    void ReceiveCancel(Ref<EventData> data);

    void UpdateCaption();
    void PrepareTemplate();
    void OpenList();
    void CloseList();
    Ref<ListEntry> AddEntry(Ref<Choice> choice, Ref<ListEntry> entryTemplate, ListRef<Ref<ListEntry>> list);
    void OnEntryPicked(Ref<Toggle> toggle);
    Ref<Vantix::Iterator> DestroyListAfter(float delay);
    void FadeListTo(float duration, float alpha);
    void FadeList(float duration, float start, float end);
    void SetListAlpha(float alpha);

    // These virtual hooks come in pairs, one creating and one destroying, for the shield, the list
    // and its entries. A subclass that changes how an object is made, for instance by taking it
    // from a pool, should override the matching destroy hook too, so that both agree on who
    // releases it.
    VANTIX_VIRTUAL(Ref<GameObject>, CreateShield, (Ref<Canvas> canvas));
    VANTIX_VIRTUAL(void, DestroyShield, (Ref<GameObject> blocker));
    VANTIX_VIRTUAL(Ref<GameObject>, CloneListObject, (Ref<GameObject> templateObject));
    VANTIX_VIRTUAL(void, DestroyListObject, (Ref<GameObject> list));
    VANTIX_VIRTUAL(Ref<ListEntry>, CloneEntry, (Ref<ListEntry> entryTemplate));
    // Does nothing by default, so a subclass whose CloneEntry needs cleanup has to supply it here.
    VANTIX_VIRTUAL(void, DestroyEntry, (Ref<ListEntry> entry)) { (void)entry; }

    // The game object's component of type T, added when it has none.
    template<class T>
    static Ref<T> EnsureComponent(Ref<GameObject> go)
    {
        // The object itself must not be null. Testing with IsAlive rather than for null makes a
        // destroyed component count as missing, and a second call finds the component added by the
        // first instead of adding another.
        Ref<T> c = go->GetComponent<T>();
        if (!IsAlive(c))
            c = go->AddComponent<T>();
        return c;
    }
};
} // namespace Controls
} // namespace ZavelEngine::UI
