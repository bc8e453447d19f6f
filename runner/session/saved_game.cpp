/*
 * Writes the whole state of a running game into a buffer or file and brings it back later. Both
 * directions follow one sequence: format number, header, globals, cameras, room states, virtual
 * buttons. Nothing in the data names its fields, so a write routine and its read counterpart must
 * change together. A load is first queued and later applied by a separate call, which reads
 * everything into plain records, checks them and only then replaces the running state. A buffer
 * made for a file load is owned and freed here; one queued by index stays with its caller.
 */
#include "runner/session/saved_game.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/session/room_states.h"
#include "runner/world/room_table.h"
#include "runner/gamefile/run_state.h"
#include "runner/world/score_state.h"
#include "runner/foundation/hash_map.h"
#include "runner/data/buffer.h"
#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/foundation/saturate.h"
#include "runner/world/cameras.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/variables.h"
#include "runner/interpreter/debug_callstack.h"
#include "runner/input/virtual_buttons.h"
#include "runner/objects/current_room.h"
#include "runner/world/layer_save.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "runner/world/tilemap_grid.h"

LoadGameQueueState g_LoadGameQueue;

namespace {

// Given as the index to built-in getters and setters when the variable is meant as a whole and not
// one element of it.
constexpr int32_t kWholeValue = ARRAY_INDEX_NONE;
// A string value without text is written as this one-character text.
constexpr char kNoText[] = "\x04";
// Arrays nest at most this deep in a save: the writer writes an array at
// this depth as one without rows, and the reader takes rows there for damage.
// Both recurse once per level.
constexpr int kMaxArrayDepth = 256;

// Field layouts of a room state ('i' s32, 'u' u32, 'f' f32, 'b' flag,
// 't' text).
constexpr const char* kRoomHead = "tiiibubt";
// The number of letters is part of the format: 13 here, 17 for a view and 14 for a tile are the
// strides by which SaveGame_ReadRooms finds its fields. A letter added to a layout moves
// everything behind it.
constexpr const char* kBackground = "bbiffbbffffif";
constexpr const char* kView = "biiiiiiiifiiiiiii";
constexpr const char* kTile = "ffiiiiififfifb";

// Flags and plain integers share the signed type through the default case. A text has no type
// here, so callers must deal with 't' before they ask.
int32_t ItemType(char c)
{
    switch (c) {
    case 'u': return eBuffer_U32;
    case 'f': return eBuffer_F32;
    default: return eBuffer_S32;
    }
}

// Smallest number of bytes a layout takes (texts at least their zero byte).
int64_t MinBytes(const char* layout)
{
    // The tile layout has 14 items of four bytes and gives 56, so a claimed count of 100 tiles is
    // refused when fewer than 5600 bytes are left.
    int64_t n = 0;
    for (const char* c = layout; *c != '\0'; ++c) n += *c == 't' ? 1 : 4;
    return n;
}

// One typed item of a saved room's fields.
struct SavedItem {
    char type;  // 'i' s32, 'u' u32, 'f' f32, 'b' flag, 't' text
    // A double holds each s32, u32 and f32 value exactly, so one member serves all the number
    // letters; text is filled for 't' alone.
    double number;
    std::string text;
};

// One instance as a saved game holds it.
struct SavedInstance {
    SavedInstance() = default;
    // The record owns the values in its variables vector, and a plain copy would release each of
    // them twice.
    SavedInstance(const SavedInstance&) = delete;
    SavedInstance& operator=(const SavedInstance&) = delete;
    // Lets a vector of records grow. Moving leaves the source's vector empty, so the source's
    // destructor has nothing left to release.
    SavedInstance(SavedInstance&& other) noexcept = default;
    SavedInstance& operator=(SavedInstance&&) = delete;
    ~SavedInstance()
    {
        for (RValue& value : variables) RValue_Release(&value);
    }

    int32_t id = 0;
    bool deactivated = false;
    int32_t objectIndex = 0, spriteIndex = -1;
    float imageIndex = 0, imageSpeed = 1, xScale = 1, yScale = 1, angle = 0, alpha = 1;
    uint32_t blend = 0xFFFFFF;
    int32_t maskIndex = -1;
    float depth = 0;
    bool precise = false;
    float x = 0, y = 0, xStart = 0, yStart = 0, xPrevious = 0, yPrevious = 0, direction = 0, speed = 0,
          friction = 0, gravityDirection = 270, gravity = 0, hSpeed = 0, vSpeed = 0;
    int32_t bboxLeft = 0, bboxRight = 0, bboxTop = 0, bboxBottom = 0;
    bool visible = true, solid = false, persistent = false;
    // The file holds all twelve without a count, so this size is part of the format, and the
    // copies to and from the instance rely on the same size there.
    int32_t alarms[12] = {};
    bool marked = false;
    int32_t pathIndex = -1;
    float pathPosition = 0, pathPositionPrevious = 0, pathSpeed = 0, pathScale = 1, pathOrientation = 0;
    int32_t pathEndAction = 0;
    float pathXStart = 0, pathYStart = 0;
    int32_t timelineIndex = -1;
    float timelinePositionPrevious = 0, timelinePosition = 0, timelineSpeed = 1;
    bool timelineRunning = false, timelineLoop = false, outside = false;
    int32_t layerId = -1;
    std::vector<RValue> variables;  // owned values, slot 0 first
};

// One room state as a saved game holds it: the fields a room state keeps
// and its instances.
struct SavedRoom {
    std::string caption, creationCodeText;
    int32_t width = 0, height = 0, speed = 30;
    bool persistent = false;
    uint32_t colour = 0;
    bool showColour = false, viewsEnabled = false;
    CRoomBackground backgrounds[kRoomBackgrounds];
    CView views[kRoomViews];
    std::vector<RoomTile> tiles;
    std::vector<SavedLayer> layers;
    std::vector<SavedInstance> active, deactivated;
};

// Where the fields sit among a room state's saved items: the head (caption,
// width, height, speed, persistent, colour, show colour, creation text),
// then 8 backgrounds of 13 items, the views-enabled flag, 8 views of 17
// items, the tile count and the tiles of 14 items each.
constexpr size_t kItemCaption = 0, kItemWidth = 1, kItemHeight = 2, kItemSpeed = 3, kItemPersistent = 4,
                 kItemColour = 5, kItemShowColour = 6, kItemCreationText = 7, kItemBackgrounds = 8,
                 kItemViewsEnabled = kItemBackgrounds + 8 * 13, kItemViews = kItemViewsEnabled + 1,
                 kItemTileCount = kItemViews + 8 * 17, kItemTiles = kItemTileCount + 1;

// --- writing -------------------------------------------------------------------

class Writer {
public:
    // The buffer is borrowed and keeps the position itself, so several writers can follow one
    // another on it, each going on where the last one stopped.
    explicit Writer(IBuffer* buffer) : m_buffer(buffer) {}
    ~Writer() { RValue_Release(&m_scratch); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Each number travels as a real that the buffer turns into the asked type. This loses nothing
    // for 32-bit integers, which a double holds exactly.
    void Item(int32_t type, double number)
    {
        m_scratch = RValue_Real(number);
        m_buffer->Write(type, &m_scratch);
    }
    void S16(int32_t v) { Item(eBuffer_S16, v); }
    void S32(int32_t v) { Item(eBuffer_S32, v); }
    void U32(uint32_t v) { Item(eBuffer_U32, v); }
    void F32(float v) { Item(eBuffer_F32, v); }
    void F64(double v) { Item(eBuffer_F64, v); }
    void Flag(bool v) { S32(v ? 1 : 0); }
    // Goes through a 64-bit integer value and not through Item, because a double is exact only up
    // to 2^53.
    void U64(int64_t v)
    {
        m_scratch = RValue_Int64(v);
        m_buffer->Write(eBuffer_U64, &m_scratch);
    }
    void Text(const char* text) { m_buffer->WriteString(text != nullptr ? text : ""); }
    IBuffer* Buffer() const { return m_buffer; }

    // Writes the kind first and then a payload whose form depends on it, so Reader::Value must
    // expect the same payload for each kind. Kinds that reach the default case leave nothing but
    // their kind in the save.
    void Value(const RValue* value, int depth = 0)
    {
        const uint32_t kind = RValue_Kind(value);
        S32(static_cast<int32_t>(kind));
        switch (kind) {
        case VALUE_REAL:
        case VALUE_BOOL: F64(value->val); break;
        case VALUE_STRING: {
            const char* text = value->pRefString != nullptr ? value->pRefString->Text() : nullptr;
            Text(text != nullptr ? text : kNoText);
            break;
        }
        case VALUE_ARRAY: {
            // A missing array is written as one without rows, so that the
            // reader, which always expects the row count, stays in step.
            const RValueArray* array = value->pArray;
            // The depth test also ends an array that contains itself, which would otherwise
            // recurse until the stack is gone.
            if (array == nullptr || depth >= kMaxArrayDepth) {
                S32(0);
                break;
            }
            S32(array->m_rowCount);
            for (int32_t r = 0; r < array->m_rowCount; ++r) {
                const RValueArrayRow& row = array->m_rows[r];
                // A row without storage counts as empty whatever its stored length says, so the
                // loop below never reads through null.
                const int32_t length = row.m_values != nullptr ? row.m_length : 0;
                S32(length);
                for (int32_t c = 0; c < length; ++c) Value(&row.m_values[c], depth + 1);
            }
            break;
        }
        case VALUE_PTR:
        case VALUE_INT64: U64(value->v64); break;
        case VALUE_INT32: S32(value->v32); break;
        default: break;
        }
    }

private:
    IBuffer* m_buffer;
    RValue m_scratch = RValue_Real(0);
};

// A built-in global read through its getter; unset when the name is not
// registered.
RValue ReadBuiltin(const char* name)
{
    // Stays unset when the name is unknown or has no getter. The caller owns the result and has to
    // release it.
    RValue value = RValue_Unset();
    const int32_t id = Variable_BuiltinFind(name);
    if (id >= 0 && g_BuiltinVariables[id].getter != nullptr)
        g_BuiltinVariables[id].getter(g_pGlobal, kWholeValue, &value);
    return value;
}

double BuiltinNumber(const char* name)
{
    RValue value = ReadBuiltin(name);
    const uint32_t kind = RValue_Kind(&value);
    // Only the number kinds are converted. Anything else, the unset value of an unknown name
    // included, gives 0.
    const double number = kind == VALUE_REAL || kind == VALUE_BOOL || kind == VALUE_INT32 || kind == VALUE_INT64
                              ? REAL_RValue_Ex(&value)
                              : 0.0;
    RValue_Release(&value);
    return number;
}

// Takes over the value: it is released here whether or not a setter was found, so the caller must
// not release it again.
void WriteBuiltin(const char* name, RValue value)
{
    const int32_t id = Variable_BuiltinFind(name);
    if (id >= 0 && g_BuiltinVariables[id].setter != nullptr)
        g_BuiltinVariables[id].setter(g_pGlobal, kWholeValue, &value);
    RValue_Release(&value);
}

// The value of a slot without making one.
const RValue* PeekSlot(ZVObjectBase* object, int32_t slot)
{
    // Slots live either in a flat array or in a map keyed by slot, and the array is used when
    // there is one. Null means that the slot lies past the array's end or is not in the map; both
    // callers save such a slot as unset.
    if (object->m_slots != nullptr) return slot < object->m_slotCount ? &object->m_slots[slot] : nullptr;
    if (object->m_slotMap == nullptr) return nullptr;
    RValue** found = object->m_slotMap->Find(slot);
    return found != nullptr ? *found : nullptr;
}

// Copies an instance into a plain record first, so that writing deals with one structure that
// Restore can later turn back into an instance field by field.
SavedInstance Capture(CInstance* i)
{
    // The box can be out of date until it is asked for. It must be current before its edges are
    // copied, because Restore marks the saved edges as clean.
    i->BringBoxUpToDate();
    SavedInstance s;
    s.id = i->m_ID;
    s.deactivated = i->m_bDeactivated;
    s.objectIndex = i->m_ObjectIndex;
    s.spriteIndex = i->m_SpriteIndex;
    s.imageIndex = i->m_ImageIndex;
    s.imageSpeed = i->m_ImageSpeed;
    s.xScale = i->m_ImageXScale;
    s.yScale = i->m_ImageYScale;
    s.angle = i->m_ImageAngle;
    s.alpha = i->m_ImageAlpha;
    s.blend = static_cast<uint32_t>(i->m_ImageBlend);
    s.maskIndex = i->m_MaskIndex;
    s.depth = i->m_Depth;
    s.precise = i->m_bPrecise;
    s.x = i->m_X, s.y = i->m_Y, s.xStart = i->m_XStart, s.yStart = i->m_YStart;
    s.xPrevious = i->m_XPrevious, s.yPrevious = i->m_YPrevious;
    s.direction = i->m_Direction, s.speed = i->m_Speed, s.friction = i->m_Friction;
    s.gravityDirection = i->m_GravityDirection, s.gravity = i->m_Gravity;
    s.hSpeed = i->m_HSpeed, s.vSpeed = i->m_VSpeed;
    s.bboxLeft = i->m_BBoxLeft, s.bboxRight = i->m_BBoxRight, s.bboxTop = i->m_BBoxTop;
    s.bboxBottom = i->m_BBoxBottom;
    s.visible = i->m_bVisible, s.solid = i->m_bSolid, s.persistent = i->m_bPersistent;
    memcpy(s.alarms, i->m_Alarms, sizeof s.alarms);
    s.marked = i->m_bMarked;
    s.pathIndex = i->m_PathIndex;
    s.pathPosition = i->m_PathPosition, s.pathPositionPrevious = i->m_PathPositionPrevious;
    s.pathSpeed = i->m_PathSpeed, s.pathScale = i->m_PathScale, s.pathOrientation = i->m_PathOrientation;
    s.pathEndAction = i->m_PathEndAction;
    s.pathXStart = i->m_PathXStart, s.pathYStart = i->m_PathYStart;
    s.timelineIndex = i->m_TimelineIndex;
    s.timelinePositionPrevious = i->m_TimelinePositionPrevious;
    s.timelinePosition = i->m_TimelinePosition, s.timelineSpeed = i->m_TimelineSpeed;
    s.timelineRunning = i->m_bTimelineRunning, s.timelineLoop = i->m_bTimelineLoop;
    s.outside = i->m_bOutside;
    s.layerId = i->m_LayerID;
    // Goes over all instance variable names of the game, not just the ones this instance has, so
    // that a value's position in the record is its slot number.
    const int32_t count = Variable_InstanceNameCount();
    s.variables.reserve(static_cast<size_t>(count));
    for (int32_t slot = 0; slot < count; ++slot) {
        RValue value = RValue_Unset();
        // The record gets a copy of its own, since its destructor releases each value and the
        // instance goes on using the cell.
        if (const RValue* cell = PeekSlot(i, slot)) RValue_Copy(&value, cell);
        s.variables.push_back(value);
    }
    return s;
}

const char* CaptionText(const RefString* caption)
{
    return caption != nullptr && caption->Text() != nullptr ? caption->Text() : "";
}

// The items of one layout, each with its value.
void WriteItems(Writer& w, const char* layout, std::initializer_list<double> values)
{
    // The list needs one number for each letter, a placeholder for a 't' included, since both
    // pointers advance together. A list shorter than its layout would be read past its end.
    const double* value = values.begin();
    for (const char* c = layout; *c != '\0'; ++c, ++value) {
        if (*c == 't')
            w.Text("");
        else
            w.Item(ItemType(*c), *value);
    }
}

// A room state's fields before its instances: in new-format games every
// layer in list order, in legacy ones none.
void WriteRoomFields(Writer& w, const CRoom& room)
{
    // The record is written whole even so; the game stops after the save.
    if (room.m_pPhysicsWorld != nullptr) Error_ReportAborting("ERROR: game_save unavailable for rooms using physics");
    // From here to the tiles the order must match kRoomHead, the other layouts and the kItem
    // positions, because the reader fetches these fields by position.
    w.Text(room.m_caption.c_str());
    w.S32(room.m_width);
    w.S32(room.m_height);
    w.S32(room.m_speed);
    w.Flag(room.m_persistent);
    w.U32(room.m_colour);
    w.Flag(room.m_showColour);
    w.Text(room.m_creationCodeText.c_str());
    for (const CRoomBackground& b : room.m_backgrounds)
        WriteItems(w, kBackground,
                   {b.visible ? 1.0 : 0.0, b.foreground ? 1.0 : 0.0, static_cast<double>(b.index), b.x, b.y,
                    b.tileH ? 1.0 : 0.0, b.tileV ? 1.0 : 0.0, b.speedH, b.speedV, b.xScale, b.yScale,
                    static_cast<double>(b.blend), b.alpha});
    w.Flag(room.m_viewsEnabled);
    // The view rectangle is saved as whole numbers.
    for (const CView& v : room.m_views)
        WriteItems(w, kView,
                   {v.visible ? 1.0 : 0.0, static_cast<double>(SaturateToInt32(v.viewX)),
                    static_cast<double>(SaturateToInt32(v.viewY)), static_cast<double>(SaturateToInt32(v.viewW)),
                    static_cast<double>(SaturateToInt32(v.viewH)), static_cast<double>(v.portX),
                    static_cast<double>(v.portY), static_cast<double>(v.portW), static_cast<double>(v.portH), v.angle,
                    static_cast<double>(v.borderH), static_cast<double>(v.borderV), static_cast<double>(v.speedH),
                    static_cast<double>(v.speedV), static_cast<double>(v.object), static_cast<double>(v.surfaceId),
                    static_cast<double>(v.cameraId)});
    w.S32(room.m_tileCount);
    for (int32_t i = 0; i < room.m_tileCount; ++i) {
        const RoomTile& t = room.m_pTiles[i];
        WriteItems(w, kTile,
                   {t.x, t.y, static_cast<double>(t.background), static_cast<double>(t.left),
                    static_cast<double>(t.top), static_cast<double>(t.width), static_cast<double>(t.height), t.depth,
                    static_cast<double>(t.id), t.xScale, t.yScale, static_cast<double>(t.blend), t.alpha,
                    t.visible ? 1.0 : 0.0});
    }
    // The zero is still written because ReadRoomFields reads a layer count in both formats.
    if (!g_GameHeader.newFormat) {
        w.S32(0);
        return;
    }
    // The count must match the number of layers the loop visits. ReadLayer is the counterpart of
    // SaveState, so a field added to one has to be added to the other at the same place.
    w.S32(room.m_layers.count);
    for (const CLayer* layer = room.m_layers.head; layer != nullptr; layer = layer->m_next)
        layer->SaveState(w.Buffer());
}

// The order of these calls is the format of an instance: ReadInstance repeats it line for line. An
// added or dropped field also changes the smallest size that ReadInstances checks against.
void WriteInstance(Writer& w, const SavedInstance& s)
{
    w.S32(s.id);
    w.Flag(s.deactivated);
    w.S32(s.objectIndex);
    w.S32(s.spriteIndex);
    for (float f : {s.imageIndex, s.imageSpeed, s.xScale, s.yScale, s.angle, s.alpha}) w.F32(f);
    w.U32(s.blend);
    w.S32(s.maskIndex);
    w.F32(s.depth);
    w.Flag(s.precise);
    for (float f : {s.x, s.y, s.xStart, s.yStart, s.xPrevious, s.yPrevious, s.direction, s.speed, s.friction,
                    s.gravityDirection, s.gravity, s.hSpeed, s.vSpeed})
        w.F32(f);
    for (int32_t v : {s.bboxLeft, s.bboxRight, s.bboxTop, s.bboxBottom}) w.S32(v);
    w.Flag(s.visible);
    w.Flag(s.solid);
    w.Flag(s.persistent);
    for (int32_t alarm : s.alarms) w.S32(alarm);
    w.Flag(s.marked);
    w.S32(s.pathIndex);
    for (float f : {s.pathPosition, s.pathPositionPrevious, s.pathSpeed, s.pathScale, s.pathOrientation}) w.F32(f);
    w.S32(s.pathEndAction);
    w.F32(s.pathXStart);
    w.F32(s.pathYStart);
    w.S32(s.timelineIndex);
    for (float f : {s.timelinePositionPrevious, s.timelinePosition, s.timelineSpeed}) w.F32(f);
    w.Flag(s.timelineRunning);
    w.Flag(s.timelineLoop);
    w.Flag(s.outside);
    w.S32(s.layerId);
    // The count is written for every instance, so that the reader, which
    // always expects it, stays in step; slots never assigned are unset.
    w.S32(static_cast<int32_t>(s.variables.size()));
    for (const RValue& value : s.variables) w.Value(&value);
}

void WriteInstances(Writer& w, const std::vector<SavedInstance>& instances)
{
    w.S32(static_cast<int32_t>(instances.size()));
    for (const SavedInstance& s : instances) WriteInstance(w, s);
}

// --- reading -------------------------------------------------------------------

// Reads typed items through the buffer; the first failure sticks, and every
// count is checked against the bytes that remain before anything is made.
class Reader {
public:
    explicit Reader(IBuffer* buffer) : m_buffer(buffer) {}
    ~Reader() { RValue_Release(&m_scratch); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Once false it stays false, and later reads give 0 or an empty text without moving in the
    // buffer. Callers can therefore read a run of fields and test this once, as long as they do so
    // before they use the values.
    bool ok = true;

    double Item(int32_t type)
    {
        if (!ok || m_buffer->Read(type, &m_scratch) != 0) {
            ok = false;
            return 0;
        }
        // Which member holds the number depends on the kind the buffer handed back, so the kind
        // has to be looked at before a member is read.
        switch (RValue_Kind(&m_scratch)) {
        case VALUE_INT32: return m_scratch.v32;
        case VALUE_INT64: return static_cast<double>(m_scratch.v64);
        default: return m_scratch.val;
        }
    }
    int32_t S16() { return static_cast<int32_t>(Item(eBuffer_S16)); }
    int32_t S32() { return static_cast<int32_t>(Item(eBuffer_S32)); }
    uint32_t U32() { return static_cast<uint32_t>(Item(eBuffer_U32)); }
    float F32() { return static_cast<float>(Item(eBuffer_F32)); }
    double F64() { return Item(eBuffer_F64); }
    // Saved flags are 0 or 1. Any other positive number also counts as true, and a negative one as
    // false.
    bool Flag() { return Item(eBuffer_S32) > 0.5; }
    // Takes the 64-bit member as it is; through Item, a value above 2^53 would be rounded.
    int64_t U64()
    {
        if (!ok || m_buffer->Read(eBuffer_U64, &m_scratch) != 0) {
            ok = false;
            return 0;
        }
        return m_scratch.v64;
    }
    std::string Text()
    {
        if (!ok) return {};
        char* text = m_buffer->ReadString();
        if (text == nullptr) {
            ok = false;
            return {};
        }
        // The buffer hands over an allocated string. It is copied and freed at once, so that no
        // caller has to own it when a later read fails.
        std::string copy = text;
        MemoryManager::Free(text);
        return copy;
    }
    // A count of items of at least minBytes each that fit the bytes left.
    int32_t Count(int64_t minBytes)
    {
        // The product is formed in 64 bits, so a large count cannot wrap into a small one. With
        // 100 bytes left and items of at least 4 bytes, 25 passes and 26 fails. A failure gives 0,
        // which keeps the callers' loops and reservations empty.
        const int32_t n = S32();
        if (ok && (n < 0 || static_cast<int64_t>(n) * minBytes > Remaining())) ok = false;
        return ok ? n : 0;
    }
    int64_t Remaining() const { return static_cast<int64_t>(m_buffer->m_UsedSize) - m_buffer->m_Position; }
    IBuffer* Buffer() const { return m_buffer; }

    void Items(const char* layout, std::vector<SavedItem>* out)
    {
        // A failure leaves the list shorter than the layout, so a caller must test ok before it
        // picks items by position.
        for (const char* c = layout; *c != '\0' && ok; ++c) {
            SavedItem item{*c, 0, {}};
            if (*c == 't')
                item.text = Text();
            else
                item.number = Item(ItemType(*c));
            if (ok) out->push_back(std::move(item));
        }
    }

    // One value; false (and nothing owned) on damage.
    bool Value(RValue* out, int depth = 0)
    {
        *out = RValue_Undefined();
        // The result is already set to undefined at this point, so the early returns below leave
        // nothing to release.
        const uint32_t kind = static_cast<uint32_t>(S32()) & KIND_MASK;
        if (!ok) return false;
        switch (kind) {
        case VALUE_REAL: *out = RValue_Real(F64()); break;
        case VALUE_BOOL: *out = RValue_Bool(F64() != 0); break;
        case VALUE_STRING: {
            const std::string text = Text();
            if (!ok) return false;
            if (text == kNoText) {
                // Builds the string value with a null text that Writer::Value had replaced by the
                // marker. ZVCreateString would instead make a real string of that one character.
                out->kind = VALUE_STRING;
                out->flags = 0;
                out->pRefString = nullptr;
            } else {
                ZVCreateString(out, text.c_str());
            }
            break;
        }
        case VALUE_ARRAY: return ArrayValue(out, depth);
        case VALUE_PTR:
            // An address from a file would become a pointer the game chose.
            ok = false;
            break;
        case VALUE_INT64: *out = RValue_Int64(U64()); break;
        case VALUE_INT32: *out = RValue_Int32(S32()); break;
        case VALUE_VEC3:
        case VALUE_UNDEFINED:
        case VALUE_VEC4:
        case VALUE_VEC44:
        case VALUE_NULL:
        case VALUE_UNSET:
            // The writer stores no payload for these kinds, so there is nothing more to read; the
            // value is rebuilt from its kind with a zero payload.
            out->v64 = 0;
            out->flags = 0;
            out->kind = kind;
            break;
        case VALUE_OBJECT:
        case VALUE_ACCESSOR:
        case VALUE_ITERATOR:
            // Their payload is not saved: they come back as undefined rather
            // than as a reference to nothing.
            break;
        // The payload length of an unknown kind is unknown as well, so nothing after it could be
        // read in step.
        default: ok = false; break;
        }
        if (!ok) RValue_Release(out);
        return ok;
    }

private:
    bool ArrayValue(RValue* out, int depth)
    {
        // Each row takes at least the four bytes of its length, so a row count is refused when the
        // bytes left could not even hold the lengths.
        const int32_t rows = Count(4);
        if (!ok) return false;
        if (depth >= kMaxArrayDepth && rows > 0) {
            ok = false;
            return false;
        }
        // From here on the result owns an array, so a failure has to go through the release at the
        // end and not simply return.
        Array_Create(out);
        RValueArray* array = out->pArray;
        if (rows > 0) {
            // Cleared memory gives each row null storage and length 0. The array can thus be
            // released correctly when reading stops halfway, with later rows still unfilled.
            array->m_rows = static_cast<RValueArrayRow*>(
                MemoryManager::AllocCleared(static_cast<uint64_t>(rows) * sizeof(RValueArrayRow), true));
            array->m_rowCount = rows;
        }
        for (int32_t r = 0; r < rows && ok; ++r) {
            const int32_t length = Count(4);
            // An empty row needs no storage and stays as the cleared memory left it.
            if (!ok || length == 0) continue;
            RValueArrayRow& row = array->m_rows[r];
            row.m_values = static_cast<RValue*>(
                MemoryManager::AllocCleared(static_cast<uint64_t>(length) * sizeof(RValue), true));
            row.m_length = length;
            for (int32_t c = 0; c < length && ok; ++c) {
                // A failed value owns nothing. The plain zero put in its place leaves a
                // well-formed cell for the release below.
                if (!Value(&row.m_values[c], depth + 1)) row.m_values[c] = RValue_Real(0);
            }
        }
        if (!ok) RValue_Release(out);
        return ok;
    }

    IBuffer* m_buffer;
    RValue m_scratch = RValue_Real(0);
};

// Everything a save holds, read and checked before any of it is applied.
struct SavedGame {
    SavedGame() = default;
    SavedGame(const SavedGame&) = delete;
    SavedGame& operator=(const SavedGame&) = delete;
    // A read that fails anywhere drops the whole record, and with it the values, cameras and rooms
    // read so far; the rooms and cameras go through their own pointers.
    ~SavedGame()
    {
        for (RValue& value : globals) RValue_Release(&value);
    }

    int32_t gameId = 0, currentRoom = 0, gameState = -1, transitionKind = 0, score = 0;
    bool showScore = false, showScoreSet = false;
    std::string captionScore;
    int32_t lives = 0;
    bool showLives = false;
    std::string captionLives;
    double health = 0;
    bool showHealth = false;
    std::string captionHealth;
    int32_t cursorSprite = -1, stepCount = 0;
    bool automaticDraw = true;
    std::vector<RValue> globals;
    std::vector<int32_t> globalFlags;
    int32_t lastInstanceId = 0, lastTileId = 0;
    std::vector<std::unique_ptr<CCamera>> cameras;
    // One entry for each slot, null where the save has no state, so that the position here is the
    // room index.
    std::vector<std::unique_ptr<SavedRoom>> rooms;
};

// A game-state code a save may hold: keep running, end, restart, abort or
// a room to go to.
bool GameStateKnown(int32_t code)
{
    return code == -1 || code == -100 || code == -200 || code == -400 || Room_Get(code) != nullptr;
}

// Repeats SaveGame_WriteHeader from the game id on; the format number in front of it was already
// taken by ReadWhole.
bool SaveGame_ReadHeader(Reader& r, SavedGame& g)
{
    g.gameId = r.S32();
    g.currentRoom = r.S32();
    g.gameState = r.S32();
    g.transitionKind = r.S32();
    g.score = r.S32();
    g.showScore = r.Flag();
    g.showScoreSet = r.Flag();
    g.captionScore = r.Text();
    g.lives = r.S32();
    g.showLives = r.Flag();
    g.captionLives = r.Text();
    g.health = r.F64();
    g.showHealth = r.Flag();
    g.captionHealth = r.Text();
    g.cursorSprite = r.S32();
    g.stepCount = r.S32();
    g.automaticDraw = r.Flag();
    // A room or a code that this game does not have would leave it without
    // a room to play or end it.
    if (r.ok && (Room_Get(g.currentRoom) == nullptr || !GameStateKnown(g.gameState))) r.ok = false;
    return r.ok;
}

// Reads the globals; a count other than the game's is reported through
// *countMismatch.
bool SaveGame_ReadGlobals(Reader& r, SavedGame& g, bool* countMismatch)
{
    const int32_t count = r.Count(4);
    if (!r.ok) return false;
    const int32_t expected = g_pGlobal != nullptr ? g_pGlobal->m_slotCount : 0;
    // Globals are matched by slot number alone, so with another number of them the values could
    // land in the wrong variables. The mismatch is told apart from damage because ReadWhole
    // reports it with a different message.
    if (count != expected) {
        *countMismatch = true;
        return false;
    }
    g.globals.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        RValue value;
        // A failed value owns nothing, so leaving here leaks nothing. Once pushed, a value belongs
        // to the record and is released by its destructor.
        if (!r.Value(&value)) return false;
        g.globals.push_back(value);
    }
    const int32_t flags = r.Count(4);
    g.globalFlags.reserve(static_cast<size_t>(flags));
    for (int32_t i = 0; i < flags && r.ok; ++i) g.globalFlags.push_back(r.S32());
    return r.ok;
}

bool SaveGame_ReadCameras(Reader& r, SavedGame& g)
{
    // An empty slot is four bytes of flag and nothing else, hence the smallest size of 4. Only
    // filled slots reach the list, so a position in it is not a slot number.
    const int32_t slots = r.Count(4);
    for (int32_t i = 0; i < slots && r.ok; ++i) {
        if (!r.Flag()) continue;
        auto camera = std::make_unique<CCamera>();
        // Deserialise reads from the buffer directly and not through this reader, so its result
        // has to be carried over into ok by hand.
        if (r.ok && !camera->Deserialise(r.Buffer())) r.ok = false;
        if (r.ok) g.cameras.push_back(std::move(camera));
    }
    return r.ok;
}

bool ReadInstance(Reader& r, SavedInstance& s)
{
    s.id = r.S32();
    s.deactivated = r.Flag();
    s.objectIndex = r.S32();
    // The id map never finds a negative id, and an instance of no object
    // has no events or lists to join.
    if (r.ok && (s.id < 0 || Object_Lookup(s.objectIndex) == nullptr)) r.ok = false;
    s.spriteIndex = r.S32();
    for (float* f : {&s.imageIndex, &s.imageSpeed, &s.xScale, &s.yScale, &s.angle, &s.alpha}) *f = r.F32();
    s.blend = r.U32();
    s.maskIndex = r.S32();
    s.depth = r.F32();
    s.precise = r.Flag();
    for (float* f : {&s.x, &s.y, &s.xStart, &s.yStart, &s.xPrevious, &s.yPrevious, &s.direction, &s.speed,
                     &s.friction, &s.gravityDirection, &s.gravity, &s.hSpeed, &s.vSpeed})
        *f = r.F32();
    for (int32_t* v : {&s.bboxLeft, &s.bboxRight, &s.bboxTop, &s.bboxBottom}) *v = r.S32();
    s.visible = r.Flag();
    s.solid = r.Flag();
    s.persistent = r.Flag();
    for (int32_t& alarm : s.alarms) alarm = r.S32();
    s.marked = r.Flag();
    s.pathIndex = r.S32();
    for (float* f : {&s.pathPosition, &s.pathPositionPrevious, &s.pathSpeed, &s.pathScale, &s.pathOrientation})
        *f = r.F32();
    s.pathEndAction = r.S32();
    s.pathXStart = r.F32();
    s.pathYStart = r.F32();
    s.timelineIndex = r.S32();
    for (float* f : {&s.timelinePositionPrevious, &s.timelinePosition, &s.timelineSpeed}) *f = r.F32();
    s.timelineRunning = r.Flag();
    s.timelineLoop = r.Flag();
    s.outside = r.Flag();
    s.layerId = r.S32();
    const int32_t count = r.Count(4);
    if (!r.ok) return false;
    // Unlike the globals, a different count does not stop the load: the saved values are still
    // read, and Restore assigns them slot by slot.
    if (count != Variable_InstanceNameCount())
        DebugConsole->Output("WARNING! game_load variable mismatch - unpredictable results!\n");
    s.variables.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        RValue value;
        if (!r.Value(&value)) return false;
        s.variables.push_back(value);
    }
    return r.ok;
}

// Smallest saved instance: its fixed fields and the variable count.
constexpr int64_t kInstanceMinBytes = 4 * 65;

bool ReadInstances(Reader& r, std::vector<SavedInstance>* out)
{
    // An instance has 64 fixed fields and the variable count, 65 items of four bytes or 260 in
    // all. A claimed count of 1000 therefore needs 260000 bytes still to come.
    const int32_t count = r.Count(kInstanceMinBytes);
    for (int32_t i = 0; i < count && r.ok; ++i) {
        SavedInstance s;
        // A record that failed is not kept; its destructor releases the variables it had read by
        // then.
        if (ReadInstance(r, s)) out->push_back(std::move(s));
    }
    return r.ok;
}

bool ReadGroup(Reader& r, const char* layout, std::vector<SavedItem>* fields)
{
    const int32_t count = r.Count(MinBytes(layout));
    // The count goes into the list as an item of its own. That is why the tile count can be found
    // at kItemTileCount and the first tile right behind it.
    fields->push_back({'i', static_cast<double>(count), {}});
    for (int32_t i = 0; i < count && r.ok; ++i) r.Items(layout, fields);
    return r.ok;
}

bool ReadTilemap(Reader& r, SavedTilemap& t)
{
    t.tileSet = r.S32();
    t.name = r.Text();
    t.x = r.F32();
    t.y = r.F32();
    t.width = r.S32();
    t.height = r.S32();
    t.frame = r.F32();
    if (!r.ok) return false;
    // Cells the rest of the save could hold (the mask follows them), so that
    // the product of two stored sizes is never formed before it is known to
    // fit.
    const int64_t room = (r.Remaining() - 4) / 4;
    const int64_t w = t.width, h = t.height;
    // With 44 bytes left, 4 of them for the mask, room is 10. A width of 4 then allows heights up
    // to 10 / 4 = 2, so 4 by 3 is refused. The width is tested first to keep zero out of the
    // division, and the product in the last test is at most room by then.
    if (w < 0 || h < 0 || room < 0 || (w > 0 && h > room / w) || w * h > kTilemapMaxCells) {
        r.ok = false;
        return false;
    }
    t.cells.reserve(static_cast<size_t>(w * h));
    for (int64_t c = 0; c < w * h && r.ok; ++c) t.cells.push_back(r.U32());
    t.mask = r.U32();
    return r.ok;
}

bool ReadLayer(Reader& r, SavedLayer& l)
{
    l.id = r.S32();
    l.name = r.Text();
    l.depth = r.S32();
    l.x = r.F32();
    l.y = r.F32();
    l.hspeed = r.F32();
    l.vspeed = r.F32();
    l.visible = r.Flag();
    l.dynamic = r.Flag();
    l.beginScript = r.S32();
    l.endScript = r.S32();
    l.shader = r.S32();
    // The id maps never find a negative id.
    if (r.ok && l.id < 0) r.ok = false;
    // Four groups follow in fixed order: backgrounds, tilemaps, sprites, tiles. Each has a count
    // that is checked against the smallest size of its records, so a false count is refused before
    // its loop starts.
    const int32_t backgrounds = r.Count(kSavedBackgroundBytes);
    for (int32_t i = 0; i < backgrounds && r.ok; ++i) {
        CBackgroundDesc d;
        d.visible = r.Flag();
        d.foreground = r.Flag();
        d.spriteIndex = r.S32();
        d.tileH = r.Flag();
        d.tileV = r.Flag();
        d.xScale = r.F32();
        d.yScale = r.F32();
        d.stretch = r.Flag();
        d.blend = r.S32();
        d.alpha = r.F32();
        d.imageIndex = r.F32();
        d.imageSpeed = r.F32();
        d.speedType = r.S32();
        l.backgrounds.push_back(d);
    }
    const int32_t tilemaps = r.Count(kSavedTilemapMinBytes);
    for (int32_t i = 0; i < tilemaps && r.ok; ++i) {
        l.tilemaps.emplace_back();
        // The result can be ignored here: a failure stays in r.ok, which ends this loop, empties
        // the groups after it and is returned at the end.
        ReadTilemap(r, l.tilemaps.back());
    }
    const int32_t sprites = r.Count(kSavedSpriteBytes);
    for (int32_t i = 0; i < sprites && r.ok; ++i) {
        SavedSpriteElement s;
        s.sprite = r.S32();
        s.imageSpeed = r.F32();
        s.speedType = r.S32();
        s.xScale = r.F32();
        s.yScale = r.F32();
        s.rotation = r.F32();
        s.blend = r.U32();
        s.alpha = r.F32();
        s.x = r.F32();
        s.y = r.F32();
        l.sprites.push_back(s);
    }
    const int32_t tiles = r.Count(kSavedTileBytes);
    for (int32_t i = 0; i < tiles && r.ok; ++i) {
        SavedTileElement t;
        t.visible = r.Flag();
        t.sprite = r.S32();
        t.x = r.F32();
        t.y = r.F32();
        t.width = r.S32();
        t.height = r.S32();
        t.xScale = r.F32();
        t.yScale = r.F32();
        // Read and dropped, since the four bytes have to be passed for the blend to be found.
        r.F32();  // reserved
        t.blend = r.U32();
        t.alpha = r.F32();
        t.sourceX = r.S32();
        t.sourceY = r.S32();
        l.tiles.push_back(t);
    }
    return r.ok;
}

bool ReadRoomFields(Reader& r, std::vector<SavedItem>* fields, std::vector<SavedLayer>* layers)
{
    r.Items(kRoomHead, fields);
    // The eight here and for the views below are built into the kItem positions: 8 head items, 8 *
    // 13 for the backgrounds, 1 flag and 8 * 17 for the views put the tile count at item 249.
    for (int i = 0; i < 8; ++i) r.Items(kBackground, fields);
    r.Items("b", fields);
    for (int i = 0; i < 8; ++i) r.Items(kView, fields);
    ReadGroup(r, kTile, fields);
    const int32_t count = r.Count(kSavedLayerMinBytes);
    std::set<int32_t> ids;
    for (int32_t l = 0; l < count && r.ok; ++l) {
        layers->emplace_back();
        // Two layers of one id would share one entry of the room's map.
        if (ReadLayer(r, layers->back()) && !ids.insert(layers->back().id).second) r.ok = false;
    }
    return r.ok;
}

bool SaveGame_ReadRooms(Reader& r, SavedGame& g)
{
    // Read in the order SaveGame_WriteRooms uses: the slot count, the two id counters, then the
    // slots. An empty slot is only its flag, which gives the 4.
    const int32_t slots = r.Count(4);
    g.lastInstanceId = r.S32();
    g.lastTileId = r.S32();
    for (int32_t i = 0; i < slots && r.ok; ++i) {
        if (!r.Flag()) {
            // The null entry keeps the positions in the list equal to the room indices.
            g.rooms.push_back(nullptr);
            continue;
        }
        // A state of a room that this game does not have could never be
        // entered.
        if (Room_Get(i) == nullptr) r.ok = false;
        std::vector<SavedItem> fields;
        auto state = std::make_unique<SavedRoom>();
        // The fields may be fetched by position only after this succeeded, because a read that
        // failed leaves the list short. It also catches the unknown room above: with ok false
        // nothing more is read, and the loop ends.
        if (!ReadRoomFields(r, &fields, &state->layers)) break;
        auto number = [&fields](size_t k) { return fields[k].number; };
        // These helpers turn an item position into a typed field. Integers are limited to the
        // 32-bit range, because converting a double outside it is undefined.
        auto integer = [&number](size_t k) { return SaturateToInt32(number(k)); };
        auto real = [&number](size_t k) { return static_cast<float>(number(k)); };
        auto flag = [&number](size_t k) { return number(k) > 0.5; };
        state->caption = fields[kItemCaption].text;
        state->creationCodeText = fields[kItemCreationText].text;
        state->width = integer(kItemWidth);
        state->height = integer(kItemHeight);
        state->speed = integer(kItemSpeed);
        state->persistent = flag(kItemPersistent);
        // Stored unsigned and so converted directly; limiting it to the signed range would spoil a
        // colour whose top bit is set.
        state->colour = static_cast<uint32_t>(number(kItemColour));
        state->showColour = flag(kItemShowColour);
        state->viewsEnabled = flag(kItemViewsEnabled);
        for (size_t k = 0; k < kRoomBackgrounds; ++k) {
            // The offsets below follow the letters of kBackground. Background 2 starts at item 8 +
            // 13 * 2 = 34.
            const size_t at = kItemBackgrounds + 13 * k;
            CRoomBackground& b = state->backgrounds[k];
            b.visible = flag(at), b.foreground = flag(at + 1), b.index = integer(at + 2);
            b.x = real(at + 3), b.y = real(at + 4), b.tileH = flag(at + 5), b.tileV = flag(at + 6);
            b.speedH = real(at + 7), b.speedV = real(at + 8), b.xScale = real(at + 9), b.yScale = real(at + 10);
            b.blend = integer(at + 11), b.alpha = real(at + 12);
        }
        for (size_t k = 0; k < kRoomViews; ++k) {
            // The offsets follow the letters of kView. The first view is at item 113, so view 3
            // starts at 113 + 17 * 3 = 164.
            const size_t at = kItemViews + 17 * k;
            CView& v = state->views[k];
            v.visible = flag(at);
            v.viewX = static_cast<float>(integer(at + 1)), v.viewY = static_cast<float>(integer(at + 2));
            v.viewW = static_cast<float>(integer(at + 3)), v.viewH = static_cast<float>(integer(at + 4));
            v.portX = integer(at + 5), v.portY = integer(at + 6), v.portW = integer(at + 7), v.portH = integer(at + 8);
            v.angle = real(at + 9), v.borderH = integer(at + 10), v.borderV = integer(at + 11);
            v.speedH = integer(at + 12), v.speedV = integer(at + 13), v.object = integer(at + 14);
            v.surfaceId = integer(at + 15), v.cameraId = integer(at + 16);
        }
        // Reader::Count has already checked this number in ReadGroup: it is not negative, and the
        // save holds that many tiles, so the resize is bounded by the size of the save.
        const size_t tiles = static_cast<size_t>(integer(kItemTileCount));
        state->tiles.resize(tiles);
        for (size_t k = 0; k < tiles; ++k) {
            // The first tile is at item 250, so tile 2 starts at 250 + 14 * 2 = 278.
            const size_t at = kItemTiles + 14 * k;
            RoomTile& t = state->tiles[k];
            t.x = real(at), t.y = real(at + 1), t.background = integer(at + 2), t.left = integer(at + 3);
            t.top = integer(at + 4), t.width = integer(at + 5), t.height = integer(at + 6), t.depth = real(at + 7);
            t.id = integer(at + 8), t.xScale = real(at + 9), t.yScale = real(at + 10), t.blend = integer(at + 11);
            t.alpha = real(at + 12), t.visible = flag(at + 13);
        }
        // The active instances come first, as they were written. A failure in either list stays in
        // r.ok, so the loop ends after this room.
        if (ReadInstances(r, &state->active)) ReadInstances(r, &state->deactivated);
        g.rooms.push_back(std::move(state));
    }
    // The save must hold the state of the room it returns to.
    if (r.ok && (static_cast<size_t>(g.currentRoom) >= g.rooms.size() || g.rooms[g.currentRoom] == nullptr))
        r.ok = false;
    return r.ok;
}

// The virtual buttons are read and checked here, and applied through the input
// layer once the whole save was read and checked.
bool SaveGame_ReadVirtualButtons(Reader& r)
{
    if (r.S32() != kSaveGameFormat) return false;
    // A button takes two 16-bit and ten 32-bit items, 4 + 40 = 44 bytes, just what the loop below
    // reads.
    const int32_t count = r.Count(2 * 2 + 10 * 4);
    if (count > kVirtualButtonCount) return false;
    for (int32_t i = 0; i < count && r.ok; ++i) {
        // The values are dropped, since this pass only proves that the block is complete;
        // IO_LoadVirtualButtons reads it again after the rest of the save was applied.
        r.S16();
        r.S16();
        for (int k = 0; k < 10; ++k) r.S32();
    }
    return r.ok;
}

// --- applying ------------------------------------------------------------------

// An instance of a restored room state, in no list yet: the room puts it in
// its own lists, and the current room's join their objects and the id map.
CInstance* Restore(SavedInstance& s)
{
    // The position, id and object go in through the constructor; the rest is set on the fields
    // directly, so a field added to SavedInstance needs a line here and one in Capture.
    auto* i = new CInstance(s.x, s.y, s.id, s.objectIndex, false);
    i->m_bDeactivated = s.deactivated;
    i->m_SpriteIndex = s.spriteIndex;
    i->m_ImageIndex = s.imageIndex, i->m_ImageSpeed = s.imageSpeed;
    i->m_ImageXScale = s.xScale, i->m_ImageYScale = s.yScale;
    i->m_ImageAngle = s.angle, i->m_ImageAlpha = s.alpha;
    i->m_ImageBlend = static_cast<int32_t>(s.blend);
    i->m_MaskIndex = s.maskIndex;
    i->m_Depth = s.depth;
    i->m_bPrecise = s.precise;
    i->m_XStart = s.xStart, i->m_YStart = s.yStart;
    i->m_XPrevious = s.xPrevious, i->m_YPrevious = s.yPrevious;
    i->m_Direction = s.direction, i->m_Speed = s.speed, i->m_Friction = s.friction;
    i->m_GravityDirection = s.gravityDirection, i->m_Gravity = s.gravity;
    i->m_HSpeed = s.hSpeed, i->m_VSpeed = s.vSpeed;
    i->m_BBoxLeft = s.bboxLeft, i->m_BBoxRight = s.bboxRight, i->m_BBoxTop = s.bboxTop;
    i->m_BBoxBottom = s.bboxBottom;
    // Capture had brought the edges up to date before saving them, so the box counts as current as
    // it stands.
    i->m_bBBoxDirty = false;
    i->m_bVisible = s.visible, i->m_bSolid = s.solid, i->m_bPersistent = s.persistent;
    memcpy(i->m_Alarms, s.alarms, sizeof s.alarms);
    i->m_bMarked = s.marked;
    // The mark is put on the field directly here, so the shared flag that tells of marked
    // instances has to be raised along with it.
    if (i->m_bMarked) g_CurrentRoom.markedOtherwise = true;
    i->m_PathIndex = s.pathIndex;
    i->m_PathPosition = s.pathPosition, i->m_PathPositionPrevious = s.pathPositionPrevious;
    i->m_PathSpeed = s.pathSpeed, i->m_PathScale = s.pathScale, i->m_PathOrientation = s.pathOrientation;
    i->m_PathEndAction = s.pathEndAction;
    i->m_PathXStart = s.pathXStart, i->m_PathYStart = s.pathYStart;
    i->m_TimelineIndex = s.timelineIndex;
    i->m_TimelinePositionPrevious = s.timelinePositionPrevious;
    i->m_TimelinePosition = s.timelinePosition, i->m_TimelineSpeed = s.timelineSpeed;
    i->m_bTimelineRunning = s.timelineRunning, i->m_bTimelineLoop = s.timelineLoop;
    i->m_bOutside = s.outside;
    i->m_LayerID = s.layerId;
    for (size_t slot = 0; slot < s.variables.size(); ++slot) {
        RValue& value = s.variables[slot];
        // An unset slot was never assigned when the game was saved. Passing over it leaves the
        // variable unassigned in the new instance too.
        if (RValue_Kind(&value) == VALUE_UNSET) continue;
        if (RValue* cell = Variable_Slot(i, static_cast<int32_t>(slot))) RValue_Assign(cell, &value);
    }
    return i;
}

void NewCaption(RefString** caption, const std::string& text)
{
    // The old caption can go first because the new text comes from the save's own record and never
    // from the caption being replaced.
    RefString_Release(*caption);
    *caption = RefString::FromText(text.c_str());
}

std::unique_ptr<CRoom> RestoreRoom(int32_t index, SavedRoom& saved, bool current)
{
    auto room = std::make_unique<CRoom>();
    // The definition gives what a state does not save (its creation code
    // and instance entries); the state has been entered, so nothing of the
    // definition is created again.
    room->CopyFrom(*Room_Get(index), false);
    room->m_caption = saved.caption;
    room->m_creationCodeText = saved.creationCodeText;
    room->m_width = saved.width;
    room->m_height = saved.height;
    room->m_speed = saved.speed;
    room->m_persistent = saved.persistent;
    room->m_colour = saved.colour;
    room->m_showColour = saved.showColour;
    room->m_viewsEnabled = saved.viewsEnabled;
    // Backgrounds and views have a fixed number in a room, so they are overwritten in place;
    // tiles, layers and instances vary in number and are rebuilt below.
    for (int32_t k = 0; k < kRoomBackgrounds; ++k) room->m_backgrounds[k] = saved.backgrounds[k];
    // The cameras the copy cloned go with the load of the saved cameras,
    // which the views name.
    for (int32_t k = 0; k < kRoomViews; ++k) room->m_views[k] = saved.views[k];
    // The definition's tiles have to go first, or AddTile would put the saved ones behind them.
    room->FreeTiles();
    for (const RoomTile& t : saved.tiles) {
        // The saved id, not a new one: the counter is restored afterwards.
        const int32_t index = room->AddTile(t);
        room->m_pTiles[index].id = t.id;
    }
    // The saved layers replace the definition's; the instances join them by
    // their saved layer ids when the room becomes current.
    if (g_GameHeader.newFormat) {
        Layer_FreeAll(room.get());
        for (const SavedLayer& layer : saved.layers) room->LoadLayerState(layer, current);
    }
    for (auto* list : {&saved.active, &saved.deactivated}) {
        for (SavedInstance& s : *list) {
            // The list is chosen by the flag that Restore has just set, the same test by which
            // SaveGame_WriteRooms split the instances.
            CInstance* instance = Restore(s);
            (instance->m_bDeactivated ? room->m_deactivated : room->m_active).InsertSorted(instance);
        }
        // Drops the records as soon as their instances exist, so their values are released before
        // the next list is restored.
        list->clear();
    }
    return room;
}

void Apply(SavedGame& g)
{
    // The fields replace the run values as they are: no No More Lives or
    // No More Health for the instances about to go, no setter's messages.
    ScoreState& score = Run_ScoreState;
    Run_ScoreState.transitionKind = g.transitionKind;
    score.score = g.score;
    score.showScore = g.showScore;
    score.showScoreSetByGame = g.showScoreSet;
    NewCaption(&score.captionScore, g.captionScore);
    score.lives = g.lives;
    score.showLives = g.showLives;
    NewCaption(&score.captionLives, g.captionLives);
    score.health = g.health;
    score.showHealth = g.showHealth;
    NewCaption(&score.captionHealth, g.captionHealth);
    // The cursor goes through its built-in setter, just as SaveGame_WriteHeader reads it through
    // the getter.
    WriteBuiltin("cursor_sprite", RValue_Real(g.cursorSprite));
    Run_StepCounter = g.stepCount;
    Run_AutomaticDraw = g.automaticDraw;

    // Runs before the old rooms are freed, so a Clean Up event that their freeing sets off already
    // sees the loaded globals.
    for (size_t slot = 0; slot < g.globals.size(); ++slot)
        if (RValue* cell = Variable_Slot(g_pGlobal, static_cast<int32_t>(slot))) RValue_Assign(cell, &g.globals[slot]);
    // The array must have its new length before the loop below writes one entry for each saved
    // flag.
    Variable_ResizeGlobalDeclared(static_cast<int32_t>(g.globalFlags.size()));
    for (size_t i = 0; i < g.globalFlags.size() && g_GlobalDeclared != nullptr; ++i)
        g_GlobalDeclared[i] = g.globalFlags[i] != 0 ? 1 : 0;

    // Has the same length as the saved list and stays null where that is null, so that each state
    // keeps its room index.
    std::vector<std::unique_ptr<CRoom>> states(g.rooms.size());
    for (size_t i = 0; i < g.rooms.size(); ++i)
        if (g.rooms[i] != nullptr)
            states[i] = RestoreRoom(static_cast<int32_t>(i), *g.rooms[i], static_cast<int32_t>(i) == g.currentRoom);
    // All restored rooms are complete before this call frees the old ones. After it, CurrentRoom
    // is the loaded room, which the layer-script check below depends on.
    RoomStates_Replace(std::move(states), g.currentRoom);
    // The end of the room left behind deleted the layer-script instance; the
    // loaded room's scripts have it again.
    if (CurrentRoom != nullptr)
        for (const CLayer* l = CurrentRoom->m_layers.head; l != nullptr; l = l->m_next)
            if (l->m_beginScript != -1 || l->m_endScript != -1) Layer_EnsureScriptInstance();
    // After the freed rooms destroyed their cameras: the saved ones replace
    // every camera.
    CameraManager_Load(std::move(g.cameras));
    // The id counters go in after the rooms were built and the old ones freed, since both can use
    // up new ids. Ids given out from now on continue from the saved numbers.
    g_LastInstanceId = g.lastInstanceId;
    g_GameHeader.lastTileId = g.lastTileId;
    // Set last: the freed rooms' Clean Up may have asked for a room change.
    GameStateCode = g.gameState;
}

bool ReadWhole(IBuffer* buffer)
{
    Reader r(buffer);
    // Kept outside this function, so the format number that was found is still known after the
    // save was refused.
    LoadGame_FormatRead = r.S32();
    if (!r.ok || LoadGame_FormatRead != kSaveGameFormat) return false;
    SavedGame g;
    bool countMismatch = false;
    // The second part runs only when the header was read, and countMismatch is set only when the
    // count itself was read whole. A damaged save is therefore not reported as a changed format.
    if (!SaveGame_ReadHeader(r, g) || !SaveGame_ReadGlobals(r, g, &countMismatch)) {
        if (countMismatch) ZVError("Save game format has changed");
        else DebugConsole->Output("ERROR: game_load failed - damaged or incomplete save\n");
        return false;
    }
    if (!SaveGame_ReadCameras(r, g) || !SaveGame_ReadRooms(r, g)) {
        DebugConsole->Output("ERROR: game_load failed - damaged or incomplete save\n");
        return false;
    }
    // A relative move by 0 changes nothing and gives the current position. It is kept because the
    // check below reads past the button block, which has to be read again from its start.
    const int32_t buttonsAt = buffer->Seek(eBuffer_SeekRelative, 0);
    if (!SaveGame_ReadVirtualButtons(r)) {
        DebugConsole->Output("ERROR: game_load failed - damaged or incomplete save\n");
        return false;
    }
    // The running game changes from here on, so a check that can refuse the save has to stand
    // above this line.
    Apply(g);
    buffer->Seek(eBuffer_SeekStart, buttonsAt);
    IO_LoadVirtualButtons(buffer);
    return true;
}

} // namespace

void SaveGame_WriteHeader(IBuffer* buffer)
{
    Writer w(buffer);
    // Must stay the first item, as ReadWhole compares it before it reads anything whose layout
    // depends on the format.
    w.S32(kSaveGameFormat);
    w.S32(g_GameHeader.gameId);
    w.S32(CurrentRoomIndex);
    w.S32(GameStateCode);
    w.S32(Run_ScoreState.transitionKind);
    const ScoreState& score = Run_ScoreState;
    w.S32(score.score);
    w.Flag(score.showScore);
    w.Flag(score.showScoreSetByGame);
    w.Text(CaptionText(score.captionScore));
    w.S32(score.lives);
    w.Flag(score.showLives);
    w.Text(CaptionText(score.captionLives));
    w.F64(score.health);
    w.Flag(score.showHealth);
    w.Text(CaptionText(score.captionHealth));
    w.S32(SaturateToInt32(BuiltinNumber("cursor_sprite")));
    w.S32(Run_StepCounter);
    w.Flag(Run_AutomaticDraw);
}

void SaveGame_WriteGlobals(IBuffer* buffer)
{
    Writer w(buffer);
    // SaveGame_ReadGlobals works out the count it expects in the same way, 0 without a global
    // object included, so the two agree within one game.
    const int32_t count = g_pGlobal != nullptr ? g_pGlobal->m_slotCount : 0;
    w.S32(count);
    for (int32_t slot = 0; slot < count; ++slot) {
        const RValue* cell = PeekSlot(g_pGlobal, slot);
        const RValue unset = RValue_Unset();
        // A slot without a value is still written, as unset, because the reader knows a global
        // only by its position.
        w.Value(cell != nullptr ? cell : &unset);
    }
    w.S32(g_GlobalDeclared != nullptr ? g_GlobalDeclaredCount : 0);
    for (int32_t i = 0; g_GlobalDeclared != nullptr && i < g_GlobalDeclaredCount; ++i) w.Flag(g_GlobalDeclared[i] != 0);
}

void SaveGame_WriteCameras(IBuffer* buffer) { CameraManager_Save(buffer); }

void SaveGame_WriteRooms(IBuffer* buffer)
{
    Writer w(buffer);
    const int32_t slots = RoomStates_Count();
    w.S32(slots);
    w.S32(g_LastInstanceId);
    // The header's last tile id is the runner's tile-id counter.
    w.S32(g_GameHeader.lastTileId);
    for (int32_t slot = 0; slot < slots; ++slot) {
        const CRoom* room = RoomStates_Get(slot);
        w.Flag(room != nullptr);
        if (room == nullptr) continue;
        WriteRoomFields(w, *room);
        std::vector<SavedInstance> active, deactivated;
        // Both lists are walked before anything is written, since the instances are split by their
        // own flag and not by the list they stand in.
        for (const CInstanceList* list : {&room->m_active, &room->m_deactivated})
            for (CInstance* i = list->m_pFirst; i != nullptr; i = i->m_pNext)
                (i->m_bDeactivated ? deactivated : active).push_back(Capture(i));
        WriteInstances(w, active);
        WriteInstances(w, deactivated);
    }
}

void SaveGame_WriteVirtualButtons(IBuffer* buffer) { IO_SaveVirtualButtons(buffer); }

bool SaveGame_ToBuffer(int32_t bufferIndex)
{
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr) return false;
    // These five calls must keep the order in which ReadWhole reads the parts. Each goes on at the
    // position where the one before it stopped.
    SaveGame_WriteHeader(buffer);
    SaveGame_WriteGlobals(buffer);
    SaveGame_WriteCameras(buffer);
    SaveGame_WriteRooms(buffer);
    SaveGame_WriteVirtualButtons(buffer);
    if (NewFormatTags()) Debug_AddEventTag(2, "Save game");
    return true;
}

void SaveGame_ToFile(const char* fileName)
{
    if (fileName == nullptr) return;
    const int32_t index = Buffer_AllocIndex();
    auto* buffer = new Buffer_Standard(131072, eBuffer_Grow, 1);
    // SaveGame_ToBuffer finds its buffer by index, so the new one has to be in its slot before
    // that call.
    Buffer_SetSlot(index, buffer);
    SaveGame_ToBuffer(index);
    // The file holds what was written, not the buffer's untouched rest: a
    // new buffer counts all its bytes as used, which would pad every save
    // to the starting size with zeros.
    LoadSave_WriteFile(fileName, buffer->GetData(), buffer->m_Position);
    // Comes after the file is written, because the data handed to the write lies in this buffer.
    Buffer_Free(index);
}

bool LoadGame_QueueBuffer(int32_t bufferIndex)
{
    // Only a waiting load from a file turns this request away; a buffer queued earlier by index is
    // replaced by the new one.
    if (LoadGame_FileBuffer >= 0) {
        DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (Buffer_Get(bufferIndex) == nullptr) {
        DebugConsole->Output("WARNING: No buffer available for %d\n", bufferIndex);
        return false;
    }
    // Only the index is kept. The buffer must still be there when LoadGame_ApplyQueued runs, and
    // reading starts at the position it has then.
    LoadGame_QueuedBuffer = bufferIndex;
    if (NewFormatTags()) Debug_AddEventTag(2, "Load game");
    return true;
}

void LoadGame_FromFile(const char* fileName)
{
    if (fileName == nullptr) {
        DebugConsole->Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    // The save area comes first, so a saved file hides one of the same name in the bundle. When
    // neither has it, the save path remains, and the failed read below reports that path.
    std::string path = LoadSave_SavePath(fileName);
    if (!LoadSave_SaveFileExists(fileName)) {
        const std::string bundle = LoadSave_BundlePath(fileName);
        if (LoadSave_BundleFileExists(fileName)) path = bundle;
    }
    int size = 0;
    void* bytes = LoadSave_ReadFile(path.c_str(), &size);
    if (bytes == nullptr) {
        DebugConsole->Output("WARNING: Game load failed, %s not found\n", path.c_str());
        return;
    }
    const int32_t index = Buffer_AllocIndex();
    auto* buffer = new Buffer_Standard(size, eBuffer_Grow, 1);
    Buffer_SetSlot(index, buffer);
    buffer->WriteBytes(bytes, 1, size);
    // Writing the bytes left the position at their end, and ReadWhole reads from where the
    // position stands.
    buffer->Seek(eBuffer_SeekStart, 0);
    MemoryManager::Free(bytes);
    // The load that was queued first wins. The buffer just made is given back here, since nothing
    // else would free it.
    if (LoadGame_FileBuffer >= 0) {
        Buffer_Free(index);
        DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return;
    }
    // Both get the same index for different reasons: the first says what to load, the second that
    // the buffer was made here and has to be freed afterwards.
    LoadGame_QueuedBuffer = index;
    LoadGame_FileBuffer = index;
}

bool LoadGame_ApplyQueued()
{
    if (LoadGame_QueuedBuffer < 0) return false;
    const int32_t index = LoadGame_QueuedBuffer;
    // Taken off the queue before it is tried, so a save that fails is not tried again at the next
    // call.
    LoadGame_QueuedBuffer = -1;
    IBuffer* buffer = Buffer_Get(index);
    const bool applied = buffer != nullptr && ReadWhole(buffer);
    // Runs after success and failure alike. A buffer that was queued by index is not recorded here
    // and so stays with its owner.
    if (LoadGame_FileBuffer >= 0) {
        Buffer_Free(LoadGame_FileBuffer);
        LoadGame_FileBuffer = -1;
    }
    return applied;
}

// Drops a waiting load without applying it, and frees the buffer only when it was made for a file.
void LoadGame_ClearQueue()
{
    LoadGame_QueuedBuffer = -1;
    if (LoadGame_FileBuffer >= 0) Buffer_Free(LoadGame_FileBuffer);
    LoadGame_FileBuffer = -1;
}
