#include "runner/audio/legacy_sound.h"

#include <cstring>

#include "runner/data/load_save.h"
#include "runner/foundation/memory_manager.h"

SoundTable g_SoundTable;

void SoundTable::Reset()
{
    sounds.clear();
    names.clear();
}

void CSound::Clear()
{
    m_Kind = -1;
    m_Extension.clear();
    m_FileName.clear();
    m_Effects = 0;
    m_Volume = 1.0;
    m_Pan = 0.0;
    m_Preload = true;
    m_FileData.clear();
    m_FileData.shrink_to_fit();
    m_HardwareSlot = -1;
}

bool CSound::LoadFile(const char* file, int32_t kind, bool preload)
{
    Clear();
    if (file == nullptr) return false;
    std::string path;
    if (LoadSave_SaveFileExists(file)) path = LoadSave_SavePath(file);
    else if (LoadSave_BundleFileExists(file)) path = LoadSave_BundlePath(file);
    else return false;
    const char* point = std::strrchr(file, '.');
    m_Extension = point != nullptr ? point : "";
    const char* slash = std::strrchr(file, '/');
    const char* backslash = std::strrchr(file, '\\');
    const char* cut = slash > backslash ? slash : backslash;
    m_FileName = cut != nullptr ? cut + 1 : file;
    int size = 0;
    void* bytes = LoadSave_ReadFile(path.c_str(), &size);
    if (bytes != nullptr) {
        const auto* begin = static_cast<const uint8_t*>(bytes);
        m_FileData.assign(begin, begin + size);
        MemoryManager::Free(bytes);
    }
    m_Kind = kind;
    m_Preload = preload;
    if (preload) Prepare();
    return true;
}

// interim: replaced by the legacy sound engine's back end (`Sound_Play`), which
// gives the sound a hardware slot and its buffer; until it exists nothing plays
// and a prepared sound keeps no slot.
void CSound::Prepare() {}

CSound* Sound_Data(int32_t index)
{
    if (index < 0 || index >= g_SoundTable.Count()) return nullptr;
    return g_SoundTable.sounds[static_cast<size_t>(index)].get();
}

const char* Sound_GetName(int32_t index)
{
    return Sound_Data(index) != nullptr ? g_SoundTable.names[static_cast<size_t>(index)].c_str() : nullptr;
}

int Sound_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_SoundTable.Count(); ++i)
        if (Sound_Data(i) != nullptr && g_SoundTable.names[static_cast<size_t>(i)] == name) return i;
    return -1;
}

int32_t Sound_Add(const char* file, int32_t kind, bool preload)
{
    const int32_t index = g_SoundTable.Count();
    g_SoundTable.names.emplace_back(file != nullptr ? file : "");
    g_SoundTable.sounds.push_back(std::make_unique<CSound>());
    CSound* sound = g_SoundTable.sounds.back().get();
    sound->Clear();
    return sound->LoadFile(file, kind, preload) ? index : -1;
}

bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload)
{
    if (index < 0 || index >= g_SoundTable.Count()) return false;
    auto& slot = g_SoundTable.sounds[static_cast<size_t>(index)];
    slot = std::make_unique<CSound>();
    slot->Clear();
    return slot->LoadFile(file, kind, preload);
}

void CSound_Delete(int32_t index)
{
    if (index < 0 || index >= g_SoundTable.Count()) return;
    auto& slot = g_SoundTable.sounds[static_cast<size_t>(index)];
    if (slot != nullptr) slot->Clear();
    slot.reset();
    g_SoundTable.names[static_cast<size_t>(index)].clear();
}

void Sound_SetCount(int32_t count)
{
    if (count < 0) count = 0;
    g_SoundTable.sounds.resize(static_cast<size_t>(count));
    g_SoundTable.names.resize(static_cast<size_t>(count));
}

void Sound_DeleteAll() { g_SoundTable.Reset(); }
