/*
 * Hands the UI library's types to the managed runtime, one RegisterManagedClass call per type, in
 * a single straight run without branches or results. The types go in by area: events and input,
 * rebuilding and tweens, layout, drawn graphics, then the controls, the input field and dropdown,
 * and the text kit. The controls and the text kit have registration functions of their own, which
 * are called from here at their place in the sequence.
 */
#include "Managed/ZavelEngine.UI/UIRegistration.h"

#include "Managed/ZavelEngine.UI/Animation/TweenValues.h"
#include "Managed/ZavelEngine.UI/Controls/ControlsRegistration.h"
#include "Managed/ZavelEngine.UI/Controls/Dropdown.h"
#include "Managed/ZavelEngine.UI/Controls/InputField.h"
#include "Managed/ZavelEngine.UI/Controls/InputFieldPlatform.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventTrigger.h"
#include "Managed/ZavelEngine.UI/Effects/MeshEffects.h"
#include "Managed/ZavelEngine.UI/Graphics/GraphicRaycaster.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/RawImage.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Managed/ZavelEngine.UI/EventSystem/PhysicsRaycasters.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutFitters.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"
#include "Managed/ZavelEngine.UI/Rebuild/RebuildScheduler.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"

using namespace ZavelEngine::UI;

// The list is kept by hand. A new UI type needs its own line here, or one in the functions called
// below, and its header among the includes. Put it with its area, after the type it derives from.
void RegisterZavelEngineUILibraryClasses()
{
    // Written with its namespace because the using directive above opens ZavelEngine::UI only,
    // while this type sits one level up. Edge and Axis are nested in it but count as types of
    // their own, so each has its own call.
    Vantix::RegisterManagedClass<ZavelEngine::RectTransform>();
    Vantix::RegisterManagedClass<ZavelEngine::RectTransform::Edge>();
    Vantix::RegisterManagedClass<ZavelEngine::RectTransform::Axis>();
    Vantix::RegisterManagedClass<ComponentMenuAttribute>();
    Vantix::RegisterManagedClass<UIComponent>();
    Vantix::RegisterManagedClass<NavigationDirection>();
    Vantix::RegisterManagedClass<PointerButton>();
    Vantix::RegisterManagedClass<ButtonFrameState>();
    Vantix::RegisterManagedClass<ConsumableEventData>();
    Vantix::RegisterManagedClass<EventData>();
    Vantix::RegisterManagedClass<AxisData>();
    Vantix::RegisterManagedClass<RaycastHitInfo>();
    Vantix::RegisterManagedClass<PointerData>();
    // The general receiver leads, followed by the seventeen receivers for single events. A new
    // kind of event receiver belongs in this run.
    Vantix::RegisterManagedClass<IEventReceiver>();
    Vantix::RegisterManagedClass<IPointerEnterReceiver>();
    Vantix::RegisterManagedClass<IPointerExitReceiver>();
    Vantix::RegisterManagedClass<IPointerDownReceiver>();
    Vantix::RegisterManagedClass<IPointerUpReceiver>();
    Vantix::RegisterManagedClass<IPointerClickReceiver>();
    Vantix::RegisterManagedClass<IDragCandidateReceiver>();
    Vantix::RegisterManagedClass<IBeginDragReceiver>();
    Vantix::RegisterManagedClass<IDragReceiver>();
    Vantix::RegisterManagedClass<IEndDragReceiver>();
    Vantix::RegisterManagedClass<IDropReceiver>();
    Vantix::RegisterManagedClass<IScrollReceiver>();
    Vantix::RegisterManagedClass<IUpdateSelectedReceiver>();
    Vantix::RegisterManagedClass<ISelectReceiver>();
    Vantix::RegisterManagedClass<IDeselectReceiver>();
    Vantix::RegisterManagedClass<IMoveReceiver>();
    Vantix::RegisterManagedClass<ISubmitReceiver>();
    Vantix::RegisterManagedClass<ICancelReceiver>();
    Vantix::RegisterManagedClass<EventDispatch>();
    Vantix::RegisterManagedClass<Raycaster>();
    Vantix::RegisterManagedClass<RaycasterRegistry>();
    Vantix::RegisterManagedClass<EventSystem>();
    Vantix::RegisterManagedClass<TouchSample>();
    Vantix::RegisterManagedClass<UIInput>();
    // The general input module stands ahead of the pointer module, and that ahead of the
    // standalone and touch modules. The mouse types in between are registered separately.
    Vantix::RegisterManagedClass<InputModule>();
    Vantix::RegisterManagedClass<MouseButtonFrame>();
    Vantix::RegisterManagedClass<MouseButtonEntry>();
    Vantix::RegisterManagedClass<MouseSnapshot>();
    Vantix::RegisterManagedClass<PointerModule>();
    Vantix::RegisterManagedClass<StandaloneInputModule>();
    Vantix::RegisterManagedClass<TouchInputModule>();
    Vantix::RegisterManagedClass<PhysicsRaycaster>();
    Vantix::RegisterManagedClass<Physics2DRaycaster>();
    Vantix::RegisterManagedClass<TriggerKind>();
    Vantix::RegisterManagedClass<TriggerBinding>();
    Vantix::RegisterManagedClass<EventTrigger>();
    Vantix::RegisterManagedClass<RebuildStage>();
    Vantix::RegisterManagedClass<IRebuildable>();
    Vantix::RegisterManagedClass<IKeyedRebuildable>();
    Vantix::RegisterManagedClass<IClipProvider>();
    Vantix::RegisterManagedClass<ClipperRoster>();
    Vantix::RegisterManagedClass<RebuildScheduler>();
    Vantix::RegisterManagedClass<ColorTweenChannels>();
    Vantix::RegisterManagedClass<ColorTweenValue>();
    Vantix::RegisterManagedClass<FloatTweenValue>();
    Vantix::RegisterManagedClass<TweenRunner>();
    // Another type from the outer ZavelEngine namespace, so it too is spelled out in full.
    Vantix::RegisterManagedClass<ZavelEngine::DrivenRectRecorder>();
    Vantix::RegisterManagedClass<ILayoutSizeProvider>();
    Vantix::RegisterManagedClass<ILayoutDriver>();
    Vantix::RegisterManagedClass<ILayoutChildDriver>();
    Vantix::RegisterManagedClass<ILayoutSelfDriver>();
    Vantix::RegisterManagedClass<ILayoutExclusion>();
    Vantix::RegisterManagedClass<LayoutRebuildRequest>();
    Vantix::RegisterManagedClass<LayoutSizeQuery>();
    // The layout groups run from general to specific: LayoutGroup, then LinearLayoutGroup, then
    // the horizontal and vertical ones. The grid's three option types come just before the grid
    // itself.
    Vantix::RegisterManagedClass<LayoutGroup>();
    Vantix::RegisterManagedClass<LinearLayoutGroup>();
    Vantix::RegisterManagedClass<HorizontalLayoutGroup>();
    Vantix::RegisterManagedClass<VerticalLayoutGroup>();
    Vantix::RegisterManagedClass<GridCorner>();
    Vantix::RegisterManagedClass<GridFillAxis>();
    Vantix::RegisterManagedClass<GridCountRule>();
    Vantix::RegisterManagedClass<GridLayoutGroup>();
    Vantix::RegisterManagedClass<LayoutElement>();
    Vantix::RegisterManagedClass<FitSize>();
    Vantix::RegisterManagedClass<ContentSizeFitter>();
    Vantix::RegisterManagedClass<AspectFitMode>();
    Vantix::RegisterManagedClass<AspectRatioFitter>();
    // Drawn graphics, masking and clipping.
    Vantix::RegisterManagedClass<VertexHelper>();
    Vantix::RegisterManagedClass<IRenderMaterialModifier>();
    Vantix::RegisterManagedClass<IMeshModifier>();
    Vantix::RegisterManagedClass<IRaycastHitFilter>();
    // Graphic goes in well before MaskedGraphic, and both before Image, RawImage and Text. Keep
    // the general types ahead when adding a graphic.
    Vantix::RegisterManagedClass<Graphic>();
    Vantix::RegisterManagedClass<GraphicSet>();
    Vantix::RegisterManagedClass<CanvasGraphicTable>();
    Vantix::RegisterManagedClass<IStencilTarget>();
    Vantix::RegisterManagedClass<IClipTarget>();
    Vantix::RegisterManagedClass<StencilMaterialCache>();
    // Registering the cache does not cover its nested Entry, which therefore has a call of its
    // own.
    Vantix::RegisterManagedClass<StencilMaterialCache::Entry>();
    Vantix::RegisterManagedClass<ObjectDisposal>();
    Vantix::RegisterManagedClass<MaskedGraphic>();
    Vantix::RegisterManagedClass<Mask>();
    Vantix::RegisterManagedClass<MaskTools>();
    Vantix::RegisterManagedClass<ClipRectMath>();
    Vantix::RegisterManagedClass<CanvasRectProjector>();
    Vantix::RegisterManagedClass<RectMask>();
    Vantix::RegisterManagedClass<ImageDrawMode>();
    Vantix::RegisterManagedClass<ImageFillKind>();
    Vantix::RegisterManagedClass<Image>();
    Vantix::RegisterManagedClass<RawImage>();
    Vantix::RegisterManagedClass<FontSettings>();
    // KitUiText derives from the UI text, so this line has to stay ahead of the text kit's
    // registration at the end for the base to be known before its subclass.
    Vantix::RegisterManagedClass<Text>();
    Vantix::RegisterManagedClass<FontTextureRegistry>();
    Vantix::RegisterManagedClass<BaseMeshEffect>();
    Vantix::RegisterManagedClass<Shadow>();
    Vantix::RegisterManagedClass<Outline>();
    Vantix::RegisterManagedClass<PositionAsUV1>();
    Vantix::RegisterManagedClass<BlockingMode>();
    Vantix::RegisterManagedClass<GraphicRaycaster>();
    // The controls.
    RegisterUIControlClasses();
    // The input field and the dropdown.
    Vantix::RegisterManagedClass<ZavelEngine::TouchScreenKeyboard>();
    Vantix::RegisterManagedClass<ContentKind>();
    Vantix::RegisterManagedClass<EntryMode>();
    Vantix::RegisterManagedClass<LineMode>();
    Vantix::RegisterManagedClass<CharRule>();
    Vantix::RegisterManagedClass<KeyOutcome>();
    // The two event types nested in InputField are registered one by one, here before the class
    // that contains them. RectTransform above does it the other way round, outer type first.
    Vantix::RegisterManagedClass<InputField::EndEditEvent>();
    Vantix::RegisterManagedClass<InputField::ValueChangedEvent>();
    Vantix::RegisterManagedClass<InputField>();
    // As with the input field, the nested types come first and Dropdown itself last. A further
    // type nested in Dropdown would need its own line beside these.
    Vantix::RegisterManagedClass<Dropdown::Choice>();
    Vantix::RegisterManagedClass<Dropdown::ChoiceList>();
    Vantix::RegisterManagedClass<Dropdown::ListEntry>();
    Vantix::RegisterManagedClass<Dropdown>();
    // The text kit's components, a graphic among them.
    RegisterTextKitClasses();
}
