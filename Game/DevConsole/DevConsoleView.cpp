/*
 * Draws the developer console as an immediate-mode panel over the game and handles its keyboard
 * shortcuts. Awake makes sure the two diagnostic overlays exist and can open everything at start
 * through an environment option. OnGUI then handles keys first and, if the panel is visible and a
 * console exists, draws the time controls, the overlay switches and the log. The log text passes
 * through ShownLog, which bounds its length and shortens file paths before it reaches the label.
 */
#include "Game/DevConsole/DevConsoleView.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Game/Common/Singleton.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Diagnostics/PerformanceOverlay.h"
#include "Game/Diagnostics/StatsOverlay.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/IMGUI/GUI.h"
#include "Managed/ZavelEngine/IMGUI/GUILayoutUtility.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{


namespace
{
template<class T> Ref<T> Overlay() { return ComponentSingleton<T>::GetInstanceOrNull(); }

bool StartsPath(const std::string& text, size_t at)
{
    if (text[at] != '/' || (at > 0 && std::string_view(" \t\n([\"'=:").find(text[at - 1]) == std::string_view::npos))
        return false;
    return at + 1 < text.size() && text[at + 1] != '/' && text[at + 1] != ' ';
}

// The colon is deliberately absent, so a line number such as ":12" stays attached to its file
// name.
bool EndsPath(char c) { return c == ' ' || c == '\t' || c == '\n' || c == ')' || c == ']' || c == '"' || c == '\'' || c == ','; }

// "/home/build/zavel/Game/World/Cab.cpp:12" -> "Cab.cpp:12"; a lone "/" or "a/b" stays.
std::string ShortenPaths(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
    {
        if (!StartsPath(text, i))
        {
            out.push_back(text[i++]);
            continue;
        }
        size_t end = i;
        size_t lastSlash = i;
        // Moves at least one character, as the slash at i does not end a path; setting i to end
        // below therefore always advances the outer loop.
        while (end < text.size() && !EndsPath(text[end]))
        {
            if (text[end] == '/')
                lastSlash = end;
            ++end;
        }
        if (lastSlash == i) // a single folder level, such as "/s": not a path worth cutting
            out.append(text, i, end - i);
        else
            out.append(text, lastSlash + 1, end - lastSlash - 1);
        i = end;
    }
    return out;
}
} // namespace

// Returns the tail of the log, cut at a line where possible and with shortened paths. Null or
// empty input is handed back as it is, so the caller must still test for null. Paths are shortened
// after the cut, which keeps that work bounded however long the log grows.
Vantix::StringRef DevConsoleView::ShownLog(Vantix::StringRef log)
{
    if (log.Get() == nullptr || log->length == 0)
        return log;
    if (log->length > kShownLogLength)
    {
        // Start at a line: the cut may fall inside one. A single line longer than the bound is
        // shown from the cut.
        const int32_t cut = log->length - kShownLogLength;
        int32_t start = cut;
        // With a bound of 100 and a length of 130 the cut is 30. If character 29 is a line break,
        // 30 already starts a line; otherwise a break found 5 characters on moves the start to 36.
        // A break that is the very last character is ignored, since nothing would remain after it.
        if (log->chars[cut - 1] != u'\n')
        {
            const int32_t lineEnd = log->Substring(cut)->IndexOf(u'\n');
            if (lineEnd >= 0 && cut + lineEnd + 1 < log->length)
                start = cut + lineEnd + 1;
        }
        log = log->Substring(start);
    }
    const std::string shown = ShortenPaths(log->ToUTF8());
    return System::String::FromUTF8(shown.data(), shown.size());
}

void DevConsoleView::Awake()
{
    // Overlays are added to the console's own object only if none exists yet, so one placed
    // elsewhere is kept and not doubled.
    Ref<ZavelEngine::GameObject> go = get_gameObject();
    if (!ZavelEngine::Object::OperatorBool(Overlay<PerformanceOverlay>()))
        go->AddComponent<PerformanceOverlay>();
    if (!ZavelEngine::Object::OperatorBool(Overlay<StatsOverlay>()))
        go->AddComponent<StatsOverlay>();
    const char* option = std::getenv(kStartOption);
    if (option != nullptr && std::strcmp(option, "1") == 0)
    {
        visible = true;
        // Has to follow the additions above, because both overlays are used here without a test.
        Overlay<PerformanceOverlay>()->set_Visible(true);
        Overlay<StatsOverlay>()->set_Visible(true);
    }
}

void DevConsoleView::OnGUI()
{
    Ref<ZavelEngine::Event> e = ZavelEngine::Event::get_current();
    if (e->get_type() == 4)
    {
        const int32_t key = e->get_keyCode();
        if (key == kToggleKey)
        {
            visible = !visible;
            e->Use();
        }
        else if (key == kPerformanceKey && ZavelEngine::Object::OperatorBool(Overlay<PerformanceOverlay>()))
        {
            Overlay<PerformanceOverlay>()->set_Visible(!Overlay<PerformanceOverlay>()->get_Visible());
            e->Use();
        }
        else if (key == kStatsKey && ZavelEngine::Object::OperatorBool(Overlay<StatsOverlay>()))
        {
            Overlay<StatsOverlay>()->set_Visible(!Overlay<StatsOverlay>()->get_Visible());
            e->Use();
        }
        // A used key lays nothing out: this event's layout pass ran before the panel changed.
        if (e->get_type() != 4)
            return;
    }
    // Tested after the keys, so the toggle and overlay shortcuts work while the panel is hidden.
    // This is also the last return before BeginArea; once a group is open, its matching End call
    // has to be reached.
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    if (!visible || console.Get() == nullptr)
        return;

    using L = ZavelEngine::GUILayout;
    // Converts pixels to interface points: 1920 pixels at 2 pixels a point give 960, and the area
    // is 944 wide after the margins of 8 on either side.
    const float w = float(ZavelEngine::Screen::get_width()) / ZavelEngine::GUIUtility::get_pixelsPerPoint();
    const float h = float(ZavelEngine::Screen::get_height()) / ZavelEngine::GUIUtility::get_pixelsPerPoint();
    L::BeginArea(ZavelEngine::Rect(8, 8, w - 16, h * 0.5f), ZavelEngine::GUIContent::none(), ZavelEngine::GUI::get_skin()->get_box());
    L::BeginHorizontal();
    L::Label(Vantix::Format("Time x{0:F2}", console->GetTimeScale()));
    if (L::Button(Vantix::Str("-")))
        console->ChangeTimeScale(-0.5f);
    if (L::Button(Vantix::Str("1x")))
        console->ResetTimeScale();
    if (L::Button(Vantix::Str("+")))
        console->ChangeTimeScale(0.5f);
    if (L::Button(Vantix::Str("Clear log")))
        console->ClearLog();
    L::EndHorizontal();
    // The switches get a row of their own: beside the time controls they ran off a small screen.
    L::BeginHorizontal();
    // The toggle is given the overlay's present state and its answer is written back, so the
    // switch also follows changes made by the shortcut keys.
    if (Ref<PerformanceOverlay> p = Overlay<PerformanceOverlay>(); ZavelEngine::Object::OperatorBool(p))
        p->set_Visible(L::Toggle(p->get_Visible(), Vantix::Str("Performance")));
    if (Ref<StatsOverlay> s = Overlay<StatsOverlay>(); ZavelEngine::Object::OperatorBool(s))
        s->set_Visible(L::Toggle(s->get_Visible(), Vantix::Str("Statistics")));
    L::EndHorizontal();
    m_LogScroll = L::BeginScrollView(m_LogScroll);
    // The newest part of the log: one label holds a bounded text.
    StringRef log = ShownLog(console->GetLogText());
    // The substitute text tells an empty log from a console that is switched off.
    L::Label(log.Get() != nullptr && log->length > 0 ? log : Vantix::Str(console->isEnabled ? "(no log yet)" : "(the console is off in this environment)"));
    L::EndScrollView();
    L::EndArea();
}
} // namespace Game

// Registers the class with its base, its two callbacks and the Visible property; renaming one of
// these members means changing its entry here too.
VANTIX_DEFINE(Game::DevConsoleView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DevConsoleView", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(OnGUI);
    VANTIX_PROPERTY(Visible);
}
