// A cabbie speaking one line after a district milestone: two portraits (the second placed and
// tinted per cabbie), the cabbie's extra picture and a line chosen by the cabbie and by how often
// its district has spoken. The player may continue once the intro has played and a few seconds
// have passed; with auto-advance it continues by itself. Closing broadcasts the cabbie id.
#pragma once

#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixEnum.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct CabbieDefinition;

// The animator's triggers, one per value.
enum class DialogueAnimation : int32_t
{
    Lean = 0,  // the pose of cabbies with the pose flag
    Stand = 1, // the pose of the others
    Leave = 2, // the exit
};

struct CabbieDialoguePopup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CabbieDialoguePopup);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, portraitA);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, portraitB);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, extraPicture);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, lineText);
    VANTIX_FIELD(float, autoAdvanceDelay) = 8.0f; // seconds after opening
    VANTIX_FIELD(bool, autoAdvance) = false;
    VANTIX_FIELD(float, minimumTime) = 3.0f; // seconds before a continue is taken
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, placeholder);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Button>, continueButton); // optional: the popup wires its click

    VANTIX_FIELD(float, openedAt, Vantix::kFieldNotSerialized) = 0; // engine seconds
    VANTIX_FIELD(bool, continued, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, introFinished, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, dirty, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, finished, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(StringRef, cabbieId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CabbieDefinition>, definition, Vantix::kFieldNotSerialized);

    static constexpr const char* kClosedMessage = "OnCabbieDialogueClosed";
    static constexpr const char* kCloseTrigger = "closeCabbieDialogue";
    // Shared by the game's popups: finish at once.
    static constexpr const char* kFinishCondition = "finishPopups";
    static constexpr const char* kFallbackLineKey = "cabbie_line.default";
    static constexpr const char* kLineKeyTemplate = "cabbie_line.{cabbie}.{number}";
    static constexpr const char* kNumberToken = "{number}";
    static constexpr const char* kCabbieToken = "{cabbie}";

    void Start();
    void OnEnable();
    void OnDisable();
    // Animation event at the end of the intro.
    void OnIntroFinished() { introFinished = true; }
    void Continue();
    void Update();
    void Setup();
    static StringRef BuildLine(StringRef cabbie, int32_t number);
    // The engine time the popup reads (seconds); tests put a clock of their own.
    static void SetTimeSourceForTests(float (*source)());

private:
    void Finish();
};
} // namespace Game

VANTIX_ENUM(Game::DialogueAnimation, "Assembly-CSharp.dll", "Game", "DialogueAnimation", Lean, Stand, Leave);
