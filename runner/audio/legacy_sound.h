#pragma once
// The legacy sound model of games that do not ask for the audio engine: a
// table of sounds addressed by index, each a file with a kind, a volume and
// a pan, played through a small back end of its own.
//
// interim: the least of the legacy sound table that the sound resource builtins
// call; replaced by the legacy sound engine (`Sound_Init`, `Sound_Play`: the
// game data's sounds and their embedded files, the back end's hardware slots,
// playing, fades and the music path).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSound {
public:
    // Kind -1, no files, volume 1, pan 0, preload on, no hardware slot.
    void Clear();
    // Clears the record and loads the file (save area, then bundle); false
    // when neither holds it.
    bool LoadFile(const char* file, int32_t kind, bool preload);
    // Makes the sound ready to play.
    void Prepare();

    int32_t m_Kind = -1;
    std::string m_Extension;  // from the last point of the file name on
    std::string m_FileName;   // the file's base name
    std::vector<uint8_t> m_FileData;
    bool m_Preload = true;
    int32_t m_Effects = 0;
    double m_Volume = 1.0;
    double m_Pan = 0.0;
    int32_t m_HardwareSlot = -1;
};

// The sound table: records and their names by index; a slot may be empty.
struct SoundTable {
    std::vector<std::unique_ptr<CSound>> sounds;
    std::vector<std::string> names;

    int32_t Count() const { return static_cast<int32_t>(sounds.size()); }
    // Deletes every record and name; count 0.
    void Reset();
};
extern SoundTable g_SoundTable;

// The record of a valid index (inside the table, slot not empty), else
// null.
CSound* Sound_Data(int32_t index);
// The name of a valid index, else null.
const char* Sound_GetName(int32_t index);

// First valid index whose name is exactly the text, else -1.
int Sound_Find(const char* name);
// Appends a sound named by the file argument and loads it; its index, or
// -1 when the file is missing (the cleared record stays in its slot).
int32_t Sound_Add(const char* file, int32_t kind, bool preload);
// Reloads the slot from the file (its name stays); false for an index
// outside the table or a missing file.
bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload);
// Clears and frees the record, empties its slot and its name.
void CSound_Delete(int32_t index);
// Resizes the table; 0 deletes every record.
void Sound_SetCount(int32_t count);
void Sound_DeleteAll();
