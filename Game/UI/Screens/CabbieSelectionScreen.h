// One cabbie shown on its own, opened by a tap on its collection card or on a district card's
// cabbie slot: the openers name the cabbie and where the tap came from in flow variables, and
// the screen shows that cabbie's card, set up owned and frozen as a still picture.
#pragma once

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

    VANTIX_FIELD(StringRef, cabbieId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, fromCollection, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<CabbieHandle>, handle, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CabbieDefinition>, definition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, dirty, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kCloseTrigger = "closeCabbieSelection";

    void Start();
    // A cached screen shows the cabbie named when it opens again.
    void OnEnable();
    void OnDisable() { dirty = true; }
    // Reads the flow variables and shows their cabbie.
    void Show();
    void Close();
};
} // namespace Game
