/*
 * Keeps the ten best scores in one global table, best first, and moves it between memory, its file
 * and the screen. The table owns each name as a separate allocation, so a change to a row either
 * frees the old name or hands its pointer to a neighbouring row. Adding a score sets the changed
 * flag; a load or a write to the file clears it. The file is an eight-byte head and ten records in
 * rank order, which saving and loading must follow field for field.
 */
#include "runner/session/high_score.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/storage/storage.h"
#include "runner/assets/text.h"
#include "runner/data/load_save.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"

HighScoreState g_HighScore;

namespace {

// The old name is freed before the copy is made, so the name passed in must not be the entry's
// own.
void SetName(HighScoreEntry& entry, const char* name)
{
    MemoryManager::Free(entry.name);
    entry.name = ZVStrDup(name != nullptr ? name : "");
}

void ReplaceText(RefString*& text, const char* value)
{
    // The old text may go with this reference, so value must not point into it.
    if (text != nullptr) text->DecRef();
    text = RefString::FromText(value != nullptr ? value : "");
}

void AppendU32(std::string& bytes, uint32_t value) { bytes.append(reinterpret_cast<const char*>(&value), 4); }

// A copy rather than a pointer cast, so the address needs no alignment.
uint32_t ReadU32(const uint8_t* at)
{
    uint32_t value;
    memcpy(&value, at, 4);
    return value;
}

} // namespace

void HighScore_InitStrings()
{
    HighScore_SetStrings("Top Ten Players", "<nobody>", "press <Escape> to close");
}

void HighScore_SetStrings(const char* caption, const char* nobody, const char* escape)
{
    ReplaceText(g_HighScore.caption, caption);
    ReplaceText(g_HighScore.nobody, nobody);
    ReplaceText(g_HighScore.escape, escape);
}

void HighScore_SetEntry(int32_t rank, const char* name)
{
    if (rank < 1 || rank > kHighScoreEntries) return;
    HighScoreEntry& entry = g_HighScore.table[rank - 1];
    SetName(entry, name);
    entry.score = 0;
}

void HighScore_Clear()
{
    // After a reset there is no empty-entry text, and the loop below needs one.
    if (g_HighScore.nobody == nullptr) HighScore_InitStrings();
    for (int32_t rank = 1; rank <= kHighScoreEntries; ++rank) HighScore_SetEntry(rank, g_HighScore.nobody->Text());
}

void HighScore_Add(const char* name, int32_t score)
{
    // Passes equal scores too: with 50, 40, 40, 30 a new 40 lands at index 3.
    int32_t at = 0;
    while (at < kHighScoreEntries && g_HighScore.table[at].score >= score) ++at;
    if (at == kHighScoreEntries) return;
    MemoryManager::Free(g_HighScore.table[kHighScoreEntries - 1].name);
    // Runs from the bottom up, so that no row is overwritten before it was copied; the name
    // pointers move along.
    for (int32_t i = kHighScoreEntries - 1; i > at; --i) g_HighScore.table[i] = g_HighScore.table[i - 1];
    // The row below now owns this pointer, so it must be dropped here or SetName would free that
    // row's name.
    g_HighScore.table[at].name = nullptr;
    SetName(g_HighScore.table[at], name);
    g_HighScore.table[at].score = score;
    g_HighScore.changed = true;
}

int HighScore_Save(const char* path)
{
    if (path == nullptr || path[0] == '\0') return 0;
    File_CreatePathDirs(path);
    // The length is given because the text holds zero bytes; the last four are filled with the
    // total size below.
    std::string bytes("HISC\0\0\0\0", 8);
    static const char kPadding[3] = {'\xF0', '\xF0', '\xF0'};
    for (const HighScoreEntry& entry : g_HighScore.table) {
        const uint32_t length = entry.name != nullptr ? static_cast<uint32_t>(strlen(entry.name)) : 0;
        AppendU32(bytes, length);
        if (length == 0) {
            // An entry without a name keeps no score either.
            AppendU32(bytes, 0);
            continue;
        }
        // Fills up to a multiple of four: length 5 gives 3, length 8 gives 0.
        const uint32_t pad = (4 - length % 4) % 4;
        bytes.append(entry.name, length);
        bytes.append(kPadding, pad);
        AppendU32(bytes, static_cast<uint32_t>(entry.score));
    }
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    memcpy(bytes.data() + 4, &size, 4);
    // The table replaces the old file whole, so a stop mid-write never
    // loses the scores already kept.
    const bool ok = Storage_ReplaceFile(path, bytes.data(), bytes.size());
    g_HighScore.changed = false;
    return ok ? 1 : 0;
}

void HighScore_Load(const char* path)
{
    int size = 0;
    auto* data = static_cast<uint8_t*>(LoadSave_ReadFile(path, &size));
    g_HighScore.changed = false;
    if (data == nullptr) return;
    // Every read stays inside the stored length, which itself lies inside
    // the file: a stored length too short for its entries ends the reading.
    if (size >= 8 && memcmp(data, "HISC", 4) == 0 && ReadU32(data + 4) >= 8 &&
        ReadU32(data + 4) <= static_cast<uint32_t>(size)) {
        const uint32_t end = ReadU32(data + 4);
        uint32_t at = 8;
        for (HighScoreEntry& entry : g_HighScore.table) {
            // The position never passes end, so this unsigned difference cannot wrap.
            if (end - at < 4) break;
            const uint32_t length = ReadU32(data + at);
            at += 4;
            MemoryManager::Free(entry.name);
            entry.name = nullptr;
            // Tested before the rounding below, where a huge length would wrap.
            if (length > kHighScoreMaxName) break;
            const uint32_t padded = (length + 3) / 4 * 4;
            if (end - at < padded + 4) break;
            if (length > 0) {
                entry.name = static_cast<char*>(MemoryManager::Alloc(length + 1, true));
                memcpy(entry.name, data + at, length);
                entry.name[length] = '\0';
            }
            at += padded;
            entry.score = static_cast<int32_t>(ReadU32(data + at));
            at += 4;
        }
    }
    MemoryManager::Free(data);
}

void HighScoreState::Reset()
{
    for (HighScoreEntry& entry : table) {
        MemoryManager::Free(entry.name);
        entry = {nullptr, 0};
    }
    // Nulling the fields themselves lets HighScore_Clear see that the texts are gone.
    for (RefString** text : {&caption, &nobody, &escape}) {
        if (*text != nullptr) (*text)->DecRef();
        *text = nullptr;
    }
    changed = false;
}

void HighScore_Free() { g_HighScore.Reset(); }

void HighScore_Draw(double x1, double y1, double x2, double y2)
{
    // Whole units only: a height of 205 gives rows of 20.
    const auto step = static_cast<int32_t>(y2 - y1) / kHighScoreEntries;
    double y = y1;
    for (const HighScoreEntry& e : g_HighScore.table) {
        Graphics_DrawText(static_cast<float>(x1), static_cast<float>(y), e.name != nullptr ? e.name : "", -1, -1);
        char score[16];
        std::snprintf(score, sizeof score, "%d", e.score);
        const int32_t width = Graphics_StringWidth(score, -1);
        Graphics_DrawText(static_cast<float>(x2 - width), static_cast<float>(y), score, -1, -1);
        y += step;
    }
}
