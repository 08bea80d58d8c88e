// One-operation components that scene buttons, event triggers and animation events call through
// bindings stored in scene data. Each performs one fixed game operation in `Act`; nothing calls
// them from code. Only StepCountdownAction keeps state.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;
struct TutorialStep;

#define ZAVEL_KIT_ACTION(Type)                                                                                                   \
    struct Type : ZavelEngine::CodeBehaviour                                                                                     \
    {                                                                                                                            \
        VANTIX_OBJECT(Type);                                                                                                     \
        void Act();                                                                                                              \
    }

// ---- flow conditions and messages ----
ZAVEL_KIT_ACTION(SharedConditionOnAction);
ZAVEL_KIT_ACTION(SharedConditionOffAction);
ZAVEL_KIT_ACTION(ConditionRaiseAction);
ZAVEL_KIT_ACTION(ConditionOnAction);
ZAVEL_KIT_ACTION(ConditionOffAction);
ZAVEL_KIT_ACTION(BroadcastActionA);
ZAVEL_KIT_ACTION(BroadcastActionB);
ZAVEL_KIT_ACTION(BroadcastActionC);
ZAVEL_KIT_ACTION(BroadcastActionD);
ZAVEL_KIT_ACTION(SwitchBroadcastOffAction);
ZAVEL_KIT_ACTION(SwitchBroadcastOnAction);

struct StaticBroadcastAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StaticBroadcastAction);
    static StringRef Message();
    void Act();
};

// Broadcasts its one-based number zero-based.
struct IndexBroadcastAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(IndexBroadcastAction);
    VANTIX_FIELD(int32_t, number) = 1;
    static StringRef Message();
    void Act();
};

// ---- the tutorial ----
struct StepCompleteAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StepCompleteAction);
    VANTIX_FIELD(Ref<TutorialStep>, step);
    void Act();
};

// Completes its step on the target-th call; a call past it is an error. Never resets.
struct StepCountdownAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StepCountdownAction);
    VANTIX_FIELD(Ref<TutorialStep>, step);
    VANTIX_FIELD(int32_t, target) = 2;
    VANTIX_FIELD(int32_t, count) = 0;
    void Act();
};

ZAVEL_KIT_ACTION(TutorialSkipAction);

struct StepsCompletedAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StepsCompletedAction);
    VANTIX_FIELD(ListRef<StringRef>, steps);
    void Act();
};

struct SessionStepAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SessionStepAction);
    VANTIX_FIELD(StringRef, step);
    void Act();
};

ZAVEL_KIT_ACTION(TutorialFlagAOnAction);
ZAVEL_KIT_ACTION(TutorialFlagAOffAction);
ZAVEL_KIT_ACTION(TutorialFlagBOnAction);
ZAVEL_KIT_ACTION(TutorialFlagBOffAction);
ZAVEL_KIT_ACTION(TutorialFlagCOnAction);

// ---- cabbies, districts, cash, reward cycle, trunks, statistics ----
struct CabbieCardAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CabbieCardAction);
    VANTIX_FIELD(StringRef, cabbie);
    void Act();
};

struct CabbieGrantAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CabbieGrantAction);
    VANTIX_FIELD(StringRef, cabbie);
    VANTIX_FIELD(int32_t, count) = 1;
    VANTIX_FIELD(bool, markOwned) = true;
    void Act();
};

ZAVEL_KIT_ACTION(CabbieResetAction);
ZAVEL_KIT_ACTION(DistrictFlagOnAction);
ZAVEL_KIT_ACTION(DistrictFlagOffAction);
ZAVEL_KIT_ACTION(DistrictAutomationOnAction);
ZAVEL_KIT_ACTION(DistrictAutomationOffAction);
// Raises the cash to the first district's first level cost when it is below it.
ZAVEL_KIT_ACTION(CashTopUpAction);
ZAVEL_KIT_ACTION(RewardCycleResetAction);

struct RewardCycleSetAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardCycleSetAction);
    VANTIX_FIELD(StringRef, entry);
    void Act();
};

// Leaves the player with exactly one trunk: the starter.
ZAVEL_KIT_ACTION(TrunkResetAction);
ZAVEL_KIT_ACTION(Counter12ResetAction);
ZAVEL_KIT_ACTION(Counter6ResetAction);
ZAVEL_KIT_ACTION(Counter7ResetAction);

// ---- the input gate ----
ZAVEL_KIT_ACTION(BackKeyOffAction);
ZAVEL_KIT_ACTION(BackKeyOnAction);

// Only the target (and what lies under it) takes input; null lets every object take it again.
struct ExclusiveInputAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ExclusiveInputAction);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, target);
    void Act();
};

#undef ZAVEL_KIT_ACTION
} // namespace Game
