// The option chunk (two layouts) and the language chunk.

#include <cstdlib>
#include <cstring>

#include "runner/run/chunk_readers.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/graphics/primitives.h"
#include "runner/render/view_coords.h"


// Brings both layouts to one flags word and one position for the constants, checks them, and only
// then applies the settings. The sign of the first word picks the layout: negative means packed
// flags, otherwise each option has a 32-bit word of its own. A false return leaves g_Options as it
// was.
bool Options_Load(const ChunkBody& body)
{
    GameOptionsState& o = g_Options;
    int32_t marker;
    if (!body.I32(0, &marker)) {
        GameFile_Damaged("OPTN", "too short");
        return false;
    }
    uint32_t countPos;
    uint64_t flags = 0;
    uint32_t windowColour = 0;
    if (marker < 0) {
        int32_t layout;
        if (!body.I32(4, &layout) || layout != 2) return false;
        if (!body.U64(8, &flags) || !body.U32(20, &windowColour)) {
            GameFile_Damaged("OPTN", "too short");
            return false;
        }
        countPos = 60;
    } else {
        uint32_t audio, cursor, abort;
        if (!body.U32(8, &audio) || !body.U32(16, &cursor) || !body.U32(32, &windowColour) || !body.U32(128, &abort)) {
            GameFile_Damaged("OPTN", "too short");
            return false;
        }
        // Any nonzero word sets its option's bit, in the same place as in the packed layout, so
        // the code below serves both.
        flags = (audio != 0 ? 1ull << kOptionNewAudio : 0) | (cursor != 0 ? 1ull << kOptionShowCursor : 0) |
                (abort != 0 ? 1ull << kOptionAbortOnError : 0);
        countPos = 140;
    }
    uint32_t count;
    // When the count has been read, the body is known to reach countPos + 4 and the subtraction
    // cannot wrap. Each constant takes eight bytes: with countPos 60, a body of 96 bytes admits
    // (96 - 60 - 4) / 8 = 4.
    if (!body.U32(countPos, &count) || count > (body.length - countPos - 4) / 8) {
        GameFile_Damaged("OPTN", "constant count");
        return false;
    }
    // Every text is checked before any setting changes.
    const uint32_t pairs = countPos + 4;
    for (uint32_t i = 0; i < count; ++i) {
        const char *name, *value;
        if (!body.String(pairs + 8 * i, &name) || !body.String(pairs + 8 * i + 4, &value)) {
            GameFile_Damaged("OPTN", "constant text");
            return false;
        }
    }

    o.newAudio = (flags >> kOptionNewAudio) & 1;
    o.showCursor = (flags >> kOptionShowCursor) & 1;
    Option_AbortOnError = (flags >> kOptionAbortOnError) & 1;
    o.windowColour = windowColour;
    // The window colour word starts as the options' colour.
    g_GraphicsWindow.windowColour = 0xFF000000u | windowColour;
    // The other layout has no such bits and leaves both settings untouched. A new-format game
    // turns them on whatever its bits say, so the header must be read before this chunk.
    if (marker < 0) {
        o.collisionIndex = ((flags >> kOptionCollisionIndex) & 1) || g_GameHeader.newFormat;
        o.roundBoundingBoxes = ((flags >> kOptionRoundBoundingBoxes) & 1) || g_GameHeader.newFormat;
    }

    // The two runner settings among the constants are taken out of them.
    uint32_t remaining = count;
    for (uint32_t i = 0; i < count; ++i) {
        const char *name, *value;
        // The results can be ignored because the checking loop above has already read the same
        // texts.
        body.String(pairs + 8 * i, &name);
        body.String(pairs + 8 * i + 4, &value);
        if (name == nullptr) continue;
        if (std::strcmp(name, "@@SleepMargin") == 0) {
            g_SleepMargin = value != nullptr ? std::atoi(value) : 0;
            --remaining;
        } else if (std::strcmp(name, "@@DrawColour") == 0) {
            // Base 0 goes by the prefix: "255" and "0xFF" both give 255, while a leading zero
            // means octal, so "010" gives 8.
            const auto colour = static_cast<uint32_t>(value != nullptr ? std::strtoul(value, nullptr, 0) : 0);
            ZVTESL_draw_set_colour(colour);
            g_GraphicsDraw.Draw_DefaultColour = colour;
            --remaining;
        }
    }
    // Emptied first, so that constants from an earlier load do not remain among the new ones.
    o.constantNames.clear();
    o.constantValues.clear();
    o.constantNames.reserve(remaining);
    o.constantValues.reserve(remaining);
    for (uint32_t i = 0; i < count; ++i) {
        const char *name, *value;
        body.String(pairs + 8 * i, &name);
        body.String(pairs + 8 * i + 4, &value);
        // Must name the same settings as the pass above, or the reserved size and the lists would
        // no longer match.
        if (name != nullptr && (std::strcmp(name, "@@SleepMargin") == 0 || std::strcmp(name, "@@DrawColour") == 0))
            continue;
        o.constantNames.emplace_back(name != nullptr ? name : "");
        o.constantValues.emplace_back(value != nullptr ? value : "");
        // The version constants stay in the lists as well. The stored string is used because,
        // unlike value, it cannot be null.
        if (name != nullptr && std::strcmp(name, "VersionMajor") == 0) o.versionMajor = std::atoi(o.constantValues.back().c_str());
        if (name != nullptr && std::strcmp(name, "VersionMinor") == 0) o.versionMinor = std::atoi(o.constantValues.back().c_str());
    }
    return true;
}

void Language_Free()
{
    g_Languages.keys.clear();
    g_Languages.languages.clear();
}

// After a 12-byte head come the text references of all keys, then for each language its name, its
// region and one text per key in key order.
bool Language_Load(const ChunkBody& body)
{
    // Done before any check, so that a damaged or empty chunk leaves no languages behind from an
    // earlier load.
    Language_Free();
    uint32_t languages, keys;
    if (!body.U32(4, &languages) || !body.U32(8, &keys)) {
        GameFile_Damaged("LANG", "too short");
        return false;
    }
    if (languages == 0 || keys == 0) return true;
    // Both counts are held to the body before they size anything (their
    // product alone can overflow).
    const uint64_t keyBytes = 4ull * keys;
    // With 3 keys and 2 languages the keys take 12 bytes and each language (3 + 2) * 4 = 20, so
    // the body needs 12 + 12 + 40 = 64 bytes.
    if (keyBytes > body.length - 12 || languages > (body.length - 12 - keyBytes) / ((keys + 2ull) * 4)) {
        GameFile_Damaged("LANG", "counts");
        return false;
    }
    // Filled aside and moved in at the end, so a bad text never leaves half-filled tables in
    // g_Languages.
    LanguageTables tables;
    tables.keys.resize(keys);
    uint32_t pos = 12;
    for (uint32_t k = 0; k < keys; ++k, pos += 4) {
        if (!body.String(pos, &tables.keys[k])) {
            GameFile_Damaged("LANG", "key text");
            return false;
        }
    }
    tables.languages.resize(languages);
    for (auto& lang : tables.languages) {
        lang.texts.resize(keys);
        bool ok = body.String(pos, &lang.name) && body.String(pos + 4, &lang.region);
        pos += 8;
        for (uint32_t k = 0; ok && k < keys; ++k, pos += 4) ok = body.String(pos, &lang.texts[k]);
        if (!ok) {
            GameFile_Damaged("LANG", "language text");
            return false;
        }
    }
    g_Languages = std::move(tables);
    return true;
}
