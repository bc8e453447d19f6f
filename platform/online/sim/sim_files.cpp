/*
 * Turns the storage layer's result codes into the few outcomes a store acts on, and builds JSON
 * loading on them. A load reads the text, parses it and checks its shape; damage sends the file
 * aside before an empty object is handed out. The functions keep no state between calls. What
 * keeps two writers apart is the lock object, which has to be taken before a load and kept until
 * the replacement is written.
 */
#include "platform/online/sim/sim_files.h"

#include <fcntl.h>
#include <json-c/json.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/storage/storage.h"

OnlineSimRead OnlineSim_ReadFile(const std::string& path, std::string* text)
{
    switch (Storage_ReadFile(path, text)) {
    case 0: return OnlineSimRead::Read;
    case ENOENT: return OnlineSimRead::Missing;
    case ELOOP: return OnlineSimRead::Link;
    default: return OnlineSimRead::Unreadable;
    }
}

bool OnlineSim_ReplaceFile(const std::string& path, const std::string& text)
{
    return Storage_ReplaceFile(path, text.data(), text.size());
}

json_object* OnlineSim_ParseJson(const std::string& text)
{
    if (text.size() > INT_MAX) return nullptr;
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) return nullptr;
    json_object* root = json_tokener_parse_ex(tokener, text.c_str(), static_cast<int>(text.size()));
    bool ok = root != nullptr && json_tokener_get_error(tokener) == json_tokener_success;
    // The parser stops after the first value, so the rest is checked here: "{} x" fails on the x,
    // while a closing newline passes.
    for (size_t at = json_tokener_get_parse_end(tokener); ok && at < text.size(); ++at)
        ok = text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t';
    json_tokener_free(tokener);
    if (ok) return root;
    json_object_put(root);
    return nullptr;
}

bool OnlineSim_SetAside(const std::string& path, const OnlineSimLog& log)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // An earlier damaged copy stays too: the next free name.
    std::string aside = path + ".damaged";
    // For a.json this tries a.json.damaged, then a.json.damaged.1, a.json.damaged.2 and so on; the
    // bound keeps the search finite.
    for (int n = 1; access(aside.c_str(), F_OK) == 0 && n < 1000; ++n) aside = path + ".damaged." + std::to_string(n);
    const bool moved = std::rename(path.c_str(), aside.c_str()) == 0;
    if (log) {
        const std::string kept = name + aside.substr(path.size());
        log(moved ? name + " could not be read: kept as " + kept + ", a new one started"
                  : name + " could not be read and could not be set aside: left as it is");
    }
    return moved;
}

bool OnlineSim_ValidUsers(json_object* root, std::initializer_list<std::pair<const char*, int>> members)
{
    json_object* users = nullptr;
    if (!json_object_object_get_ex(root, "users", &users)) return true;
    if (!json_object_is_type(users, json_type_object)) return false;
    json_object_object_foreach(users, id, user)
    {
        (void)id;
        if (!json_object_is_type(user, json_type_object)) return false;
        for (const auto& [key, kind] : members) {
            json_object* value = nullptr;
            // A member holding JSON null counts as present, so it fails a check for an object.
            if (json_object_object_get_ex(user, key, &value) && !json_object_is_type(value, static_cast<json_type>(kind)))
                return false;
        }
    }
    return true;
}

json_object* OnlineSim_LoadDocument(const std::string& path, const std::function<bool(json_object*)>& valid,
                                    const OnlineSimLog& log)
{
    std::string text;
    json_object* root = nullptr;
    switch (OnlineSim_ReadFile(path, &text)) {
    case OnlineSimRead::Missing: return json_object_new_object();
    case OnlineSimRead::Unreadable: return nullptr;
    // Goes on to the rename below, which moves the link itself and leaves its target alone.
    case OnlineSimRead::Link: break;
    case OnlineSimRead::Read:
        root = OnlineSim_ParseJson(text);
        // The object check comes first, so `valid` can look up members without testing the root.
        if (root != nullptr && json_object_is_type(root, json_type_object) && valid(root)) return root;
        json_object_put(root);
        break;
    }
    return OnlineSim_SetAside(path, log) ? json_object_new_object() : nullptr;
}

OnlineSimFileLock::OnlineSimFileLock(const std::string& path)
{
    m_fd = Storage_OpenFile(path, O_RDWR | O_CREAT);
    if (m_fd < 0) return;
    int result;
    // flock waits until the other holder lets go; a signal can cut the wait short with EINTR,
    // which is no refusal, so it is tried again.
    while ((result = flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

OnlineSimFileLock::~OnlineSimFileLock()
{
    if (m_fd >= 0) close(m_fd);
}
