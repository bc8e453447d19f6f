#include "platform/store/store_simulator.h"

#include <tinyxml2.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <vector>

#include "platform/storage/storage.h"
#include "platform/store/store_async.h"
#include "platform/store/store_worker.h"

namespace {

constexpr const char* kRoot = "StoreSimulator";

struct Simulator {
    // The document and its file: the worker's, and an unload's.
    std::mutex mutex;
    tinyxml2::XMLDocument document;
    std::string path;
    std::atomic<bool> loaded{false};
    std::mt19937_64 ids{std::random_device{}()};
};

Simulator& Sim()
{
    static Simulator simulator;
    return simulator;
}

// The lock that processes sharing the file take around each reading and
// writing of it: an exclusive flock on "<file>.lock", which needs only
// reading. A lock file made here gets the file's own permissions (read and
// write), so that whoever may read the file may take the lock, whichever
// user made it first. Where the lock file cannot be made (a read-only
// folder) or opened (a link in its place, never followed) the work goes on
// without it: nothing can be written there anyway, or nothing is written
// outside the folder.
class FileLock {
public:
    explicit FileLock(const std::string& path)
    {
        if (path.empty()) return;
        const std::string lock = path + ".lock";
        m_fd = Storage_OpenFile(lock, O_RDONLY | O_CREAT | O_EXCL);
        struct stat file{};
        if (m_fd >= 0 && stat(path.c_str(), &file) == 0 && fchmod(m_fd, file.st_mode & 0666) != 0) {
            // Left the user's alone: the lock still works for this user.
        }
        if (m_fd < 0 && errno == EEXIST) m_fd = Storage_OpenFile(lock, O_RDONLY);
        if (m_fd < 0) return;
        while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0) close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

// The first child element of the root of that name whose attribute has the
// value; null when there is none.
tinyxml2::XMLElement* FindChild(Simulator& s, const char* element, const char* attribute, const std::string& value)
{
    tinyxml2::XMLElement* root = s.document.RootElement();
    for (tinyxml2::XMLElement* e = root != nullptr ? root->FirstChildElement(element) : nullptr; e != nullptr;
         e = e->NextSiblingElement(element)) {
        const char* text = e->Attribute(attribute);
        if (text != nullptr && value == text) return e;
    }
    return nullptr;
}

// Writes the document over its file; whether it was written.
bool Save(Simulator& s)
{
    tinyxml2::XMLPrinter printer;
    s.document.Print(&printer);
    const int size = printer.CStrSize();
    return Storage_ReplaceFile(s.path, printer.CStr(), size > 0 ? static_cast<size_t>(size - 1) : 0);
}

// Reads the file into the document: 0, or the error of a file that cannot
// be read (StoreError_FromErrno) or is not the simulator's form (EBADMSG's),
// the document then empty.
int32_t Read(Simulator& s, const std::string& path)
{
    s.document.Clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return StoreError_FromErrno(errno != 0 ? errno : ENOENT);
    std::vector<char> text;
    char block[4096];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.insert(text.end(), block, block + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return StoreError_FromErrno(EIO);
    if (s.document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS || s.document.RootElement() == nullptr ||
        std::strcmp(s.document.RootElement()->Name(), kRoot) != 0) {
        s.document.Clear();
        return StoreError_FromErrno(EBADMSG);
    }
    return 0;
}

int32_t Reload(Simulator& s, const std::string& path)
{
    s.loaded = false;
    s.path.clear();
    const FileLock lock(path);
    const int32_t error = Read(s, path);
    if (error != 0) return error;
    s.path = path;
    s.loaded = true;
    return 0;
}

// The file as it stands now, under the caller's lock: false when it cannot
// be read (another process may have changed it since the last reading).
bool ReadAgain(Simulator& s) { return Read(s, s.path) == 0; }

std::string NewId(Simulator& s, const char* prefix)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s-%016" PRIx64, prefix, static_cast<uint64_t>(s.ids()));
    return text;
}

StorePurchase Refused(int32_t response)
{
    StorePurchase refused;
    refused.response = response;
    return refused;
}

// A Purchase element as a purchase; its time 0 when it is not a number.
StorePurchase OfElement(const tinyxml2::XMLElement* e)
{
    StorePurchase owned;
    const char* product = e->Attribute("product");
    const char* order = e->Attribute("order");
    const char* token = e->Attribute("token");
    owned.product = product != nullptr ? product : "";
    owned.order = order != nullptr ? order : "";
    owned.token = token != nullptr ? token : "";
    owned.time = e->Int64Attribute("time", 0);
    return owned;
}

StorePurchase Purchase(Simulator& s, const std::string& product)
{
    if (!s.loaded) return Refused(kStoreResponseUnavailable);
    const FileLock lock(s.path);
    if (!ReadAgain(s)) return Refused(kStoreResponseError);
    if (FindChild(s, "Product", "id", product) == nullptr) return Refused(kStoreResponseUnknownItem);
    if (FindChild(s, "Purchase", "product", product) != nullptr) return Refused(kStoreResponseOwned);
    StorePurchase result;
    result.product = product;
    result.order = NewId(s, "order");
    result.token = NewId(s, "token");
    result.time = static_cast<int64_t>(std::time(nullptr));
    tinyxml2::XMLElement* purchase = s.document.NewElement("Purchase");
    purchase->SetAttribute("product", product.c_str());
    purchase->SetAttribute("order", result.order.c_str());
    purchase->SetAttribute("token", result.token.c_str());
    purchase->SetAttribute("time", result.time);
    s.document.RootElement()->InsertEndChild(purchase);
    if (!Save(s)) {
        // Not bought: the file does not say so.
        s.document.DeleteNode(purchase);
        return Refused(kStoreResponseError);
    }
    return result;
}

bool Consume(Simulator& s, const std::string& product, std::string* token)
{
    if (!s.loaded) return false;
    const FileLock lock(s.path);
    if (!ReadAgain(s)) return false;
    tinyxml2::XMLElement* purchase = FindChild(s, "Purchase", "product", product);
    if (purchase == nullptr) return false;
    tinyxml2::XMLElement* root = s.document.RootElement();
    tinyxml2::XMLNode* before = purchase->PreviousSibling();
    // Moved out of the tree while the file is written without it; put back
    // where it was when that fails.
    tinyxml2::XMLElement* aside = s.document.NewElement("aside");
    aside->InsertEndChild(purchase);
    if (!Save(s)) {
        if (before != nullptr) root->InsertAfterChild(before, purchase);
        else root->InsertFirstChild(purchase);
        s.document.DeleteNode(aside);
        return false;
    }
    const char* text = purchase->Attribute("token");
    *token = text != nullptr ? text : "";
    s.document.DeleteNode(aside);
    return true;
}

std::vector<StorePurchase> Owned(Simulator& s)
{
    std::vector<StorePurchase> owned;
    if (!s.loaded) return owned;
    const FileLock lock(s.path);
    if (!ReadAgain(s)) return owned;
    const tinyxml2::XMLElement* root = s.document.RootElement();
    for (const tinyxml2::XMLElement* e = root->FirstChildElement("Purchase"); e != nullptr;
         e = e->NextSiblingElement("Purchase"))
        if (e->Attribute("product") != nullptr) owned.push_back(OfElement(e));
    return owned;
}

} // namespace

AsyncOperation* StoreSimulator_ReloadAsync(StorageFile* file)
{
    auto* action = new AsyncOperation();
    action->AddRef();  // the job's
    file->AddRef();
    StoreWorker_Post([action, file] {
        Simulator& s = Sim();
        int32_t error = 0;
        {
            std::lock_guard<std::mutex> guard(s.mutex);
            error = Reload(s, file->Path());
        }
        file->Release();
        action->Complete(error);
        action->Release();
    });
    return action;
}

bool StoreSimulator_Loaded() { return Sim().loaded.load(); }

void StoreSimulator_Ask(std::function<void(bool loaded)> answer)
{
    StoreWorker_Post([answer = std::move(answer)] { answer(Sim().loaded.load()); });
}

void StoreSimulator_Purchase(const std::string& product, std::function<void(const StorePurchase&)> answer)
{
    StoreWorker_Post([product, answer = std::move(answer)] {
        Simulator& s = Sim();
        StorePurchase result;
        {
            std::lock_guard<std::mutex> guard(s.mutex);
            result = Purchase(s, product);
        }
        answer(result);
    });
}

void StoreSimulator_Owned(std::function<void(bool loaded, const std::vector<StorePurchase>& owned)> answer)
{
    StoreWorker_Post([answer = std::move(answer)] {
        Simulator& s = Sim();
        std::vector<StorePurchase> owned;
        bool loaded = false;
        {
            std::lock_guard<std::mutex> guard(s.mutex);
            loaded = s.loaded.load();
            owned = Owned(s);
        }
        answer(loaded, owned);
    });
}

void StoreSimulator_Consume(const std::string& product,
                            std::function<void(bool consumed, const std::string& token)> answer)
{
    StoreWorker_Post([product, answer = std::move(answer)] {
        Simulator& s = Sim();
        std::string token;
        bool consumed = false;
        {
            std::lock_guard<std::mutex> guard(s.mutex);
            consumed = Consume(s, product, &token);
        }
        answer(consumed, token);
    });
}

void StoreSimulator_Unload()
{
    StoreWorker_Drain();
    Simulator& s = Sim();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.loaded = false;
    s.document.Clear();
    s.path.clear();
}
