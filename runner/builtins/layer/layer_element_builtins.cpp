// The background and sprite element builtins: create, find and destroy
// them, and read and change their fields. A setter or getter of one kind
// leaves an element of another kind alone; the destroy builtins remove an
// element of any kind.

#include <cstdint>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/builtins/layer/layer_builtin_support.h"
#include "runner/world/layer_pools.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"

using builtin::SetReal;
using builtin::SetText;

namespace {

using Args = RValue*;

// Argument 0 is looked up among the elements of LayerBuiltin_Room(), but what comes back is the
// description block and not the element, because the fields these builtins read and write live in
// CBackgroundDesc. Null means either that no background element was found or that it carries no
// m_desc; callers treat both alike.
CBackgroundDesc* BackgroundArg(Args args)
{
    auto* e = LayerBuiltin_ElementOf<CLayerBackgroundElement>(LayerBuiltin_Room(), Arg_GetInt32(args, 0),
                                                              eLayerElement_Background);
    return e != nullptr ? e->m_desc : nullptr;
}

// A sprite element holds its fields itself, so the element is returned as it is and there is no
// second pointer to follow as in BackgroundArg.
CLayerSpriteElement* SpriteArg(Args args)
{
    // The kind constant and the template type have to be changed together: the pointer returned
    // has the type named here.
    return LayerBuiltin_ElementOf<CLayerSpriteElement>(LayerBuiltin_Room(), Arg_GetInt32(args, 0),
                                                      eLayerElement_Sprite);
}

// How a setter reads its value into a field of each type.
void Read(bool* to, Args args) { *to = Arg_GetBool(args, 1); }
// The pointer type picks the overload, so the declared type of the field decides how argument 1 is
// converted. A field of a type without an overload, a double for example, fails to compile instead
// of being converted silently.
void Read(float* to, Args args) { *to = Arg_GetFloat(args, 1); }
void Read(int32_t* to, Args args) { *to = Arg_GetInt32(args, 1); }

// Number is the way back from Read: it turns a field into the double that SetReal stores. A bool
// becomes 1 or 0, and an int32_t fits a double exactly, so sprite indexes and blend values come
// back unchanged.
double Number(bool v) { return v ? 1 : 0; }
double Number(float v) { return v; }
double Number(int32_t v) { return v; }

// Field is a pointer to member fixed at compile time, so each instantiation is the setter of one
// field. Argument 0 is the element id and argument 1 the new value.
template <auto Field>
void SetBackground(RValue& result, int argc, Args args, const char* name)
{
    // Nothing below replaces this result: a script gets -1 after a successful change just as after
    // a wrong count or an unknown id.
    SetReal(&result, -1);
    // The count must be tested before any argument is read, since a call with fewer than two has
    // no args[1] for Read to use.
    if (LayerBuiltin_WrongCount(argc, 2, name)) return;
    // Read gets the address of the field, so the value goes straight into the description that the
    // element points to.
    if (CBackgroundDesc* d = BackgroundArg(args)) Read(&(d->*Field), args);
}

// The caller supplies notFound, the answer for an id that names no background element, because a
// fitting default differs from field to field.
template <auto Field>
void GetBackground(RValue& result, int argc, Args args, const char* name, double notFound)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, name)) return;
    // From here on -1 no longer stands for a wrong count. For example, layer_background_get_xscale
    // gives -1 when called with two arguments, 1 for an unknown id, and the stored scale
    // otherwise.
    SetReal(&result, notFound);
    if (CBackgroundDesc* d = BackgroundArg(args)) SetReal(&result, Number(d->*Field));
}

// Works as SetBackground does, with Field a member of the element itself; the result likewise
// stays -1 on success.
template <auto Field>
void SetSprite(RValue& result, int argc, Args args, const char* name)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, name)) return;
    if (CLayerSpriteElement* e = SpriteArg(args)) Read(&(e->*Field), args);
}

// Has the same three outcomes as GetBackground: -1 for a wrong count, notFound when SpriteArg
// finds nothing, and otherwise the field as a double.
template <auto Field>
void GetSprite(RValue& result, int argc, Args args, const char* name, double notFound)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, name)) return;
    SetReal(&result, notFound);
    if (CLayerSpriteElement* e = SpriteArg(args)) SetReal(&result, Number(e->*Field));
}

// These macros produce functions of the shape that Code_Function_Add is given below. The two
// CInstance parameters stay unnamed because a field access needs neither instance.
#define BG_SET(fn, field, name)                                                          \
    void fn(RValue& r, CInstance*, CInstance*, int argc, Args args)                     \
    {                                                                                    \
        SetBackground<&CBackgroundDesc::field>(r, argc, args, name);                     \
    }
// The default stands beside the field in each use, so a new getter has to choose one: 1 suits a
// scale, -1 a sprite index.
#define BG_GET(fn, field, name, notFound)                                                \
    void fn(RValue& r, CInstance*, CInstance*, int argc, Args args)                     \
    {                                                                                    \
        GetBackground<&CBackgroundDesc::field>(r, argc, args, name, notFound);           \
    }
// The name passed here is used for the wrong-count report; the name a script calls is given
// separately at registration, and the two must be kept in step by hand.
#define SPR_SET(fn, field, name)                                                         \
    void fn(RValue& r, CInstance*, CInstance*, int argc, Args args)                     \
    {                                                                                    \
        SetSprite<&CLayerSpriteElement::field>(r, argc, args, name);                     \
    }
#define SPR_GET(fn, field, name, notFound)                                               \
    void fn(RValue& r, CInstance*, CInstance*, int argc, Args args)                     \
    {                                                                                    \
        GetSprite<&CLayerSpriteElement::field>(r, argc, args, name, notFound);           \
    }

// The field is what counts in this table, as the names can mislead: "index" is the image within a
// sprite, while "sprite" and "change" replace the sprite itself.
BG_SET(F_BackgroundVisible, visible, "layer_background_visible")
BG_SET(F_BackgroundHTiled, tileH, "layer_background_htiled")
BG_SET(F_BackgroundVTiled, tileV, "layer_background_vtiled")
BG_SET(F_BackgroundXScale, xScale, "layer_background_xscale")
BG_SET(F_BackgroundYScale, yScale, "layer_background_yscale")
BG_SET(F_BackgroundStretch, stretch, "layer_background_stretch")
BG_SET(F_BackgroundBlend, blend, "layer_background_blend")
BG_SET(F_BackgroundAlpha, alpha, "layer_background_alpha")
BG_SET(F_BackgroundIndex, imageIndex, "layer_background_index")
BG_SET(F_BackgroundSpeed, imageSpeed, "layer_background_speed")
// One function under two names: both report under the first.
BG_SET(F_BackgroundSprite, spriteIndex, "layer_background_sprite")

BG_GET(F_BackgroundGetVisible, visible, "layer_background_get_visible", 1)
BG_GET(F_BackgroundGetSprite, spriteIndex, "layer_background_get_sprite", -1)
BG_GET(F_BackgroundGetHTiled, tileH, "layer_background_get_htiled", 0)
BG_GET(F_BackgroundGetVTiled, tileV, "layer_background_get_vtiled", 0)
BG_GET(F_BackgroundGetXScale, xScale, "layer_background_get_xscale", 1)
BG_GET(F_BackgroundGetYScale, yScale, "layer_background_get_yscale", 1)
BG_GET(F_BackgroundGetStretch, stretch, "layer_background_get_stretch", 0)
BG_GET(F_BackgroundGetBlend, blend, "layer_background_get_blend", 0)
BG_GET(F_BackgroundGetAlpha, alpha, "layer_background_get_alpha", 0)
BG_GET(F_BackgroundGetIndex, imageIndex, "layer_background_get_index", -1)
BG_GET(F_BackgroundGetSpeed, imageSpeed, "layer_background_get_speed", 0)

SPR_SET(F_SpriteChange, m_spriteIndex, "layer_sprite_change")
SPR_SET(F_SpriteIndex, m_imageIndex, "layer_sprite_index")
SPR_SET(F_SpriteSpeed, m_imageSpeed, "layer_sprite_speed")
SPR_SET(F_SpriteXScale, m_xScale, "layer_sprite_xscale")
SPR_SET(F_SpriteYScale, m_yScale, "layer_sprite_yscale")
SPR_SET(F_SpriteAngle, m_rotation, "layer_sprite_angle")
SPR_SET(F_SpriteBlend, m_blend, "layer_sprite_blend")
SPR_SET(F_SpriteAlpha, m_alpha, "layer_sprite_alpha")
SPR_SET(F_SpriteX, m_x, "layer_sprite_x")
SPR_SET(F_SpriteY, m_y, "layer_sprite_y")

SPR_GET(F_SpriteGetSprite, m_spriteIndex, "layer_sprite_get_sprite", -1)
SPR_GET(F_SpriteGetIndex, m_imageIndex, "layer_sprite_get_index", -1)
SPR_GET(F_SpriteGetSpeed, m_imageSpeed, "layer_sprite_get_speed", 0)
SPR_GET(F_SpriteGetXScale, m_xScale, "layer_sprite_get_xscale", 1)
SPR_GET(F_SpriteGetYScale, m_yScale, "layer_sprite_get_yscale", 1)
SPR_GET(F_SpriteGetAngle, m_rotation, "layer_sprite_get_angle", 0)
SPR_GET(F_SpriteGetBlend, m_blend, "layer_sprite_get_blend", 0)
SPR_GET(F_SpriteGetAlpha, m_alpha, "layer_sprite_get_alpha", 0)
SPR_GET(F_SpriteGetX, m_x, "layer_sprite_get_x", 0)
SPR_GET(F_SpriteGetY, m_y, "layer_sprite_get_y", 0)

#undef BG_SET
#undef BG_GET
#undef SPR_SET
#undef SPR_GET

// The element of a layer that carries the given name, when of that kind.
void FindNamed(RValue& result, CLayer* layer, const char* name, int32_t kind)
{
    // A null name is never searched for. That matters for F_BackgroundGetId, which passes the
    // layer's own name without testing it.
    CLayerElementBase* e = name != nullptr ? Layer_FindElementByName(layer, name) : nullptr;
    // One element is looked at. If the one found by name is of another kind, the search does not
    // go on and the result keeps the -1 the caller put there.
    if (e != nullptr && e->m_type == kind) SetReal(&result, e->m_id);
}

// Takes a layer and no element name: the background it reports is the element that bears the same
// name as its layer. On a layer named "sky" it looks for an element named "sky".
void F_BackgroundGetId(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, "layer_background_get_id")) return;
    if (CLayer* layer = LayerBuiltin_Layer(LayerBuiltin_Room(), args, 0))
        FindNamed(result, layer, layer->m_name, eLayerElement_Background);
}

// Unlike the background version, this one takes the element name from argument 1, so it can pick
// one of several sprites on a layer.
void F_SpriteGetId(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, "layer_sprite_get_id")) return;
    if (CLayer* layer = LayerBuiltin_Layer(LayerBuiltin_Room(), args, 0))
        FindNamed(result, layer, Arg_GetString(args, 1), eLayerElement_Sprite);
}

// 1 when the first element of the layer with that id is of the kind.
void ExistsOnLayer(RValue& result, int argc, Args args, const char* name, int32_t kind)
{
    // The answer is yes or no, so the starting value is 0 and not -1; a wrong count therefore also
    // reads as "does not exist".
    SetReal(&result, 0);
    if (LayerBuiltin_WrongCount(argc, 2, name)) return;
    CLayer* layer = LayerBuiltin_Layer(LayerBuiltin_Room(), args, 0);
    const int32_t id = Arg_GetInt32(args, 1);
    // A negative id is turned down before the search, so the -1 that a failed create returns can
    // be passed in and gives 0.
    const CLayerElementBase* e = id >= 0 ? LayerBuiltin_ElementOnLayer(layer, id) : nullptr;
    // The kind is tested after the search, so a sprite's id given to layer_background_exists gives
    // 0 although the element is there.
    if (e != nullptr && e->m_type == kind) SetReal(&result, 1);
}

void F_BackgroundExists(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    ExistsOnLayer(r, argc, args, "layer_background_exists", eLayerElement_Background);
}

void F_SpriteExists(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    ExistsOnLayer(r, argc, args, "layer_sprite_exists", eLayerElement_Sprite);
}

// Arguments are the layer and the sprite index. The result is the value LayerBuiltin_AddElement
// returns, or -1 when no element was made.
void F_BackgroundCreate(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 2, "layer_background_create")) return;
    CRoom* room = LayerBuiltin_Room();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    // The layer is settled before anything is taken from the pool or the memory manager, so this
    // exit has nothing to give back.
    if (layer == nullptr) {
        DebugConsole->Output("layer_background_create() - could not find specified layer in current room");
        return;
    }
    CLayerBackgroundElement* e = LayerPool_NewBackgroundElement();
    // The block comes cleared, so tileH, tileV, stretch and imageIndex start at zero and the lines
    // below write just the fields that need another start value. A new field with a non-zero
    // default must be added there.
    auto* d = static_cast<CBackgroundDesc*>(MemoryManager::AllocCleared(sizeof(CBackgroundDesc), true));
    d->visible = true;
    d->spriteIndex = Arg_GetInt32(args, 1);
    // Scale and alpha have to be set, because the cleared zeros would leave the background with no
    // size and no opacity.
    d->xScale = d->yScale = 1.0f;
    d->blend = -1;
    d->alpha = 1.0f;
    d->imageSpeed = 1.0f;
    // The description is complete before it is attached, and attached before the element joins the
    // layer, so no element without a description gets into the room from here.
    e->m_desc = d;
    SetReal(&result, LayerBuiltin_AddElement(room, layer, e));
}

// Arguments come as layer, x, y, sprite. Fields not written here, such as scale and alpha, keep
// what LayerPool_NewSpriteElement gave them.
void F_SpriteCreate(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 4, "layer_sprite_create")) return;
    CRoom* room = LayerBuiltin_Room();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerSpriteElement* e = LayerPool_NewSpriteElement();
    e->m_spriteIndex = Arg_GetInt32(args, 3);
    e->m_x = Arg_GetFloat(args, 1);
    e->m_y = Arg_GetFloat(args, 2);
    // Adding comes last, once sprite and position are in place, and supplies the id that the
    // setters and getters above take as argument 0.
    SetReal(&result, LayerBuiltin_AddElement(room, layer, e));
}

// Both destroy builtins end here and differ just in the name reported for a wrong count; no kind
// is passed on, so the id alone decides what goes.
void Destroy(RValue& result, int argc, Args args, const char* name)
{
    // The result is -1 in every case, so a script cannot learn from it whether an element was
    // removed.
    SetReal(&result, -1);
    if (LayerBuiltin_WrongCount(argc, 1, name)) return;
    LayerBuiltin_DestroyElement(LayerBuiltin_Room(), Arg_GetInt32(args, 0));
}

void F_BackgroundDestroy(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    Destroy(r, argc, args, "layer_background_destroy");
}

void F_SpriteDestroy(RValue& r, CInstance*, CInstance*, int argc, Args args)
{
    Destroy(r, argc, args, "layer_sprite_destroy");
}

} // namespace

// Binds the script names to the functions above, which are local to this file and are reached by
// scripts through this table.
void LayerBuiltins_RegisterBackgroundsAndSprites()
{
    // The number is the argument count and agrees with the count the function itself tests, so a
    // change to one needs the same change to the other.
    Code_Function_Add("layer_background_get_id", F_BackgroundGetId, 1, true);
    Code_Function_Add("layer_background_exists", F_BackgroundExists, 2, true);
    Code_Function_Add("layer_background_create", F_BackgroundCreate, 2, true);
    Code_Function_Add("layer_background_destroy", F_BackgroundDestroy, 1, true);
    Code_Function_Add("layer_background_visible", F_BackgroundVisible, 2, true);
    Code_Function_Add("layer_background_htiled", F_BackgroundHTiled, 2, true);
    Code_Function_Add("layer_background_vtiled", F_BackgroundVTiled, 2, true);
    Code_Function_Add("layer_background_xscale", F_BackgroundXScale, 2, true);
    Code_Function_Add("layer_background_yscale", F_BackgroundYScale, 2, true);
    Code_Function_Add("layer_background_stretch", F_BackgroundStretch, 2, true);
    Code_Function_Add("layer_background_blend", F_BackgroundBlend, 2, true);
    Code_Function_Add("layer_background_alpha", F_BackgroundAlpha, 2, true);
    // Writes imageIndex, whereas layer_background_sprite below writes spriteIndex.
    Code_Function_Add("layer_background_index", F_BackgroundIndex, 2, true);
    Code_Function_Add("layer_background_speed", F_BackgroundSpeed, 2, true);
    Code_Function_Add("layer_background_sprite", F_BackgroundSprite, 2, true);
    Code_Function_Add("layer_background_change", F_BackgroundSprite, 2, true);
    Code_Function_Add("layer_background_get_visible", F_BackgroundGetVisible, 1, true);
    Code_Function_Add("layer_background_get_sprite", F_BackgroundGetSprite, 1, true);
    Code_Function_Add("layer_background_get_htiled", F_BackgroundGetHTiled, 1, true);
    Code_Function_Add("layer_background_get_vtiled", F_BackgroundGetVTiled, 1, true);
    Code_Function_Add("layer_background_get_xscale", F_BackgroundGetXScale, 1, true);
    Code_Function_Add("layer_background_get_yscale", F_BackgroundGetYScale, 1, true);
    Code_Function_Add("layer_background_get_stretch", F_BackgroundGetStretch, 1, true);
    Code_Function_Add("layer_background_get_blend", F_BackgroundGetBlend, 1, true);
    Code_Function_Add("layer_background_get_alpha", F_BackgroundGetAlpha, 1, true);
    Code_Function_Add("layer_background_get_index", F_BackgroundGetIndex, 1, true);
    Code_Function_Add("layer_background_get_speed", F_BackgroundGetSpeed, 1, true);

    Code_Function_Add("layer_sprite_get_id", F_SpriteGetId, 2, true);
    Code_Function_Add("layer_sprite_exists", F_SpriteExists, 2, true);
    Code_Function_Add("layer_sprite_create", F_SpriteCreate, 4, true);
    Code_Function_Add("layer_sprite_destroy", F_SpriteDestroy, 1, true);
    // Replaces m_spriteIndex; layer_sprite_index on the next line sets m_imageIndex and leaves the
    // sprite as it is.
    Code_Function_Add("layer_sprite_change", F_SpriteChange, 2, true);
    Code_Function_Add("layer_sprite_index", F_SpriteIndex, 2, true);
    Code_Function_Add("layer_sprite_speed", F_SpriteSpeed, 2, true);
    Code_Function_Add("layer_sprite_xscale", F_SpriteXScale, 2, true);
    Code_Function_Add("layer_sprite_yscale", F_SpriteYScale, 2, true);
    Code_Function_Add("layer_sprite_angle", F_SpriteAngle, 2, true);
    Code_Function_Add("layer_sprite_blend", F_SpriteBlend, 2, true);
    Code_Function_Add("layer_sprite_alpha", F_SpriteAlpha, 2, true);
    Code_Function_Add("layer_sprite_x", F_SpriteX, 2, true);
    Code_Function_Add("layer_sprite_y", F_SpriteY, 2, true);
    // The getter for what layer_sprite_change sets; the one for layer_sprite_index is
    // layer_sprite_get_index.
    Code_Function_Add("layer_sprite_get_sprite", F_SpriteGetSprite, 1, true);
    Code_Function_Add("layer_sprite_get_index", F_SpriteGetIndex, 1, true);
    Code_Function_Add("layer_sprite_get_speed", F_SpriteGetSpeed, 1, true);
    Code_Function_Add("layer_sprite_get_xscale", F_SpriteGetXScale, 1, true);
    Code_Function_Add("layer_sprite_get_yscale", F_SpriteGetYScale, 1, true);
    Code_Function_Add("layer_sprite_get_angle", F_SpriteGetAngle, 1, true);
    Code_Function_Add("layer_sprite_get_blend", F_SpriteGetBlend, 1, true);
    Code_Function_Add("layer_sprite_get_alpha", F_SpriteGetAlpha, 1, true);
    Code_Function_Add("layer_sprite_get_x", F_SpriteGetX, 1, true);
    Code_Function_Add("layer_sprite_get_y", F_SpriteGetY, 1, true);
}
