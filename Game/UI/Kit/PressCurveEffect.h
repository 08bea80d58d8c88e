// Game buttons squash and spring back: PressCurveEffect scales one UI graphic along a pair of
// curves (horizontal and vertical factor of its rest scale) when its button goes down, and along
// another pair when it comes up. The curves are named presets of the scene-wide
// ButtonCurvePresets registry.
#pragma once

#include "Managed/ZavelEngine.UI/Controls/Selectable.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Diagnostics/Attributes.h"
#include "Managed/ZavelEngine/Math/AnimationCurve.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixCollections.h"


namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct ButtonCurveSet : System::Object
{
    VANTIX_OBJECT(ButtonCurveSet);
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, m_ButtonDownX);
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, m_ButtonDownY);
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, m_ButtonUpX);
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, m_ButtonUpY);
};

struct ButtonCurvePreset : System::Object
{
    VANTIX_OBJECT(ButtonCurvePreset);
    VANTIX_FIELD(StringRef, name);
    VANTIX_FIELD(Ref<ButtonCurveSet>, curves);
};

struct ButtonCurvePresets : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ButtonCurvePresets);
    VANTIX_FIELD(Vantix::ListRef<Ref<ButtonCurvePreset>>, presets);
    VANTIX_FIELD((Vantix::DictionaryRef<StringRef, Ref<ButtonCurveSet>>), index, Vantix::kFieldNotSerialized);

    ButtonCurvePresets();
    void OnDestroy();
    // Built once; a repeated name keeps the first preset and writes one error line.
    void BuildIndex();
    // An unknown name raises KeyNotFoundException.
    Ref<ButtonCurveSet> GetCurveSet(StringRef name);
};

struct PressCurveEffect : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PressCurveEffect);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IPointerDownReceiver);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IPointerUpReceiver);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IPointerExitReceiver);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IPointerEnterReceiver);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Graphic>, target);
    // Scaling the button's own graphic would shrink its hit area under the finger: the visuals
    // move into an unscaled holder child and the original graphic stays as an invisible hit box.
    VANTIX_FIELD(bool, useHolder,
                 Vantix::Attr<ZavelEngine::TooltipAttribute>(
                     "Scaling down a button with a curve will allow the hitbox to shrink while a user is pressing on it. This will cause all "
                     "sorts of odd behavior. This checkbox will have the button attempt to account for this by reparenting the visual "
                     "elements underneath this button, while creating a new hitbox at this level that isn't scaled. If this does weird "
                     "stuff, uncheck this and manually fix your button.")) = true;
    VANTIX_FIELD(StringRef, presetName,
                 Vantix::Attr<ZavelEngine::TooltipAttribute>("This corresponds to an entry in the GlobalContent prefab. Please make sure "
                                                             "there is an entry corresponding to curve you want to use."));
    // Off when code drives the effect instead of the player's touches.
    VANTIX_FIELD(bool, reactToPointer,
                 Vantix::Attr<ZavelEngine::TooltipAttribute>(
                     "Turn this off if this element is to be controlled by code. Otherwise, leave this on if you want the player's touch "
                     "input to scale this button (default and most common).")) = true;
    VANTIX_FIELD(int32_t, state) = 0; // 0 released, 1 pressed
    VANTIX_FIELD(Ref<ButtonCurveSet>, curves, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, scaleFactor) = 1.0f;
    VANTIX_FIELD(ZavelEngine::Vector3, restScale, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, elapsed, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, currentX, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, currentY, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, durationX, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, durationY, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(Ref<ZavelEngine::UI::Selectable>, selectable, Vantix::kFieldNotSerialized);

    static constexpr const char* kDefaultPreset = "default";
    static constexpr const char* kHolderName = "PressCurveHolder";
    static constexpr const char* kStepMethod = "Step";
    static constexpr float kStepInterval = 0.01f;

    PressCurveEffect();
    void Start() { Initialise(); }
    void Initialise();
    void Press();
    void PlayPress() { Press(); }
    void Release();
    void PlayRelease() { Release(); }
    // Pointer events of the button.
    void ReceivePointerDown(Ref<ZavelEngine::UI::PointerData> data);
    void ReceivePointerUp(Ref<ZavelEngine::UI::PointerData> data);
    void ReceivePointerExit(Ref<ZavelEngine::UI::PointerData> data);
    void ReceivePointerEnter(Ref<ZavelEngine::UI::PointerData> data);
    bool IsAnimating();
    void Play(Ref<ZavelEngine::AnimationCurve> x, Ref<ZavelEngine::AnimationCurve> y);
    void Step();

private:
    bool AcceptsPress();
    void MoveVisualsIntoHolder();
};
} // namespace Game
