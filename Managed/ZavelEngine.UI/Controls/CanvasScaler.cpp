/*
 * Picks one scaling rule for the canvas on the same game object and turns it into two numbers, the
 * scale factor and the reference pixels per unit. OnEnable finds the canvas and scales at once,
 * Update repeats the choice, and the rules end in the two push methods, which do the writing to
 * the canvas. Disabling goes through the same two methods, so their record of the last written
 * values stays in step.
 */
#include "Managed/ZavelEngine.UI/Controls/CanvasScaler.h"

#include <cmath>

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Math/Mathf.h"

namespace ZavelEngine::UI
{
void CanvasScaler::SetScaleFactorSetting(float v) { m_ScaleFactor = Mathf::MaxFloat(v, 0.01f); }

void CanvasScaler::SetReferenceResolution(Vector2 v)
{
    // ApplyScreenScaleImpl divides by both components, so neither may be zero. For example (0,
    // 600) is stored as (0.00001, 600), and a component of -0.000001 becomes -0.00001.
    const float kMinimum = 0.00001f;
    auto fix = [kMinimum](float c) { return c > -kMinimum && c < kMinimum ? (c < 0.0f ? -kMinimum : kMinimum) : c; };
    m_ReferenceResolution = Vector2(fix(v.x), fix(v.y));
}

float CanvasScaler::UnitsPerInch(PhysicalUnit unit)
{
    switch (unit)
    {
    case PhysicalUnit::Centimetres: return 2.54f;
    case PhysicalUnit::Millimetres: return 25.4f;
    case PhysicalUnit::Inches: return 1.0f;
    case PhysicalUnit::Points: return 72.0f;
    case PhysicalUnit::Picas: return 6.0f;
    default: return 1.0f;
    }
}

void CanvasScaler::OnEnableImpl()
{
    UIComponent::OnEnableImpl();
    canvas = get_gameObject()->GetComponent<Canvas>();
    ApplyScaling();
}

void CanvasScaler::OnDisableImpl()
{
    // Puts back the values that the pushed fields start with, while the canvas reference is still
    // held.
    PushScaleFactor(1.0f);
    PushReferencePixelsPerUnit(100.0f);
    UIComponent::OnDisableImpl();
}

void CanvasScaler::ApplyScalingImpl()
{
    if (!Object::OperatorBool(canvas) || !canvas->get_isRootCanvas())
        return;
    // World space is tested first because it overrides the scale mode: no screen rule is consulted
    // for such a canvas.
    if (canvas->get_renderMode() == RenderMode::WorldSpace)
    {
        ApplyWorldScale();
        return;
    }
    switch (m_UiScaleMode)
    {
    case CanvasScaleMode::FixedPixelSize: ApplyFixedPixelScale(); break;
    case CanvasScaleMode::ScaleWithScreen: ApplyScreenScale(); break;
    case CanvasScaleMode::FixedPhysicalSize: ApplyPhysicalScale(); break;
    default: break;
    }
}

namespace
{
void ApplyBoth(CanvasScaler& s, float factor)
{
    s.PushScaleFactor(factor);
    s.PushReferencePixelsPerUnit(s.GetReferencePixelsPerUnit());
}
} // namespace

void CanvasScaler::ApplyWorldScaleImpl() { ApplyBoth(*this, m_DynamicPixelsPerUnit); }
void CanvasScaler::ApplyFixedPixelScaleImpl() { ApplyBoth(*this, m_ScaleFactor); }

void CanvasScaler::ApplyScreenScaleImpl()
{
    const Vector2 screen((float)Screen::get_width(), (float)Screen::get_height());
    const Vector2 reference = m_ReferenceResolution;
    float factor = 0.0f;
    switch (m_ScreenMatchMode)
    {
    case ScreenMatchRule::LogBlend:
    {
        // Blending the logarithms: a match of 0.5 gives the geometric mean of the two ratios.
        const float w = std::log2(screen.x / reference.x);
        const float h = std::log2(screen.y / reference.y);
        // For a 1600 by 600 screen and an 800 by 600 reference, w is 1 and h is 0; a match of 0.5
        // gives 2 to the power 0.5, about 1.41, where averaging the ratios would give 1.5.
        factor = std::pow(2.0f, w + (h - w) * Mathf::Clamp01(m_MatchWidthOrHeight));
        break;
    }
    case ScreenMatchRule::UseSmallerRatio: factor = Mathf::MinFloat(screen.x / reference.x, screen.y / reference.y); break;
    case ScreenMatchRule::UseLargerRatio: factor = Mathf::MaxFloat(screen.x / reference.x, screen.y / reference.y); break;
    default: break;
    }
    ApplyBoth(*this, factor);
}

void CanvasScaler::ApplyPhysicalScaleImpl()
{
    float dpi = Screen::get_dpi();
    if (dpi == 0.0f)
        dpi = m_FallbackScreenDPI;
    // A DPI of 96 in points gives a factor of 96 / 72, about 1.33, so one canvas unit measures one
    // point. With the default settings the reference pixels per unit becomes 100 * 72 / 96 = 75.
    const float unit = UnitsPerInch(m_PhysicalUnit);
    PushScaleFactor(dpi / unit);
    PushReferencePixelsPerUnit(m_ReferencePixelsPerUnit * unit / m_DefaultSpriteDPI);
}

void CanvasScaler::PushScaleFactor(float value)
{
    // A canvas destroyed before the scaler is disabled has nothing left to restore.
    if (value == pushedScaleFactor || !Object::OperatorBool(canvas))
        return;
    canvas->set_scaleFactor(value);
    pushedScaleFactor = value;
}

void CanvasScaler::PushReferencePixelsPerUnit(float value)
{
    if (value == pushedReferencePixelsPerUnit || !Object::OperatorBool(canvas))
        return;
    canvas->set_referencePixelsPerUnit(value);
    pushedReferencePixelsPerUnit = value;
}
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE(CanvasScaler, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "CanvasScaler", Vantix::kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Layout/Canvas Scaler", 101));
}
