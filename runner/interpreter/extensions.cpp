/*
 * Loads the extension packages of a game file, binds their functions to external library functions
 * and calls them by index. The order is fixed: Extension_LoadChunk fills the package table,
 * Extension_Prepare builds the per-index tables from it, and only then can a library function be
 * called, including one named as a file's init or final function. Packages own their files, files
 * own their functions, and each record owns its texts; the per-index tables merely point at
 * function records.
 */
#include "runner/interpreter/extensions.h"

#include <cstdio>
#include <cstring>

#include "runner/gamefile/game_data.h"
#include "runner/objects/instance.h"
#include "runner/foundation/error.h"
#include "runner/foundation/external_call.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/random.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/scripts.h"

ExtensionTableState g_ExtensionTable;

namespace {

// The package that the extension system reserves for itself: never defined.
constexpr const char* kReservedPackage = "ZorvLabs";
constexpr int32_t kExtensionArgString = 1;

// The records free their texts in their destructors, so a text from the file image has to be
// copied before a record keeps it.
char* CopyText(const char* text)
{
    return text != nullptr ? ZVStrDup(text) : nullptr;
}

void FreeText(char*& text)
{
    MemoryManager::Free(text);
    text = nullptr;
}

// Serves the lists whose slots each own a record. Kept records move by pointer, so their addresses
// stay valid, and new slots get default records, so no slot is null. Going from 3 to 5 copies
// pointers 0 to 2 and creates 3 and 4; going to 0 deletes all and leaves a null array.
template <typename T>
void Resize(T**& array, int32_t& count, int32_t n)
{
    if (n < 0) n = 0;
    for (int32_t i = n; i < count; ++i) delete array[i];
    if (n != count) {
        T** grown = n > 0 ? static_cast<T**>(MemoryManager::AllocCleared(sizeof(T*) * static_cast<uint64_t>(n), true))
                          : nullptr;
        for (int32_t i = 0; i < n && i < count; ++i) grown[i] = array[i];
        for (int32_t i = count; i < n; ++i) grown[i] = new T();
        MemoryManager::Free(array);
        array = grown;
        count = n;
    }
}

// Frees only the tables themselves; the function records they point at belong to their files.
void FreeTables()
{
    MemoryManager::Free(g_ExtensionLibraryIndex);
    MemoryManager::Free(g_ExtensionKind);
    MemoryManager::Free(g_ExtensionFunctions);
    g_ExtensionLibraryIndex = nullptr;
    g_ExtensionKind = nullptr;
    g_ExtensionFunctions = nullptr;
    g_ExtensionFunctionCount = 0;
}

// Checked reads of the chunk's records, which lie anywhere in the image.
struct Reader {
    // Once a read fails this stays false and every later read gives 0 or null, so a loader can
    // read several fields in a row and test it once.
    bool ok = true;
    uint32_t U32(uint64_t at)
    {
        uint32_t value = 0;
        if (ok && !GameFile_U32(at, &value)) ok = false;
        return value;
    }
    char* Text(uint64_t at)
    {
        const uint32_t ref = U32(at);
        const char* text = nullptr;
        if (ok && !GameFile_String(ref, &text)) ok = false;
        return ok ? CopyText(text) : nullptr;
    }
    // A count followed by that many offsets must fit in the image.
    uint32_t Count(uint64_t at)
    {
        const uint32_t n = U32(at);
        // The product is taken in 64 bits, so a huge count cannot wrap round and pass. With the
        // count at 100 and n of 3, the 12 bytes from 104 on must be there.
        if (ok && !GameFile_Has(at + 4, 4ull * n)) ok = false;
        return ok ? n : 0;
    }
};

// When this fails, texts already read stay in the record and are freed with it.
bool LoadFunction(Reader& r, uint32_t offset, CExtensionFunction* f)
{
    f->m_pName = r.Text(offset);
    f->m_index = static_cast<int32_t>(r.U32(offset + 4ull));
    f->m_callKind = static_cast<int32_t>(r.U32(offset + 8ull));
    f->m_resultKind = static_cast<int32_t>(r.U32(offset + 12ull));
    f->m_pExternalName = r.Text(offset + 16ull);
    const uint32_t argc = r.Count(offset + 20ull);
    f->m_argumentCount = static_cast<int32_t>(argc);
    // The kinds follow the count at offset + 20, so the second one lies at offset + 28. Array
    // entries that the record does not reach keep their default of 2.
    for (uint32_t k = 0; k < argc && k < kExtensionMaxArgs; ++k)
        f->m_argumentKinds[k] = static_cast<int32_t>(r.U32(offset + 24ull + 4ull * k));
    // An index that would make the tables larger than the image can describe
    // is damage, not a game.
    return r.ok && f->m_index >= 0 && f->m_index < (1 << 24);
}

bool LoadFile(Reader& r, uint32_t offset, CExtensionFile* file)
{
    file->m_pFileName = r.Text(offset);
    // In the record the finalisation name comes before the initialisation name.
    file->m_pFinalFunction = r.Text(offset + 4ull);
    file->m_pInitFunction = r.Text(offset + 8ull);
    file->m_kind = static_cast<int32_t>(r.U32(offset + 12ull));
    const uint32_t count = r.Count(offset + 16ull);
    // Stopping here means the list is only ever sized by a count whose offsets fit in the image.
    if (!r.ok) return false;
    file->SetFunctionCount(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.U32(offset + 20ull + 4ull * i);
        // A zero offset means no record; the slot keeps the default function that SetFunctionCount
        // made.
        if (at == 0) continue;
        if (!LoadFunction(r, at, file->m_functions[i])) return false;
    }
    return r.ok;
}

bool LoadPackage(Reader& r, uint32_t offset, CExtensionPackage* package)
{
    // The caller has already given the package a temporary name, which would leak if the pointer
    // were simply overwritten.
    FreeText(package->m_pName);
    package->m_pName = r.Text(offset);
    package->m_pSecondText = r.Text(offset + 4ull);
    package->m_pThirdText = r.Text(offset + 8ull);
    const uint32_t count = r.Count(offset + 12ull);
    if (!r.ok) return false;
    package->SetFileCount(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.U32(offset + 16ull + 4ull * i);
        if (at == 0) continue;
        if (!LoadFile(r, at, package->m_files[i])) return false;
    }
    return r.ok;
}

// Runs the named initialisation or finalisation function of every file;
// false when one is missing (the pass then ends).
bool CallFileFunctions(bool init)
{
    // Packages and files run in table order. A script of the given name is preferred to an
    // extension function, and the function is sought in every file of this package but not in
    // other packages. A name found in neither place ends the whole walk, so later files are not
    // called.
    for (int32_t p = 0; p < g_ExtensionPackageCount; ++p) {
        CExtensionPackage* package = g_ExtensionPackages[p];
        if (package == nullptr) continue;
        for (int32_t i = 0; i < package->m_fileCount; ++i) {
            const CExtensionFile* file = package->m_files[i];
            const char* name = init ? file->m_pInitFunction : file->m_pFinalFunction;
            if (name == nullptr || name[0] == '\0') continue;

            // This temporary instance stands in as both self and other for a script, and is
            // deleted again after each file's call.
            auto* instance = new CInstance(0.0f, 0.0f, 0, 0, false);
            RValue result = RValue_Real(0.0);
            bool found = true;
            if (const int32_t script = Script_FindByName(name); script >= 0) {
                Script_Perform(script, instance, instance, 0, &result, nullptr);
            } else {
                const CExtensionFunction* function = nullptr;
                for (int32_t j = 0; j < package->m_fileCount && function == nullptr; ++j)
                    function = package->m_files[j]->FindFunction(name);
                if (function == nullptr) {
                    char text[1100];
                    snprintf(text, sizeof text,
                             init ? "Could not locate initialization function %s"
                                  : "Could not locate finalization function %s",
                             name);
                    Error_Show(text, false);
                    found = false;
                } else {
                    // Extension_Prepare must have run, because the call finds the function through
                    // the tables built there.
                    Extension_CallFunction(function->m_index, 0, nullptr, &result);
                }
            }
            RValue_Release(&result);
            delete instance;
            if (!found) return false;
        }
    }
    return true;
}

} // namespace

CExtensionConstant::~CExtensionConstant()
{
    FreeText(m_pName);
    FreeText(m_pValue);
}

CExtensionFunction::~CExtensionFunction()
{
    FreeText(m_pName);
    FreeText(m_pExternalName);
}

CExtensionFile::~CExtensionFile()
{
    FreeText(m_pFileName);
    FreeText(m_pInitFunction);
    FreeText(m_pFinalFunction);
    Resize(m_functions, m_functionCount, 0);
    Resize(m_constants, m_constantCount, 0);
}

void CExtensionFile::SetFunctionCount(int32_t n)
{
    Resize(m_functions, m_functionCount, n);
}

CExtensionFunction* CExtensionFile::FindFunction(const char* name) const
{
    if (name == nullptr) return nullptr;
    for (int32_t i = 0; i < m_functionCount; ++i)
        if (m_functions[i]->m_pName != nullptr && strcmp(m_functions[i]->m_pName, name) == 0) return m_functions[i];
    return nullptr;
}

CExtensionPackage::~CExtensionPackage()
{
    FreeText(m_pSecondText);
    FreeText(m_pName);
    FreeText(m_pThirdText);
    Resize(m_files, m_fileCount, 0);
}

void CExtensionPackage::SetFileCount(int32_t n)
{
    Resize(m_files, m_fileCount, n);
}

// The per-index tables are not rebuilt here, so Extension_Prepare has to follow before any
// function is called.
bool Extension_LoadChunk(const ChunkBody& body)
{
    uint32_t count;
    // The count is followed by one 4-byte offset per package, so a body of 24 bytes has room for
    // (24 - 4) / 4 = 5 packages.
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) {
        GameFile_Damaged("EXTN", "package count");
        return false;
    }
    // Entries of a previous game that the new chunk does not name stay.
    if (static_cast<int32_t>(count) > g_ExtensionPackageCount) {
        auto* grown = static_cast<CExtensionPackage**>(
            MemoryManager::ReAlloc(g_ExtensionPackages, sizeof(CExtensionPackage*) * static_cast<uint64_t>(count)));
        g_ExtensionPackages = grown;
    } else {
        // The array keeps its allocation when the count does not grow. Going from 5 packages to 3
        // deletes slots 3 and 4 and sets them to null.
        for (int32_t i = static_cast<int32_t>(count); i < g_ExtensionPackageCount; ++i) {
            delete g_ExtensionPackages[i];
            g_ExtensionPackages[i] = nullptr;
        }
    }
    g_ExtensionPackageCount = static_cast<int32_t>(count);

    Reader r;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        body.U32(4 + 4 * i, &offset);
        if (offset == 0) continue;
        delete g_ExtensionPackages[i];
        auto* package = new CExtensionPackage();
        // The package enters the table before it is read, so one that turns out damaged halfway
        // still has an owner that will delete it.
        g_ExtensionPackages[i] = package;
        char temp[16];
        snprintf(temp, sizeof temp, "temp%d", static_cast<int>(Random_Int(999)));
        package->m_pName = ZVStrDup(temp);
        if (!LoadPackage(r, offset, package)) {
            GameFile_Damaged("EXTN", "extension record");
            return false;
        }
    }
    return true;
}

// Works in two passes: the first finds the highest function index, which sizes the tables, and the
// second defines the functions and fills the entries. The old tables are freed first, so it can
// run again after another load.
void Extension_Prepare()
{
    FreeTables();
    int32_t highest = 0;
    for (int32_t p = 0; p < g_ExtensionPackageCount; ++p) {
        CExtensionPackage*& package = g_ExtensionPackages[p];
        if (package == nullptr) continue;
        // Leaving the package out in this pass keeps its functions from counting towards the
        // highest index and from being defined in the next one.
        if (package->m_pName != nullptr && strcmp(package->m_pName, kReservedPackage) == 0) {
            // The reserved package stays allocated but leaves the table.
            delete package;
            package = nullptr;
            continue;
        }
        for (int32_t i = 0; i < package->m_fileCount; ++i) {
            const CExtensionFile* file = package->m_files[i];
            for (int32_t j = 0; j < file->m_functionCount; ++j)
                if (file->m_functions[j]->m_index > highest) highest = file->m_functions[j]->m_index;
        }
    }
    // This holds the highest index, not the number of functions, so the tables need one entry
    // more. With indices 3 and 7 it is 7 and there are 8 entries, 0 to 7; without any function it
    // is 0 and one empty entry remains.
    g_ExtensionFunctionCount = highest;
    const uint64_t entries = static_cast<uint64_t>(highest) + 1;
    g_ExtensionLibraryIndex = static_cast<int32_t*>(MemoryManager::Alloc(sizeof(int32_t) * entries, false));
    g_ExtensionKind = static_cast<int32_t*>(MemoryManager::Alloc(sizeof(int32_t) * entries, false));
    g_ExtensionFunctions = static_cast<CExtensionFunction**>(MemoryManager::Alloc(sizeof(void*) * entries, false));
    // Indices may have gaps, and an entry that no function claims keeps these values, which make
    // Extension_CallFunction refuse it.
    for (uint64_t i = 0; i < entries; ++i) {
        g_ExtensionLibraryIndex[i] = -1;
        g_ExtensionKind[i] = -1;
        g_ExtensionFunctions[i] = nullptr;
    }

    for (int32_t p = 0; p < g_ExtensionPackageCount; ++p) {
        CExtensionPackage* package = g_ExtensionPackages[p];
        if (package == nullptr) continue;
        for (int32_t i = 0; i < package->m_fileCount; ++i) {
            const CExtensionFile* file = package->m_files[i];
            for (int32_t j = 0; j < file->m_functionCount; ++j) {
                CExtensionFunction* f = file->m_functions[j];
                f->m_pPackage = package;
                // If two functions carry the same index, the later one in table order takes the
                // entry.
                g_ExtensionFunctions[f->m_index] = f;
                int32_t kinds[kExtensionMaxArgs];
                // Kind 1 becomes a string and any other value a real. A function with kinds 1 and
                // 2 gives string, real, and then reals for the 14 default entries.
                for (int32_t k = 0; k < kExtensionMaxArgs; ++k)
                    kinds[k] = f->m_argumentKinds[k] == kExtensionArgString ? EXTERNAL_KIND_STRING : EXTERNAL_KIND_REAL;
                g_ExtensionLibraryIndex[f->m_index] =
                    DLL_Define(file->m_pFileName, f->m_pExternalName, 0, f->m_argumentCount, kinds,
                               f->m_resultKind == kExtensionArgString ? EXTERNAL_KIND_STRING : EXTERNAL_KIND_REAL);
                g_ExtensionKind[f->m_index] = 0;
            }
        }
    }
}

void Extension_CallInitFunctions()
{
    // A missing function ends the pass after its error is shown; unlike the final pass, this one
    // does not tell the caller.
    CallFileFunctions(true);
}

bool Extension_CallFinalFunctions()
{
    return CallFileFunctions(false);
}

// Searches the packages rather than the per-index tables. The result is the index stored in the
// record, not its place in a list, so it can go straight to Extension_CallFunction.
int32_t Extension_FindFunction(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t p = 0; p < g_ExtensionPackageCount; ++p) {
        const CExtensionPackage* package = g_ExtensionPackages[p];
        if (package == nullptr) continue;
        for (int32_t i = 0; i < package->m_fileCount; ++i)
            if (const CExtensionFunction* f = package->m_files[i]->FindFunction(name)) return f->m_index;
    }
    return -1;
}

bool Extension_CallFunction(int32_t index, int32_t argc, RValue* args, RValue* result)
{
    // The upper bound is inclusive because the count is the highest index. Without tables the
    // count is 0 and index 0 would still pass, so the null test is needed to stop it.
    if (index < 0 || index > g_ExtensionFunctionCount || g_ExtensionKind == nullptr) return false;
    if (g_ExtensionKind[index] != 0) return false;
    External_Call(g_ExtensionLibraryIndex[index], argc, args, result);
    return true;
}

// Pointer and count are cleared together, so a second call finds no package to delete and a new
// load starts from an empty table.
void Extension_FreeAll()
{
    for (int32_t p = 0; p < g_ExtensionPackageCount; ++p) delete g_ExtensionPackages[p];
    MemoryManager::Free(g_ExtensionPackages);
    g_ExtensionPackages = nullptr;
    g_ExtensionPackageCount = 0;
    FreeTables();
}

void ExtensionTableState::Reset()
{
    Extension_FreeAll();
}
