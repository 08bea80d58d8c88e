// One cabbie shown on its own, opened by a tap on its collection card or on a district card's
// cabbie slot: the openers name the cabbie and where the tap came from in flow variables, and
// the screen shows that cabbie's card, set up owned and frozen as a still picture, beside the
// cabbie's detail card, where the player levels the cabbie up and (opened from the collection)
// browses to the other owned cabbies; the still picture follows what the detail card shows.
#pragma once

#include "Game/UI/Kit/CabbieCardView.h" // a field's type must be whole where the screen is made
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace ZavelEngine::UI
{
inline namespace Controls { struct Button; }
} // namespace ZavelEngine::UI

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct CabbieCard;
struct CabbieDefinition;
struct CabbieHandle;

struct CabbieSelectionScreen : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CabbieSelectionScreen);
    VANTIX_FIELD(Ref<CabbieCard>, card);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Button>, closeButton); // optional: the screen wires its click
    VANTIX_FIELD(Ref<CabbieCardView>, cardView);              // optional: reads the same flow variables

    VANTIX_FIELD(StringRef, cabbieId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, fromCollection, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<CabbieHandle>, handle, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CabbieDefinition>, definition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, dirty, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int32_t, shownLevel, Vantix::kFieldNotSerialized) = -1;

    static constexpr const char* kCloseTrigger = "closeCabbieSelection";

    void Start();
    // A cached screen shows the cabbie named when it opens again.
    void OnEnable();
    void OnDisable() { dirty = true; }
    // Reads the flow variables and shows their cabbie.
    void Show();
    // The still card follows the detail card's browsing and level-ups.
    void Update();
    void Close();

private:
    void ShowCard();
};
} // namespace Game
