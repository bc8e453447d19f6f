#pragma once
// Extensions: packages of native library functions that the game declares
// in its data file. Every function is defined as an external library
// function under its extension function index (function id index + 500000).

#include <cstdint>

struct ChunkBody;
struct RValue;
class CExtensionPackage;

constexpr int32_t kExtensionMaxArgs = 16;

struct CExtensionConstant {
    virtual ~CExtensionConstant();
    char* m_pName = nullptr;
    char* m_pValue = nullptr;
};

struct CExtensionFunction {
    CExtensionFunction() = default;
    CExtensionFunction(const CExtensionFunction&) = delete;
    CExtensionFunction& operator=(const CExtensionFunction&) = delete;
    virtual ~CExtensionFunction();

    char* m_pName = nullptr;
    char* m_pExternalName = nullptr;
    int32_t m_callKind = 0;
    int32_t m_index = 0;
    int32_t m_argumentCount = -1;
    int32_t m_argumentKinds[kExtensionMaxArgs] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};  // 1 string, 2 number
    int32_t m_resultKind = 2;
    CExtensionPackage* m_pPackage = nullptr;
};

struct CExtensionFile {
    CExtensionFile() = default;
    CExtensionFile(const CExtensionFile&) = delete;
    CExtensionFile& operator=(const CExtensionFile&) = delete;
    virtual ~CExtensionFile();

    char* m_pFileName = nullptr;
    int32_t m_kind = 0;
    char* m_pInitFunction = nullptr;
    char* m_pFinalFunction = nullptr;
    CExtensionFunction** m_functions = nullptr;
    int32_t m_functionCount = 0;
    CExtensionConstant** m_constants = nullptr;
    int32_t m_constantCount = 0;

    // Deletes the functions beyond n and makes default ones up to n.
    void SetFunctionCount(int32_t n);
    // The first function of exactly that name, or null.
    CExtensionFunction* FindFunction(const char* name) const;
};

class CExtensionPackage {
public:
    CExtensionPackage() = default;
    CExtensionPackage(const CExtensionPackage&) = delete;
    CExtensionPackage& operator=(const CExtensionPackage&) = delete;
    virtual ~CExtensionPackage();

    char* m_pSecondText = nullptr;
    char* m_pName = nullptr;
    char* m_pThirdText = nullptr;
    CExtensionFile** m_files = nullptr;
    int32_t m_fileCount = 0;

    void SetFileCount(int32_t n);
};

// The game's extensions.
struct ExtensionTableState {
    // The package table (entries may be null).
    CExtensionPackage** packages = nullptr;
    int32_t packageCount = 0;
    // Per extension function index, built by Extension_Prepare with
    // functionCount + 1 entries: the external function index (-1 for none),
    // the kind (0 external library function, -1 none) and the record.
    int32_t* libraryIndex = nullptr;
    int32_t* kind = nullptr;
    CExtensionFunction** functions = nullptr;
    int32_t functionCount = 0;
    // Deletes every package and frees the tables (Extension_FreeAll).
    void Reset();
};
extern ExtensionTableState g_ExtensionTable;

inline constexpr CExtensionPackage**& g_ExtensionPackages = g_ExtensionTable.packages;
inline constexpr int32_t& g_ExtensionPackageCount = g_ExtensionTable.packageCount;
inline constexpr int32_t*& g_ExtensionLibraryIndex = g_ExtensionTable.libraryIndex;
inline constexpr int32_t*& g_ExtensionKind = g_ExtensionTable.kind;
inline constexpr CExtensionFunction**& g_ExtensionFunctions = g_ExtensionTable.functions;
inline constexpr int32_t& g_ExtensionFunctionCount = g_ExtensionTable.functionCount;

// Reads the extension chunk; false (after reporting the damage) when damaged.
bool Extension_LoadChunk(const ChunkBody& body);
// Defines every function of every package.
void Extension_Prepare();
// Runs every file's initialisation (or finalisation) function.
void Extension_CallInitFunctions();
bool Extension_CallFinalFunctions();
// The index of the first function of exactly that name, or -1.
int32_t Extension_FindFunction(const char* name);
// Calls an extension function; false for an index outside the table or a
// function that is not a library function.
bool Extension_CallFunction(int32_t index, int32_t argc, RValue* args, RValue* result);
// Deletes every package and the tables.
void Extension_FreeAll();
