#pragma once
// Gives a test its own bundle area, save area and temporary folder inside a
// fresh folder, by pointing XDG_DATA_HOME and TMPDIR there and naming a game
// file in it; everything is removed and restored afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/storage/storage.h"

class StorageSandbox {
public:
    explicit StorageSandbox(const char* gameFileName = "game.win")
        : m_oldData(Get("XDG_DATA_HOME")), m_oldTmp(Get("TMPDIR")), m_oldGame(Storage_GameFile())
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/runner-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        m_root = pattern;
        std::filesystem::create_directories(m_root + "/bundle");
        setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
        setenv("TMPDIR", (m_root + "/tmp").c_str(), 1);
        Storage_SetGameFile((m_root + "/bundle/" + gameFileName).c_str());
    }
    ~StorageSandbox()
    {
        Restore("XDG_DATA_HOME", m_oldData);
        Restore("TMPDIR", m_oldTmp);
        Storage_SetGameFile(m_oldGame.c_str());
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    StorageSandbox(const StorageSandbox&) = delete;
    StorageSandbox& operator=(const StorageSandbox&) = delete;

    // The sandbox folder itself (outside every area).
    const std::string& Root() const { return m_root; }
    std::string Bundle() const { return Storage_AreaPath(StorageArea::Bundle); }
    std::string Save() const { return Storage_AreaPath(StorageArea::Save); }
    std::string Temp() const { return Storage_AreaPath(StorageArea::Temp); }

    // Writes a file, creating its folders.
    static void Write(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    static std::optional<std::string> Get(const char* name)
    {
        const char* v = std::getenv(name);
        return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }

    std::optional<std::string> m_oldData;
    std::optional<std::string> m_oldTmp;
    std::string m_oldGame;
    std::string m_root;
};
