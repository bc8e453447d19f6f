#pragma once
// The achievement and score posting queue: posts wait in a doubly linked
// list, oldest first, kept in the save area's cache file
// ("playerachievementcache.dat") so that they outlive the run; once a frame
// the posting step hands the oldest to the online service and reacts to the
// outcome: a failed post goes to the back of the queue and nothing is posted
// for 600 frames.
//
// No online service stands behind the queue on this platform: the
// service-available flag stays false, the posting builtins only check their
// arguments and the step does nothing. The cache is still read at every game
// start and written at every run's end, so a queue a cache file holds is
// kept as it stands.
//
// Cache file: the records from head to tail, back to back, no header: kind
// (uint32 LE), the name's n bytes and a NUL, value (uint32 LE); n + 9 bytes
// each.

#include <atomic>
#include <cstdint>
#include <mutex>

// One post: a memory-manager block holding the record and, right behind it,
// its name.
struct AchievementRecord {
    AchievementRecord* next;      // towards the tail
    AchievementRecord* previous;  // towards the head
    int32_t kind;                 // 1 high score, 2 and 3 achievement; others are dropped
    char* name;                   // the text behind the record
    int32_t value;
};

// The posting states of the step.
enum AchievementPostState : int32_t {
    kAchievementIdle = 0,
    kAchievementPosting = 1,    // a delivery is under way
    kAchievementDelivered = 2,  // set by the delivery's completion
    kAchievementFailed = 3,     // set by the delivery's completion
    kAchievementBackOff = 4,
};

// The frames nothing is posted after a failure or a dropped record.
constexpr int32_t kAchievementBackOffFrames = 600;
// A new record is refused while the queue holds more than this many.
constexpr int32_t kAchievementQueueLimit = 2048;
constexpr const char* kAchievementCacheName = "achievementcache.dat";

// The queue (the game part): records, count and the posting step's state.
// The game's end has saved it to the cache file by the time it ends; the
// next game start loads the file.
struct AchievementQueueState {
    AchievementRecord* head = nullptr;
    AchievementRecord* tail = nullptr;
    int32_t count = 0;
    int32_t postState = kAchievementIdle;
    int32_t backOff = 0;  // frames
    // The record being posted; always one of the list's, or null.
    AchievementRecord* current = nullptr;
    // Frees every record; the list and the step return to their start.
    void Reset();
};
extern AchievementQueueState g_AchievementQueue;

// Whether an online service takes posts (the process part). Nothing in the
// system sets it; tests do, to drive the posting states. Read on the runner
// thread, written by a service on its own.
struct AchievementServiceState {
    std::atomic<bool> available{false};
    void Reset() { available.store(false); }
};
extern AchievementServiceState g_AchievementService;

// The achievement-queue lock: the posting step holds it, and so must a
// delivery's completion. Made once per process. Enqueue, load and save run
// on the runner thread and take no lock.
std::recursive_mutex& AchievementQueue_Lock();

// The registration's first step: the queue emptied, the posting step back
// at its start.
void AchievementQueue_Init();
// Adds a record at the tail and saves the cache; refused (nothing happens)
// while the count is above the limit.
void Achievement_Enqueue(int32_t kind, const char* name, int32_t value);
// Writes the queue as the whole cache file; an empty queue removes the file,
// so that posts removed meanwhile are not read again.
void Achievement_SaveCache();
// Reads the cache file into an empty queue, once; does nothing when the
// queue holds records or the file is absent. A truncated last record ends
// the read, and so does a full queue; the file is then written once, whole,
// to hold the queue as it stands (as rewriting it after each record would
// leave it). Always false.
bool Achievement_LoadCache();
// Unlinks without freeing; links at the tail; unlinks, frees and saves.
void AchievementQueue_Unlink(AchievementRecord* record);
void AchievementQueue_Append(AchievementRecord* record);
void AchievementQueue_Remove(AchievementRecord* record);
// The per-frame posting step.
void Achievement_ProcessQueue();
// A delivery's outcome (any thread; takes the lock): the post under way was
// delivered, or failed. Ignored unless a post is under way.
void Achievement_PostCompleted(bool delivered);
