// The typewriter of a UI text: reveals the text a few characters a second, the hidden rest drawn
// fully transparent so that it keeps its place in the layout (the world's typewriter writes kit
// world texts; a popup's body is a UI text). Main thread only.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"

namespace Game
{
struct UiTypewriterText : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(UiTypewriterText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, text);
    VANTIX_FIELD(float, speed) = 120.0f; // characters a second
    VANTIX_FIELD(Vantix::StringRef, fullText, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, shown, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(float, elapsed, Vantix::kFieldNotSerialized) = 0.0f;

    void Update();
    void Tick(float dt);
    // Takes the text's content, shows none of it and starts revealing it.
    void Restart();
    // Gives the text to reveal without starting again: what was revealed stays revealed.
    void Replace(Vantix::StringRef value);
    bool IsFinished() const { return fullText.Get() == nullptr || shown >= fullText->length; }
    // What wraps the hidden rest (the world typewriter's tags).
    static const char* HidePrefix();
    static const char* HideSuffix();

private:
    void Render();
};
} // namespace Game
