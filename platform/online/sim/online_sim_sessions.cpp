/*
 * Keeps multiplayer sessions, members' activities and matchmaking tickets in one JSON file that
 * several devices and processes share. A change takes the store's file lock, parses the file,
 * alters the tree in memory, moves the store's counter on and writes the file back before the lock
 * goes. Asynchronous calls post that work and hand the outcome to a completion. Poll, called over
 * and over, peeks at the counter without the lock and takes a full look when it moved, telling the
 * contexts whose sessions changed. Each device holds a lock file while it lives, which is how the
 * others notice that it ended and clear what it left. Where both locks are needed, the store's
 * lock is taken before m_mutex.
 */
#include "platform/online/sim/online_sim_sessions.h"

#include <fcntl.h>
#include <json-c/json.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/online/online_service.h"
#include "platform/online/sim/online_sim.h"
#include "platform/online/sim/online_sim_matchmaking.h"
#include "platform/storage/storage.h"

namespace {

// The format this code reads and writes. With 1 here, a file saying 2 is refused as newer and left
// alone, while one saying 0 or nothing counts as damaged and is set aside.
constexpr int64_t kFormat = 1;

// Holds the store's exclusive lock while it lives: waited for as long as it
// takes, not at all, or a bounded time (OnlineSimLockWait).
class StoreLock {
public:
    // The caller must ask Held() afterwards, since a failed open or a given-up wait leaves no lock
    // and raises nothing. flock belongs to the opening of the file, so two of these in one process
    // exclude each other too: taking a second one while the first lives would wait on itself.
    explicit StoreLock(const std::string& path, OnlineSimLockWait wait = OnlineSimLockWait::Always)
    {
        m_fd = Storage_OpenFile(path, O_RDWR | O_CREAT);
        if (m_fd < 0) return;
        // Used by the bounded wait: with a try every 2 ms, it gives up after about 2 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            const int result = flock(m_fd, wait == OnlineSimLockWait::Always ? LOCK_EX : LOCK_EX | LOCK_NB);
            if (result == 0) return;
            // A signal cut the call short; that says nothing about the lock, so it is tried again
            // without looking at the deadline.
            if (errno == EINTR) continue;
            // EWOULDBLOCK means somebody else holds the lock. Other errors will not pass by
            // waiting, so they end the loop at once, as does the first refusal when no waiting is
            // wanted.
            if (errno != EWOULDBLOCK || wait == OnlineSimLockWait::Never ||
                std::chrono::steady_clock::now() >= deadline)
                break;
            usleep(2000);
        }
        close(m_fd);
        m_fd = -1;
    }
    ~StoreLock()
    {
        // Closing the descriptor also releases the flock, so no separate unlock is needed.
        if (m_fd >= 0) close(m_fd);
    }
    bool Held() const { return m_fd >= 0; }
    // A copy would close the same descriptor twice and let the lock go early.
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int m_fd = -1;
};

// Rewritten in place under the store's lock: every reader takes the lock,
// so none sees a part-written file. (Replacing it by rename would make the
// file system flush it on every change.)
bool WriteText(const std::string& path, const std::string& text)
{
    // Opened without O_TRUNC: the old text is overwritten from the front and its tail is cut off
    // afterwards. The caller holds the store's lock.
    const int fd = Storage_OpenFile(path, O_WRONLY | O_CREAT);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        // pwrite may take fewer bytes than offered, so the loop goes on from what is done, with an
        // explicit offset.
        const ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // A shorter text would leave the end of the old one behind it. If 500 bytes become 420, the
    // cut to 420 removes the last 80, which would otherwise break the JSON. After an incomplete
    // write nothing is cut.
    const bool ok = done == text.size() && ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    // The file is closed whatever happened before, and a failing close makes the write count as
    // failed.
    return close(fd) == 0 && ok;
}

// The pointer is borrowed from the tree and must not be put. Null comes back for a missing key,
// for a JSON null and for an object that is itself null or not an object, so calls can be nested
// without checks between them.
json_object* Member(json_object* object, const char* key)
{
    json_object* value = nullptr;
    return json_object_object_get_ex(object, key, &value) ? value : nullptr;
}

// The length of an array; 0 for anything else (an optional array absent).
size_t Length(json_object* array)
{
    return json_object_is_type(array, json_type_array) ? json_object_array_length(array) : 0;
}

// A missing member gives false, since json-c's null has no string type.
bool IsText(json_object* object, const char* key) { return json_object_is_type(Member(object, key), json_type_string); }

// The length comes from json-c and not from a terminator, so text with a zero byte in it is kept
// whole.
std::string Text(json_object* object, const char* key)
{
    json_object* value = Member(object, key);
    return std::string(json_object_get_string(value), static_cast<size_t>(json_object_get_string_len(value)));
}

// Compares in place without building a string. The lengths are compared first, so "ab" does not
// match "abc".
bool TextIs(json_object* object, const char* key, const std::string& expected)
{
    json_object* value = Member(object, key);
    return static_cast<size_t>(json_object_get_string_len(value)) == expected.size() &&
           std::memcmp(json_object_get_string(value), expected.data(), expected.size()) == 0;
}

// A whole number of at least 0, or -1.
int64_t Whole(json_object* object, const char* key)
{
    // Text, fractions and missing members have another type and give -1. Callers lean on this: a
    // missing number fails a range check and compares as lower than any stored one.
    json_object* value = Member(object, key);
    if (!json_object_is_type(value, json_type_int)) return -1;
    // errno keeps its value from earlier calls, so it is cleared to make sure that an error seen
    // below belongs to this conversion.
    errno = 0;
    const int64_t number = json_object_get_int64(value);
    return errno == 0 && number >= 0 ? number : -1;
}

// The counters the store moves on (its own, each session's change number,
// the numbers of tickets and matches) stay below 2^53, the largest whole
// number every JSON reader holds exactly: no store comes near it, and a
// change may move one on a few times without overflowing. A counter past it,
// or below 0, is damage.
constexpr int64_t kCounterLimit = int64_t{1} << 53;

// The -1 that Whole gives for a missing or wrong member fails the lower bound. The upper bound is
// exclusive: 2^53 itself is refused.
bool CounterInRange(json_object* object, const char* key)
{
    const int64_t counter = Whole(object, key);
    return counter >= 0 && counter < kCounterLimit;
}

// A counter the store may lack (one it has not needed yet).
bool OptionalCounterInRange(json_object* object, const char* key)
{
    return Member(object, key) == nullptr || CounterInRange(object, key);
}

// The new object belongs to the caller, who passes it on to a container that then owns it. The
// length is cast to int, so the text must fit in one.
json_object* NewText(const std::string& text)
{
    return json_object_new_string_len(text.data(), static_cast<int>(text.size()));
}

// Checks the members that later code reads without asking again: Snapshot, SameReference and the
// member loops rely on these types. Texts may be empty, as hostDeviceToken is in a new session.
// The optional matchmaking fields are not looked at here; they are checked where they are read.
bool ValidSession(json_object* session)
{
    if (!json_object_is_type(session, json_type_object) || !IsText(session, "scid") || !IsText(session, "template") ||
        !IsText(session, "name") || !IsText(session, "hostDeviceToken") || !CounterInRange(session, "changeNumber"))
        return false;
    json_object* members = Member(session, "members");
    if (!json_object_is_type(members, json_type_array)) return false;
    for (size_t i = 0; i < json_object_array_length(members); ++i) {
        json_object* member = json_object_array_get_idx(members, i);
        if (!json_object_is_type(member, json_type_object) || !IsText(member, "xuid") || !IsText(member, "address") ||
            !IsText(member, "deviceToken") || !IsText(member, "gamertag"))
            return false;
    }
    return true;
}

// All three parts must be equal, byte for byte. The same name under two templates means two
// sessions.
bool SameReference(json_object* session, const OnlineSessionReference& reference)
{
    return TextIs(session, "name", reference.sessionName) && TextIs(session, "template", reference.templateName) &&
           TextIs(session, "scid", reference.serviceConfigurationId);
}

// The store as json-c's tree, checked to be of the store's form: an absent
// or empty file is an empty store; anything else not of that form, or of a
// newer format, is refused.
class Document {
public:
    // An empty document holds no tree yet. Load has to succeed before the sessions are counted,
    // found or added.
    Document() = default;
    // Releases the whole tree, sessions included; putting null does nothing. Pointers got from At,
    // Add or Root end here.
    ~Document() { json_object_put(m_root); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    enum class Loaded { Ok, Damaged, Newer };
    // Meant for a document without a tree, because m_root is overwritten and not released: a
    // second load needs Clear first.
    Loaded Load(const std::string& text)
    {
        if (text.empty()) {
            // The order of these additions matters. json-c writes members in the order they were
            // added, and PeekCounter looks for the counter near the start of the file.
            m_root = json_object_new_object();
            json_object_object_add(m_root, "format", json_object_new_int64(kFormat));
            json_object_object_add(m_root, "counter", json_object_new_int64(0));
            m_sessions = json_object_new_array();
            json_object_object_add(m_root, "sessions", m_sessions);
            return Loaded::Ok;
        }
        m_root = OnlineSim_ParseJson(text);
        // A later runner's store is its own, not a damaged one of ours.
        if (json_object_is_type(m_root, json_type_object) && Whole(m_root, "format") > kFormat) return Loaded::Newer;
        // Borrowed from m_root. This gives null when the text was no JSON object, and the checks
        // below then refuse the document.
        m_sessions = Member(m_root, "sessions");
        bool ok = json_object_is_type(m_root, json_type_object) && Whole(m_root, "format") == kFormat &&
                  CounterInRange(m_root, "counter") && OptionalCounterInRange(m_root, "nextTicket") &&
                  OptionalCounterInRange(m_root, "nextMatch") && json_object_is_type(m_sessions, json_type_array);
        // One session of the wrong form makes the whole store damaged; the loop stops at the
        // first.
        for (size_t i = 0; ok && i < json_object_array_length(m_sessions); ++i)
            ok = ValidSession(json_object_array_get_idx(m_sessions, i));
        return ok ? Loaded::Ok : Loaded::Damaged;
    }
    void Clear()
    {
        // m_sessions points into the tree being released, so both pointers are reset together.
        json_object_put(m_root);
        m_root = nullptr;
        m_sessions = nullptr;
    }
    int64_t Counter() const { return Whole(m_root, "counter"); }
    // Adding under a key that exists replaces the value and keeps its place, so the counter stays
    // the second member for PeekCounter.
    void SetCounter(int64_t counter) { json_object_object_add(m_root, "counter", json_object_new_int64(counter)); }
    size_t Count() const { return json_object_array_length(m_sessions); }
    json_object* At(size_t index) const { return json_object_array_get_idx(m_sessions, index); }
    // The session of the reference's index, or Count().
    size_t Find(const OnlineSessionReference& reference) const
    {
        for (size_t i = 0; i < Count(); ++i)
            if (SameReference(At(i), reference)) return i;
        return Count();
    }
    // The tree owns the new session and the returned pointer is borrowed. The change number starts
    // at 0 and the write that makes the session moves it to 1. No check for a duplicate is made
    // here: Write calls Find first.
    json_object* Add(const OnlineSessionReference& reference)
    {
        json_object* session = json_object_new_object();
        json_object_object_add(session, "scid", NewText(reference.serviceConfigurationId));
        json_object_object_add(session, "template", NewText(reference.templateName));
        json_object_object_add(session, "name", NewText(reference.sessionName));
        json_object_object_add(session, "changeNumber", json_object_new_int64(0));
        json_object_object_add(session, "hostDeviceToken", NewText(""));
        json_object_object_add(session, "members", json_object_new_array());
        json_object_array_add(m_sessions, session);
        return session;
    }
    // Later sessions move down by one index, and pointers to the removed session are no longer
    // valid.
    void Remove(size_t index) { json_object_array_del_idx(m_sessions, index, 1); }
    json_object* Root() const { return m_root; }
    // Plain form, without spaces, is what PeekCounter searches for. The characters belong to the
    // tree, so they are copied into the string.
    std::string Serialised() const { return json_object_to_json_string_ext(m_root, JSON_C_TO_STRING_PLAIN); }

private:
    json_object* m_root = nullptr;
    json_object* m_sessions = nullptr;
};

// The session as the player on the device sees it: its member there is
// the current user.
OnlineSessionPtr Snapshot(json_object* stored, const std::string& xboxUserId, const std::string& deviceToken)
{
    auto session = std::make_shared<OnlineSession>();
    session->reference = {Text(stored, "scid"), Text(stored, "template"), Text(stored, "name")};
    // The caller keeps this number and hands it back with a synchronized write, which compares it
    // with the stored one.
    session->changeNumber = static_cast<uint64_t>(Whole(stored, "changeNumber"));
    session->hostDeviceToken = Text(stored, "hostDeviceToken");
    // The matchmaking fields are optional: a store written before them
    // reads as sessions never matched.
    session->maxMembers = static_cast<int32_t>(std::max<int64_t>(Whole(stored, "maxMembers"), 0));
    if (IsText(stored, "correlationId")) session->correlationId = Text(stored, "correlationId");
    // A missing field reads as -1 and is raised to 0 here, as for the other optional numbers.
    session->matchmakingStatus = static_cast<int32_t>(std::max<int64_t>(Whole(stored, "mmStatus"), 0));
    // The target is set with all three parts or not at all, so no half reference gets out.
    if (IsText(stored, "mmScid") && IsText(stored, "mmTemplate") && IsText(stored, "mmName"))
        session->matchmakingTarget = {Text(stored, "mmScid"), Text(stored, "mmTemplate"), Text(stored, "mmName")};
    json_object* candidates = Member(stored, "candidates");
    if (json_object_is_type(candidates, json_type_array)) {
        for (size_t i = 0; i < json_object_array_length(candidates); ++i) {
            json_object* candidate = json_object_array_get_idx(candidates, i);
            // An entry that is no text is left out without failing the snapshot.
            if (json_object_is_type(candidate, json_type_string)) session->hostCandidates.push_back(json_object_get_string(candidate));
        }
    }
    session->initializationEpisode = static_cast<int32_t>(std::max<int64_t>(Whole(stored, "initEpisode"), 0));
    session->initializationStage = static_cast<int32_t>(std::max<int64_t>(Whole(stored, "initStage"), 0));
    json_object* members = Member(stored, "members");
    for (size_t i = 0; i < json_object_array_length(members); ++i) {
        json_object* member = json_object_array_get_idx(members, i);
        session->members.push_back(
            {Text(member, "xuid"), Text(member, "address"), Text(member, "deviceToken"), Text(member, "gamertag")});
        const OnlineSessionMember& added = session->members.back();
        // Both user and device must match: the same user listed from another device is not the
        // current user of this one.
        if (added.xboxUserId == xboxUserId && added.deviceToken == deviceToken)
            session->currentUser = static_cast<int32_t>(i);
    }
    return session;
}

// Whether the session has a place for one more user: its members and the
// users its initialization run waits for (the user aside) are fewer than
// its maximum (none: no limit).
bool HasPlaceFor(json_object* stored, const std::string& xboxUserId)
{
    const int64_t max = Whole(stored, "maxMembers");
    // A missing maximum reads as -1, so sessions stored without one have no limit, and neither has
    // a maximum of 0.
    if (max <= 0) return true;
    json_object* members = Member(stored, "members");
    const size_t count = json_object_array_length(members);
    int64_t taken = static_cast<int64_t>(count);
    json_object* pending = Member(stored, "initPending");
    for (size_t p = 0; p < Length(pending); ++p) {
        json_object* user = json_object_array_get_idx(pending, p);
        // A place kept for this very user is open to them, so it does not count as taken.
        if (!json_object_is_type(user, json_type_string) || xboxUserId == json_object_get_string(user)) continue;
        // An awaited user who is already a member was counted with the members and must not be
        // counted twice.
        bool joined = false;
        for (size_t m = 0; m < count && !joined; ++m)
            joined = TextIs(json_object_array_get_idx(members, m), "xuid", json_object_get_string(user));
        if (!joined) ++taken;
    }
    // With a maximum of 4, members A and B, and B, C and D awaited: for D, C's place is added to
    // the two members, giving 3, so D gets in. For a stranger E, C and D both count, giving 4, and
    // there is no place.
    return taken < max;
}

// Opens the store, its lock held by the caller: 0 with the document, or
// the failure. A damaged file is set aside (by whoever meets it first) and
// an empty store begins; a file of a newer format, or one that cannot be
// read, is left as it is and fails the call.
int32_t OpenStore(const std::string& path, Document* document, const OnlineSimLog& log, bool* saidNewer)
{
    std::string text;
    const OnlineSimRead read = OnlineSim_ReadFile(path, &text);
    // Returns before anything is set aside: a file that could not be read may still be good.
    if (read == OnlineSimRead::Unreadable) return kOnlineFailed;
    // A link in the store's place is treated as damaged without its text being parsed.
    switch (read == OnlineSimRead::Link ? Document::Loaded::Damaged : document->Load(text)) {
    case Document::Loaded::Ok: return 0;
    case Document::Loaded::Newer:
        // The flag outlives the call, so the message is not logged again at each later attempt.
        if (log && !*saidNewer) log("onlinesim-sessions.json is of a newer format: sessions are not available");
        *saidNewer = true;
        return kOnlineFailed;
    case Document::Loaded::Damaged: break;
    }
    // What a refused load left in the document is released before the empty one is built.
    document->Clear();
    if (!OnlineSim_SetAside(path, log)) return kOnlineFailed;
    // Empty text cannot fail to load, so the result is not looked at. The new store exists in
    // memory until the caller writes it; a mere read leaves no file.
    document->Load("");
    return 0;
}

// A clock that does not jump when the system time is set, used for the pauses between device
// checks in this process. Times kept in the store use OnlineSim_NowTicks, which the processes
// share.
int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Device tokens name lock files: only those of plain characters do.
bool PlainToken(const std::string& token)
{
    if (token.empty() || token.size() > 128) return false;
    // Neither a slash nor a dot gets through, so a token read from the store cannot lead outside
    // the folder. The cast matters because isalnum is undefined for negative characters.
    for (char c : token)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '{' && c != '}' && c != '-' && c != '_') return false;
    return true;
}

// The file lies in the store's folder, so whoever shares the store can look at it. A locked file
// means a living device; a free or absent one means an ended device.
std::string DeviceLockPath(const std::string& folder, const std::string& token)
{
    return folder + "/onlinesim-device-" + token + ".lock";
}

// Calls the completion once: when the work that holds it is dropped unrun
// (a held completion of a service that ends), with the failure.
class OnceCompletion {
public:
    explicit OnceCompletion(OnlineSessionCompletion completion) : m_completion(std::move(completion)) {}
    ~OnceCompletion()
    {
        // Reached with a completion still set when the work was destroyed before it ran, so a
        // caller waiting for the answer still gets one.
        if (m_completion) m_completion(kOnlineFailed, nullptr);
    }
    void operator()(int32_t error, OnlineSessionPtr session)
    {
        // Taken out and cleared before the call, so that neither the destructor nor a second call
        // made from inside the completion can run it again. A moved-from std::function has no
        // promised state, hence the explicit null.
        OnlineSessionCompletion completion = std::move(m_completion);
        m_completion = nullptr;
        if (completion) completion(error, std::move(session));
    }
    OnceCompletion(const OnceCompletion&) = delete;
    OnceCompletion& operator=(const OnceCompletion&) = delete;

private:
    OnlineSessionCompletion m_completion;
};

// A context's multiplayer service: the store seen by its player.
class SimMultiplayer final : public OnlineMultiplayer {
public:
    // Keeps a reference to the store, which must therefore outlive this service. The player is
    // copied and stays the same for its life.
    SimMultiplayer(OnlineSimSessions& store, OnlineSimPlayer player) : m_store(store), m_player(std::move(player)) {}
    int32_t WriteSessionAsync(const OnlineSession& session, OnlineSessionWriteMode mode,
                              OnlineSessionCompletion completion) override
    {
        return m_store.StartWrite(m_player, session, mode, std::move(completion));
    }
    int32_t GetCurrentSessionAsync(const OnlineSessionReference& reference,
                                   OnlineSessionCompletion completion) override
    {
        return m_store.StartRead(m_player, reference, std::move(completion));
    }
    int32_t WriteSessionByHandleAsync(const OnlineSession& session, OnlineSessionWriteMode mode,
                                      const std::string& handle, OnlineSessionCompletion completion) override
    {
        return m_store.StartWriteByHandle(m_player, session, mode, handle, std::move(completion));
    }
    int32_t SetActivityAsync(const OnlineSessionReference& reference,
                             std::function<void(int32_t error)> completion) override
    {
        // The pointer is needed during the call only: StartActivity copies the reference before it
        // posts.
        return m_store.StartActivity(m_player, &reference, std::move(completion));
    }
    int32_t ClearActivityAsync(const std::string& serviceConfigurationId,
                               std::function<void(int32_t error)> completion) override
    {
        (void)serviceConfigurationId;
        // A null reference means clear. A user has one activity in the whole store, so the service
        // configuration makes no difference here.
        return m_store.StartActivity(m_player, nullptr, std::move(completion));
    }

private:
    OnlineSimSessions& m_store;
    OnlineSimPlayer m_player;
};

} // namespace

// Templates the settings do not name get the default. Write uses this for a new session whose
// writer gave no maximum above 0.
int32_t OnlineSimSettings::MaxMembers(const std::string& templateName) const
{
    const auto it = templateMaxMembers.find(templateName);
    return it != templateMaxMembers.end() ? it->second : defaultMaxMembers;
}

// Good values are applied even when another one is bad and the result is false. The error tells of
// the first bad value met. Keys that are absent leave the settings as they came in.
bool OnlineSim_ParseSettings(const std::string& text, OnlineSimSettings* settings, std::string* error)
{
    json_object* root = OnlineSim_ParseJson(text);
    bool ok = true;
    auto seconds = [&](const char* key, double* out) {
        json_object* value = Member(root, key);
        // An absent key is no error; the value already in the settings stays.
        if (value == nullptr) return;
        const bool number = json_object_is_type(value, json_type_int) || json_object_is_type(value, json_type_double);
        const double d = number ? json_object_get_double(value) : 0.0;
        // 0.5 is taken, and so is 86400. 0, a negative number, an infinite one and the text "5"
        // are refused.
        if (number && std::isfinite(d) && d > 0.0 && d <= 86400.0) {
            *out = d;
        } else if (ok) {
            *error = std::string("\"") + key + "\" is not a number of seconds above 0";
            ok = false;
        }
    };
    seconds("deviceCheckSeconds", &settings->deviceCheckSeconds);
    seconds("qosTimeoutSeconds", &settings->qosTimeoutSeconds);
    json_object* templates = Member(root, "sessionTemplates");
    if (json_object_is_type(templates, json_type_object)) {
        json_object_object_foreach(templates, name, entry)
        {
            // A missing, fractional or negative maximum reads as -1 and falls into the error
            // below, as does an entry that is no object.
            const int64_t max = Whole(entry, "maxMembers");
            if (max >= 1 && max <= 1000) {
                settings->templateMaxMembers[name] = static_cast<int32_t>(max);
            } else if (ok) {
                *error = std::string("session template \"") + name + "\": \"maxMembers\" is not a whole number from 1 to 1000";
                ok = false;
            }
        }
    } else if (templates != nullptr && ok) {
        *error = "\"sessionTemplates\" is not an object";
        ok = false;
    }
    // The names and messages kept from the tree were copied into strings, so it can be released
    // here.
    json_object_put(root);
    return ok;
}

OnlineSimSessions::OnlineSimSessions(std::string folder, std::string deviceToken, Poster post,
                                     OnlineSimSettings settings, OnlineSimLog log)
    : m_folder(std::move(folder)), m_deviceToken(std::move(deviceToken)), m_post(std::move(post)),
      m_settings(std::move(settings)), m_log(std::move(log))
{
    // The process id is part of the address that Write stamps on this device's members.
    m_deviceAddress = "sda:" + std::to_string(getpid()) + ":" + m_deviceToken;
    if (!PlainToken(m_deviceToken)) return;
    // Locked before it takes its name, so that no look ever finds this
    // device's lock file free while the device lives.
    const std::string path = DeviceLockPath(m_folder, m_deviceToken);
    // The process id keeps two processes that start together from using one temporary file.
    const std::string making = path + "." + std::to_string(getpid()) + ".new";
    // The lock belongs to the opened file and not to its name, so it survives the rename, which
    // also replaces a lock file of the same name left from before.
    m_deviceLock = Storage_OpenFile(making, O_RDWR | O_CREAT | O_TRUNC);
    if (m_deviceLock >= 0 && (flock(m_deviceLock, LOCK_EX | LOCK_NB) != 0 || rename(making.c_str(), path.c_str()) != 0)) {
        // Failing to lock or to rename is not fatal: the device goes on without a lock file, and
        // -1 tells End and the destructor that there is none to remove.
        close(m_deviceLock);
        m_deviceLock = -1;
        unlink(making.c_str());
    }
}

// The subscriber does not keep the context alive; Look drops those that have ended. The service
// returned refers to this object and must not be used after it.
std::shared_ptr<OnlineMultiplayer> OnlineSimSessions::Attach(const std::shared_ptr<OnlineSimContext>& context,
                                                             const OnlineSimPlayer& player)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_subscribers.push_back({context, player.xboxUserId});
    return std::make_shared<SimMultiplayer>(*this, player);
}

bool OnlineSimSessions::DeviceAlive(const std::string& deviceToken)
{
    // This device is alive by the very fact that it asks, whether or not it got its lock file.
    if (deviceToken == m_deviceToken) return true;
    // Such a token names no lock file, so its device cannot be seen living and counts as ended.
    if (!PlainToken(deviceToken)) return false;
    const std::string path = DeviceLockPath(m_folder, deviceToken);
    const int fd = Storage_OpenFile(path, O_RDWR);
    // A missing file means that the device ended. A file that is there but cannot be opened proves
    // nothing, so the device counts as alive and its members stay.
    if (fd < 0) return errno != ENOENT;
    // The lock can be had when nobody holds it, so getting it shows that the device is gone.
    const bool alive = flock(fd, LOCK_EX | LOCK_NB) != 0;
    // Nobody holds it: the device ended, and its lock file goes with it.
    if (!alive) unlink(path.c_str());
    // This also gives up the lock that the look itself may just have taken.
    close(fd);
    return alive;
}

// A given session with a current user joins or refreshes the player's member; one without makes
// the player leave. Success can come with an empty result, when the last member left and the
// session ended. Early returns below drop the changed tree, so the file stays untouched by them.
int32_t OnlineSimSessions::Write(const OnlineSimPlayer& player, const OnlineSession& session,
                                 OnlineSessionWriteMode mode, OnlineSessionPtr* result)
{
    result->reset();
    if (player.xboxUserId.empty()) return kOnlineNotSignedIn;
    // Held until the function returns, so no other write can come between the reading and the
    // writing below.
    const StoreLock lock(m_folder + "/onlinesim-sessions.lock");
    Document document;
    if (!lock.Held()) return kOnlineFailed;
    if (const int32_t failed = OpenStore(Path(), &document, m_log, &m_saidNewer)) return failed;
    size_t index = document.Find(session.reference);
    const bool exists = index < document.Count();
    // Creating needs the session to be absent; updating and synchronizing need it to be there.
    // Other modes take either case.
    if ((exists && mode == OnlineSessionWriteMode::CreateNew) ||
        (!exists && (mode == OnlineSessionWriteMode::UpdateExisting || mode == OnlineSessionWriteMode::Synchronized)))
        return kOnlineFailed;
    // A synchronized write of a snapshot another write overtook loses.
    if (exists && mode == OnlineSessionWriteMode::Synchronized &&
        Whole(document.At(index), "changeNumber") != static_cast<int64_t>(session.changeNumber))
        return kOnlineSessionConflict;
    json_object* stored = exists ? document.At(index) : document.Add(session.reference);
    if (!exists) {
        // The service fixes the constants and the correlation id when the
        // session is made: a maximum of members the device does not give is
        // the template's.
        const int32_t max =
            session.maxMembers > 0 ? session.maxMembers : m_settings.MaxMembers(session.reference.templateName);
        json_object_object_add(stored, "maxMembers", json_object_new_int64(max));
        // With the store's counter at 41, the id ends in "-42", and the end of this write moves
        // the counter to 42, so the next session made gets another number. This id is also the
        // handle that ReferenceOfHandle looks for.
        json_object_object_add(stored, "correlationId",
                               NewText(m_deviceToken + "-" + std::to_string(document.Counter() + 1)));
    }
    // A new session was added at the end, so its index is the last one.
    index = exists ? index : document.Count() - 1;
    json_object* members = Member(stored, "members");
    // The user plays on this device only: a member of it on another device
    // is what an ended device left.
    for (size_t i = json_object_array_length(members); i-- > 0;) {
        // The walk runs from the end, so a deletion does not shift the members still to be looked
        // at.
        json_object* member = json_object_array_get_idx(members, i);
        if (TextIs(member, "xuid", player.xboxUserId) && !TextIs(member, "deviceToken", m_deviceToken))
            json_object_array_del_idx(members, i, 1);
    }
    // The length stands for "not a member". It is taken after the deletions above, which may have
    // shortened the array.
    size_t mine = json_object_array_length(members);
    for (size_t i = 0; i < json_object_array_length(members); ++i)
        if (TextIs(json_object_array_get_idx(members, i), "xuid", player.xboxUserId)) mine = i;
    if (session.CurrentUser() != nullptr) {
        // A user who is already in needs no new place, so members of a full session can go on
        // writing.
        if (mine == json_object_array_length(members) && !HasPlaceFor(stored, player.xboxUserId))
            return kOnlineSessionFull;
        // The service's stamp, whatever the device wrote.
        json_object* member = json_object_new_object();
        json_object_object_add(member, "xuid", NewText(player.xboxUserId));
        json_object_object_add(member, "address", NewText(m_deviceAddress));
        json_object_object_add(member, "deviceToken", NewText(m_deviceToken));
        json_object_object_add(member, "gamertag", NewText(player.gamertag));
        // Replacing in place keeps the order of the members, and with it the indexes that
        // snapshots use for the current user. The array takes over the new object and releases the
        // old one.
        if (mine < json_object_array_length(members)) json_object_array_put_idx(members, mine, member);
        else json_object_array_add(members, member);
        // The place kept for this user is now filled by the member itself, so the wait for them is
        // ended in the same change.
        OnlineSimMatchmaking_MemberJoined(stored, player.xboxUserId);
    } else if (mine < json_object_array_length(members)) {
        json_object_array_del_idx(members, mine, 1);
    }
    // Taken from the writer as it stands, empty text included, so a writer who does not mean to
    // change the host must pass on the stored token.
    json_object_object_add(stored, "hostDeviceToken", NewText(session.hostDeviceToken));
    // Two counters move: this one marks the session as changed, the store's own one below makes
    // the other devices' Poll notice.
    json_object_object_add(stored, "changeNumber", json_object_new_int64(Whole(stored, "changeNumber") + 1));
    document.SetCounter(document.Counter() + 1);
    OnlineSessionPtr snapshot;
    // The session goes with its last member and no snapshot is made, which leaves the result
    // empty.
    if (json_object_array_length(members) == 0) document.Remove(index);
    else snapshot = Snapshot(stored, player.xboxUserId, m_deviceToken);
    // The snapshot is handed out after the text is on file, so a caller never holds a state that
    // failed to be stored.
    if (!WriteText(Path(), document.Serialised())) return kOnlineFailed;
    *result = std::move(snapshot);
    return 0;
}

// Runs the callback on the tree under the store's lock. It sets changed to have the tree written;
// edits made without it are dropped, so this serves as a locked read too. The callback must not
// open the store again, since that would wait for the lock held here. If the store cannot be
// locked or opened, the callback does not run at all.
int32_t OnlineSimSessions::Change(const std::function<int32_t(json_object* root, bool* changed)>& change,
                                  OnlineSimLockWait wait)
{
    const StoreLock lock(m_folder + "/onlinesim-sessions.lock", wait);
    Document document;
    if (!lock.Held()) return kOnlineFailed;
    if (const int32_t failed = OpenStore(Path(), &document, m_log, &m_saidNewer)) return failed;
    bool changed = false;
    const int32_t result = change(document.Root(), &changed);
    // Nothing is written and the counter stays, so a mere look does not wake the other devices.
    if (!changed) return result;
    document.SetCounter(document.Counter() + 1);
    // The callback's result is returned even when it is an error and its change was written; a
    // failed write replaces it.
    return WriteText(Path(), document.Serialised()) ? result : kOnlineFailed;
}

int32_t OnlineSimSessions::Read(const OnlineSimPlayer& player, const OnlineSessionReference& reference,
                                OnlineSessionPtr* result)
{
    result->reset();
    const StoreLock lock(m_folder + "/onlinesim-sessions.lock");
    Document document;
    if (!lock.Held()) return kOnlineFailed;
    if (const int32_t failed = OpenStore(Path(), &document, m_log, &m_saidNewer)) return failed;
    const size_t index = document.Find(reference);
    // An unknown session is not an error: the call returns 0 and the result stays empty.
    if (index < document.Count()) *result = Snapshot(document.At(index), player.xboxUserId, m_deviceToken);
    return 0;
}

// Removes the members and tickets of ended devices, and sessions left empty. The caller holds the
// store's lock, writes the tree when true comes back and moves the store's counter.
bool OnlineSimSessions::Sweep(json_object* root, int64_t now)
{
    // Each token is looked up once per sweep, so its members and tickets get the same answer and
    // the lock file is opened once.
    std::map<std::string, bool> alive;
    auto ended = [&](const std::string& token) {
        const auto known = alive.find(token);
        if (known != alive.end()) return !known->second;
        const bool living = DeviceAlive(token);
        alive.emplace(token, living);
        return !living;
    };
    bool changed = false;
    json_object* sessions = Member(root, "sessions");
    // Seconds to units of 100 ns: 5 seconds are 50,000,000.
    const int64_t qosTicks = static_cast<int64_t>(m_settings.qosTimeoutSeconds * 10'000'000.0);
    // Backwards, so that removing a session leaves the indexes of those still to come as they are.
    for (size_t i = json_object_array_length(sessions); i-- > 0;) {
        json_object* stored = json_object_array_get_idx(sessions, i);
        json_object* members = Member(stored, "members");
        bool left = false;
        for (size_t m = json_object_array_length(members); m-- > 0;) {
            if (!ended(Text(json_object_array_get_idx(members, m), "deviceToken"))) continue;
            json_object_array_del_idx(members, m, 1);
            left = true;
        }
        if (left) {
            // One step for however many members went: it shows as a change in the next look and
            // makes synchronized writes of older snapshots fail.
            json_object_object_add(stored, "changeNumber", json_object_new_int64(Whole(stored, "changeNumber") + 1));
            changed = true;
        }
        // A session nobody is in ends, once those matchmaking put in it
        // had their time to join.
        if (json_object_array_length(members) == 0 && (left || Whole(stored, "made") <= now - qosTicks)) {
            json_object_array_del_idx(sessions, i, 1);
            changed = true;
        }
    }
    json_object* tickets = Member(root, "tickets");
    for (size_t i = Length(tickets); i-- > 0;) {
        if (!ended(Text(json_object_array_get_idx(tickets, i), "device"))) continue;
        json_object_array_del_idx(tickets, i, 1);
        changed = true;
    }
    return changed;
}

// Asking also takes the turn: the next time is set under the same lock, so of two callers one gets
// true. Whoever gets true and then cannot look gives the turn back with Recheck.
bool OnlineSimSessions::CheckDue()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const int64_t now = SteadyNanoseconds();
    if (now < m_nextCheck) return false;
    // A pause of 5 seconds is 5,000,000,000 ns here.
    m_nextCheck = now + static_cast<int64_t>(m_settings.deviceCheckSeconds * 1e9);
    return true;
}

void OnlineSimSessions::CheckDevices()
{
    std::vector<std::string> devices;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Copied, so that the mutex is not held during the file calls below.
        devices = m_devices;
    }
    bool anyEnded = false;
    // The devices come from the last look at the store, so the usual case, with none ended, needs
    // no store lock. This look may remove an ended device's lock file; the sweep then finds it
    // missing and still takes the device as ended.
    for (const std::string& device : devices) anyEnded = anyEnded || !DeviceAlive(device);
    if (!anyEnded) return;
    // Change fails alike for a busy store and for a failed write. This flag tells whether the
    // sweep ran.
    bool looked = false;
    Change(
        [this, &looked](json_object* root, bool* changed) {
            looked = true;
            *changed = Sweep(root, OnlineSim_NowTicks());
            return 0;
        },
        OnlineSimLockWait::Never);
    // The store was busy: the next poll looks again.
    if (!looked) Recheck();
}

void OnlineSimSessions::Recheck()
{
    // A steady time of 0 has passed already, so the next CheckDue is true. The mutex is not
    // recursive: callers must not hold it.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_nextCheck = 0;
}

// Takes this device's members and tickets out of the store, then removes its lock file.
void OnlineSimSessions::End()
{
    // A process ends: it waits for the store a bounded time only (a device
    // stopped while holding the lock must not hold this one's end).
    Change([this](json_object* root, bool* changed) {
        json_object* sessions = Member(root, "sessions");
        for (size_t i = json_object_array_length(sessions); i-- > 0;) {
            json_object* stored = json_object_array_get_idx(sessions, i);
            json_object* members = Member(stored, "members");
            bool left = false;
            for (size_t m = json_object_array_length(members); m-- > 0;) {
                if (!TextIs(json_object_array_get_idx(members, m), "deviceToken", m_deviceToken)) continue;
                json_object_array_del_idx(members, m, 1);
                left = true;
            }
            if (!left) continue;
            json_object_object_add(stored, "changeNumber", json_object_new_int64(Whole(stored, "changeNumber") + 1));
            // The removal follows the change number's update, because the stored pointer ends with
            // it. No waiting time applies here, since a member did leave.
            if (json_object_array_length(members) == 0) json_object_array_del_idx(sessions, i, 1);
            *changed = true;
        }
        json_object* tickets = Member(root, "tickets");
        for (size_t i = Length(tickets); i-- > 0;) {
            if (!TextIs(json_object_array_get_idx(tickets, i), "device", m_deviceToken)) continue;
            json_object_array_del_idx(tickets, i, 1);
            *changed = true;
        }
        return 0;
    }, OnlineSimLockWait::Bounded);
    // If the store could not be had in time, the missing lock file still shows this device as
    // ended, and another device's sweep clears what it left. The descriptor stays open until the
    // destructor.
    if (m_deviceLock >= 0) unlink(DeviceLockPath(m_folder, m_deviceToken).c_str());
}

int32_t OnlineSimSessions::StartWrite(const OnlineSimPlayer& player, const OnlineSession& session,
                                      OnlineSessionWriteMode mode, OnlineSessionCompletion completion)
{
    // Refused at once: with an error returned here, the completion is not called. After a return
    // of 0 the outcome comes through the completion.
    if (player.xboxUserId.empty()) return kOnlineNotSignedIn;
    // Shared because the posted work may be copied, and a OnceCompletion cannot be. The last copy
    // to go answers if none has run.
    auto once = std::make_shared<OnceCompletion>(std::move(completion));
    // Player, session and mode are copied, so the caller's may end. The object itself is captured
    // as a bare pointer, so posted work must be run or dropped before it is destroyed.
    m_post(
        [this, player, session, mode, once] {
            OnlineSessionPtr result;
            const int32_t error = Write(player, session, mode, &result);
            (*once)(error, std::move(result));
        },
        true);
    return 0;
}

int32_t OnlineSimSessions::StartRead(const OnlineSimPlayer& player, const OnlineSessionReference& reference,
                                     OnlineSessionCompletion completion)
{
    auto once = std::make_shared<OnceCompletion>(std::move(completion));
    m_post(
        [this, player, reference, once] {
            // The result may come back empty with error 0: the session does not exist.
            OnlineSessionPtr result;
            const int32_t error = Read(player, reference, &result);
            (*once)(error, std::move(result));
        },
        true);
    return 0;
}

// A null reference clears the activity. No session's change number moves, so the other devices
// look at the store but send no session notice for it.
int32_t OnlineSimSessions::SetActivity(const OnlineSimPlayer& player, const OnlineSessionReference* reference)
{
    if (player.xboxUserId.empty()) return kOnlineNotSignedIn;
    return Change([&player, reference](json_object* root, bool* changed) {
        json_object* activities = Member(root, "activities");
        // Covers both the first activity in a store and a member of another type, which is
        // replaced.
        if (!json_object_is_type(activities, json_type_object)) {
            activities = json_object_new_object();
            json_object_object_add(root, "activities", activities);
        }
        if (reference == nullptr) {
            // Clearing an activity that was never set does nothing to the tree and still succeeds.
            json_object_object_del(activities, player.xboxUserId.c_str());
        } else {
            json_object* activity = json_object_new_object();
            json_object_object_add(activity, "scid", NewText(reference->serviceConfigurationId));
            json_object_object_add(activity, "template", NewText(reference->templateName));
            json_object_object_add(activity, "name", NewText(reference->sessionName));
            // Keyed by the user, so a new activity replaces the one before it.
            json_object_object_add(activities, player.xboxUserId.c_str(), activity);
        }
        *changed = true;
        return 0;
    });
}

// False leaves the reference untouched, and comes back alike for a user without an activity and
// for a store that could not be read.
bool OnlineSimSessions::Activity(const std::string& xboxUserId, OnlineSessionReference* reference)
{
    bool found = false;
    Change([&](json_object* root, bool*) {
        // A missing "activities" gives null, and looking into null gives null again, which the
        // text checks refuse.
        json_object* activity = Member(Member(root, "activities"), xboxUserId.c_str());
        if (IsText(activity, "scid") && IsText(activity, "template") && IsText(activity, "name")) {
            *reference = {Text(activity, "scid"), Text(activity, "template"), Text(activity, "name")};
            found = true;
        }
        return 0;
    });
    return found;
}

// The handle is a session's correlation id. hostDeviceToken may be null when the caller has no use
// for it.
bool OnlineSimSessions::ReferenceOfHandle(const std::string& handle, OnlineSessionReference* reference,
                                          std::string* hostDeviceToken)
{
    bool found = false;
    Change([&](json_object* root, bool*) {
        json_object* sessions = Member(root, "sessions");
        // An empty handle finds nothing, even if a session had an empty id. The first match ends
        // the search.
        for (size_t i = 0; !found && !handle.empty() && i < json_object_array_length(sessions); ++i) {
            json_object* stored = json_object_array_get_idx(sessions, i);
            if (!IsText(stored, "correlationId") || Text(stored, "correlationId") != handle) continue;
            *reference = {Text(stored, "scid"), Text(stored, "template"), Text(stored, "name")};
            if (hostDeviceToken != nullptr) *hostDeviceToken = Text(stored, "hostDeviceToken");
            found = true;
        }
        return 0;
    });
    return found;
}

int32_t OnlineSimSessions::StartWriteByHandle(const OnlineSimPlayer& player, const OnlineSession& session,
                                              OnlineSessionWriteMode mode, const std::string& handle,
                                              OnlineSessionCompletion completion)
{
    if (player.xboxUserId.empty()) return kOnlineNotSignedIn;
    auto once = std::make_shared<OnceCompletion>(std::move(completion));
    m_post(
        [this, player, session, mode, handle, once] {
            // A copy, because its reference and host token are replaced by those found for the
            // handle. The lookup ends and frees the store's lock before Write takes it again.
            OnlineSession named = session;
            OnlineSessionPtr result;
            // A session that ended since the handle was given is unknown too.
            // The joining device knows nothing of the host yet: it keeps the
            // stored one.
            const int32_t error = ReferenceOfHandle(handle, &named.reference, &named.hostDeviceToken)
                                      ? Write(player, named, mode, &result)
                                      : kOnlineFailed;
            (*once)(error, std::move(result));
        },
        true);
    return 0;
}

int32_t OnlineSimSessions::StartActivity(const OnlineSimPlayer& player, const OnlineSessionReference* reference,
                                         std::function<void(int32_t error)> completion)
{
    if (player.xboxUserId.empty()) return kOnlineNotSignedIn;
    const bool set = reference != nullptr;
    // The caller's pointer may be dead by the time the work runs, so the reference is copied and
    // the flag remembers whether there was one.
    const OnlineSessionReference kept = set ? *reference : OnlineSessionReference{};
    m_post([this, player, set, kept, completion] { completion(SetActivity(player, set ? &kept : nullptr)); }, true);
    return 0;
}

// Reads the counter without the store's lock, so that an idle poll costs little. -1 means that
// nothing can be told. The caller holds m_mutex, which guards m_peek.
int64_t OnlineSimSessions::PeekCounter()
{
    // The file is rewritten in place; one set aside and begun again is
    // another file.
    struct stat now {};
    struct stat held {};
    // The descriptor kept open sees changes written in place, but after a file was set aside it
    // would go on reading the old one. Device and inode numbers tell the two apart.
    if (m_peek >= 0 && (stat(Path().c_str(), &now) != 0 || fstat(m_peek, &held) != 0 || now.st_ino != held.st_ino ||
                        now.st_dev != held.st_dev)) {
        close(m_peek);
        m_peek = -1;
    }
    if (m_peek < 0) m_peek = Storage_OpenFile(Path(), O_RDONLY);
    if (m_peek < 0) return -1;
    // The counter is the document's second member: it lies in its first
    // bytes. A read beside a write may see a mixture; that only makes the
    // look below happen, or happen a tick later.
    char head[96];
    // One byte is left for the terminator. The text before the number takes 22 bytes and a counter
    // below 2^53 at most 16 digits, so 38 of the 95 bytes are enough.
    const ssize_t n = pread(m_peek, head, sizeof head - 1, 0);
    if (n <= 0) return -1;
    head[n] = '\0';
    const char* at = std::strstr(head, "\"counter\":");
    if (at == nullptr) return -1;
    return std::strtoll(at + std::strlen("\"counter\":"), nullptr, 10);
}

void OnlineSimSessions::Poll()
{
    // Comes first, so that a change it makes to the store can be seen by the peek below in the
    // same poll.
    ExpireTickets();
    int64_t peeked;
    bool moved;
    {
        // The block frees the mutex before CheckDue and Look, which take it themselves.
        std::lock_guard<std::mutex> guard(m_mutex);
        peeked = PeekCounter();
        moved = peeked >= 0 && peeked != m_counter;
    }
    // The look at the devices, when due, goes with a look at the store
    // that has to read it anyway.
    const bool due = CheckDue();
    // The look takes over the check when both are wanted, so the store is locked and read once.
    if (moved) Look(peeked, due);
    else if (due) CheckDevices();
}

// Gathers the changes under both locks and posts the notices after they are released. The peeked
// counter serves just to remember a store that could not be opened; the comparison uses the
// counter read under the lock.
void OnlineSimSessions::Look(int64_t peeked, bool sweep)
{
    std::vector<std::pair<OnlineSessionChange, std::vector<std::string>>> changes;
    std::vector<Subscriber> subscribers;
    {
        // A look never waits for the store (it runs between the frames):
        // a busy store is looked at next time.
        const StoreLock lock(m_folder + "/onlinesim-sessions.lock", OnlineSimLockWait::Never);
        if (!lock.Held()) {
            // CheckDue has already moved the next check on, so without this the sweep would be put
            // off by a whole pause.
            if (sweep) Recheck();
            return;
        }
        Document document;
        const bool loaded = OpenStore(Path(), &document, m_log, &m_saidNewer) == 0;
        // Taken after the store's lock. Code that holds this mutex must not wait for the store, or
        // two threads could block each other.
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!loaded) {
            // A store that cannot be read tells nothing; it is looked at
            // again once its counter moves.
            m_counter = peeked;
            return;
        }
        // Done before the counters are compared, so what the sweep removed is reported in this
        // same look.
        if (sweep && Sweep(document.Root(), OnlineSim_NowTicks())) {
            document.SetCounter(document.Counter() + 1);
            WriteText(Path(), document.Serialised());
        }
        // The peek may have caught a half-written number, so the real counter decides whether
        // anything happened.
        if (document.Counter() == m_counter) return;
        m_counter = document.Counter();
        std::map<std::string, Seen> seen;
        std::set<std::string> devices;
        for (size_t i = 0; i < document.Count(); ++i) {
            json_object* stored = document.At(i);
            OnlineSessionChange change;
            change.sessionName = Text(stored, "name");
            change.changeNumber = Whole(stored, "changeNumber");
            change.serviceConfigurationId = Text(stored, "scid");
            change.templateName = Text(stored, "template");
            // The line breaks keep the parts apart: "a" with "bc" and "ab" with "c" would
            // otherwise make one key.
            const std::string key = change.serviceConfigurationId + "\n" + change.templateName + "\n" + change.sessionName;
            Seen& now = seen[key];
            now.changeNumber = static_cast<uint64_t>(change.changeNumber);
            json_object* members = Member(stored, "members");
            for (size_t m = 0; m < json_object_array_length(members); ++m) {
                json_object* member = json_object_array_get_idx(members, m);
                now.users.push_back(Text(member, "xuid"));
                devices.insert(Text(member, "deviceToken"));
            }
            const auto before = m_seen.find(key);
            // Steps missed between two looks come as one notice: from 3 to 5, one notice is sent,
            // with 5. A session not seen before is always reported.
            if (before != m_seen.end() && before->second.changeNumber == now.changeNumber) continue;
            // Those who were members hear of it too: they left, or were
            // left.
            std::vector<std::string> users = now.users;
            if (before != m_seen.end()) users.insert(users.end(), before->second.users.begin(), before->second.users.end());
            changes.emplace_back(std::move(change), std::move(users));
        }
        json_object* tickets = Member(document.Root(), "tickets");
        for (size_t i = 0; i < Length(tickets); ++i)
            devices.insert(Text(json_object_array_get_idx(tickets, i), "device"));
        // This device need not check itself. The rest is what CheckDevices looks at until the next
        // look.
        devices.erase(m_deviceToken);
        m_devices.assign(devices.begin(), devices.end());
        // Replaces the old state as a whole, so sessions no longer stored are forgotten.
        m_seen = std::move(seen);
        std::erase_if(m_subscribers, [](const Subscriber& s) { return s.context.expired(); });
        subscribers = m_subscribers;
    }
    for (const auto& [change, users] : changes) {
        for (const Subscriber& subscriber : subscribers) {
            bool member = false;
            // A user can stand in the list twice, as a former and as a present member; this still
            // makes one notice for each subscriber.
            for (const std::string& user : users) member = member || user == subscriber.xboxUserId;
            // Holds the context for the check and, through the posted work, until the notice was
            // given.
            const std::shared_ptr<OnlineSimContext> context = subscriber.context.lock();
            if (!member || context == nullptr || !context->SessionSubscriptionsEnabled()) continue;
            // The handler reads the session and waits for the read: it runs
            // on a thread of its own, never held.
            m_post([context, change = change] { context->NotifySessionChanged(change); }, false);
        }
    }
}

OnlineSimSessions::~OnlineSimSessions()
{
    if (m_peek >= 0) close(m_peek);
    if (m_deviceLock >= 0) {
        // The name goes before the lock, so nobody finds this device's file there but free. After
        // End it is gone already and this does nothing.
        unlink(DeviceLockPath(m_folder, m_deviceToken).c_str());
        close(m_deviceLock);
    }
}
