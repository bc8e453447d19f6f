#include "runner/builtins/device/achievement_queue.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/storage/storage.h"
#include "runner/builtins/device/queue_builtins.h"
#include "runner/builtins/device/script_call_queue.h"
#include "runner/data/load_save.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"

AchievementQueueState g_AchievementQueue;
AchievementServiceState g_AchievementService;

namespace {

// "player" followed directly by the cache's own name.
std::string CacheName()
{
    char name[64];
    snprintf(name, sizeof name, "%s%s", "player", kAchievementCacheName);
    return name;
}

void PutUInt32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetUInt32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// The delivery to a service: this system has none, only the log lines.
void Deliver(const AchievementRecord& record)
{
    if (record.kind == 1) DebugConsole->Output("Post High Score %s\n", record.name);
    else DebugConsole->Output("Post Achievement %s\n", record.name);
}

// The posting builtins' checks: two arguments, a text and a number. False
// after the report.
bool PostArgumentsValid(int argc, RValue* args)
{
    if (argc != 2) {
        Error_Report("Illegal argument count", false);
        return false;
    }
    if (RValue_Kind(&args[0]) != VALUE_STRING || !Arg_IsNumber(&args[1])) {
        Error_Report("Illegal argument type", false);
        return false;
    }
    return true;
}

} // namespace

void AchievementQueueState::Reset()
{
    for (AchievementRecord* r = head; r != nullptr;) {
        AchievementRecord* next = r->next;
        MemoryManager::Free(r);
        r = next;
    }
    *this = AchievementQueueState{};
}

std::recursive_mutex& AchievementQueue_Lock()
{
    static std::recursive_mutex lock;
    return lock;
}

void AchievementQueue_Init()
{
    // The posting step starts again with the list: a current record never
    // outlives the list that held it.
    std::lock_guard<std::recursive_mutex> guard(AchievementQueue_Lock());
    g_AchievementQueue.Reset();
}

void ZorvQueues_Create()
{
    ScriptCallQueue_Lock();
    AchievementQueue_Init();
}

namespace {

// A record at the tail, unless the queue is full; true when it was added.
bool Append(int32_t kind, const char* name, int32_t value)
{
    AchievementQueueState& q = g_AchievementQueue;
    if (q.count > kAchievementQueueLimit) return false;
    if (name == nullptr) name = "";
    const size_t length = strlen(name);
    auto* record =
        static_cast<AchievementRecord*>(MemoryManager::Alloc(sizeof(AchievementRecord) + length + 1, true));
    record->name = reinterpret_cast<char*>(record + 1);
    memcpy(record->name, name, length + 1);
    record->kind = kind;
    record->value = value;
    AchievementQueue_Append(record);
    return true;
}

} // namespace

void Achievement_Enqueue(int32_t kind, const char* name, int32_t value)
{
    if (Append(kind, name, value)) Achievement_SaveCache();
}

void Achievement_SaveCache()
{
    const AchievementQueueState& q = g_AchievementQueue;
    const std::string name = CacheName();
    size_t size = 0;
    for (const AchievementRecord* r = q.head; r != nullptr; r = r->next) size += strlen(r->name) + 9;
    if (size == 0) {
        // The file holds the queue as it stands: none left, no file.
        const std::string path = LoadSave_SavePath(name.c_str());
        if (!path.empty()) std::remove(path.c_str());
        return;
    }
    if (size > static_cast<size_t>(INT32_MAX)) return;
    auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(size, false));
    size_t at = 0;
    for (const AchievementRecord* r = q.head; r != nullptr; r = r->next) {
        const size_t n = strlen(r->name);
        PutUInt32(image + at, static_cast<uint32_t>(r->kind));
        memcpy(image + at + 4, r->name, n + 1);
        PutUInt32(image + at + n + 5, static_cast<uint32_t>(r->value));
        at += n + 9;
    }
    LoadSave_WriteFile(name.c_str(), image, static_cast<int>(size));
    MemoryManager::Free(image);
}

bool Achievement_LoadCache()
{
    if (g_AchievementQueue.head != nullptr) return false;
    const std::string path = LoadSave_SavePath(CacheName().c_str());
    if (path.empty()) return false;
    // Never read through a link in the cache's place: the queue's next
    // write replaces the link, never writes through it.
    std::string bytes;
    if (Storage_ReadFile(path, &bytes) != 0) return false;
    const auto* image = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t end = bytes.size();
    // The records are queued as they are read, and the file written once
    // afterwards, whole, where it then holds something else than the queue:
    // the queue's image is the file's records up to the first cut short or
    // refused (a full queue), so only their bytes are counted.
    size_t queued = 0;
    bool added = false;
    for (size_t at = 0; at < end;) {
        // A record cut short (no room for its kind, no NUL of its name, or
        // no room for its value) ends the read: nothing past the image.
        if (end - at < 4) break;
        const uint8_t* nameStart = image + at + 4;
        const void* nul = memchr(nameStart, 0, end - at - 4);
        if (nul == nullptr) break;
        const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - nameStart);
        if (end - at - 4 - n - 1 < 4) break;
        const auto kind = static_cast<int32_t>(GetUInt32(image + at));
        const auto value = static_cast<int32_t>(GetUInt32(nameStart + n + 1));
        if (!Append(kind, reinterpret_cast<const char*>(nameStart), value)) break;
        added = true;
        at += n + 9;
        queued = at;
    }
    if (added && queued != end) Achievement_SaveCache();
    return false;
}

void AchievementQueue_Unlink(AchievementRecord* record)
{
    AchievementQueueState& q = g_AchievementQueue;
    if (record->previous != nullptr) record->previous->next = record->next;
    else q.head = record->next;
    if (record->next != nullptr) record->next->previous = record->previous;
    else q.tail = record->previous;
    record->next = record->previous = nullptr;
    --q.count;
}

void AchievementQueue_Append(AchievementRecord* record)
{
    AchievementQueueState& q = g_AchievementQueue;
    record->next = nullptr;
    record->previous = q.tail;
    if (q.tail != nullptr) q.tail->next = record;
    else q.head = record;
    q.tail = record;
    ++q.count;
}

void AchievementQueue_Remove(AchievementRecord* record)
{
    AchievementQueue_Unlink(record);
    if (g_AchievementQueue.current == record) g_AchievementQueue.current = nullptr;
    MemoryManager::Free(record);
    Achievement_SaveCache();
}

void Achievement_ProcessQueue()
{
    AchievementQueueState& q = g_AchievementQueue;
    // Every frame comes here: without a service it costs one load.
    if (!g_AchievementService.available.load(std::memory_order_relaxed) || q.count == 0) return;
    std::lock_guard<std::recursive_mutex> guard(AchievementQueue_Lock());
    switch (q.postState) {
    case kAchievementIdle:
        if (q.head == nullptr) break;
        q.current = q.head;
        q.postState = kAchievementPosting;
        if (q.current->kind >= 1 && q.current->kind <= 3) {
            Deliver(*q.current);
        } else {
            AchievementQueue_Remove(q.current);
            q.backOff = kAchievementBackOffFrames;
            q.postState = kAchievementBackOff;
        }
        break;
    case kAchievementPosting:
        break;
    case kAchievementDelivered:
        if (q.current != nullptr) AchievementQueue_Remove(q.current);
        q.postState = kAchievementIdle;
        break;
    case kAchievementFailed:
        q.backOff = kAchievementBackOffFrames;
        q.postState = kAchievementBackOff;
        if (q.current != nullptr) {
            AchievementQueue_Unlink(q.current);
            AchievementQueue_Append(q.current);
        }
        Achievement_SaveCache();
        q.current = nullptr;
        break;
    case kAchievementBackOff:
        if (q.backOff < 1) q.postState = kAchievementIdle;
        else --q.backOff;
        break;
    default:
        break;
    }
}

void Achievement_PostCompleted(bool delivered)
{
    std::lock_guard<std::recursive_mutex> guard(AchievementQueue_Lock());
    AchievementQueueState& q = g_AchievementQueue;
    if (q.postState == kAchievementPosting && q.current != nullptr)
        q.postState = delivered ? kAchievementDelivered : kAchievementFailed;
}

void F_Achievement_Available(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_Real(g_AchievementService.available.load() ? 1.0 : 0.0);
}

void F_Achievement_Post(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_Real(0);
    if (!PostArgumentsValid(argc, args)) return;
    if (!g_AchievementService.available.load()) return;
    // A service would post these; none queues a record.
    (void)Arg_GetFloat(args, 1);
    (void)Arg_GetString(args, 0);
}

void F_Achievement_PostScore(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_Real(0);
    if (!PostArgumentsValid(argc, args)) return;
    if (!g_AchievementService.available.load()) return;
    (void)Arg_GetInt32(args, 1);
    (void)Arg_GetString(args, 0);
}

void F_Achievement_Event(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    DebugConsole->Output("Calling F_Zorv_AchievementEvent\n");
    result = RValue_Real(0);
    // The argument is read as a text: a call without one gets the getter's
    // error for an undefined first argument.
    RValue missing = RValue_Undefined();
    (void)Arg_GetString(argc >= 1 ? args : &missing, 0);
}
