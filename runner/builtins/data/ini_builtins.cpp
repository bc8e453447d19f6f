// The ini_* builtins: one INI open at a time, read and changed by section and
// key, written back when it changed as it is closed or replaced.

#include "runner/builtins/data/ini_builtins.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ini_file.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/builtin_convert.h"

using builtin::SetReal;

namespace {

// Writes and the two exists queries report this text as well; only the two deletes use the other
// one.
constexpr const char* kUndefinedRead = "Trying to read from undefined INI file";
constexpr const char* kUndefinedChange = "Trying to change undefined INI file";

// The old value is released before the new string is set, so the result does not leak what it
// held. F_IniClose frees its text right after this call and F_IniReadString passes a temporary, so
// the pointer must not be needed later.
void SetText(RValue& result, const char* text)
{
    RValue_Release(&result);
    ZVCreateString(&result, text != nullptr ? text : "");
}

// The open INI, else the report and null.
IniFile* Open(const char* message)
{
    // The report is not fatal and execution goes on, so each caller has to test for null.
    if (g_OpenIniFile == nullptr) Error_Report(message, false);
    return g_OpenIniFile;
}

void F_IniOpenFromString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    IniFile_OpenFromString(text != nullptr ? text : "");
}

void F_IniOpen(RValue&, CInstance*, CInstance*, int, RValue* args) { ZVTESL_ini_open(Arg_GetString(args, 0)); }

void F_IniClose(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // With no INI open this gives null, and the script gets an empty string without a report.
    char* text = Ini_CloseOpen(true);
    SetText(result, text);
    MemoryManager::Free(text);
}

// Without an open INI the result is left as it came in and the default is not used, unlike
// ini_read_real, which then returns its fallback.
void F_IniReadString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IniFile* ini = Open(kUndefinedRead);
    if (ini == nullptr) return;
    IniKey* key = ini->FindKey(Arg_GetString(args, 0), Arg_GetString(args, 1));
    // A key that exists without a value gives an empty string, not the default.
    if (key != nullptr) {
        SetText(result, key->value);
        return;
    }
    // The default may be of another type than string, so it is turned into text, and only when the
    // key is missing. The text runs from start to cursor; the std::string cuts it there and ends
    // it with a zero.
    char* start = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    STRING_RValue(&cursor, &start, &capacity, &args[2]);
    SetText(result, start != nullptr ? std::string(start, cursor).c_str() : "");
    MemoryManager::Free(start);
}

void F_IniReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, ZVTESL_ini_read_real(Arg_GetString(args, 0), Arg_GetString(args, 1), Arg_GetReal(args, 2)));
}

void F_IniWriteString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (IniFile* ini = Open(kUndefinedRead)) ini->WriteKey(Arg_GetString(args, 0), Arg_GetString(args, 1), Arg_GetString(args, 2));
}

void F_IniWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ZVTESL_ini_write_real(Arg_GetString(args, 0), Arg_GetString(args, 1), Arg_GetReal(args, 2));
}

void F_IniKeyExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (IniFile* ini = Open(kUndefinedRead))
        SetReal(&result, ini->FindKey(Arg_GetString(args, 0), Arg_GetString(args, 1)) != nullptr ? 1 : 0);
}

void F_IniSectionExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (IniFile* ini = Open(kUndefinedRead)) SetReal(&result, ini->FindSection(Arg_GetString(args, 0)) != nullptr ? 1 : 0);
}

void F_IniKeyDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (Open(kUndefinedChange) != nullptr) IniFile_DeleteKey(Arg_GetString(args, 0), Arg_GetString(args, 1));
}

void F_IniSectionDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (Open(kUndefinedChange) != nullptr) IniFile_DeleteSection(Arg_GetString(args, 0));
}

} // namespace

// A null name leaves the current INI open. Otherwise the old one is closed first, so its changes
// are written back before the same name can be opened again.
extern "C" void ZVTESL_ini_open(const char* name)
{
    if (name == nullptr) return;
    Ini_CloseOpen(false);
    g_OpenIniFile = new IniFile(name, true);
}

extern "C" char* ZVTESL_ini_close() { return Ini_CloseOpen(true); }

extern "C" double ZVTESL_ini_read_real(const char* section, const char* key, double fallback)
{
    IniFile* ini = Open(kUndefinedRead);
    if (ini == nullptr) return fallback;
    IniKey* found = ini->FindKey(section, key);
    if (found == nullptr) return fallback;
    // atof takes the leading number and gives 0 when there is none: "12abc" reads as 12, "abc" as
    // 0 and not as the fallback.
    return found->value != nullptr ? std::atof(found->value) : 0;
}

extern "C" void ZVTESL_ini_write_real(const char* section, const char* key, double value)
{
    IniFile* ini = Open(kUndefinedRead);
    if (ini == nullptr) return;
    // "%f" keeps six decimals, so 0.1 is stored as "0.100000" and 0.0000001 as "0.000000". The
    // largest double needs 309 digits, a point, six decimals and a sign, which fits.
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    ini->WriteKey(section, key, text);
}

char* Ini_CloseOpen(bool keepText)
{
    if (g_OpenIniFile == nullptr) return nullptr;
    // The text has to be taken before the delete, and the global is cleared after it so that no
    // later builtin reaches the freed object.
    char* text = g_OpenIniFile->Serialise();
    delete g_OpenIniFile;
    g_OpenIniFile = nullptr;
    if (keepText) return text;
    MemoryManager::Free(text);
    return nullptr;
}

void Ini_Discard()
{
    g_OpenIni.Reset();
}

void InitIniFunctions()
{
    Code_Function_Add("ini_open_from_string", F_IniOpenFromString, 1, false);
    Code_Function_Add("ini_open", F_IniOpen, 1, false);
    Code_Function_Add("ini_close", F_IniClose, 0, false);
    Code_Function_Add("ini_read_string", F_IniReadString, 3, false);
    Code_Function_Add("ini_read_real", F_IniReadReal, 3, false);
    Code_Function_Add("ini_write_string", F_IniWriteString, 3, false);
    Code_Function_Add("ini_write_real", F_IniWriteReal, 3, false);
    Code_Function_Add("ini_key_exists", F_IniKeyExists, 2, false);
    Code_Function_Add("ini_section_exists", F_IniSectionExists, 1, false);
    Code_Function_Add("ini_key_delete", F_IniKeyDelete, 2, false);
    Code_Function_Add("ini_section_delete", F_IniSectionDelete, 1, false);
}
