/*
 * Carries out the small state changes a tutorial step asks for: clearing flags, opening waiting
 * trunks and applying the answer to the opening choice. The actions work on their target field or
 * on the shared GameServices and keep no progress of their own.
 */
#include "Game/World/TutorialActions.h"
#include "Game/World/WorldComponents.h"

#include "Game/Core/GameLog.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Trunks.h"
#include "Game/Root/GameRoot.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace Game
{

void ResetManagerStateAction::PerformImpl()
{
    target->tutorialHold = false;
    target->skipIdleRoll = false;
    target->secondSwitch = false;
}

void ClearManagerFlagAction::PerformImpl() { target->SetActive(false); }

void ClearTargetFlagAction::PerformImpl()
{
    if (!ZavelEngine::Object::OperatorBool(target) || fieldName.Get() == nullptr)
    {
        GameLog::Error(Vantix::Str("ClearTargetFlagAction: no target or field name"));
        return;
    }
    const std::string name = fieldName->ToUTF8();
    // Walks from the object's own class up through its parents, so an inherited flag is found too
    // and the most derived one wins if a name repeats. The type test matters because the write
    // below goes straight to memory as a bool.
    for (Vantix::RtClass* k = target->GetClass(); k != nullptr; k = k->parent)
        for (Vantix::RtField* f : k->fields)
            if (f->name == name && f->staticAddress == nullptr && f->type != nullptr && f->type->kind == Vantix::kElemBoolean)
            {
                *reinterpret_cast<bool*>(reinterpret_cast<char*>(target.Get()) + f->offset) = false;
                return;
            }
    GameLog::Error(Vantix::Format("ClearTargetFlagAction: {0} has no flag {1}", target->get_name(), fieldName));
}

// The services are fetched after the restart, so the flag goes to the instance Get returns then.
void OpeningChoice::ChooseFirst()
{
    GameRoot::Restart();
    Ref<GameServices> root = GameServices::Get();
    root->GetTutorial()->SetSecondaryFlag(false);
    root->MarkDirty();
}

// Here cash and flag are written and marked dirty before the restart, the reverse of ChooseFirst.
void OpeningChoice::ChooseSecond()
{
    Ref<GameServices> root = GameServices::Get();
    root->SetCash(BigInt(0));
    root->GetTutorial()->SetSecondaryFlag(true);
    root->MarkDirty();
    GameRoot::Restart();
}

void OpenTrunksAction::PerformImpl()
{
    Ref<TrunkFacade> trunks = GameServices::Get()->GetTrunks();
    // Ends when the list is empty or StartOpening refuses, so a success has to shorten the list.
    while (trunks->GetPendingTrunkTypes()->Count() > 0 && trunks->StartOpening(0))
    {
    }
}
} // namespace Game

VANTIX_DEFINE(Game::ResetManagerStateAction, Game::OneShotAction, "Assembly-CSharp.dll", "Game", "ResetManagerStateAction", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ClearManagerFlagAction, Game::OneShotAction, "Assembly-CSharp.dll", "Game", "ClearManagerFlagAction", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ClearTargetFlagAction, Game::OneShotAction, "Assembly-CSharp.dll", "Game", "ClearTargetFlagAction", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::OpeningChoice, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "OpeningChoice", Vantix::kTypePublic)
{
    VANTIX_METHOD(ChooseFirst);
    VANTIX_METHOD(ChooseSecond);
}
VANTIX_DEFINE(Game::OpenTrunksAction, Game::OneShotAction, "Assembly-CSharp.dll", "Game", "OpenTrunksAction", Vantix::kTypePublic) {}
