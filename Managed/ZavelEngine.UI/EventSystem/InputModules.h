// Input modules: the base (owner system, reusable records, move directions, hover), the pointer
// module (one record per touch finger or mouse button, casting, dragging), the standalone module
// (navigation, touches, the mouse) and the older touch-only module.
//
// Modules read the device through a UIInput: by default the engine's input; a game or a test may
// put its own in place (SetInputOverride), as it injects clocks.
#pragma once

#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"

namespace ZavelEngine::UI
{
// One touch as the modules read it. Phases: 0 began, 1 moved, 2 stationary, 3 ended, 4 cancelled;
// kind 1 is an indirect touch, which the UI skips.
struct TouchSample
{
    // A default sample reads as finger 0 just beginning (phase 0), so whoever fills one in must
    // set phase for every other state.
    VANTIX_STRUCT(TouchSample);
    VANTIX_FIELD(int32_t, fingerId) = 0;
    VANTIX_FIELD(Vector2, position);
    VANTIX_FIELD(int32_t, phase) = 0;
    VANTIX_FIELD(int32_t, kind) = 0;
};

// The device state the modules read; the default forwards to the engine's input and clock.
struct UIInput : System::Object
{
    // The methods have defaults instead of being abstract, so a substitute may override only what
    // it needs. What it leaves alone still reads the real device, so a fully scripted test has to
    // override the clock as well as the buttons.
    VANTIX_OBJECT(UIInput);
    VANTIX_VIRTUAL(Vector2, MousePosition, ());
    VANTIX_VIRTUAL(Vector2, MouseScrollDelta, ());
    VANTIX_VIRTUAL(bool, MousePresent, ());
    VANTIX_VIRTUAL(bool, GetMouseButton, (int32_t button));
    // Down and Up tell of a change in the current frame, GetMouseButton of the held state. A quick
    // click can raise both in one frame, the case that ButtonFrameState::PressedAndReleased stands
    // for.
    VANTIX_VIRTUAL(bool, GetMouseButtonDown, (int32_t button));
    VANTIX_VIRTUAL(bool, GetMouseButtonUp, (int32_t button));
    VANTIX_VIRTUAL(bool, TouchSupported, ());
    VANTIX_VIRTUAL(int32_t, TouchCount, ());
    // The index runs from 0 to TouchCount() - 1 and is not a finger id: when only finger 2 is
    // still down, it is read at index 0 and its fingerId is 2.
    VANTIX_VIRTUAL(TouchSample, GetTouch, (int32_t index));
    VANTIX_VIRTUAL(float, GetAxisRaw, (StringRef axis));
    VANTIX_VIRTUAL(bool, GetButtonDown, (StringRef button));
    // Unscaled, so that timing based on it goes on while the game's time scale is zero, as in a
    // pause menu.
    VANTIX_VIRTUAL(float, UnscaledTime, ());
};

// A concrete module has to supply ProcessFrame. The other hooks have defaults, and those written
// out here suit a module without pointers: supported everywhere, over no object, nothing to do on
// activation or deactivation.
struct InputModule : UIComponent
{
    VANTIX_OBJECT(InputModule);
    // HitList() hands derived modules this same list, not a copy, so filling or clearing it
    // changes what every holder of the reference sees.
    VANTIX_FIELD(ListRef<RaycastHitInfo>, hitList, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<AxisData>, axisRecord, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<EventSystem>, ownerSystem, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<EventData>, baseRecord, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<UIInput>, inputOverride, Vantix::kFieldPrivate);

    InputModule();

    VANTIX_ABSTRACT(void, ProcessFrame, ());
    VANTIX_VIRTUAL(Ref<AxisData>, GetAxisData, (float x, float y, float deadZone));
    VANTIX_VIRTUAL(Ref<EventData>, GetBaseData, ());
    // The base keeps no pointer records, so the answer is false for any key; PointerModule
    // overrides this with a real lookup.
    VANTIX_VIRTUAL(bool, IsPointerOnObject, (int32_t pointerKey)) { return false; }
    // Both tests are needed: a component can stay enabled while its object, or a parent of it, is
    // inactive. An override that adds conditions must repeat or call this one to keep them.
    VANTIX_VIRTUAL(bool, WantsActivation, ()) { return get_enabled() && get_gameObject()->get_activeInHierarchy(); }
    VANTIX_VIRTUAL(void, OnDeactivated, ()) {}
    VANTIX_VIRTUAL(void, OnActivated, ()) {}
    VANTIX_VIRTUAL(void, PreUpdate, ()) {}
    VANTIX_VIRTUAL(bool, IsSupported, ()) { return true; }
    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());

    Ref<EventSystem> GetOwnerSystem() const { return ownerSystem; }
    // The device the module reads: the override when set, else the engine's input.
    Ref<UIInput> GetInput();
    // Passing null removes the override, and GetInput() then goes back to the engine's input. The
    // change counts from the next GetInput() call; values already read are not read again.
    void SetInputOverride(Ref<UIInput> input) { inputOverride = input; }

    static RaycastHitInfo FirstValidHit(ListRef<RaycastHitInfo> hits);
    static NavigationDirection ComputeMoveDirection(float x, float y, float deadZone);
    // Callers that give no dead zone get 0.6, on the same scale as x and y. GetAxisData has no
    // such default, so its callers must choose one.
    static NavigationDirection ComputeMoveDirection(float x, float y) { return ComputeMoveDirection(x, y, 0.6f); }
    static Ref<GameObject> FindSharedAncestor(Ref<GameObject> a, Ref<GameObject> b);
    void UpdateHover(Ref<PointerData> pointer, Ref<GameObject> newTarget);

protected:
    ListRef<RaycastHitInfo> HitList() const { return hitList; }
};

// Pairs what happened to one button in a frame with the pointer record it happened to. A new frame
// starts as Pressed, so PressedNow() is true until frameState is set to something else.
struct MouseButtonFrame : System::Object
{
    VANTIX_OBJECT(MouseButtonFrame);
    VANTIX_FIELD(ButtonFrameState, frameState) = ButtonFrameState::Pressed;
    VANTIX_FIELD(Ref<PointerData>, pointer);
    // PressedAndReleased satisfies both this test and ReleasedNow(). Callers must therefore check
    // the two separately, press first; an else between them would lose the release of a click that
    // fits in one frame.
    bool PressedNow() const { return frameState == ButtonFrameState::Pressed || frameState == ButtonFrameState::PressedAndReleased; }
    bool ReleasedNow() const { return frameState == ButtonFrameState::Released || frameState == ButtonFrameState::PressedAndReleased; }
};

// Ties a button to its frame by reference: GetFrame() returns the stored object, so a change made
// through it shows in the snapshot too. The button is Left until SetButton is called.
struct MouseButtonEntry : System::Object
{
    VANTIX_OBJECT(MouseButtonEntry);
    VANTIX_FIELD(PointerButton, button) = PointerButton::Left;
    VANTIX_FIELD(Ref<MouseButtonFrame>, frame);
    PointerButton GetButton() const { return button; }
    void SetButton(PointerButton b) { button = b; }
    Ref<MouseButtonFrame> GetFrame() const { return frame; }
    void SetFrame(Ref<MouseButtonFrame> f) { frame = f; }
};

// The three mouse buttons of one frame; entries appear on first use, Left, Right, Middle.
struct MouseSnapshot : System::Object
{
    VANTIX_OBJECT(MouseSnapshot);
    VANTIX_FIELD(ListRef<Ref<MouseButtonEntry>>, entries, Vantix::kFieldPrivate);
    // Only the list is made here, so it can be searched at once, but a new snapshot holds no
    // entries and thus no button state.
    MouseSnapshot() { entries = Vantix::New<System::Collections::Generic::List<Ref<MouseButtonEntry>>>(); }
    Ref<MouseButtonEntry> GetEntry(PointerButton button);
    void SetButtonFrame(PointerButton button, ButtonFrameState state, Ref<PointerData> pointer);
    bool AnyPressed();
    bool AnyReleased();
};

// Adds the pointer records that the mouse and the touches share, so that casting, hovering,
// pressing and dragging work on a PointerData whatever device it came from.
struct PointerModule : InputModule
{
    VANTIX_OBJECT(PointerModule);
    // Fingers and mouse buttons live in one dictionary under integer keys. The type stands in its
    // own parentheses because its comma would otherwise split it into two macro arguments.
    VANTIX_FIELD((Vantix::DictionaryRef<int32_t, Ref<PointerData>>), pointers, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<MouseSnapshot>, mouseSnapshot, Vantix::kFieldPrivate);

    // The mouse keys are negative to stay clear of touch finger ids, which count up from 0: finger
    // 0 and the left button can both have a record, under 0 and -1.
    static constexpr int32_t kMouseLeftKey = -1;
    static constexpr int32_t kMouseRightKey = -2;
    static constexpr int32_t kMouseMiddleKey = -3;

    PointerModule();

    VANTIX_VIRTUAL(Ref<MouseSnapshot>, ReadMouse, ());
    VANTIX_VIRTUAL(Ref<MouseSnapshot>, ReadMouseKeyed, (int32_t key));
    VANTIX_VIRTUAL(void, ProcessHover, (Ref<PointerData> pointer));
    VANTIX_VIRTUAL(void, ProcessDragging, (Ref<PointerData> pointer));
    VANTIX_OVERRIDE(bool, IsPointerOnObject, (int32_t pointerKey));

    bool GetOrCreatePointer(int32_t key, bool create, Ref<PointerData>& out);
    Ref<PointerData> FindPointer(int32_t key);
    void ForgetPointer(Ref<PointerData> pointer);
    // Counts the records kept, fingers and mouse buttons together, not the buttons held down. It
    // needs the dictionary to exist already.
    int32_t PointerCount() const { return pointers->Count(); }
    // pressed and released are outputs, in the form TouchPressRelease takes them. They are two
    // flags, not one state, so a touch that begins and ends within a frame can set both.
    Ref<PointerData> PointerFromTouch(const TouchSample& touch, bool& pressed, bool& released);
    static void CopyPointerState(Ref<PointerData> from, Ref<PointerData> to);
    ButtonFrameState MouseButtonFrameState(int32_t button);
    static bool DragThresholdPassed(Vector2 pressPoint, Vector2 currentPoint, float threshold, bool thresholdOn);
    void ReleaseAllPointers();
    void DeselectIfPressedElsewhere(Ref<GameObject> hit, Ref<EventData> data);
    StringRef ToString();

protected:
    // Casts the pointer through the owner system and keeps the first live hit.
    void CastPointer(Ref<PointerData> pointer);
    // The press and release rules shared by the standalone and the touch modules.
    void PressPart(Ref<PointerData> pointer, bool updateHover);
    void ReleasePart(Ref<PointerData> pointer);
    void TouchPressRelease(Ref<PointerData> pointer, bool pressed, bool released);
    bool RunTouches();
};

struct StandaloneInputModule : PointerModule
{
    VANTIX_OBJECT(StandaloneInputModule);
    VANTIX_FIELD(float, lastActionTime, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(Vector2, lastMoveAmount, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, consecutiveMoves, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(Vector2, previousMousePosition, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vector2, mousePosition, Vantix::kFieldPrivate);
    // The serialized fields are saved under these names. Renaming one drops the values in existing
    // scenes unless the old name is kept in a FormerlySerializedAs attribute, as
    // m_ForceModuleActive does.
    VANTIX_FIELD(StringRef, m_HorizontalAxis, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>());
    VANTIX_FIELD(StringRef, m_VerticalAxis, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>());
    VANTIX_FIELD(StringRef, m_SubmitButton, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>());
    VANTIX_FIELD(StringRef, m_CancelButton, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>());
    // A rate, not an interval: 10 per second means 0.1 seconds between actions. The setter stores
    // any value without a range check.
    VANTIX_FIELD(float, m_InputActionsPerSecond, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 10.0f;
    VANTIX_FIELD(float, m_RepeatDelay, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 0.5f;
    // The attribute lets data saved under the older name load into this field; without it such
    // scenes would fall back to false.
    VANTIX_FIELD(bool, m_ForceModuleActive, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("m_AllowActivationOnMobileDevice")) = false;

    static constexpr float kMultiClickInterval = 0.3f;

    StandaloneInputModule();

    StringRef GetHorizontalAxis() const { return m_HorizontalAxis; }
    void SetHorizontalAxis(StringRef v) { m_HorizontalAxis = v; }
    StringRef GetVerticalAxis() const { return m_VerticalAxis; }
    void SetVerticalAxis(StringRef v) { m_VerticalAxis = v; }
    StringRef GetSubmitButton() const { return m_SubmitButton; }
    void SetSubmitButton(StringRef v) { m_SubmitButton = v; }
    StringRef GetCancelButton() const { return m_CancelButton; }
    void SetCancelButton(StringRef v) { m_CancelButton = v; }
    float GetActionsPerSecond() const { return m_InputActionsPerSecond; }
    void SetActionsPerSecond(float v) { m_InputActionsPerSecond = v; }
    float GetRepeatDelay() const { return m_RepeatDelay; }
    void SetRepeatDelay(float v) { m_RepeatDelay = v; }
    bool get_forceModuleActive() const { return m_ForceModuleActive; }
    void set_forceModuleActive(bool v) { m_ForceModuleActive = v; }
    // Obsolete: "allowActivationOnMobileDevice has been deprecated. Use forceModuleActive instead
    // (ZavelUpgradable) -> forceModuleActive".
    bool get_allowActivationOnMobileDevice() const { return m_ForceModuleActive; }
    // Writes the same field as set_forceModuleActive, so the two names cannot disagree and the
    // last call through either one wins.
    void set_allowActivationOnMobileDevice(bool v) { m_ForceModuleActive = v; }
    // Obsolete: "Mode is no longer needed on input module as it handles both mouse and keyboard
    // simultaneously."
    int32_t GetModeObsolete() const { return 0; }

    VANTIX_OVERRIDE(void, PreUpdate, ());
    VANTIX_OVERRIDE(bool, IsSupported, ());
    VANTIX_OVERRIDE(bool, WantsActivation, ());
    VANTIX_OVERRIDE(void, OnActivated, ());
    // Replaces the empty base hook, so that pointer records are released when the module is
    // switched off and not carried into its next activation.
    VANTIX_OVERRIDE(void, OnDeactivated, ()) { ReleaseAllPointers(); }
    VANTIX_OVERRIDE(void, ProcessFrame, ());

    bool SendSelectedUpdate();
    bool SendNavigationMove();
    bool SendSubmitCancel();
    Vector2 ReadMoveVector();
    bool ProcessTouches();
    void ProcessTouchPressRelease(Ref<PointerData> pointer, bool pressed, bool released);
    void ProcessMouse(int32_t key);
    // The 0 passed here is not one of the mouse button keys, which run from -1 to -3.
    void ProcessMouse() { ProcessMouse(0); }
    void ProcessMousePressRelease(Ref<MouseButtonFrame> frame);
};

// Obsolete: "TouchInputModule is no longer required as Touch input is now handled in
// StandaloneInputModule."
struct TouchInputModule : PointerModule
{
    VANTIX_OBJECT(TouchInputModule);
    VANTIX_FIELD(Vector2, previousMousePosition, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vector2, mousePosition, Vantix::kFieldPrivate);
    // Separate from the standalone module's field of the same name, with a different former name:
    // forcing one module leaves the other as it was.
    VANTIX_FIELD(bool, m_ForceModuleActive, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("m_AllowActivationOnStandalone")) = false;

    bool get_forceModuleActive() const { return m_ForceModuleActive; }
    void set_forceModuleActive(bool v) { m_ForceModuleActive = v; }
    // Obsolete: "allowActivationOnStandalone has been deprecated. Use forceModuleActive instead
    // (ZavelUpgradable) -> forceModuleActive".
    bool get_allowActivationOnStandalone() const { return m_ForceModuleActive; }
    void set_allowActivationOnStandalone(bool v) { m_ForceModuleActive = v; }

    VANTIX_OVERRIDE(void, PreUpdate, ());
    VANTIX_OVERRIDE(bool, IsSupported, ());
    VANTIX_OVERRIDE(bool, WantsActivation, ());
    VANTIX_OVERRIDE(void, ProcessFrame, ());
    VANTIX_OVERRIDE(void, OnDeactivated, ()) { ReleaseAllPointers(); }

    bool UsesMouseAsTouch();
    void SimulateTouchWithMouse();
    void ProcessTouches();
    // Not virtual, and no override of the standalone module's method of that name, which is a
    // sibling class's. Rules meant for both modules belong in PointerModule::TouchPressRelease.
    void ProcessTouchPressRelease(Ref<PointerData> pointer, bool pressed, bool released);
    StringRef ToString();
};
} // namespace ZavelEngine::UI

