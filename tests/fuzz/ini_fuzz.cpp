// Feeds arbitrary text to the INI reader, then looks up, changes and writes
// back what it read: every section and key is found again by name and the
// whole text is serialised.

#include <cstddef>
#include <cstdint>
#include <string>

#include "runner/foundation/ini_file.h"
#include "runner/foundation/memory_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at a zero byte, as a file's text does
    IniFile* ini = IniFile_OpenFromString(text.c_str());
    volatile size_t sink = 0;
    for (IniSection* s = ini->Sections(); s != nullptr; s = s->next) {
        if (s->name == nullptr) continue;
        sink = sink + (ini->FindSection(s->name) != nullptr);
        for (IniKey* k = s->keys; k != nullptr; k = k->next) {
            if (k->key == nullptr) continue;
            const IniKey* found = ini->FindKey(s->name, k->key);
            if (found != nullptr && found->value != nullptr) sink = sink + found->value[0];
        }
    }
    ini->WriteKey("fuzz", "key", "value");
    if (ini->Sections() != nullptr && ini->Sections()->name != nullptr && ini->Sections()->keys != nullptr &&
        ini->Sections()->keys->key != nullptr)
        IniFile_DeleteKey(ini->Sections()->name, ini->Sections()->keys->key);
    IniFile_DeleteSection("fuzz");
    MemoryManager::Free(ini->Serialise());
    delete g_OpenIniFile;
    g_OpenIniFile = nullptr;
    (void)sink;
    return 0;
}
