// The canvas scaler: on a root canvas, derives every frame the canvas's scale factor and its
// reference pixels per unit from one of three screen rules (a fixed factor, a reference
// resolution, the physical size from the screen's DPI) or the world-space rule, and writes each
// to the canvas only when it differs from what it wrote last.
#pragma once

#include "Managed/ZavelEngine.UI/Core/UIComponent.h"
#include "Managed/ZavelEngine/Diagnostics/Attributes.h"
#include "Managed/ZavelEngine/UI/Canvas.h"

namespace ZavelEngine::UI
{
// Selects the rule for a canvas that is not in world space. The numbers are what the serialized
// mode field holds, so renumbering would change the meaning of stored values.
enum class CanvasScaleMode : int32_t
{
    FixedPixelSize = 0,
    ScaleWithScreen = 1,
    FixedPhysicalSize = 2,
};
// How the width and height ratios of screen to reference become one factor. For a 1600 by 600
// screen and an 800 by 600 reference the ratios are 2 and 1: the smaller rule gives 1 and the
// whole reference area fits, the larger rule gives 2 and leaves a canvas of 800 by 300 units.
enum class ScreenMatchRule : int32_t
{
    LogBlend = 0,
    UseSmallerRatio = 1,
    UseLargerRatio = 2,
};
// UnitsPerInch has one case for each of these; a new unit needs its own case there, or it counts
// as one per inch.
enum class PhysicalUnit : int32_t
{
    Centimetres = 0,
    Millimetres = 1,
    Inches = 2,
    Points = 3,
    Picas = 4,
};

// The settings are plain stored values. Their setters do not touch the canvas; the change shows at
// the next Update or enable.
struct CanvasScaler : UIComponent
{
    VANTIX_OBJECT(CanvasScaler);
    VANTIX_FIELD(CanvasScaleMode, m_UiScaleMode, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<TooltipAttribute>("Determines how UI elements in the Canvas are scaled.")) = CanvasScaleMode::FixedPixelSize;
    // Pushed unchanged by the world, fixed pixel and screen rules; the physical rule first
    // multiplies it by the units per inch and divides it by the default sprite DPI.
    VANTIX_FIELD(float, m_ReferencePixelsPerUnit, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<TooltipAttribute>("If a sprite has this 'Pixels Per Unit' setting, then one pixel in the sprite will cover "
                                                "one unit in the UI.")) = 100.0f;
    // Read only by the fixed pixel rule.
    VANTIX_FIELD(float, m_ScaleFactor, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<TooltipAttribute>("Scales all UI elements in the Canvas by this factor.")) = 1.0f;
    // Divides the screen size, component by component, in the screen rule.
    VANTIX_FIELD(Vector2, m_ReferenceResolution, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<TooltipAttribute>("The resolution the UI layout is designed for. If the screen resolution is larger, the UI "
                                                "will be scaled up, and if it's smaller, the UI will be scaled down. This is done in "
                                                "accordance with the Screen Match Mode.")) = Vector2(800.0f, 600.0f);
    VANTIX_FIELD(ScreenMatchRule, m_ScreenMatchMode, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<TooltipAttribute>("A mode used to scale the canvas area if the aspect ratio of the current resolution "
                                                "doesn't fit the reference resolution.")) = ScreenMatchRule::LogBlend;
    // Used by LogBlend alone and clamped to 0..1 when read: 0 takes the width ratio, 1 the height
    // ratio.
    VANTIX_FIELD(float, m_MatchWidthOrHeight, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<TooltipAttribute>("Determines if the scaling is using the width or height as reference, or a mix in "
                                                "between.")) = 0.0f;
    VANTIX_FIELD(PhysicalUnit, m_PhysicalUnit, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<TooltipAttribute>("The physical unit to specify positions and sizes in.")) = PhysicalUnit::Points;
    // Replaces the screen's DPI only when that is reported as exactly 0.
    VANTIX_FIELD(float, m_FallbackScreenDPI, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<TooltipAttribute>("The DPI to assume if the screen DPI is not known.")) = 96.0f;
    // A divisor in the physical rule, so it must not be zero.
    VANTIX_FIELD(float, m_DefaultSpriteDPI, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<TooltipAttribute>("The pixels per inch to use for sprites that have a 'Pixels Per Unit' setting that matches "
                                                "the 'Reference Pixels Per Unit' setting.")) = 96.0f;
    // Becomes the scale factor itself when the canvas is in world space.
    VANTIX_FIELD(float, m_DynamicPixelsPerUnit, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<TooltipAttribute>("The amount of pixels per unit to use for dynamically created bitmaps in the UI, such as "
                                                "Text.")) = 1.0f;
    // Looked up again on each enable. It is null until the first one, and the push methods do
    // nothing without a living canvas.
    VANTIX_FIELD(Ref<Canvas>, canvas, Vantix::kFieldPrivate);
    // The last values written, starting at 1 and 100. A first result equal to these counts as
    // already present and is not written.
    VANTIX_FIELD(float, pushedScaleFactor, Vantix::kFieldPrivate) = 1.0f;
    VANTIX_FIELD(float, pushedReferencePixelsPerUnit, Vantix::kFieldPrivate) = 100.0f;

    CanvasScaleMode GetScaleMode() const { return m_UiScaleMode; }
    void SetScaleMode(CanvasScaleMode v) { m_UiScaleMode = v; }
    float GetReferencePixelsPerUnit() const { return m_ReferencePixelsPerUnit; }
    void SetReferencePixelsPerUnit(float v) { m_ReferencePixelsPerUnit = v; }
    float GetScaleFactorSetting() const { return m_ScaleFactor; }
    // At least 0.01.
    void SetScaleFactorSetting(float v);
    Vector2 GetReferenceResolution() const { return m_ReferenceResolution; }
    // A component within 0.00001 of zero becomes +-0.00001 (zero counts as positive).
    void SetReferenceResolution(Vector2 v);
    ScreenMatchRule GetScreenMatchMode() const { return m_ScreenMatchMode; }
    void SetScreenMatchMode(ScreenMatchRule v) { m_ScreenMatchMode = v; }
    float GetMatchWidthOrHeight() const { return m_MatchWidthOrHeight; }
    void SetMatchWidthOrHeight(float v) { m_MatchWidthOrHeight = v; }
    PhysicalUnit GetPhysicalUnit() const { return m_PhysicalUnit; }
    void SetPhysicalUnit(PhysicalUnit v) { m_PhysicalUnit = v; }
    float GetFallbackScreenDPI() const { return m_FallbackScreenDPI; }
    void SetFallbackScreenDPI(float v) { m_FallbackScreenDPI = v; }
    float GetDefaultSpriteDPI() const { return m_DefaultSpriteDPI; }
    void SetDefaultSpriteDPI(float v) { m_DefaultSpriteDPI = v; }
    float GetDynamicPixelsPerUnit() const { return m_DynamicPixelsPerUnit; }
    void SetDynamicPixelsPerUnit(float v) { m_DynamicPixelsPerUnit = v; }

    // Chooses the rule and calls it through the virtual methods below, so a derived scaler can
    // replace a single rule and keep the choice.
    VANTIX_VIRTUAL(void, ApplyScaling, ());
    VANTIX_VIRTUAL(void, ApplyWorldScale, ());
    VANTIX_VIRTUAL(void, ApplyFixedPixelScale, ());
    VANTIX_VIRTUAL(void, ApplyScreenScale, ());
    VANTIX_VIRTUAL(void, ApplyPhysicalScale, ());
    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());
    // Polls each frame, which is how a resized screen, a changed render mode or a new setting gets
    // picked up without any notification.
    void Update() { ApplyScaling(); }

    // These two skip the write when the value equals the last one pushed. Writing to the canvas by
    // another route would leave that record out of date.
    void PushScaleFactor(float value);
    void PushReferencePixelsPerUnit(float value);
    // Units of the physical unit per inch; 1 for a value outside the enumeration.
    static float UnitsPerInch(PhysicalUnit unit);
};
} // namespace ZavelEngine::UI

// The registered names repeat the enumerators, so an added enumerator has to be listed here too.
VANTIX_ENUM(ZavelEngine::UI::CanvasScaleMode, "ZavelEngine.UI.dll", "ZavelEngine.UI", "CanvasScaleMode", FixedPixelSize, ScaleWithScreen,
            FixedPhysicalSize);
VANTIX_ENUM(ZavelEngine::UI::ScreenMatchRule, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ScreenMatchRule", LogBlend, UseSmallerRatio,
            UseLargerRatio);
VANTIX_ENUM(ZavelEngine::UI::PhysicalUnit, "ZavelEngine.UI.dll", "ZavelEngine.UI", "PhysicalUnit", Centimetres, Millimetres, Inches,
            Points, Picas);
