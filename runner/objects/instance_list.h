#pragma once
// The lists that hold a room's instances and the iteration over a target.
//
// - A room keeps its active and deactivated instances in two lists of its
//   own, doubly linked through each instance's next and previous fields, in
//   ascending depth; a new instance goes after those of equal depth.
// - The runner-wide change lists hold the instances whose object, activation
//   or depth changed during the current event pass; the run loop applies and
//   empties them between passes, and iterations over an object target see
//   them meanwhile.
// - CInstanceIterator walks what a target names: -1 self, -2 other, -3 the
//   room's active list, an id of 100000 or more that instance, 0 to 99999
//   the instances of that object and of its descendants.

#include <cstdint>
#include <map>
#include <vector>

#include "runner/objects/objects.h"

// A room list. An instance is in at most one room list at a time.
struct CInstanceList {
    CInstance* m_pFirst = nullptr;
    CInstance* m_pLast = nullptr;
    int32_t m_count = 0;

    // Inserts by depth: after every instance whose sorted depth is not above
    // the instance's depth. The instance's sorted depth becomes its depth.
    void InsertSorted(CInstance* instance);
    // Links the instance at the tail, whatever its depth.
    void Append(CInstance* instance);
    // Unlinks the instance; nothing when it is not in this list.
    void Remove(CInstance* instance);
    bool Contains(const CInstance* instance) const;

    // The last instance of each sorted depth, kept while the list is in
    // ascending sorted depth, so that an insertion by depth finds its place
    // without walking: it goes after the last instance of the greatest depth
    // not above its own, which is where a walk back from the tail stops.
    // A depth that has no order (NaN) or an instance appended out of order
    // leaves the list unordered: insertions walk until it is empty again.
    std::map<float, CInstance*> m_depthTails;
    bool m_unordered = false;

private:
    // Gives a newly linked instance an order key between its neighbours'
    // (see CInstance::m_ListOrder), spacing out the keys of the smallest
    // aligned key range around it that is sparse enough when there is no
    // room between them.
    void OrderLinked(CInstance* instance);
    void IndexLinked(CInstance* instance);
    void IndexUnlinking(const CInstance* instance);
};

// The current room's lists, as the runner walks them. Each room keeps its
// own two (CRoom::m_active, CRoom::m_deactivated); while no room is current
// (between games, while a game is loaded) they read as empty.
CInstance* Room_FirstActive();
CInstance* Room_FirstDeactivated();
int32_t Room_ActiveCount();

// Which of an instance's entry counts a change list keeps
// (CInstance::m_ChangeListEntries), or none.
enum ChangeListKind : int32_t {
    kChangeListUntracked = -1,
    kChangeListObject = 0,
    kChangeListActivation = 1,
    kChangeListDepth = 2,
    kChangeListStray = 3,
    kChangeListKinds = 4,
};

// A growable array of instance pointers (doubling). A tracked list keeps in
// each instance how many entries it has there, so that membership needs no
// scan and an instance with none leaves at once.
struct CInstancePtrList {
    CInstance** m_items = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    int32_t m_kind = kChangeListUntracked;
    // Instances deleted during a batch (ChangeListBatch) whose entries are
    // still in the array: dropped together when the batch ends.
    std::vector<const CInstance*> m_dropped;

    void Add(CInstance* instance);
    // Drops every entry of the instance, keeping the order of the rest.
    void Remove(CInstance* instance);
    bool Contains(const CInstance* instance) const;
    // Empties the list, keeping its storage.
    void Reset();
    // Empties the list and frees its storage.
    void Clear();
    // Drops the entries of the instances deleted during a batch.
    void DropDeleted();
};

// Deletions of many instances (a purge, the end of a room): while one is
// open, a deleted instance's change-list entries are dropped together when
// the last one closes instead of by a scan of the list each. No code may
// read the change lists while one is open.
struct ChangeListBatch {
    ChangeListBatch();
    ~ChangeListBatch();
    ChangeListBatch(const ChangeListBatch&) = delete;
    ChangeListBatch& operator=(const ChangeListBatch&) = delete;
};

// The change lists and the state of their batches.
struct ChangeListState {
    // Instances whose object, activation or depth changed this pass.
    CInstancePtrList objectChanges{nullptr, 0, 0, kChangeListObject, {}};
    CInstancePtrList activationChanges{nullptr, 0, 0, kChangeListActivation, {}};
    CInstancePtrList depthSort{nullptr, 0, 0, kChangeListDepth, {}};
    // Instances whose activation may not match the room list that holds
    // them and that the activation-change list no longer holds: a copy of a
    // deactivated instance, and the pending changes of instances that a room
    // change carried or kept. The activation update takes them with the
    // activation-change list, and keeps those outside the current room's
    // lists.
    CInstancePtrList strays{nullptr, 0, 0, kChangeListStray, {}};
    int32_t batchDepth = 0;

    // Empties the lists and frees their storage. The instances they named
    // take themselves off as they are deleted, so after the game's instances
    // have gone the lists name none.
    void Reset();
};
// Hidden: only the program itself names it, so its code reaches it at a
// fixed distance instead of through the table of exported addresses.
extern ChangeListState g_ChangeListState __attribute__((visibility("hidden")));

inline constexpr CInstancePtrList& g_ObjectChangeList = g_ChangeListState.objectChanges;
inline constexpr CInstancePtrList& g_ActivationChangeList = g_ChangeListState.activationChanges;
inline constexpr CInstancePtrList& g_DepthSortList = g_ChangeListState.depthSort;
inline constexpr CInstancePtrList& g_ActivationStrays = g_ChangeListState.strays;
// Notes the instance (once) among them.
void Activation_NoteStray(CInstance* instance);
// Empties the activation-change list without applying it (a room ends);
// the instances still alive become strays.
void Activation_DropPending();

// Queues the instance (once) for re-insertion by depth between passes.
void Instance_QueueDepthSort(CInstance* instance);

// Unlinks the instance from the room list that holds it, if any.
void Room_UnlinkInstance(CInstance* instance);

// Walks the instances a target names. Callers loop while Current() gives an
// instance, skip the marked and deactivated ones themselves, and Advance().
// Object targets yield the object's all-instances list, then the entries of
// the object-change list whose object index is exactly the target, then
// those of the activation-change list.
class CInstanceIterator {
public:
    void Start(int32_t target, CInstance* self, CInstance* other);
    CInstance* Current();
    void Advance();

    enum Mode : int32_t {
        kRoom = -2,
        kSingle = -1,
        kObjectList = 0,
        kObjectChanges = 1,
        kActivationChanges = 2,
        kFinished = 3,
    };

    CLinkedList<CInstance>::Node* m_pNode = nullptr;  // in the object's all-instances list
    CInstance* m_pRoomCursor = nullptr;
    CObject* m_pObject = nullptr;
    CInstance* m_pSingle = nullptr;
    int32_t m_Target = 0;
    int32_t m_Mode = kFinished;
    int32_t m_Index = 0;
};
