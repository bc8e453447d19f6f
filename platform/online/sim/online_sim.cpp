/*
 * Simulates the online service inside one process: it claims a configured user through a lock file
 * and answers sign-ins, sign-outs and context requests from that user's settings. Work that ends
 * in a completion passes through Post, which queues it while completions are held or hands it to a
 * work item that runs RunJob; m_running counts the jobs under way, and the destructor waits for it
 * to reach zero. The signed-in flag lives in memory under m_mutex and in onlinesim.json under the
 * file lock, and where both locks are taken the file lock comes first. Poll drives the sessions
 * and then looks for a sign-out written to the file.
 */
#include "platform/online/sim/online_sim.h"

#include <fcntl.h>
#include <json-c/json.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/online/sim/online_sim_sessions.h"
#include "platform/online/sim/sim_files.h"
#include "platform/storage/storage.h"
#include "platform/threads/work_item.h"

namespace {

// An absent key is a success that leaves *out alone, so the default in OnlineSimUserConfig stands.
// A present one must be a string that matches a name exactly, case included; a JSON null counts as
// present and is refused.
bool ParseOutcome(json_object* user, const char* key, OnlineSimOutcome* out, std::string* error)
{
    json_object* value = nullptr;
    if (!json_object_object_get_ex(user, key, &value)) return true;
    static const struct {
        const char* name;
        OnlineSimOutcome outcome;
    } kOutcomes[] = {{"success", OnlineSimOutcome::Success},
                     {"failure", OnlineSimOutcome::Failure},
                     {"noresult", OnlineSimOutcome::NoResult},
                     {"unavailable", OnlineSimOutcome::Unavailable}};
    if (json_object_is_type(value, json_type_string)) {
        for (const auto& o : kOutcomes) {
            if (std::strcmp(json_object_get_string(value), o.name) == 0) {
                *out = o.outcome;
                return true;
            }
        }
    }
    *error = std::string("\"") + key + "\" is not one of success, failure, noresult, unavailable";
    return false;
}

// The constructor builds a file name from the id, so only digits pass: no sign, no slash, no empty
// text. Twenty digits is the length of the largest unsigned 64-bit number, 18446744073709551615;
// the length is tested, not the value.
bool IsDecimal(const std::string& text)
{
    if (text.empty() || text.size() > 20) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Whether new simulations start holding their completions.
std::atomic<bool> g_holdNew{false};

} // namespace

bool OnlineSim_ParseConfig(const std::string& text, std::vector<OnlineSimUserConfig>* users, std::string* error)
{
    users->clear();
    json_tokener* tokener = json_tokener_new();
    // The tokener tells a text that breaks off from a whole one: after {"users": [ its error is
    // json_tokener_continue, not json_tokener_success, and the text is refused.
    json_object* root = json_tokener_parse_ex(tokener, text.c_str(), static_cast<int>(text.size()));
    const bool complete = json_tokener_get_error(tokener) == json_tokener_success;
    json_tokener_free(tokener);
    if (root == nullptr || !complete) {
        json_object_put(root);
        *error = "not a JSON text";
        return false;
    }
    bool ok = true;
    json_object* list = nullptr;
    if (!json_object_is_type(root, json_type_object) || !json_object_object_get_ex(root, "users", &list) ||
        !json_object_is_type(list, json_type_array)) {
        *error = "no \"users\" array";
        ok = false;
    }
    for (size_t i = 0; ok && i < json_object_array_length(list); ++i) {
        json_object* user = json_object_array_get_idx(list, i);
        json_object* value = nullptr;
        OnlineSimUserConfig config;
        if (!json_object_is_type(user, json_type_object) || !json_object_object_get_ex(user, "id", &value)) {
            *error = "user " + std::to_string(i) + " has no \"id\"";
            ok = false;
            break;
        }
        // A number and a text give the same id: 2533274790395904 ends as the same digits either
        // way. A negative number matches neither branch, leaves config.id empty and is refused by
        // IsDecimal.
        if (json_object_is_type(value, json_type_int) && json_object_get_int64(value) >= 0)
            config.id = std::to_string(json_object_get_uint64(value));
        else if (json_object_is_type(value, json_type_string))
            config.id = json_object_get_string(value);
        if (!IsDecimal(config.id)) {
            *error = "user " + std::to_string(i) + ": \"id\" is not a decimal number";
            ok = false;
            break;
        }
        if (json_object_object_get_ex(user, "gamertag", &value)) config.gamertag = json_object_get_string(value);
        if (json_object_object_get_ex(user, "signedIn", &value)) config.signedIn = json_object_get_boolean(value);
        // ParseOutcome's message names only the key, so the user's index is put before it, as in:
        // user 1: "signIn" is not one of success, failure, noresult, unavailable.
        if (!ParseOutcome(user, "silentSignIn", &config.silentSignIn, error) ||
            !ParseOutcome(user, "signIn", &config.signIn, error)) {
            *error = "user " + std::to_string(i) + ": " + *error;
            ok = false;
            break;
        }
        users->push_back(config);
    }
    // list, user and value are borrowed from this tree, so it is released only after the last user
    // was copied out.
    json_object_put(root);
    return ok;
}

// ---- contexts ----

int64_t OnlineSimContext::AddSessionChangedHandler(OnlineSessionChangedHandler handler)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Tokens count up from 1 and are not reused: 0 never names a handler, and a late removal
    // cannot hit a newer one.
    const int64_t token = m_nextToken++;
    m_handlers.emplace(token, std::move(handler));
    return token;
}

// An unknown token is ignored. A NotifySessionChanged that copied the handlers before the removal
// still calls the removed one.
void OnlineSimContext::RemoveSessionChangedHandler(int64_t token)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_handlers.erase(token);
}

// The flag is only remembered: NotifySessionChanged does not consult it and calls the handlers
// with subscriptions off as well.
void OnlineSimContext::SetSessionSubscriptionsEnabled(bool enabled)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_subscriptions = enabled;
}

void OnlineSimContext::ActivateRealTimeActivity()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_realTimeActivity = true;
}

size_t OnlineSimContext::SessionChangedHandlerCount()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_handlers.size();
}

bool OnlineSimContext::SessionSubscriptionsEnabled()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_subscriptions;
}

bool OnlineSimContext::RealTimeActivityActive()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_realTimeActivity;
}

int32_t OnlineSimContext::GetSingleUserStatisticsAsync(const std::string& xboxUserId, const std::string& scid,
                                                       const std::vector<std::string>& names,
                                                       OnlineUserStatisticsCompletion completion)
{
    // A context made without statistics fails the call itself; the completion is then not called.
    if (m_statistics == nullptr) return kOnlineFailed;
    return m_statistics->ReadUserStatistics(xboxUserId, scid, names, std::move(completion));
}

int32_t OnlineSimContext::UpdateAchievementAsync(const std::string& xboxUserId, const std::string& achievementId,
                                                 uint32_t percent, OnlineUpdateCompletion completion)
{
    if (m_statistics == nullptr) return kOnlineFailed;
    return m_statistics->UpdateAchievement(xboxUserId, achievementId, percent, std::move(completion));
}

// The handlers are copied under the mutex and called after it is released, so that one may add or
// remove handlers, itself included, without a deadlock. They run in token order, which is the
// order they were added in.
void OnlineSimContext::NotifySessionChanged(const OnlineSessionChange& change)
{
    std::vector<OnlineSessionChangedHandler> handlers;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto& [token, handler] : m_handlers) handlers.push_back(handler);
    }
    for (const auto& handler : handlers) handler(change);
}

// ---- users ----

namespace {

// Keeps no state of its own: every object from CreateUser shows the one user the process holds, as
// it is at the time of the call. It does not own the simulation and must not be used after it is
// gone.
class SimUser final : public OnlineUser {
public:
    explicit SimUser(OnlineSim& sim) : m_sim(sim) {}
    std::string XboxUserId() override { return m_sim.UserText(false); }
    std::string Gamertag() override { return m_sim.UserText(true); }
    bool IsSignedIn() override { return m_sim.UserSignedIn(); }
    int32_t SignInSilentlyAsync(void*, OnlineSignInCompletion completion) override
    {
        return m_sim.StartSignIn(true, std::move(completion));
    }
    int32_t SignInAsync(void*, OnlineSignInCompletion completion) override
    {
        return m_sim.StartSignIn(false, std::move(completion));
    }

private:
    OnlineSim& m_sim;
};

} // namespace

// ---- the service ----

struct OnlineSim::Job {
    // Not owned: the destructor's wait on m_running keeps it alive while the work runs.
    OnlineSim* sim;
    std::function<void()> work;
    // Set under the simulation's mutex once the work has run, for ReleaseCompletion to see; null
    // for ordinary work, which may be held.
    std::shared_ptr<bool> done;
};

// The order matters: the users are parsed before one is claimed, the claim comes before the read
// of that user's stored state, and the sessions and statistics come last because they are given
// what was set up before them.
OnlineSim::OnlineSim(const std::string& configText, const std::string& folder, std::string* error, OnlineSimLog log)
    : m_log(std::move(log)), m_folder(folder), m_hold(g_holdNew.load())
{
    std::string reason;
    // A fault in the configuration does not stop the construction. Both parsers run, and the
    // settings' reason is reported only while *error is still empty.
    if (!OnlineSim_ParseConfig(configText, &m_users, &reason) && error != nullptr) *error = reason;
    reason.clear();
    if (!OnlineSim_ParseSettings(configText, &m_settings, &reason) && error != nullptr && error->empty())
        *error = reason;
    if (NewGuid(&m_deviceId) != 0) m_deviceId = "{00000000-0000-0000-0000-000000000000}";
    // The first configured user that no running process holds.
    for (size_t i = 0; i < m_users.size() && m_held < 0; ++i) {
        const std::string path = m_folder + "/onlinesim-user-" + m_users[i].id + ".lock";
        const int fd = Storage_OpenFile(path, O_RDWR | O_CREAT);
        if (fd < 0) continue;
        // The kernel drops a flock when the process ends, in a crash too, so a lock file left
        // behind does not by itself mean that the user is taken. LOCK_NB passes over a busy user
        // instead of waiting: with users A and B, the first process takes A, the second finds A
        // locked and takes B.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = static_cast<int>(i);
            m_heldLock = fd;
        } else {
            close(fd);
        }
    }
    if (m_held >= 0) {
        // The configured value goes in first, because ReadSharedState replaces it only when the
        // file has an entry for this user.
        m_signedIn = m_users[static_cast<size_t>(m_held)].signedIn;
        ReadSharedState();
    }
    m_sessions = std::make_unique<OnlineSimSessions>(
        m_folder, m_deviceId,
        [this](std::function<void()> work, bool holdable) {
            // Work that must not be held gets a flag that nobody reads: a non-null flag is what
            // takes it past the queue in Post.
            Post(std::move(work), holdable ? nullptr : std::make_shared<bool>(false));
        },
        m_settings, m_log);
    m_statistics = std::make_unique<OnlineSimStatistics>(
        configText, m_folder, [this](std::function<void()> work) { Post(std::move(work)); }, m_log);
}

// Stops further holding, drops what is held, waits for the running jobs and only then closes the
// lock file, so another process can claim the user only after the jobs counted here have finished.
OnlineSim::~OnlineSim()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    // Dropped work may call its completion as it goes: outside the lock.
    // What is posted from now on runs at once, so that nothing under way
    // waits for a completion that would never be released.
    m_closing = true;
    std::deque<std::function<void()>> dropped;
    dropped.swap(m_heldWork);
    guard.unlock();
    dropped.clear();
    guard.lock();
    m_changed.wait(guard, [this] { return m_running == 0; });
    guard.unlock();
    if (m_heldLock >= 0) close(m_heldLock);
}

// Needs no mutex, since m_held and m_users do not change after the constructor. Unlike UserText,
// it gives the id of a signed-out user too.
std::string OnlineSim::HeldUserId() const
{
    return m_held >= 0 ? m_users[static_cast<size_t>(m_held)].id : std::string();
}

std::shared_ptr<OnlineUser> OnlineSim::CreateUser() { return std::make_shared<SimUser>(*this); }

int64_t OnlineSim::AddSignOutHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const int64_t token = m_nextToken++;
    m_signOutHandlers.emplace(token, std::move(handler));
    return token;
}

void OnlineSim::RemoveSignOutHandler(int64_t token)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signOutHandlers.erase(token);
}

std::shared_ptr<OnlineContext> OnlineSim::CreateContext(const std::shared_ptr<OnlineUser>& user, int32_t* error)
{
    if (user == nullptr || !user->IsSignedIn()) {
        if (error != nullptr) *error = kOnlineNotSignedIn;
        return nullptr;
    }
    if (error != nullptr) *error = 0;
    // The context keeps the statistics as a bare pointer, so its statistics calls must not outlast
    // the simulation.
    auto context = std::make_shared<OnlineSimContext>(m_statistics.get());
    context->SetMultiplayerService(m_sessions->Attach(context, {UserText(false), UserText(true)}));
    // The matchmaking service keeps these texts as they are now. A sign-out between the check
    // above and this read makes them empty, and filing a ticket then answers kOnlineNotSignedIn.
    context->SetMatchmakingService(m_sessions->AttachMatchmaking({UserText(false), UserText(true)}));
    return context;
}

void OnlineSim::Poll()
{
    m_sessions->Poll();
    CheckSignOut();
}

void OnlineSim::End() { m_sessions->End(); }

int32_t OnlineSim::NewGuid(std::string* text)
{
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may give fewer bytes than asked for or be interrupted by a signal; the loop
        // then goes on from the bytes it has.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            text->clear();
            return kOnlineFailed;
        }
        got += static_cast<size_t>(n);
    }
    // A random (version 4, variant 1) GUID.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    // Keeps the low six bits and sets the top two to 10, so 0xFF becomes 0xBF. The fourth group
    // therefore starts with 8, 9, A or B.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    // The text takes 39 bytes: 32 digits, 4 hyphens, 2 braces and the ending null.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
                  bytes[12], bytes[13], bytes[14], bytes[15]);
    *text = buffer;
    return 0;
}

bool OnlineSim::UserSignedIn()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_held >= 0 && m_signedIn;
}

// Empty both when no user is held and when the held one is signed out.
std::string OnlineSim::UserText(bool gamertag)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_held < 0 || !m_signedIn) return std::string();
    const OnlineSimUserConfig& user = m_users[static_cast<size_t>(m_held)];
    return gamertag ? user.gamertag : user.id;
}

// Unavailable fails the call itself and the completion is never called; the other outcomes return
// 0 and answer through Post. A process without a user keeps the Failure set at the start.
int32_t OnlineSim::StartSignIn(bool silent, OnlineSignInCompletion completion)
{
    OnlineSimOutcome outcome = OnlineSimOutcome::Failure;
    if (m_held >= 0) {
        const OnlineSimUserConfig& user = m_users[static_cast<size_t>(m_held)];
        outcome = silent ? user.silentSignIn : user.signIn;
    }
    if (outcome == OnlineSimOutcome::Unavailable) return kOnlineFailed;
    Post([this, silent, outcome, completion = std::move(completion)] {
        OnlineSignInResult result;
        switch (outcome) {
        case OnlineSimOutcome::Success:
            // The state changes before the completion is called, so a completion that asks
            // IsSignedIn sees the new state. While the work is held, the user stays as before.
            SetSignedIn(true);
            result = {true, 0};
            break;
        case OnlineSimOutcome::Failure:
            // A silent sign-in that needs the player, or a picker the player
            // closed.
            result = {true, silent ? kOnlineNotSignedIn : kOnlineUserCanceled};
            break;
        default: result = {false, kOnlineFailed}; break;
        }
        completion(result);
    });
    return 0;
}

// The user stays signed in until the posted work runs. The flag is cleared first so that the
// handlers find the user signed out; they are told even if the user already was.
void OnlineSim::SignOut()
{
    Post([this] {
        SetSignedIn(false);
        NotifySignedOut();
    });
}

void OnlineSim::NotifySignedOut()
{
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto& [token, handler] : m_signOutHandlers) handlers.push_back(handler);
    }
    // Called without the mutex, because a handler may come back to methods that take it, such as
    // UserSignedIn.
    for (const auto& handler : handlers) handler();
}

// Read once, by the constructor: simulations that exist already keep their own setting.
void OnlineSim::HoldNewCompletions(bool hold) { g_holdNew.store(hold); }

// Turning the hold off lets later work through but does not run what is queued; that still waits
// for ReleaseCompletion.
void OnlineSim::HoldCompletions(bool hold)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_hold = hold;
}

size_t OnlineSim::HeldCompletions()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_heldWork.size();
}

bool OnlineSim::ReleaseCompletion()
{
    std::function<void()> work;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_heldWork.empty()) return false;
        work = std::move(m_heldWork.front());
        m_heldWork.pop_front();
    }
    // The flag takes the work past a hold that is still on, and gives this call something of its
    // own to wait for, as m_running may count other jobs too.
    auto done = std::make_shared<bool>(false);
    Post(std::move(work), done);
    std::unique_lock<std::mutex> guard(m_mutex);
    // The job may have finished before the mutex was taken; the wait tests the flag first, so a
    // notification that came early is not missed.
    m_changed.wait(guard, [&] { return *done; });
    return true;
}

// Work is queued only when the hold is on, no flag was given and the simulation is not closing. It
// may also run inside this call, when no work item can be started, so a caller must not hold
// m_mutex or another lock that the work takes.
void OnlineSim::Post(std::function<void()> work, std::shared_ptr<bool> done)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_hold && done == nullptr && !m_closing) {
            m_heldWork.push_back(std::move(work));
            return;
        }
        // Counted under the same lock as the test of m_closing, before the job is started, so the
        // destructor cannot see zero between the decision and the run.
        ++m_running;
    }
    // RunJob takes ownership and frees the job, on a work item as on this thread.
    auto* job = new Job{this, std::move(work), std::move(done)};
    // Without a thread the work runs here: later than asked, never lost.
    if (!WorkItem_RunAsync(&OnlineSim::RunJob, job, WorkItemPriority::Normal)) RunJob(job);
}

void OnlineSim::RunJob(void* argument)
{
    std::unique_ptr<Job> job(static_cast<Job*>(argument));
    job->work();
    OnlineSim* sim = job->sim;
    std::lock_guard<std::mutex> guard(sim->m_mutex);
    if (job->done != nullptr) *job->done = true;
    --sim->m_running;
    // Notified with the mutex still held: once the destructor sees zero it may go on and destroy
    // m_changed, so the notification cannot come after the unlock.
    sim->m_changed.notify_all();
}

namespace {

// The shared state's form: {"users": {"<id>": {"signedIn": b}}}.
bool ValidSharedState(json_object* root) { return OnlineSim_ValidUsers(root, {{"signedIn", json_type_boolean}}); }

// The user's signed-in state as the document has it; false when it has
// none.
bool StoredSignedIn(json_object* root, const std::string& id, bool* signedIn)
{
    json_object* users = nullptr;
    json_object* user = nullptr;
    json_object* value = nullptr;
    // The root is null when the document could not be read. *signedIn is written only on success,
    // so the caller's own value serves as the default.
    if (root == nullptr || !json_object_object_get_ex(root, "users", &users) ||
        !json_object_object_get_ex(users, id.c_str(), &user) || !json_object_object_get_ex(user, "signedIn", &value))
        return false;
    *signedIn = json_object_get_boolean(value);
    return true;
}

} // namespace

void OnlineSim::SetSignedIn(bool signedIn)
{
    if (m_held < 0) return;
    // Under the file's lock: a look at the file never sees the process
    // signed in before the file says so.
    const OnlineSimFileLock lock(m_folder + "/onlinesim.lock");
    {
        // Released before the write, because WriteSharedState locks the same mutex again and
        // std::mutex is not recursive.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_signedIn = signedIn;
    }
    WriteSharedState();
}

void OnlineSim::ReadSharedState()
{
    const OnlineSimFileLock lock(m_folder + "/onlinesim.lock");
    json_object* root = OnlineSim_LoadDocument(m_folder + "/onlinesim.json", ValidSharedState, m_log);
    // Without an entry the configured value stays. m_signedIn is written without the mutex because
    // only the constructor calls this, before another thread can reach the object.
    StoredSignedIn(root, HeldUserId(), &m_signedIn);
    json_object_put(root);
}

// Reads the document, changes one entry and writes it all back. The file lock must span all of it,
// or a change another process made in between would be lost.
void OnlineSim::WriteSharedState()
{
    const std::string path = m_folder + "/onlinesim.json";
    // Another process's users stay as it wrote them; a file that cannot be
    // read is not written over.
    json_object* root = OnlineSim_LoadDocument(path, ValidSharedState, m_log);
    if (root == nullptr) return;
    json_object* users = nullptr;
    if (!json_object_object_get_ex(root, "users", &users)) {
        users = json_object_new_object();
        json_object_object_add(root, "users", users);
    }
    json_object* user = json_object_new_object();
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        json_object_object_add(user, "signedIn", json_object_new_boolean(m_signedIn));
    }
    // Adding under an existing key frees the old entry, so whatever else the user's entry held
    // goes with it.
    json_object_object_add(users, HeldUserId().c_str(), user);
    // Replaced whole by rename: a reader sees the old file or the new one.
    OnlineSim_ReplaceFile(path, json_object_to_json_string_ext(root, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_SPACED));
    // The text written above belongs to root, so root is released only after the write.
    json_object_put(root);
}

void OnlineSim::CheckSignOut()
{
    if (m_held < 0) return;
    const std::string path = m_folder + "/onlinesim.json";
    struct stat status {};
    // Stays at its defaults when there is no file; size -1 is one that no file has, so a file that
    // appears or vanishes shows as a change.
    FileSeen seen;
    // A replacement by rename normally shows in the inode, an edit in place in the size or the
    // time. The time is in nanoseconds: 5 s and 250 ns give 5,000,000,250.
    if (stat(path.c_str(), &status) == 0)
        seen = {status.st_ino, status.st_size, status.st_mtim.tv_sec * 1'000'000'000 + status.st_mtim.tv_nsec};
    if (seen == m_stateSeen) return;
    // Noted before the document is read, so a write that comes after the stat differs at the next
    // poll and is looked at then. No mutex guards m_stateSeen, so polls must not overlap.
    m_stateSeen = seen;
    {
        const OnlineSimFileLock lock(m_folder + "/onlinesim.lock");
        json_object* root = OnlineSim_LoadDocument(path, ValidSharedState, m_log);
        bool signedIn = true;
        const bool stored = StoredSignedIn(root, HeldUserId(), &signedIn);
        json_object_put(root);
        std::lock_guard<std::mutex> guard(m_mutex);
        // Only a stored false against a user signed in here is a sign-out. A stored true signs
        // nobody in, a missing entry changes nothing, and after a sign-out made here m_signedIn is
        // already false, so the handlers are not told again.
        if (!stored || signedIn || !m_signedIn) return;
        m_signedIn = false;
    }
    // Signed out elsewhere: the handlers hear it as of a sign-out here, told
    // by the look itself, on the thread that looks (the runner's, between
    // frames): a handler that takes the user list's lock and then posts an
    // event never waits there on a frame that holds the events' lock and
    // asks for the user list.
    NotifySignedOut();
}
