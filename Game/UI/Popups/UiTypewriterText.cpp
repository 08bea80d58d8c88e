/*
 * Reveals a UI text over time by rewriting it each frame with the still hidden rest wrapped in
 * tags. Restart captures the full text and resets the clock, Update advances it, and Render works
 * out the visible count from it.
 */
#include "Game/UI/Popups/UiTypewriterText.h"

#include <cmath>

#include "Game/World/WorldEffects.h"
#include "Managed/ZavelEngine/Core/Scene.h"

namespace Game
{
const char* UiTypewriterText::HidePrefix() { return TypewriterText::kHidePrefix; }
const char* UiTypewriterText::HideSuffix() { return TypewriterText::kHideSuffix; }

void UiTypewriterText::Update() { Tick(ZavelEngine::Time::get_deltaTime()); }

void UiTypewriterText::Tick(float dt)
{
    if (IsFinished())
        return;
    elapsed += dt;
    Render();
}

void UiTypewriterText::Render()
{
    const int32_t length = fullText->length;
    const float count = std::floor(elapsed * speed);
    // At speed 120, 0.25 seconds gives 30 characters, or all 10 of a shorter text. Comparing as
    // floats first keeps large counts out of the integer cast.
    shown = count >= static_cast<float>(length) ? length : static_cast<int32_t>(count);
    const std::u16string cut = TypewriterText::Cut(fullText->View(), shown);
    text->SetText(System::String::FromUTF16(cut.data(), static_cast<int32_t>(cut.size())));
}

void UiTypewriterText::Restart()
{
    // The hidden rest is a transparent colour tag: the text must read its tags.
    text->SetRichText(true);
    elapsed = 0.0f;
    fullText = text->GetText();
    if (fullText.Get() == nullptr)
        fullText = System::String::Empty();
    Render();
}

void UiTypewriterText::Replace(Vantix::StringRef value)
{
    // The clock is kept, so a longer text continues from the count already reached.
    fullText = value.Get() != nullptr ? value : System::String::Empty();
    Render();
}
} // namespace Game

VANTIX_DEFINE(Game::UiTypewriterText, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "UiTypewriterText", Vantix::kTypePublic) {}
