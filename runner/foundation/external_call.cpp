/*
 * Keeps a table of native library functions and calls them with script values through libffi. A
 * definition resolves a library inside the bundle, looks up the symbol and stores an entry whose
 * index the script later passes to the call. Entries loaded from one path share one handle, so the
 * code that closes a library must close it once and clear or discard the other references. The
 * count rises when a definition succeeds, while the capacity can run ahead of it, and a definition
 * that found no symbol leaves its entry in the slot at the count.
 */
#include "runner/foundation/external_call.h"

#include <ffi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dynlib/dynlib.h"
#include "platform/storage/storage.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

// The table's one instance; the g_External names used below are references to its fields.
ExternalCallState g_ExternalCalls;

namespace {

// Letter case is ignored, so "X.DLL" matches. The size test comes first because the pointer
// arithmetic would otherwise start before the text.
bool EndsWithDll(const std::string& name)
{
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0;
}

// One attempt: the name resolves inside the bundle area only (a library the
// game wrote or downloaded into its save area, an absolute path or a ".."
// segment is refused), then an already loaded library of that file is shared.
// On failure error holds the reason.
DynLib* LoadOne(const std::string& name, std::string* fileName, int* error)
{
    const std::string path = Storage_MapName(StorageArea::Bundle, name.c_str());
    // An empty mapped path means the name was refused and gives EACCES; a path with no file gives
    // ENOENT.
    if (path.empty() || !Storage_IsFile(path)) {
        *error = path.empty() ? EACCES : ENOENT;
        return nullptr;
    }
    *fileName = path;
    // Sharing the handle keeps one open per path, which the single close in the release code
    // relies on. An entry with a null library is skipped, so a file that was freed earlier is
    // opened again.
    for (int32_t i = g_ExternalCount - 1; i >= 0; --i) {
        const ExternalFunction* f = g_ExternalFunctions[i];
        if (f != nullptr && f->library != nullptr && path == f->libraryFile) return f->library;
    }
    DynLib* library = DynLib_Open(path.c_str());
    if (library == nullptr) *error = DynLib_LastError();
    return library;
}

// Finds and loads a library; each name is tried as given, then with its
// ".dll" ending replaced by ".so". The failure is logged once, when neither
// loads.
DynLib* DLL_Load(const std::string& name, std::string* fileName)
{
    // Holds the reason of the last attempt: for "foo.dll" that is the failure of "foo.so", not of
    // the first name.
    int error = 0;
    DynLib* library = LoadOne(name, fileName, &error);
    if (library == nullptr && EndsWithDll(name))
        library = LoadOne(name.substr(0, name.size() - 4) + ".so", fileName, &error);
    if (library == nullptr) DebugConsole->Output("Couldn't load DLL - error %d\n", error);
    return library;
}

// Releases the entry's memory but not its library; a caller must settle the handle first.
void FreeEntry(ExternalFunction* f)
{
    if (f == nullptr) return;
    MemoryManager::Free(f->libraryFile);
    MemoryManager::Free(f->functionName);
    MemoryManager::Free(f);
}

// The copy includes the terminator and comes from the memory manager, because FreeEntry gives it
// back there.
char* CopyText(const std::string& text)
{
    auto* copy = static_cast<char*>(MemoryManager::Alloc(text.size() + 1, false));
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

void External_SetCount(int32_t n)
{
    // Also makes a reset of an empty table harmless, since both numbers are then 0.
    if (n == g_ExternalCapacity) return;
    if (n == 0) {
        // Entries of one file share its one load: each library is released
        // once, by the first entry that still holds it.
        for (int32_t i = 0; i < g_ExternalCapacity; ++i) {
            // The walk goes to the capacity rather than the count, to reach the slot of a failed
            // definition. With libraries A, B, A the first two entries close theirs and the third
            // finds A at index 0. Entries are freed in a second pass because this search still
            // reads the earlier ones.
            const ExternalFunction* f = g_ExternalFunctions[i];
            if (f == nullptr || f->library == nullptr) continue;
            bool released = false;
            for (int32_t j = 0; j < i && !released; ++j)
                released = g_ExternalFunctions[j] != nullptr && g_ExternalFunctions[j]->library == f->library;
            if (!released) DynLib_Close(f->library);
        }
        for (int32_t i = 0; i < g_ExternalCapacity; ++i) FreeEntry(g_ExternalFunctions[i]);
        MemoryManager::Free(g_ExternalFunctions);
        g_ExternalFunctions = nullptr;
        g_ExternalCapacity = 0;
        g_ExternalCount = 0;
        return;
    }
    if (n < g_ExternalCapacity) return;  // the table never shrinks below its entries
    g_ExternalFunctions = static_cast<ExternalFunction**>(
        MemoryManager::ReAlloc(g_ExternalFunctions, sizeof(ExternalFunction*) * static_cast<uint64_t>(n)));
    g_ExternalCapacity = n;
}

void ExternalCallState::Reset()
{
    External_SetCount(0);
    noCalls = false;
}

int32_t DLL_Define(const char* library, const char* function, int32_t, int32_t argumentCount,
                   const int32_t* argumentKinds, int32_t resultKind)
{
    if (library == nullptr || function == nullptr) return -1;
    if (argumentCount > kExternalMaxArgs) {
        DebugConsole->Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n",
                             function, argumentCount);
        return -1;
    }
    if (argumentCount < 0) return -1;
    // Up to 4 arguments may mix strings and numbers; from 5 on all must be real. Three reals and
    // one string pass, four reals and one string are rejected.
    int32_t stringCount = 0;
    for (int32_t i = 0; i < argumentCount; ++i) stringCount += argumentKinds[i] == EXTERNAL_KIND_STRING;
    if (argumentCount > 4 && stringCount > 0) {
        DebugConsole->Output(
            "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n", function);
        return -1;
    }

    std::string fileName;
    DynLib* handle = DLL_Load(library, &fileName);
    if (handle == nullptr) {
        const std::string name = library;
        // Cutting at the last dot turns "foo.dll" into "foo", so "foo_win8.dll" is tried first and
        // then, inside DLL_Load, "foo_win8.so". A name without a dot has no fallbacks.
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos) return -1;
        const std::string cut = name.substr(0, dot);
        static const char* const kFallbacks[] = {"%s_win8.dll", "%s_win8_x86.dll", "%s_win8_arm.dll",
                                                 "lib%s_win8_x86.dll", "lib%s_win8_arm.dll"};
        for (const char* pattern : kFallbacks) {
            char candidate[1100];
            snprintf(candidate, sizeof candidate, pattern, cut.c_str());
            handle = DLL_Load(candidate, &fileName);
            if (handle != nullptr) break;
        }
        if (handle == nullptr) return -1;
    }

    // Grows in steps of five: a full table of 5 becomes 10.
    if (g_ExternalCount >= g_ExternalCapacity) External_SetCount(g_ExternalCount + 5);
    // A slot whose definition failed before is reused.
    FreeEntry(g_ExternalFunctions[g_ExternalCount]);
    auto* f = static_cast<ExternalFunction*>(MemoryManager::AllocCleared(sizeof(ExternalFunction), true));
    g_ExternalFunctions[g_ExternalCount] = f;
    f->libraryFile = CopyText(fileName);
    f->functionName = CopyText(function);
    f->library = handle;

    f->function = DynLib_Symbol(handle, function);
    if (f->function == nullptr) {
        // The suffix counts 8 bytes for a real and 4 for a string, as in 32-bit stdcall names: two
        // reals and one string give 8 * 2 + 4 = 20, hence "_name@20".
        const int32_t bytes = 8 * (argumentCount - stringCount) + 4 * stringCount;
        char decorated[1100];
        snprintf(decorated, sizeof decorated, "_%s@%d", function, bytes);
        f->function = DynLib_Symbol(handle, decorated);
        f->decorated = 1;
    }
    if (f->function == nullptr) {
        // No function keeps the library in use unless another definition
        // shares it.
        bool shared = false;
        // The new entry sits at the count and so is not compared with itself. Closing a shared
        // handle here would break the functions defined earlier.
        for (int32_t i = 0; i < g_ExternalCount; ++i)
            shared |= g_ExternalFunctions[i] != nullptr && g_ExternalFunctions[i]->library == handle;
        if (!shared) DynLib_Close(handle);
        // Cleared so that a later reset does not close the handle again.
        f->library = nullptr;
        return -1;
    }
    f->argumentCount = argumentCount;
    // Any kind other than string is stored as real, so the call has just two cases to handle.
    for (int32_t i = 0; i < argumentCount; ++i)
        f->argumentKinds[i] = argumentKinds[i] == EXTERNAL_KIND_STRING ? EXTERNAL_KIND_STRING : EXTERNAL_KIND_REAL;
    f->resultKind = resultKind == EXTERNAL_KIND_STRING ? EXTERNAL_KIND_STRING : EXTERNAL_KIND_REAL;
    // The count moves last, so a failed definition uses up no index.
    return g_ExternalCount++;
}

void External_Call(int32_t index, int32_t argumentCount, RValue* arguments, RValue* result)
{
    // The result is released before the arguments are read, so it must hold a valid value and must
    // not be one of them.
    RValue_Release(result);
    *result = RValue_Real(0.0);
    if (index < 0 || index >= g_ExternalCount) return;
    const ExternalFunction* f = g_ExternalFunctions[index];
    if (f == nullptr || argumentCount != f->argumentCount || f->library == nullptr) return;

    double reals[kExternalMaxArgs];
    const char* texts[kExternalMaxArgs];
    // Both forms are prepared whatever the signature says; the declared kind picks one later. A
    // number given for a string parameter arrives as a null pointer, and a pointer given for a
    // real one as 0.0.
    for (int32_t i = 0; i < argumentCount; ++i) {
        RValue* arg = &arguments[i];
        switch (RValue_Kind(arg)) {
        case VALUE_REAL:
        case VALUE_BOOL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_STRING:
        case VALUE_OBJECT: reals[i] = Arg_GetReal(arguments, i); break;
        default: reals[i] = 0.0; break;
        }
        if (RValue_Kind(arg) == VALUE_PTR) texts[i] = static_cast<const char*>(arg->ptr);
        else if (RValue_Kind(arg) == VALUE_STRING) texts[i] = Arg_GetString(arguments, i);
        else texts[i] = nullptr;
    }
    // The result still has the declared kind: an empty string or the real 0.
    if (g_NoExternalCalls) {
        if (f->resultKind == EXTERNAL_KIND_STRING) ZVCreateString(result, "");
        return;
    }

    // The signature decides the native calling sequence: doubles and
    // pointers each in their own position.
    ffi_type* types[kExternalMaxArgs];
    // libffi wants the address of each argument's value, so a string passes the address of its
    // pointer, not the pointer itself. The arrays must stay alive until the call returns.
    void* values[kExternalMaxArgs];
    for (int32_t i = 0; i < argumentCount; ++i) {
        if (f->argumentKinds[i] == EXTERNAL_KIND_STRING) {
            types[i] = &ffi_type_pointer;
            values[i] = &texts[i];
        } else {
            types[i] = &ffi_type_double;
            values[i] = &reals[i];
        }
    }
    ffi_cif cif;
    ffi_type* const resultType = f->resultKind == EXTERNAL_KIND_STRING ? &ffi_type_pointer : &ffi_type_double;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(argumentCount), resultType, types) != FFI_OK)
        return;
    if (f->resultKind == EXTERNAL_KIND_STRING) {
        // An ffi_arg is wide enough for libffi to store a pointer result in.
        ffi_arg text = 0;
        ffi_call(&cif, FFI_FN(f->function), &text, values);
        // The text stays the library's; a null text gives the empty string.
        const char* returned = reinterpret_cast<const char*>(static_cast<uintptr_t>(text));
        ZVCreateString(result, returned != nullptr ? returned : "");
    } else {
        double value = 0.0;
        ffi_call(&cif, FFI_FN(f->function), &value, values);
        *result = RValue_Real(value);
    }
}

void DLL_Free(const char* libraryFile)
{
    if (libraryFile == nullptr) return;
    // The game names the library as it defined it; the table holds the path
    // it was loaded from.
    std::string names[3] = {libraryFile, Storage_MapName(StorageArea::Bundle, libraryFile), {}};
    if (EndsWithDll(names[0]))
        names[2] = Storage_MapName(StorageArea::Bundle, (names[0].substr(0, names[0].size() - 4) + ".so").c_str());
    // Names that could not be mapped are empty and are passed over.
    auto matches = [&](const char* file) {
        for (const std::string& name : names)
            if (!name.empty() && name == file) return true;
        return false;
    };
    bool freed = false;
    for (int32_t i = 0; i < g_ExternalCount; ++i) {
        ExternalFunction* f = g_ExternalFunctions[i];
        if (f == nullptr || f->library == nullptr || !matches(f->libraryFile)) continue;
        if (!freed) DynLib_Close(f->library);
        freed = true;
        // The entry keeps its slot so that other indices stay valid; the null library makes later
        // calls return the real 0 and keeps a reset from closing the handle twice.
        f->library = nullptr;
    }
}
