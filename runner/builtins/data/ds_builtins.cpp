/*
 * Implements the script builtins for lists and maps over the shared tables in g_DsTables, and
 * registers them together with those of stacks, queues, priority queues and grids, whose functions
 * come from other headers. ListArg and MapArg turn an index argument into a container and report a
 * missing one. Values from the script lose their ownership marks in Plain before they are stored,
 * and HandBack takes the marks off again when a stored value is read out. The map builtins hold
 * DS_AutoMutex from start to end, while the list builtins take no lock here. InitDSFunctions ties
 * names to functions and puts the working secure map builtins in place of the stubs when the host
 * offers them.
 */
#include "runner/builtins/data/ds_builtins.h"

#include <cstdint>
#include <cstring>

#include "runner/builtins/data/vertex_builder.h"
#include "runner/data/ds_compare.h"
#include "runner/data/ds_grid.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_map_secure.h"
#include "runner/data/ds_priority.h"
#include "runner/data/ds_stack.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"

namespace {

// One text serves missing lists and missing maps alike, so the message does not tell which
// argument or which table was meant.
constexpr const char* kMissing = "Data structure with index does not exist.";
// Used when ds_map_create gets no bucket count, or one below 1.
constexpr int32_t kDefaultBuckets = 256;
// A bucket count asked of ds_map_create is held to this, so that a huge
// count cannot ask for more memory than a map could use.
constexpr int32_t kMaxBuckets = 1 << 20;

// A value from a script as a container stores it: without marks. Only the
// mark builtins make a container own another, so a marked value handed back
// by a set_post cannot make a second owner.
RValue Plain(const RValue* arg)
{
    // The marks are cleared on a copy, so the script's own argument keeps the kind it came with.
    RValue v = *arg;
    v.kind &= ~DS_KIND_TOP_BYTE;
    return v;
}

// result := a copy of the value without its marks.
void HandBack(RValue& result, const RValue* value)
{
    // The order matters: the assignment brings the marks along, and they are then cleared in the
    // result alone. The stored value keeps its mark, so the container goes on owning what it
    // names.
    RValue_Assign(&result, value);
    result.kind &= ~DS_KIND_TOP_BYTE;
}

// Gives undefined by releasing the result and setting no kind afterwards, so it rests on
// RValue_Release leaving an undefined value behind.
void SetUndefined(RValue& result)
{
    RValue_Release(&result);
}

// A wrong type or index gives 0 without a report.
void F_DsExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The index comes first and the type second, in the script's call and in DS_Exists alike. Both
    // are plain integers, so swapping them would compile and quietly ask about the wrong
    // structure.
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t type = Arg_GetInt32(args, 1);
    result = RValue_Real(DS_Exists(index, type) ? 1.0 : 0.0);
}

// ---------------------------------------------------------------------------
// ds_list

CDS_List* ListArg(RValue* args, int i)
{
    // A null from the table is reported here once. Callers therefore only test for null and
    // return, which leaves their result as it was.
    CDS_List* list = g_DsTables.lists.Get(Arg_GetInt32(args, i));
    if (list == nullptr) Error_Report(kMissing, false);
    return list;
}

void F_DsListCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_Real(DsList_Create());
}

void F_DsListDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The index is checked against the table's size instead of through ListArg, so that only a
    // number outside the table is reported. With a count of 3, index 3 or -1 gives the message,
    // while destroying list 1 a second time passes in silence.
    const int32_t index = Arg_GetInt32(args, 0);
    if (index < 0 || index >= g_DsTables.lists.count) {
        Error_Report(kMissing, false);
        return;
    }
    // A slot already empty is ignored without a message.
    delete g_DsTables.lists.Take(index);
}

void F_DsListClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = ListArg(args, 0)) list->Clear();
}

void F_DsListCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The destination is the first argument and is looked up first. Two bad indexes therefore give
    // one report, and a missing source leaves the destination's contents alone.
    CDS_List* destination = ListArg(args, 0);
    if (destination == nullptr) return;
    CDS_List* source = ListArg(args, 1);
    if (source != nullptr) destination->Assign(source);
}

// A missing list is reported and sets no number, so the error is not turned into a size of 0.
void F_DsListSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = ListArg(args, 0)) result = RValue_Real(list->m_count);
}

void F_DsListEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = ListArg(args, 0)) result = RValue_Real(list->m_count == 0 ? 1.0 : 0.0);
}

// Registered with -1 for its argument count, so argc is what the script really passed. A call with
// a list, 5 and 7 has argc 3 and adds args[1] and then args[2], keeping their order.
void F_DsListAdd(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Called with the list alone it adds nothing and says so as for a
    // missing list.
    if (argc < 2) {
        Error_Report(kMissing, false);
        return;
    }
    CDS_List* list = ListArg(args, 0);
    if (list == nullptr) return;
    for (int i = 1; i < argc; ++i) {
        const RValue v = Plain(&args[i]);
        list->Add(&v);
    }
}

void F_DsListInsert(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* list = ListArg(args, 0);
    if (list == nullptr) return;
    const RValue v = Plain(&args[2]);
    // The position goes to the list as the script gave it. What happens to one out of range is
    // decided by CDS_List, not here, and the same holds for replace, set and delete.
    list->Insert(Arg_GetInt32(args, 1), &v);
}

void F_DsListReplace(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* list = ListArg(args, 0);
    if (list == nullptr) return;
    const RValue v = Plain(&args[2]);
    list->Replace(Arg_GetInt32(args, 1), &v);
}

void F_DsListSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* list = ListArg(args, 0);
    if (list == nullptr) return;
    const RValue v = Plain(&args[2]);
    // The null third argument says that the old value is not wanted. ds_list_set_post passes its
    // result there to receive it.
    list->Set(Arg_GetInt32(args, 1), &v, nullptr);
}

void F_DsListSetPre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* list = ListArg(args, 0);
    if (list == nullptr) return;
    const RValue v = Plain(&args[2]);
    list->Set(Arg_GetInt32(args, 1), &v, nullptr);
    // Gives back the new value, taken from v and not from args[2], so that it carries no marks. A
    // missing list has already returned above and leaves the result unset.
    RValue_Assign(&result, &v);
}

void F_DsListSetPost(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* list = ListArg(args, 0);
    if (list == nullptr) return;
    const RValue v = Plain(&args[2]);
    // Set puts the value that was stored before straight into the result. It does not pass through
    // HandBack, so it is Plain, on a later store, that takes off a mark it may still have.
    list->Set(Arg_GetInt32(args, 1), &v, &result);
}

void F_DsListDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = ListArg(args, 0)) list->Delete(Arg_GetInt32(args, 1));
}

void F_DsListFindIndex(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The value is only compared and not stored, so it needs no Plain.
    if (CDS_List* list = ListArg(args, 0)) result = RValue_Real(list->FindIndex(&args[1]));
}

void F_DsListFindValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* list = ListArg(args, 0);
    if (list == nullptr) return;
    // The range is tested before Get because HandBack reads through the pointer it returns. In a
    // list of 3 values, positions 0 to 2 are read, while 3 or -1 gives undefined without a report.
    const int32_t position = Arg_GetInt32(args, 1);
    if (position < 0 || position >= list->m_count) {
        SetUndefined(result);
        return;
    }
    HandBack(result, list->Get(position));
}

// Makes the list own the container that one of its values names. The mark is set through the
// pointer from Get, so it lands in the stored value itself; on a copy it would be lost. The script
// gets the value back without the mark. The two registered forms differ only in the mark they set.
template <uint32_t kMark>
void F_DsListMark(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_List* list = ListArg(args, 0);
    if (list == nullptr) return;
    const int32_t position = Arg_GetInt32(args, 1);
    if (position < 0 || position >= list->m_count) {
        SetUndefined(result);
        return;
    }
    RValue* value = list->Get(position);
    value->kind |= kMark;
    HandBack(result, value);
}

void F_DsListSort(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = ListArg(args, 0)) list->Sort(Arg_GetBool(args, 1));
}

void F_DsListShuffle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = ListArg(args, 0)) list->Shuffle();
}

void F_DsListWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_List* list = ListArg(args, 0)) list->WriteToString(&result);
}

void F_DsListRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CDS_List* list = ListArg(args, 0);
    if (list == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    // The third argument is looked at only when argc says that it was passed. Only a number above
    // 0 asks for the legacy form, so 0 and -1 read in the ordinary way.
    const bool legacy = argc > 2 && Arg_GetInt32(args, 2) > 0;
    // A null text leaves the list as it is.
    if (text != nullptr) list->ReadFromString(text, legacy);
}

// ---------------------------------------------------------------------------
// ds_map (each builtin holds the data-structure lock for its whole run)

CDS_Map* MapArg(RValue* args, int i)
{
    // The caller must already hold the lock and keep it while it uses the pointer. ds_map_destroy
    // takes the same lock, which is what keeps the map alive after this returns.
    CDS_Map* map = g_DsTables.maps.Get(Arg_GetInt32(args, i));
    if (map == nullptr) Error_Report(kMissing, false);
    return map;
}

void F_DsMapCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    DS_AutoMutex lock;
    int32_t buckets = kDefaultBuckets;
    if (argc > 0) {
        // Fewer than one bucket cannot hold a key: such a count makes the
        // default map.
        const int32_t asked = Arg_GetInt32(args, 0);
        // An asked count of 100 is used as it is, 0 or -5 leaves the default 256, and 5000000 is
        // held to 1048576.
        if (asked >= 1) buckets = asked < kMaxBuckets ? asked : kMaxBuckets;
    }
    // AllocIndex and Place must stay under one lock. Between them the slot is chosen but not yet
    // filled, so another thread creating a map could be given the same index.
    const int32_t index = g_DsTables.maps.AllocIndex();
    g_DsTables.maps.Place(index, new CDS_Map(buckets));
    result = RValue_Real(index);
}

void F_DsMapDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    const int32_t index = Arg_GetInt32(args, 0);
    if (index < 0 || index >= g_DsTables.maps.count) {
        Error_Report(kMissing, false);
        return;
    }
    // Maps are freed through CDS_Map::Delete, where lists use a plain delete. Take runs under the
    // lock, so no other map builtin can be in the middle of using this map.
    CDS_Map::Delete(g_DsTables.maps.Take(index));
}

void F_DsMapClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    if (CDS_Map* map = MapArg(args, 0)) map->Clear();
}

void F_DsMapCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    // One lock covers both lookups and the copy, so neither map can be destroyed between being
    // found and being used.
    CDS_Map* destination = MapArg(args, 0);
    if (destination == nullptr) return;
    if (CDS_Map* source = MapArg(args, 1)) destination->Assign(source);
}

void F_DsMapSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    if (CDS_Map* map = MapArg(args, 0)) result = RValue_Real(map->Size());
}

void F_DsMapEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    if (CDS_Map* map = MapArg(args, 0)) result = RValue_Real(map->Size() == 0 ? 1.0 : 0.0);
}

void F_DsMapAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    // Set before the lookup, so that a missing map also answers 0. ds_map_replace leaves its
    // result alone in that case.
    result = RValue_Real(0);
    CDS_Map* map = MapArg(args, 0);
    if (map == nullptr) return;
    const RValue key = Plain(&args[1]), value = Plain(&args[2]);
    result = RValue_Real(map->Add(&key, &value) ? 1.0 : 0.0);
}

void F_DsMapSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    CDS_Map* map = MapArg(args, 0);
    if (map == nullptr) return;
    const RValue key = Plain(&args[1]), value = Plain(&args[2]);
    // The stored key becomes the given one, as ds_map_replace does not do.
    map->Replace(&key, &value, nullptr);
}

void F_DsMapSetPre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    const RValue key = Plain(&args[1]), value = Plain(&args[2]);
    // The result is set before the map is looked up, so the new value comes back even when the map
    // is missing. ds_list_set_pre differs: it returns early without a result.
    RValue_Assign(&result, &value);
    if (CDS_Map* map = MapArg(args, 0)) map->Replace(&key, &value, nullptr);
}

void F_DsMapSetPost(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    CDS_Map* map = MapArg(args, 0);
    if (map == nullptr) return;
    const RValue key = Plain(&args[1]), value = Plain(&args[2]);
    // Passing the result as the third argument asks for the value the key held before; ds_map_set
    // and ds_map_set_pre pass null there.
    map->Replace(&key, &value, &result);
}

void F_DsMapReplace(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    CDS_Map* map = MapArg(args, 0);
    if (map == nullptr) return;
    const RValue key = Plain(&args[1]), value = Plain(&args[2]);
    // The names cross over: ds_map_replace calls CDS_Map::Set, and ds_map_set calls
    // CDS_Map::Replace. Exchanging them to make the names match would change which builtin renews
    // the stored key.
    result = RValue_Real(map->Set(&key, &value) ? 1.0 : 0.0);
}

// The nested forms: `kMark` says which table the value must name.
template <uint32_t kMark>
bool NamesLive(int32_t index)
{
    // The nested builtins ask this before they set a mark. Only DS_MARK_LIST selects the list
    // table and anything else is looked up among the maps, so a further kind of nested container
    // would need its own branch here and in InvalidValueText.
    return kMark == DS_MARK_LIST ? g_DsTables.lists.Get(index) != nullptr : g_DsTables.maps.Get(index) != nullptr;
}

template <uint32_t kMark>
const char* InvalidValueText()
{
    return kMark == DS_MARK_LIST ? "Invalid list index for value" : "Invalid map index for value";
}

template <uint32_t kMark>
void F_DsMapAddNested(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    CDS_Map* map = MapArg(args, 0);
    if (map == nullptr) return;
    // Only a plain number names the container here.
    RValue value = args[2];
    // The whole kind is compared, so a string, an integer kind or a value that still carries a
    // mark is refused before its index is looked up.
    if (value.kind != VALUE_REAL || !NamesLive<kMark>(INT32_RValue(&value))) {
        Error_Report(InvalidValueText<kMark>(), false);
        return;
    }
    // The kind becomes the mark alone, which fits only because the value was just checked to be
    // VALUE_REAL. F_DsMapReplaceNested accepts other kinds and has to keep their low bits.
    value.kind = kMark;
    const RValue key = Plain(&args[1]);
    result = RValue_Real(map->Add(&key, &value) ? 1.0 : 0.0);
}

template <uint32_t kMark>
void F_DsMapReplaceNested(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    CDS_Map* map = MapArg(args, 0);
    if (map == nullptr) return;
    const int32_t index = Arg_GetInt32(args, 2);
    // Keeps a map from owning itself, which would make anything that follows ownership come back
    // to where it began. ds_map_replace_map on map 4 with value 4 stops here. ds_map_replace_list
    // with the same numbers goes on, since list 4 and map 4 are entries of different tables.
    if (kMark == DS_MARK_MAP && index == Arg_GetInt32(args, 0)) {
        Error_Report("Unable to use same map for replace", false);
        return;
    }
    if (!NamesLive<kMark>(index)) {
        Error_Report(InvalidValueText<kMark>(), false);
        return;
    }
    RValue value = args[2];
    // Keeps the low 28 bits, which hold the value's own kind, and sets the mark above them, so the
    // number is still read back in the form in which it was given.
    value.kind = (value.kind & 0x0FFFFFFFu) | kMark;
    const RValue key = Plain(&args[1]);
    result = RValue_Real(map->Set(&key, &value) ? 1.0 : 0.0);
}

void F_DsMapDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    if (CDS_Map* map = MapArg(args, 0)) map->Remove(&args[1]);
}

void F_DsMapExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    // The element is tested and not its value, so a key that holds undefined still counts as
    // present.
    if (CDS_Map* map = MapArg(args, 0)) result = RValue_Real(map->FindElement(&args[1]) != nullptr ? 1.0 : 0.0);
}

void F_DsMapFindValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    CDS_Map* map = MapArg(args, 0);
    if (map == nullptr) return;
    // Undefined comes back for an absent key and for a key that holds undefined; ds_map_exists
    // tells the two apart.
    if (const CDS_MapElement* e = map->FindElement(&args[1]))
        HandBack(result, &e->m_value);
    else
        SetUndefined(result);
}

// The key of an element, or undefined.
void HandBackKey(RValue& result, const CDS_MapElement* e)
{
    if (e != nullptr)
        HandBack(result, &e->m_key);
    else
        SetUndefined(result);
}

void F_DsMapFindPrevious(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    if (CDS_Map* map = MapArg(args, 0)) HandBackKey(result, map->FindPrevious(&args[1]));
}

void F_DsMapFindNext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    if (CDS_Map* map = MapArg(args, 0)) HandBackKey(result, map->FindNext(&args[1]));
}

// A script walks a map by calling this and then ds_map_find_next until it gets undefined. Each
// call takes and releases the lock on its own, so the map can change between two steps of the
// walk.
void F_DsMapFindFirst(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    if (CDS_Map* map = MapArg(args, 0)) HandBackKey(result, map->FindFirst());
}

void F_DsMapFindLast(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    if (CDS_Map* map = MapArg(args, 0)) HandBackKey(result, map->FindLast());
}

void F_DsMapWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DS_AutoMutex lock;
    if (CDS_Map* map = MapArg(args, 0)) map->WriteToString(&result);
}

void F_DsMapRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    DS_AutoMutex lock;
    CDS_Map* map = MapArg(args, 0);
    if (map == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    if (argc > 2) Arg_GetInt32(args, 2);  // the legacy flag: read, not used
    map->ReadFromString(text);
}

// The secure forms on a host that does not offer them: each says so and
// gives -1.
template <const char* kText>
void F_DsMapSecureStub(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_Real(-1);
    Error_Report(kText, false);
}

// These are named arrays because a string literal cannot be a template argument, nor can a pointer
// to one; F_DsMapSecureStub needs the address of an object with static storage.
constexpr char kSecureSave[] = "ds_map_secure_save() not currently supported on Windows UAP";
constexpr char kSecureLoad[] = "ds_map_secure_load() not currently supported on Windows UAP";
constexpr char kSecureSaveBuffer[] = "ds_map_secure_save_buffer() not currently supported on Windows UAP";
constexpr char kSecureLoadBuffer[] = "ds_map_secure_load_buffer() not currently supported on Windows UAP";

} // namespace

void InitDSFunctions()
{
    struct Entry {
        const char* name;
        TRoutine function;
        int32_t argumentCount;
    };
    // A count of -1 marks the builtins that take a run of values: the stack push, the queue
    // enqueue and ds_list_add. ds_map_create, ds_list_read and ds_map_read are listed without
    // their optional argument, and their functions test argc before they touch it.
    static constexpr Entry kEntries[] = {
        {"ds_set_precision", F_DsSetPrecision, 1},
        {"ds_exists", F_DsExists, 2},
        {"ds_stack_create", F_DS_Stack_Create, 0},
        {"ds_stack_destroy", F_DS_Stack_Destroy, 1},
        {"ds_stack_clear", F_DS_Stack_Clear, 1},
        {"ds_stack_copy", F_DS_Stack_Copy, 2},
        {"ds_stack_size", F_DS_Stack_Size, 1},
        {"ds_stack_empty", F_DS_Stack_Empty, 1},
        {"ds_stack_push", F_DS_Stack_Push, -1},
        {"ds_stack_pop", F_DS_Stack_Pop, 1},
        {"ds_stack_top", F_DS_Stack_Top, 1},
        {"ds_stack_write", F_DS_Stack_Write, 1},
        {"ds_stack_read", F_DS_Stack_Read, 2},
        {"ds_queue_create", F_DS_Queue_Create, 0},
        {"ds_queue_destroy", F_DS_Queue_Destroy, 1},
        {"ds_queue_clear", F_DS_Queue_Clear, 1},
        {"ds_queue_copy", F_DS_Queue_Copy, 2},
        {"ds_queue_size", F_DS_Queue_Size, 1},
        {"ds_queue_empty", F_DS_Queue_Empty, 1},
        {"ds_queue_enqueue", F_DS_Queue_Enqueue, -1},
        {"ds_queue_dequeue", F_DS_Queue_Dequeue, 1},
        {"ds_queue_head", F_DS_Queue_Head, 1},
        {"ds_queue_tail", F_DS_Queue_Tail, 1},
        {"ds_queue_write", F_DS_Queue_Write, 1},
        {"ds_queue_read", F_DS_Queue_Read, 2},
        {"ds_list_create", F_DsListCreate, 0},
        {"ds_list_destroy", F_DsListDestroy, 1},
        {"ds_list_clear", F_DsListClear, 1},
        {"ds_list_copy", F_DsListCopy, 2},
        {"ds_list_size", F_DsListSize, 1},
        {"ds_list_empty", F_DsListEmpty, 1},
        {"ds_list_add", F_DsListAdd, -1},
        {"ds_list_insert", F_DsListInsert, 3},
        {"ds_list_replace", F_DsListReplace, 3},
        {"ds_list_delete", F_DsListDelete, 2},
        {"ds_list_find_index", F_DsListFindIndex, 2},
        {"ds_list_find_value", F_DsListFindValue, 2},
        {"ds_list_mark_as_list", F_DsListMark<DS_MARK_LIST>, 2},
        {"ds_list_mark_as_map", F_DsListMark<DS_MARK_MAP>, 2},
        {"ds_list_sort", F_DsListSort, 2},
        {"ds_list_shuffle", F_DsListShuffle, 1},
        {"ds_list_write", F_DsListWrite, 1},
        {"ds_list_read", F_DsListRead, 2},
        {"ds_list_set", F_DsListSet, 3},
        {"ds_list_set_post", F_DsListSetPost, 3},
        {"ds_list_set_pre", F_DsListSetPre, 3},
        {"ds_map_create", F_DsMapCreate, 0},
        {"ds_map_destroy", F_DsMapDestroy, 1},
        {"ds_map_clear", F_DsMapClear, 1},
        {"ds_map_copy", F_DsMapCopy, 2},
        {"ds_map_size", F_DsMapSize, 1},
        {"ds_map_empty", F_DsMapEmpty, 1},
        {"ds_map_add", F_DsMapAdd, 3},
        {"ds_map_set", F_DsMapSet, 3},
        {"ds_map_set_pre", F_DsMapSetPre, 3},
        {"ds_map_set_post", F_DsMapSetPost, 3},
        {"ds_map_add_list", F_DsMapAddNested<DS_MARK_LIST>, 3},
        {"ds_map_add_map", F_DsMapAddNested<DS_MARK_MAP>, 3},
        {"ds_map_replace", F_DsMapReplace, 3},
        {"ds_map_replace_list", F_DsMapReplaceNested<DS_MARK_LIST>, 3},
        {"ds_map_replace_map", F_DsMapReplaceNested<DS_MARK_MAP>, 3},
        {"ds_map_delete", F_DsMapDelete, 2},
        {"ds_map_exists", F_DsMapExists, 2},
        {"ds_map_find_value", F_DsMapFindValue, 2},
        {"ds_map_find_previous", F_DsMapFindPrevious, 2},
        {"ds_map_find_next", F_DsMapFindNext, 2},
        {"ds_map_find_first", F_DsMapFindFirst, 1},
        {"ds_map_find_last", F_DsMapFindLast, 1},
        {"ds_map_write", F_DsMapWrite, 1},
        {"ds_map_read", F_DsMapRead, 2},
        {"ds_map_secure_save", F_DsMapSecureStub<kSecureSave>, 2},
        {"ds_map_secure_load", F_DsMapSecureStub<kSecureLoad>, 1},
        {"ds_map_secure_load_buffer", F_DsMapSecureStub<kSecureLoadBuffer>, 1},
        {"ds_map_secure_save_buffer", F_DsMapSecureStub<kSecureSaveBuffer>, 2},
        {"ds_priority_create", F_DS_Priority_Create, 0},
        {"ds_priority_destroy", F_DS_Priority_Destroy, 1},
        {"ds_priority_clear", F_DS_Priority_Clear, 1},
        {"ds_priority_copy", F_DS_Priority_Copy, 2},
        {"ds_priority_size", F_DS_Priority_Size, 1},
        {"ds_priority_empty", F_DS_Priority_Empty, 1},
        {"ds_priority_add", F_DS_Priority_Add, 3},
        {"ds_priority_change_priority", F_DS_Priority_ChangePriority, 3},
        {"ds_priority_find_priority", F_DS_Priority_FindPriority, 2},
        {"ds_priority_delete_value", F_DS_Priority_DeleteValue, 2},
        {"ds_priority_delete_min", F_DS_Priority_DeleteMin, 1},
        {"ds_priority_find_min", F_DS_Priority_FindMin, 1},
        {"ds_priority_delete_max", F_DS_Priority_DeleteMax, 1},
        {"ds_priority_find_max", F_DS_Priority_FindMax, 1},
        {"ds_priority_write", F_DS_Priority_Write, 1},
        {"ds_priority_read", F_DS_Priority_Read, 2},
    };
    // The host chooses the secure forms before this runs.
    struct Secure {
        const char* name;
        TRoutine function;
    };
    // Matched to the main table by name, while the argument count still comes from that table. A
    // name spelled differently here would leave the stub registered without any message.
    static constexpr Secure kSecure[] = {
        {"ds_map_secure_save", F_DsMapSecureSave},
        {"ds_map_secure_load", F_DsMapSecureLoad},
        {"ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer},
        {"ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer},
    };
    // Asked once before the loop, so the four secure builtins are either all stubs or all working
    // ones.
    const bool secure = DsMap_SecureMapsAvailable();
    for (const Entry& e : kEntries) {
        TRoutine function = e.function;
        if (secure)
            for (const Secure& s : kSecure)
                if (std::strcmp(s.name, e.name) == 0) function = s.function;
        Code_Function_Add(e.name, function, e.argumentCount, true);
    }
    // The grids come last; their getter and setter in the form the checks
    // flag chooses.
    DsGrid_AddFunctions();
}
