#include "platform/online/sim/online_sim_sessions.h"

#include <fcntl.h>
#include <json-c/json.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/online/online_service.h"
#include "platform/online/sim/online_sim.h"

namespace {

constexpr int64_t kFormat = 1;

struct StoredSession {
    OnlineSessionReference reference;
    uint64_t changeNumber = 0;
    std::string hostDeviceToken;
    std::vector<OnlineSessionMember> members;
};

struct Document {
    int64_t counter = 0;
    std::vector<StoredSession> sessions;
};

// Holds the store's exclusive lock while it lives.
class StoreLock {
public:
    explicit StoreLock(const std::string& path)
    {
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return;
        int result;
        while ((result = flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (result != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~StoreLock()
    {
        if (m_fd >= 0) close(m_fd);
    }
    bool Held() const { return m_fd >= 0; }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int m_fd = -1;
};

// The file's text; true with "" when there is no file yet.
bool ReadText(const std::string& path, std::string* text)
{
    text->clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return errno == ENOENT;
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, n);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool GetText(json_object* object, const char* key, std::string* out)
{
    json_object* value = nullptr;
    if (!json_object_object_get_ex(object, key, &value) || !json_object_is_type(value, json_type_string)) return false;
    *out = std::string(json_object_get_string(value), static_cast<size_t>(json_object_get_string_len(value)));
    return true;
}

bool GetWhole(json_object* object, const char* key, int64_t* out)
{
    json_object* value = nullptr;
    if (!json_object_object_get_ex(object, key, &value) || !json_object_is_type(value, json_type_int)) return false;
    errno = 0;
    *out = json_object_get_int64(value);
    return errno == 0 && *out >= 0;
}

bool ParseSession(json_object* item, StoredSession* session)
{
    int64_t changeNumber = 0;
    json_object* members = nullptr;
    if (!json_object_is_type(item, json_type_object) ||
        !GetText(item, "scid", &session->reference.serviceConfigurationId) ||
        !GetText(item, "template", &session->reference.templateName) ||
        !GetText(item, "name", &session->reference.sessionName) || !GetWhole(item, "changeNumber", &changeNumber) ||
        !GetText(item, "hostDeviceToken", &session->hostDeviceToken) ||
        !json_object_object_get_ex(item, "members", &members) || !json_object_is_type(members, json_type_array))
        return false;
    session->changeNumber = static_cast<uint64_t>(changeNumber);
    for (size_t i = 0; i < json_object_array_length(members); ++i) {
        json_object* entry = json_object_array_get_idx(members, i);
        OnlineSessionMember member;
        if (!json_object_is_type(entry, json_type_object) || !GetText(entry, "xuid", &member.xboxUserId) ||
            !GetText(entry, "address", &member.secureDeviceAddress) ||
            !GetText(entry, "deviceToken", &member.deviceToken) || !GetText(entry, "gamertag", &member.gamertag))
            return false;
        session->members.push_back(std::move(member));
    }
    return true;
}

// An absent or empty file is an empty store; anything not of the store's
// form, or of a newer format, is refused.
bool ParseDocument(const std::string& text, Document* document)
{
    *document = Document{};
    if (text.empty()) return true;
    if (text.size() > INT_MAX) return false;
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) return false;
    json_object* root = json_tokener_parse_ex(tokener, text.c_str(), static_cast<int>(text.size()));
    bool complete = json_tokener_get_error(tokener) == json_tokener_success;
    // One document and nothing after it but blanks.
    for (size_t at = json_tokener_get_parse_end(tokener); complete && at < text.size(); ++at)
        complete = text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t';
    json_tokener_free(tokener);
    int64_t format = 0;
    json_object* sessions = nullptr;
    bool ok = root != nullptr && complete && json_object_is_type(root, json_type_object) &&
              GetWhole(root, "format", &format) && format == kFormat && GetWhole(root, "counter", &document->counter) &&
              json_object_object_get_ex(root, "sessions", &sessions) && json_object_is_type(sessions, json_type_array);
    for (size_t i = 0; ok && i < json_object_array_length(sessions); ++i) {
        StoredSession session;
        ok = ParseSession(json_object_array_get_idx(sessions, i), &session);
        if (ok) document->sessions.push_back(std::move(session));
    }
    json_object_put(root);
    return ok;
}

json_object* NewText(const std::string& text)
{
    return json_object_new_string_len(text.data(), static_cast<int>(text.size()));
}

std::string Serialise(const Document& document)
{
    json_object* root = json_object_new_object();
    json_object_object_add(root, "format", json_object_new_int64(kFormat));
    json_object_object_add(root, "counter", json_object_new_int64(document.counter));
    json_object* sessions = json_object_new_array();
    for (const StoredSession& session : document.sessions) {
        json_object* item = json_object_new_object();
        json_object_object_add(item, "scid", NewText(session.reference.serviceConfigurationId));
        json_object_object_add(item, "template", NewText(session.reference.templateName));
        json_object_object_add(item, "name", NewText(session.reference.sessionName));
        json_object_object_add(item, "changeNumber", json_object_new_int64(static_cast<int64_t>(session.changeNumber)));
        json_object_object_add(item, "hostDeviceToken", NewText(session.hostDeviceToken));
        json_object* members = json_object_new_array();
        for (const OnlineSessionMember& member : session.members) {
            json_object* entry = json_object_new_object();
            json_object_object_add(entry, "xuid", NewText(member.xboxUserId));
            json_object_object_add(entry, "address", NewText(member.secureDeviceAddress));
            json_object_object_add(entry, "deviceToken", NewText(member.deviceToken));
            json_object_object_add(entry, "gamertag", NewText(member.gamertag));
            json_object_array_add(members, entry);
        }
        json_object_object_add(item, "members", members);
        json_object_array_add(sessions, item);
    }
    json_object_object_add(root, "sessions", sessions);
    std::string text = json_object_to_json_string_ext(root, JSON_C_TO_STRING_PLAIN);
    json_object_put(root);
    return text;
}

// Replaced whole by rename: a reader sees the old file or the new one.
bool WriteText(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool SameReference(const OnlineSessionReference& a, const OnlineSessionReference& b)
{
    return a.sessionName == b.sessionName && a.templateName == b.templateName &&
           a.serviceConfigurationId == b.serviceConfigurationId;
}

OnlineSessionPtr Snapshot(const StoredSession& stored, const std::string& xboxUserId)
{
    auto session = std::make_shared<OnlineSession>();
    session->reference = stored.reference;
    session->changeNumber = stored.changeNumber;
    session->hostDeviceToken = stored.hostDeviceToken;
    session->members = stored.members;
    for (size_t i = 0; i < stored.members.size(); ++i)
        if (stored.members[i].xboxUserId == xboxUserId) session->currentUser = static_cast<int32_t>(i);
    return session;
}

// Calls the completion once: when the work that holds it is dropped unrun
// (a held completion of a service that ends), with the failure.
class OnceCompletion {
public:
    explicit OnceCompletion(OnlineSessionCompletion completion) : m_completion(std::move(completion)) {}
    ~OnceCompletion()
    {
        if (m_completion) m_completion(kOnlineFailed, nullptr);
    }
    void operator()(int32_t error, OnlineSessionPtr session)
    {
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

private:
    OnlineSimSessions& m_store;
    OnlineSimPlayer m_player;
};

} // namespace

OnlineSimSessions::OnlineSimSessions(std::string folder, std::string deviceToken, Poster post)
    : m_folder(std::move(folder)), m_deviceToken(std::move(deviceToken)), m_post(std::move(post))
{
    m_deviceAddress = "sda:" + std::to_string(getpid()) + ":" + m_deviceToken;
}

std::shared_ptr<OnlineMultiplayer> OnlineSimSessions::Attach(const std::shared_ptr<OnlineSimContext>& context,
                                                             const OnlineSimPlayer& player)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_subscribers.push_back({context, player.xboxUserId});
    return std::make_shared<SimMultiplayer>(*this, player);
}

int32_t OnlineSimSessions::Write(const OnlineSimPlayer& player, const OnlineSession& session,
                                 OnlineSessionWriteMode mode, OnlineSessionPtr* result)
{
    result->reset();
    if (player.xboxUserId.empty()) return kOnlineNotSignedIn;
    const StoreLock lock(m_folder + "/onlinesim-sessions.lock");
    std::string text;
    Document document;
    if (!lock.Held() || !ReadText(Path(), &text) || !ParseDocument(text, &document)) return kOnlineFailed;
    StoredSession* stored = nullptr;
    for (StoredSession& candidate : document.sessions)
        if (SameReference(candidate.reference, session.reference)) stored = &candidate;
    if ((stored != nullptr && mode == OnlineSessionWriteMode::CreateNew) ||
        (stored == nullptr && mode == OnlineSessionWriteMode::UpdateExisting))
        return kOnlineFailed;
    if (stored == nullptr) {
        document.sessions.push_back(StoredSession{session.reference, 0, {}, {}});
        stored = &document.sessions.back();
    }
    std::vector<OnlineSessionMember>& members = stored->members;
    size_t mine = members.size();
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i].xboxUserId == player.xboxUserId) mine = i;
    if (session.CurrentUser() != nullptr) {
        const OnlineSessionMember stamped{player.xboxUserId, m_deviceAddress, m_deviceToken, player.gamertag};
        if (mine < members.size()) members[mine] = stamped;
        else members.push_back(stamped);
    } else if (mine < members.size()) {
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(mine));
    }
    stored->hostDeviceToken = session.hostDeviceToken;
    ++stored->changeNumber;
    ++document.counter;
    if (members.empty()) {
        document.sessions.erase(document.sessions.begin() + (stored - document.sessions.data()));
        stored = nullptr;
    }
    if (!WriteText(Path(), Serialise(document))) return kOnlineFailed;
    if (stored != nullptr) *result = Snapshot(*stored, player.xboxUserId);
    return 0;
}

int32_t OnlineSimSessions::Read(const OnlineSimPlayer& player, const OnlineSessionReference& reference,
                                OnlineSessionPtr* result)
{
    result->reset();
    const StoreLock lock(m_folder + "/onlinesim-sessions.lock");
    std::string text;
    Document document;
    if (!lock.Held() || !ReadText(Path(), &text) || !ParseDocument(text, &document)) return kOnlineFailed;
    for (const StoredSession& stored : document.sessions)
        if (SameReference(stored.reference, reference)) *result = Snapshot(stored, player.xboxUserId);
    return 0;
}

int32_t OnlineSimSessions::StartWrite(const OnlineSimPlayer& player, const OnlineSession& session,
                                      OnlineSessionWriteMode mode, OnlineSessionCompletion completion)
{
    if (player.xboxUserId.empty()) return kOnlineNotSignedIn;
    auto once = std::make_shared<OnceCompletion>(std::move(completion));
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
            OnlineSessionPtr result;
            const int32_t error = Read(player, reference, &result);
            (*once)(error, std::move(result));
        },
        true);
    return 0;
}

void OnlineSimSessions::Poll()
{
    struct stat info {};
    FileStamp stamp;
    if (stat(Path().c_str(), &info) == 0) {
        stamp.inode = info.st_ino;
        stamp.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        stamp.changed = static_cast<int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
        stamp.size = info.st_size;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (stamp == m_stamp) return;
    }
    Document document;
    {
        const StoreLock lock(m_folder + "/onlinesim-sessions.lock");
        std::string text;
        // A damaged file tells nothing; the next replacement is looked at.
        if (!lock.Held() || !ReadText(Path(), &text) || !ParseDocument(text, &document)) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_stamp = stamp;
            return;
        }
    }
    std::vector<std::pair<OnlineSessionChange, std::vector<std::string>>> changes;
    std::vector<Subscriber> subscribers;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stamp = stamp;
        if (document.counter == m_counter) return;
        m_counter = document.counter;
        std::map<std::string, Seen> seen;
        for (const StoredSession& stored : document.sessions) {
            const std::string key = stored.reference.serviceConfigurationId + "\n" + stored.reference.templateName +
                                    "\n" + stored.reference.sessionName;
            Seen& now = seen[key];
            now.changeNumber = stored.changeNumber;
            for (const OnlineSessionMember& member : stored.members) now.users.push_back(member.xboxUserId);
            const auto before = m_seen.find(key);
            if (before != m_seen.end() && before->second.changeNumber == stored.changeNumber) continue;
            // Those who were members hear of it too: they left, or were
            // left.
            std::vector<std::string> users = now.users;
            if (before != m_seen.end()) users.insert(users.end(), before->second.users.begin(), before->second.users.end());
            OnlineSessionChange change;
            change.sessionName = stored.reference.sessionName;
            change.changeNumber = static_cast<int64_t>(stored.changeNumber);
            change.serviceConfigurationId = stored.reference.serviceConfigurationId;
            change.templateName = stored.reference.templateName;
            changes.emplace_back(std::move(change), std::move(users));
        }
        m_seen = std::move(seen);
        std::erase_if(m_subscribers, [](const Subscriber& s) { return s.context.expired(); });
        subscribers = m_subscribers;
    }
    for (const auto& [change, users] : changes) {
        for (const Subscriber& subscriber : subscribers) {
            bool member = false;
            for (const std::string& user : users) member = member || user == subscriber.xboxUserId;
            const std::shared_ptr<OnlineSimContext> context = subscriber.context.lock();
            if (!member || context == nullptr || !context->SessionSubscriptionsEnabled()) continue;
            // The handler reads the session and waits for the read: it runs
            // on a thread of its own, never held.
            m_post([context, change = change] { context->NotifySessionChanged(change); }, false);
        }
    }
}
