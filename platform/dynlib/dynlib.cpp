/*
 * Wraps the POSIX loader: a DynLib pointer is the dlopen handle itself under an opaque type, and
 * each open overwrites the shared error number and text, which lookups and closes leave alone.
 */
#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>

#include <cerrno>
#include <string>

namespace {
int g_lastError = 0;
std::string g_lastErrorText;
DynLibNameMap g_nameMap = nullptr;
} // namespace

DynLib* DynLib_Open(const char* path)
{
    if (path == nullptr || path[0] != '/') {
        g_lastError = ENOENT;
        g_lastErrorText = "not an absolute path";
        return nullptr;
    }
    errno = 0;
    // Local binding: a game's library must not supply symbols to the runner
    // or to other libraries.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlopen need not set errno, so a failure that leaves it at the 0 stored above is reported
        // as ENOEXEC, never as 0.
        g_lastError = errno != 0 ? errno : ENOEXEC;
        const char* text = dlerror();
        g_lastErrorText = text != nullptr ? text : "";
        return nullptr;
    }
    g_lastError = 0;
    g_lastErrorText.clear();
    return static_cast<DynLib*>(handle);
}

void* DynLib_Symbol(DynLib* library, const char* name)
{
    if (library == nullptr || name == nullptr) return nullptr;
    if (g_nameMap != nullptr && (name = g_nameMap(name)) == nullptr) return nullptr;
    dlerror();
    return dlsym(library, name);
}

void DynLib_SetNameMap(DynLibNameMap map)
{
    g_nameMap = map;
}

void DynLib_Close(DynLib* library)
{
    if (library != nullptr) dlclose(library);
}

int DynLib_LastError()
{
    return g_lastError;
}

const char* DynLib_LastErrorText()
{
    // Points into the shared string, so copy the text if it must outlast the next open.
    return g_lastErrorText.c_str();
}
