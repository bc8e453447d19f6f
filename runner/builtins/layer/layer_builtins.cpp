// The layer builtins: create, find, inspect, move and destroy layers, move
// elements between them, put instances on them and (de)activate a layer's
// instances; the room they work on; the forced draw depth. Each builtin sets
// its default result, tests its argument count, picks the room, looks its
// layer or element up and acts; misuse is reported and the game goes on.

#include "runner/builtins/layer/layer_builtins.h"

#include <string>

#include "runner/objects/collision_tree.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/world/room_table.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/assets/background.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/objects/current_room.h"
#include "runner/builtins/layer/layer_builtin_support.h"
#include "runner/world/layer_pools.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"

using builtin::SetReal;
using builtin::SetText;

// --- what the family shares ---

CLayerElementBase* LayerBuiltin_Element(CRoom* room, int32_t id)
{
    // Both tests come before the lookup, so callers can pass the result of LayerBuiltin_Room()
    // straight in, as F_LayerInstanceGetInstance does, and get null back when there is no room.
    return room != nullptr && id >= 0 ? room->FindElementById(id) : nullptr;
}

// Walks only this layer's own list, so an element with that id on another layer of the same room
// is not found. The cost grows with the number of elements on the layer; a null layer gives null.
CLayerElementBase* LayerBuiltin_ElementOnLayer(CLayer* layer, int32_t id)
{
    if (layer == nullptr) return nullptr;
    for (CLayerElementBase* e = layer->m_elements.head; e != nullptr; e = e->m_next)
        if (e->m_id == id) return e;
    return nullptr;
}

// Callers store their default result first and return at once on true, so a misused builtin still
// yields a defined value. The count must match exactly: layer_get_id called with 2 arguments
// reports "layer_get_id() - wrong number of arguments" and leaves -1.
bool LayerBuiltin_WrongCount(int argc, int want, const char* name)
{
    if (argc == want) return false;
    const std::string text = std::string(name) + "() - wrong number of arguments";
    Error_Show(text.c_str(), false);
    return true;
}

void LayerBuiltin_Error(const char* text) { Error_Show(text, false); }

// The values keep their order, values[0] going to index 0. An empty vector stores no elements, but
// the result is still an array and not a number.
void LayerBuiltin_ResultArray(RValue& result, const std::vector<double>& values)
{
    // Lets go of what the result held before it becomes an array. F_LayerGetIdAtDepth depends on
    // this, as it builds a default array first and then replaces it with a second one.
    RValue_Release(&result);
    Array_Create(&result);
    for (size_t i = 0; i < values.size(); ++i) {
        const RValue v = RValue_Real(values[i]);
        Array_SetElement(&result, &v, static_cast<int32_t>(i));
    }
}

// A missing room or a negative id is ignored without a report, so callers need not test either
// beforehand.
void LayerBuiltin_DestroyElement(CRoom* room, int32_t id)
{
    if (room == nullptr || id < 0) return;
    room->RemoveLayerElementById(id, true, false);
}

// The room is used without a test, so the caller must have made sure there is one. Comparing it
// with CurrentRoom is what decides whether the element is started now.
int32_t LayerBuiltin_AddElement(CRoom* room, CLayer* layer, CLayerElementBase* element)
{
    return room->AddLayerElement(layer, element, room == CurrentRoom);
}

CBackground* LayerBuiltin_TileSet(int32_t index) { return Background_Data(index); }

// --- the layer builtins ---

namespace {

using Args = RValue*;

// The layer of argument 0 of the chosen room; null (after the console line,
// when one is given) when there is none.
CLayer* LayerArg(Args args, const char* notFound)
{
    // The room is chosen afresh on each call. Builtins that also need the room call
    // LayerBuiltin_Room() themselves and rely on getting the same one, so the target room must not
    // change between the two calls.
    CLayer* layer = LayerBuiltin_Layer(LayerBuiltin_Room(), args, 0);
    // Passing null for the text keeps a failed lookup quiet, which F_LayerExists needs because a
    // missing layer is an ordinary answer there. The text goes in through "%s", so a percent sign
    // in it would be printed as it is.
    if (layer == nullptr && notFound != nullptr) DebugConsole->Output("%s", notFound);
    return layer;
}

// Tests the kind before the cast, since the list mixes element kinds and the static_cast is valid
// only for instance elements. Null is accepted and gives null, so the loops below can use one test
// to skip whatever is not an instance element.
CLayerInstanceElement* InstanceElement(CLayerElementBase* e)
{
    return e != nullptr && e->m_type == eLayerElement_Instance ? static_cast<CLayerInstanceElement*>(e) : nullptr;
}

// Takes its argument as a name only and goes to the room's name lookup, where the other layer
// builtins pass the raw argument to LayerBuiltin_Layer. An unknown name gives -1 and prints
// nothing.
void F_LayerGetId(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, "layer_get_id")) return;
    CRoom* room = LayerBuiltin_Room();
    const char* name = Arg_GetString(args, 0);
    CLayer* layer = room != nullptr && name != nullptr ? room->FindLayerByName(name) : nullptr;
    if (layer != nullptr) SetReal(&result, layer->m_id);
}

void F_LayerGetIdAtDepth(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    // The default is already an array, so scripts can index the result whatever happens: a wrong
    // count, no room and no match all give the one-element array [-1]. Two matching layers with
    // ids 3 and 7 give [3, 7], in list order.
    LayerBuiltin_ResultArray(result, {-1});
    if (argc != 1) {
        LayerBuiltin_Error("layer_get_id_at_depth() - takes a single argument");
        return;
    }
    CRoom* room = LayerBuiltin_Room();
    if (room == nullptr) return;
    const int32_t depth = Arg_GetInt32(args, 0);
    std::vector<double> ids;
    // Dynamic layers are left out even when their depth matches, as in F_LayerGetAll, so scripts
    // listing layers do not see them.
    for (const CLayer* l = room->m_layers.head; l != nullptr; l = l->m_next)
        if (!l->m_dynamic && l->m_depth == depth) ids.push_back(l->m_id);
    if (!ids.empty()) LayerBuiltin_ResultArray(result, ids);
}

// A layer that really lies at depth -1 gives the same result as a missing one; only the missing
// one prints the console line.
void F_LayerGetDepth(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, "layer_get_depth")) return;
    if (CLayer* layer = LayerArg(args, "layer_get_depth() - layer not found in current room\n"))
        SetReal(&result, layer->m_depth);
}

void F_LayerCreate(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    // The second argument is optional, so this builtin does its own test instead of using
    // LayerBuiltin_WrongCount. Arguments after the second are not read.
    if (argc < 1) {
        LayerBuiltin_Error("layer_create() - must have at least 1 argument");
        return;
    }
    CRoom* room = LayerBuiltin_Room();
    if (room == nullptr) return;
    const int32_t depth = Arg_GetInt32(args, 0);
    // With one argument the name stays null and is handed on as null, which keeps args[1] from
    // being read when it was not passed.
    const char* name = argc >= 2 ? Arg_GetString(args, 1) : nullptr;
    CLayer* layer = room->CreateLayer(depth, name);
    if (layer == nullptr) {
        LayerBuiltin_Error("layer_create() - can't create layer");
        return;
    }
    SetReal(&result, layer->m_id);
}

// The argument is resolved to a layer first and the layer's own id is passed on, so every accepted
// form of the argument ends in the same call. The result stays -1 on success too, as it does for
// the setters below.
void F_LayerDestroy(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, "layer_destroy")) return;
    if (CLayer* layer = LayerArg(args, "layer_destroy() - layer not found in current room\n"))
        Layer_Destroy(LayerBuiltin_Room(), layer->m_id);
}

// Removes only the instance elements and leaves sprites, tilemaps and other kinds where they are.
// The loop has no plain step forward, because removing an element takes it out of the list being
// walked.
void F_LayerDestroyInstances(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (argc != 1) {
        LayerBuiltin_Error("layer_destroy_instances() - takes one argument");
        return;
    }
    CRoom* room = LayerBuiltin_Room();
    CLayer* layer = LayerArg(args, "layer_destroy_instances() - can't find specified layer\n");
    if (layer == nullptr) return;
    for (CLayerElementBase* e = layer->m_elements.head; e != nullptr;) {
        if (e->m_type != eLayerElement_Instance) {
            e = e->m_next;
            continue;
        }
        // Read before the removal, as e must not be touched afterwards. The walk goes on from
        // whatever now follows prev, or from the head when e was first. With instance A, sprite B
        // and instances C and D: removing A restarts at B, B is skipped, and removing C continues
        // at B's new next, D.
        CLayerElementBase* prev = e->m_prev;
        // The element is looked up again by id, and the layer it names itself is the one it is
        // removed from.
        if (CLayerElementBase* found = room->FindElementById(e->m_id))
            room->RemoveLayerElement(found->m_layer, found, true);
        e = prev != nullptr ? prev->m_next : layer->m_elements.head;
    }
}

// Works in two ways. For a room that is not running, it only records the instance id in a new
// element; for the running room, it finds the live instance and moves it between layers. Success
// leaves the result at -1 in both.
void F_LayerAddInstance(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, "layer_add_instance")) return;
    CRoom* room = LayerBuiltin_Room();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (layer == nullptr) {
        LayerBuiltin_Error("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int32_t id = Arg_GetTarget(args, 1);
    if (room != CurrentRoom) {
        // An instance may stand on one layer only, so an element already holding this id is
        // removed from its layer before the new one is made. Without this step the id would appear
        // twice in the room. The map is optional, and the entry is used only if it still carries
        // this id and has a layer.
        if (room->m_instanceElementMap != nullptr && id >= 0) {
            CLayerInstanceElement** found = room->m_instanceElementMap->Find(id);
            if (found != nullptr && (*found)->m_instanceId == id && (*found)->m_layer != nullptr)
                Layer_RemoveInstanceElementById(room, (*found)->m_layer, id);
        }
        // Only the id is filled in here and the element is added unstarted, as this branch looks
        // up no live instance to link it to.
        CLayerInstanceElement* e = LayerPool_NewInstanceElement();
        e->m_instanceId = id;
        room->AddLayerElement(layer, e, false);
        return;
    }
    CInstance* instance = Instance_FindById(id);
    if (instance == nullptr) {
        LayerBuiltin_Error("layer_add_instance() - could not find specified instance");
        return;
    }
    // Already there: taking it off could drop the very layer (a dynamic one
    // it alone holds) before it is put back.
    if (instance->m_bOnLayer && instance->m_LayerID == layer->m_id) return;
    // Taken off the old layer before being put on the new one, so the instance is never listed on
    // two layers at once.
    Layer_RemoveInstance(room, instance);
    Layer_AddInstanceToLayer(room, layer, instance);
}

// Answers 1 for yes but -1, not 0, for no, which is also the answer for a missing layer or
// instance. Scripts should therefore compare with 1 rather than with 0.
void F_LayerHasInstance(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, "layer_has_instance")) return;
    CLayer* layer = LayerArg(args, "layer_has_instance() - could not find specified layer in current room\n");
    if (layer == nullptr) return;
    const int32_t value = Arg_GetTarget(args, 1);
    // Values below 100000 are taken as object indexes and the rest as instance ids. So 5 asks
    // whether any instance of object 5, or of an object descending from it, is on the layer, while
    // 100005 asks about that one instance.
    if (value < 100000) {
        for (CLayerElementBase* e = layer->m_elements.head; e != nullptr; e = e->m_next) {
            CLayerInstanceElement* ie = InstanceElement(e);
            // Elements that carry only an id, with no live instance linked, cannot be matched
            // against an object and are skipped.
            if (ie == nullptr || ie->m_instance == nullptr) continue;
            const CInstance* i = ie->m_instance;
            if (i->m_ObjectIndex == value || (i->m_pObject != nullptr && i->m_pObject->IsDescendantOf(value))) {
                SetReal(&result, 1);
                return;
            }
        }
        return;
    }
    CInstance* instance = Instance_FindById(value);
    if (instance == nullptr) {
        DebugConsole->Output("layer_has_instance() - could not find specified instance\n");
        return;
    }
    // Both fields are needed: m_LayerID is compared only while m_bOnLayer says that the instance
    // is on a layer.
    if (instance->m_bOnLayer && instance->m_LayerID == layer->m_id) SetReal(&result, 1);
}

void F_LayerSetVisible(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, "layer_set_visible")) return;
    if (CLayer* layer = LayerArg(args, "layer_set_visible() - could not find specified layer in current room\n"))
        layer->m_visible = Arg_GetBool(args, 1);
}

// A missing layer reads as 0, the same as a hidden one; the console line tells them apart.
void F_LayerGetVisible(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, 0);
    if (LayerBuiltin_WrongCount(argc, 1, "layer_get_visible")) return;
    if (CLayer* layer = LayerArg(args, "layer_get_visible() - could not find specified layer in current room\n"))
        SetReal(&result, layer->m_visible ? 1 : 0);
}

void F_LayerExists(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, 0);
    if (LayerBuiltin_WrongCount(argc, 1, "layer_exists")) return;
    if (LayerArg(args, nullptr) != nullptr) SetReal(&result, 1);
}

// The float setters and getters of a layer's position and scroll speed.
template <float CLayer::*Field>
void SetLayerFloat(RValue& result, int argc, Args args, const char* name)
{
    // The field is a template argument, so each wrapper below gets its own copy of this code bound
    // to one member of CLayer. The name is used only for the argument count report.
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, name)) return;
    // A missing layer is ignored without a console line, unlike in F_LayerSetVisible.
    if (CLayer* layer = LayerArg(args, nullptr)) layer->*Field = Arg_GetFloat(args, 1);
}

// The reading twin of SetLayerFloat. The default here is 0, so a missing layer gives the same
// answer as one whose field is 0.
template <float CLayer::*Field>
void GetLayerFloat(RValue& result, int argc, Args args, const char* name)
{
    SetReal(&result, 0);
    if (LayerBuiltin_WrongCount(argc, 1, name)) return;
    if (CLayer* layer = LayerArg(args, nullptr)) SetReal(&result, layer->*Field);
}

// This wrapper and the seven after it choose only the field and the reported name. When adding
// another, keep the two in step with the name it is registered under, since the compiler cannot
// check the text.
void F_LayerX(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetLayerFloat<&CLayer::m_x>(r, argc, args, "layer_x");
}
void F_LayerY(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetLayerFloat<&CLayer::m_y>(r, argc, args, "layer_y");
}
void F_LayerGetX(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetLayerFloat<&CLayer::m_x>(r, argc, args, "layer_get_x");
}
void F_LayerGetY(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetLayerFloat<&CLayer::m_y>(r, argc, args, "layer_get_y");
}
void F_LayerHSpeed(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetLayerFloat<&CLayer::m_hspeed>(r, argc, args, "layer_hspeed");
}
void F_LayerVSpeed(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetLayerFloat<&CLayer::m_vspeed>(r, argc, args, "layer_vspeed");
}
void F_LayerGetHSpeed(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetLayerFloat<&CLayer::m_hspeed>(r, argc, args, "layer_get_hspeed");
}
void F_LayerGetVSpeed(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetLayerFloat<&CLayer::m_vspeed>(r, argc, args, "layer_get_vspeed");
}

// The script and shader indexes.
template <int32_t CLayer::*Field>
void SetLayerIndex(RValue& result, int argc, Args args, const char* name)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, name)) return;
    CLayer* layer = LayerArg(args, nullptr);
    if (layer == nullptr) return;
    // Read only once the layer is known to exist, then stored without checking that a script or
    // shader with this index exists.
    const int32_t index = Arg_GetInt32(args, 1);
    layer->*Field = index;
    // Scripts need the instance this call provides, while shaders do not, and storing -1 to clear
    // a script does not need it either. The field comparison is between constants, so it has one
    // fixed outcome in each instantiation.
    if (Field != &CLayer::m_shader && index != -1) Layer_EnsureScriptInstance();
}

// Gives -1 both for a missing layer and for a field holding -1, so layer_exists is the way to tell
// these apart.
template <int32_t CLayer::*Field>
void GetLayerIndex(RValue& result, int argc, Args args, const char* name)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, name)) return;
    if (CLayer* layer = LayerArg(args, nullptr)) SetReal(&result, layer->*Field);
}

void F_LayerScriptBegin(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetLayerIndex<&CLayer::m_beginScript>(r, argc, args, "layer_script_begin");
}
void F_LayerScriptEnd(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetLayerIndex<&CLayer::m_endScript>(r, argc, args, "layer_script_end");
}
void F_LayerShader(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    SetLayerIndex<&CLayer::m_shader>(r, argc, args, "layer_shader");
}
void F_LayerGetScriptBegin(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetLayerIndex<&CLayer::m_beginScript>(r, argc, args, "layer_get_script_begin");
}
void F_LayerGetScriptEnd(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetLayerIndex<&CLayer::m_endScript>(r, argc, args, "layer_get_script_end");
}
void F_LayerGetShader(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    GetLayerIndex<&CLayer::m_shader>(r, argc, args, "layer_get_shader");
}

// These three do not test their count; the result is left as it came.
void F_LayerSetTargetRoom(RValue&, CInstance*, CInstance*, int, Args args)
{
    // Stored as given, with no check that such a room exists. It is shared state and stays in
    // force for later calls until it is set again or reset.
    g_LayerBuiltins.targetRoom = Arg_GetInt32(args, 0);
}

void F_LayerGetTargetRoom(RValue& result, CInstance*, CInstance*, int, Args)
{
    SetReal(&result, g_LayerBuiltins.targetRoom);
}

// Puts back -1, so layer_get_target_room returns -1 after a reset and not the number of the
// current room.
void F_LayerResetTargetRoom(RValue&, CInstance*, CInstance*, int, Args) { g_LayerBuiltins.targetRoom = -1; }

// Without a room the result is the number -1, but a room with no layers to list gives an empty
// array. Scripts have to allow for both kinds of result.
void F_LayerGetAll(RValue& result, CInstance*, CInstance*, int argc, Args)
{
    SetReal(&result, -1);
    if (argc != 0) {
        LayerBuiltin_Error("layer_get_all() - doesn't take any arguments");
        return;
    }
    CRoom* room = LayerBuiltin_Room();
    if (room == nullptr) return;
    std::vector<double> ids;
    for (const CLayer* l = room->m_layers.head; l != nullptr; l = l->m_next)
        if (!l->m_dynamic) ids.push_back(l->m_id);
    LayerBuiltin_ResultArray(result, ids);
}

// Lists elements of every kind in list order, with their ids only; layer_get_element_type tells
// the kinds apart. An existing but empty layer gives an empty array, a missing one the number -1.
void F_LayerGetAllElements(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (argc != 1) {
        LayerBuiltin_Error("layer_get_all_elements() - takes one argument");
        return;
    }
    CLayer* layer = LayerArg(args, "layer_get_all_elements() - can't find specified layer\n");
    if (layer == nullptr) return;
    std::vector<double> ids;
    for (const CLayerElementBase* e = layer->m_elements.head; e != nullptr; e = e->m_next) ids.push_back(e->m_id);
    LayerBuiltin_ResultArray(result, ids);
}

void F_LayerGetName(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (argc != 1) {
        LayerBuiltin_Error("layer_get_name() - takes a layer name or ID");
        return;
    }
    if (CLayer* layer = LayerArg(args, "layer_get_name() - can't find specified layer\n")) {
        // The default number is released before the text takes its place. A layer with no name
        // still gives a text result, so -1 means only misuse or a missing layer.
        RValue_Release(&result);
        SetText(&result, layer->m_name != nullptr ? layer->m_name : "");
    }
}

void F_LayerDepth(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (argc != 2) {
        LayerBuiltin_Error("layer_depth() - wrong number of parameters");
        return;
    }
    CLayer* layer = LayerArg(args, "layer_depth() - can't find specified layer\n");
    if (layer == nullptr) return;
    const int32_t depth = Arg_GetInt32(args, 1);
    // Nothing changes at the same depth, so neither the layer nor its instances are queued for
    // sorting again.
    if (depth == layer->m_depth) return;
    LayerBuiltin_Room()->SetLayerDepth(layer, depth);
    // Instances keep a depth of their own, which must follow the layer's. Moving a layer from 100
    // to 50 sets 50 on each linked instance; without this loop they would stay at 100. The sort is
    // only queued here, and elements without a live instance are passed over.
    for (CLayerElementBase* e = layer->m_elements.head; e != nullptr; e = e->m_next) {
        CLayerInstanceElement* ie = InstanceElement(e);
        if (ie == nullptr || ie->m_instance == nullptr) continue;
        ie->m_instance->m_Depth = static_cast<float>(depth);
        Instance_QueueDepthSort(ie->m_instance);
    }
}

// The element of argument 0 for the three element builtins that say why
// they found nothing.
CLayerElementBase* ElementArg(Args args, const char* name)
{
    // The missing room is tested apart from the missing element so that each gets its own console
    // line. A non-null result also tells the caller that there was a room.
    CRoom* room = LayerBuiltin_Room();
    if (room == nullptr) {
        DebugConsole->Output("%s() - room is invalid\n", name);
        return nullptr;
    }
    CLayerElementBase* e = LayerBuiltin_Element(room, Arg_GetInt32(args, 0));
    if (e == nullptr) DebugConsole->Output("%s() - can't find specified element\n", name);
    return e;
}

void F_LayerGetElementLayer(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (argc != 1) {
        LayerBuiltin_Error("layer_get_element_layer() - takes a single parameter");
        return;
    }
    CLayerElementBase* e = ElementArg(args, "layer_get_element_layer");
    if (e == nullptr) return;
    // An element can be found by its id while its layer pointer is null, so the pointer is tested
    // before it is followed.
    if (e->m_layer == nullptr) {
        DebugConsole->Output("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    SetReal(&result, e->m_layer->m_id);
}

void F_LayerGetElementType(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (argc != 1) {
        LayerBuiltin_Error("layer_get_element_type() - takes a single parameter");
        return;
    }
    // Gives the stored kind number unchanged, the same value that InstanceElement compares with
    // eLayerElement_Instance.
    if (CLayerElementBase* e = ElementArg(args, "layer_get_element_type")) SetReal(&result, e->m_type);
}

void F_LayerElementMove(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (argc != 2) {
        LayerBuiltin_Error("layer_element_move() - takes two parameters");
        return;
    }
    CLayerElementBase* e = ElementArg(args, "layer_element_move");
    if (e == nullptr) return;
    // Needs no test for null, because ElementArg has already returned null, and ended this call,
    // if there was no room.
    CRoom* room = LayerBuiltin_Room();
    // The target is read as an integer id, where most layer builtins hand the raw argument to
    // LayerBuiltin_Layer.
    CLayer* target = LayerBuiltin_LayerById(room, Arg_GetInt32(args, 1));
    if (target == nullptr) {
        DebugConsole->Output("layer_element_move() - can't find target layer\n");
        return;
    }
    Layer_MoveElement(room, e, target);
}

void F_LayerForceDrawDepth(RValue&, CInstance*, CInstance*, int argc, Args args)
{
    if (argc != 2) {
        LayerBuiltin_Error("layer_force_draw_depth() - takes two parameters");
        return;
    }
    // The flag and the depth are stored independently. After a call with false and 300,
    // layer_is_draw_depth_forced gives 0 but layer_get_forced_depth gives 300, so the depth means
    // something only together with the flag.
    g_LayerBuiltins.drawDepthForced = Arg_GetBool(args, 0);
    g_LayerBuiltins.forcedDepth = Arg_GetInt32(args, 1);
}

void F_LayerIsDrawDepthForced(RValue& result, CInstance*, CInstance*, int, Args)
{
    SetReal(&result, g_LayerBuiltins.drawDepthForced ? 1 : 0);
}

void F_LayerGetForcedDepth(RValue& result, CInstance*, CInstance*, int, Args)
{
    SetReal(&result, g_LayerBuiltins.forcedDepth);
}

// --- instance activation by layer ---

// Deactivated instances sit at the tail: activation walks from there and
// stops at the first active one.
void F_InstanceActivateLayer(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, 0);
    if (LayerBuiltin_WrongCount(argc, 1, "instance_activate_layer")) return;
    CLayer* layer = LayerArg(args, nullptr);
    if (layer == nullptr) return;
    for (CLayerElementBase* e = layer->m_elements.tail; e != nullptr;) {
        // Read before anything changes, because updating the activation may relink the element
        // elsewhere in the list and its own m_prev would then lead the walk astray.
        CLayerElementBase* prev = e->m_prev;
        CLayerInstanceElement* ie = InstanceElement(e);
        if (ie != nullptr && ie->m_instance != nullptr) {
            CInstance* instance = ie->m_instance;
            // With active A, a sprite, then inactive B and C in list order, C and B are activated,
            // the sprite is skipped and A ends the walk. Only an element with a live instance can
            // end it.
            if (!instance->m_bDeactivated) break;
            CollisionTree_MarkMoved(instance);
            instance->m_bDeactivated = false;
            // The flag is set first and the layer list updated after it. This update is what keeps
            // active and inactive instances grouped, the order on which both walks depend for
            // stopping early.
            if (g_GameHeader.newFormat) Layer_UpdateInstanceActivation(CurrentRoom, instance);
            g_ActivationChangeList.Add(instance);
        }
        e = prev;
    }
}

// The mirror of F_InstanceActivateLayer: it starts at the head, where the active instances are,
// and stops at the first one already deactivated, as those behind it are deactivated too.
void F_InstanceDeactivateLayer(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, 0);
    if (LayerBuiltin_WrongCount(argc, 1, "instance_deactivate_layer")) return;
    CLayer* layer = LayerArg(args, nullptr);
    if (layer == nullptr) return;
    for (CLayerElementBase* e = layer->m_elements.head; e != nullptr;) {
        // Saved before the update below, which may move the element towards the tail; following
        // m_next afterwards could skip active instances still waiting.
        CLayerElementBase* next = e->m_next;
        CLayerInstanceElement* ie = InstanceElement(e);
        if (ie != nullptr && ie->m_instance != nullptr) {
            CInstance* instance = ie->m_instance;
            if (instance->m_bDeactivated) break;
            instance->m_bDeactivated = true;
            if (g_GameHeader.newFormat) Layer_UpdateInstanceActivation(CurrentRoom, instance);
            g_ActivationChangeList.Add(instance);
        }
        e = next;
    }
}

// Reads the id stored in the element and not the linked instance, so it also works for elements
// that F_LayerAddInstance made in a room that is not running. Failure gives -4 here, not the -1
// used by most of the family.
void F_LayerInstanceGetInstance(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -4);
    if (LayerBuiltin_WrongCount(argc, 1, "layer_instance_get_instance")) return;
    CRoom* room = LayerBuiltin_Room();
    auto* e = LayerBuiltin_ElementOf<CLayerInstanceElement>(room, Arg_GetInt32(args, 0), eLayerElement_Instance);
    if (e != nullptr) SetReal(&result, e->m_instanceId);
}

} // namespace

// The functions above have internal linkage, so game code reaches them only through these entries.
// Each number agrees with the count its function tests, where it tests one, except layer_create,
// which is entered with 2 but accepts a single argument. Change both places together.
void LayerBuiltins_RegisterLayers()
{
    Code_Function_Add("layer_get_id", F_LayerGetId, 1, true);
    Code_Function_Add("layer_get_id_at_depth", F_LayerGetIdAtDepth, 1, true);
    Code_Function_Add("layer_get_depth", F_LayerGetDepth, 1, true);
    Code_Function_Add("layer_create", F_LayerCreate, 2, true);
    Code_Function_Add("layer_destroy", F_LayerDestroy, 1, true);
    Code_Function_Add("layer_destroy_instances", F_LayerDestroyInstances, 1, true);
    Code_Function_Add("layer_add_instance", F_LayerAddInstance, 2, true);
    Code_Function_Add("layer_has_instance", F_LayerHasInstance, 2, true);
    Code_Function_Add("layer_set_visible", F_LayerSetVisible, 2, true);
    Code_Function_Add("layer_get_visible", F_LayerGetVisible, 1, true);
    Code_Function_Add("layer_exists", F_LayerExists, 1, true);
    Code_Function_Add("layer_x", F_LayerX, 2, true);
    Code_Function_Add("layer_y", F_LayerY, 2, true);
    Code_Function_Add("layer_get_x", F_LayerGetX, 1, true);
    Code_Function_Add("layer_get_y", F_LayerGetY, 1, true);
    Code_Function_Add("layer_hspeed", F_LayerHSpeed, 2, true);
    Code_Function_Add("layer_vspeed", F_LayerVSpeed, 2, true);
    Code_Function_Add("layer_get_hspeed", F_LayerGetHSpeed, 1, true);
    Code_Function_Add("layer_get_vspeed", F_LayerGetVSpeed, 1, true);
    Code_Function_Add("layer_script_begin", F_LayerScriptBegin, 2, true);
    Code_Function_Add("layer_script_end", F_LayerScriptEnd, 2, true);
    Code_Function_Add("layer_shader", F_LayerShader, 2, true);
    Code_Function_Add("layer_get_script_begin", F_LayerGetScriptBegin, 1, true);
    Code_Function_Add("layer_get_script_end", F_LayerGetScriptEnd, 1, true);
    Code_Function_Add("layer_get_shader", F_LayerGetShader, 1, true);
    Code_Function_Add("layer_set_target_room", F_LayerSetTargetRoom, 1, true);
    Code_Function_Add("layer_get_target_room", F_LayerGetTargetRoom, 0, true);
    Code_Function_Add("layer_reset_target_room", F_LayerResetTargetRoom, 0, true);
    Code_Function_Add("layer_get_all", F_LayerGetAll, 0, true);
    Code_Function_Add("layer_get_all_elements", F_LayerGetAllElements, 1, true);
    Code_Function_Add("layer_get_name", F_LayerGetName, 1, true);
    Code_Function_Add("layer_depth", F_LayerDepth, 2, true);
    Code_Function_Add("layer_get_element_layer", F_LayerGetElementLayer, 1, true);
    Code_Function_Add("layer_get_element_type", F_LayerGetElementType, 1, true);
    Code_Function_Add("layer_element_move", F_LayerElementMove, 2, true);
    Code_Function_Add("layer_force_draw_depth", F_LayerForceDrawDepth, 2, true);
    Code_Function_Add("layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0, true);
    Code_Function_Add("layer_get_forced_depth", F_LayerGetForcedDepth, 0, true);
}

// Kept apart from RegisterLayers so that InitLayerFunctions can place these two between the
// background and sprite part and the tilemap part.
void LayerBuiltins_RegisterActivation()
{
    Code_Function_Add("instance_activate_layer", F_InstanceActivateLayer, 1, true);
    Code_Function_Add("instance_deactivate_layer", F_InstanceDeactivateLayer, 1, true);
}

void LayerBuiltins_RegisterInstanceElements()
{
    Code_Function_Add("layer_instance_get_instance", F_LayerInstanceGetInstance, 1, true);
}

// Runs the five parts in a fixed order, which the support header makes part of the contract, so a
// new part should be placed with care rather than simply added anywhere.
void InitLayerFunctions()
{
    LayerBuiltins_RegisterLayers();
    LayerBuiltins_RegisterBackgroundsAndSprites();
    LayerBuiltins_RegisterActivation();
    LayerBuiltins_RegisterTilemapsAndTiles();
    LayerBuiltins_RegisterInstanceElements();
}
