// Feeds arbitrary bytes to the game data loader: both passes, then every
// table the loader exposes. Damaged files must fail the load without reading
// or writing outside the image.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_options.h"
#include "runner/run/loader.h"
#include "runner/world/room_table.h"
#include "runner/foundation/memory_manager.h"
#include "runner/assets/font.h"
#include "runner/audio/audio_assets.h"
#include "runner/assets/sprite.h"
#include "runner/graphics/d3d/d3d_shaders.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/texture_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fatal load error fails the load instead of ending the process.
    static const bool once = [] {
        GameFile_SetFatalLoadHandler([](const char*) {});
        return true;
    }();
    (void)once;

    GameFile_SetImageCopy(data, size);
    LoadGameData_FirstPass();
    if (LoadGameData()) {
        volatile uint32_t sink = 0;
        CodeChunkEntry entry;
        for (int32_t i = 0; Code_GetEntry(i, &entry); ++i) {
            for (uint32_t pos = 0; pos + 4 <= entry.length; pos += 4) sink = sink + entry.bytecode[pos];
            for (const char* p = entry.name; p != nullptr && *p != 0; ++p) sink = sink + static_cast<uint8_t>(*p);
        }
        for (int32_t i = 0; const char* text = Code_GetString(i); ++i) sink = sink + static_cast<uint8_t>(text[0]);
        for (int i = 0; i < Room_Count(); ++i) {
            if (const char* name = Room_GetName(i)) sink = sink + static_cast<uint8_t>(name[0]);
        }
        for (const auto& lang : g_Languages.languages) {
            for (const char* text : lang.texts) {
                if (text != nullptr) sink = sink + static_cast<uint8_t>(text[0]);
            }
        }
        // Sprites keep pointers into the file: their page regions and
        // stored masks are read, and every frame is tested and drawn.
        for (int32_t i = 0; i < g_SpriteTable.count; ++i) {
            CSprite* sprite = Sprite_Data(i);
            if (sprite == nullptr) continue;
            if (sprite->m_pName != nullptr) sink = sink + static_cast<uint8_t>(sprite->m_pName[0]);
            const int32_t frames = sprite->m_NumFrames < 8 ? sprite->m_NumFrames : 8;
            for (int32_t f = -1; f < frames; ++f) {
                const int32_t box[4] = {-4, -4, 4, 4};
                sink = sink + sprite->PreciseCollisionPoint(f, 0, 0, 1.0f, 1.0f, 0.0f, 0, 0);
                sink = sink + sprite->PreciseCollisionRectangle(f, box, 0, 0, 1.0f, 1.0f, 30.0f, box);
                sink = sink + sprite->PreciseCollisionSprite(f, box, 0, 0, 1.0f, 1.0f, 0.0f, sprite, f + 1, box, 1, 1,
                                                             2.0f, 1.0f, 0.0f);
                sprite->Draw(f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
                int32_t* bounds = sprite->GetFrameBounds(f);
                sink = sink + static_cast<uint32_t>(bounds[2]);
                MemoryManager::Free(bounds);
            }
        }
        // Fonts keep their glyph records and region in the file: every glyph
        // is looked up and a line drawn.
        static const uint16_t line[] = {'A', 'B', ' ', 'Z', 0x25AF, 0};
        for (int32_t i = 0; i < g_FontTable.Count(); ++i) {
            CFontQL* font = Font_Data(i);
            if (font == nullptr) continue;
            for (const FontGlyph* glyph : font->m_Glyphs) sink = sink + glyph->code + static_cast<uint32_t>(glyph->shift);
            for (const uint16_t* p = line; *p != 0; ++p)
                if (const FontGlyph* glyph = font->GetGlyph(*p)) sink = sink + static_cast<uint32_t>(glyph->width);
            Font_DrawLine(font, 0.0f, 0.0f, line, 0xFFFFFF, 1.0f);
            Font_DrawLineColour(font, 0.0f, 0.0f, line, 1, 2, 3, 4, 1.0f);
        }
        // Shaders keep their names, attributes and code in the file; the
        // compiled records are read as a device would be handed them.
        for (const auto& shader : g_Shaders.table) {
            if (shader->name != nullptr) sink = sink + static_cast<uint8_t>(shader->name[0]);
            for (const char* a : shader->attributes)
                if (a != nullptr) sink = sink + static_cast<uint8_t>(a[0]);
            sink = sink + static_cast<uint32_t>(shader->compileError.size());
            GR_ShaderReflection reflection;
            if (GR_D3D_ReadShaderReflection(shader->vertexCode, shader->vertexLength, &reflection))
                sink = sink + static_cast<uint32_t>(reflection.variables.size());
            if (GR_D3D_ReadShaderReflection(shader->pixelCode, shader->pixelLength, &reflection))
                sink = sink + static_cast<uint32_t>(reflection.bytecode.size());
        }
        // Sounds keep their names and embedded files in the file: each
        // embedded file's bytes are read to their end.
        for (size_t i = 0; i < g_AudioAssets.assets.size(); ++i) {
            const CSoundAsset* asset = g_AudioAssets.assets[i].get();
            sink = sink + static_cast<uint8_t>(Audio_GetName(static_cast<int32_t>(i))[0]);
            if (asset == nullptr || asset->embeddedFile == nullptr) continue;
            uint32_t length;
            std::memcpy(&length, asset->embeddedFile, 4);
            for (uint32_t pos = 0; pos < length; pos += 64) sink = sink + asset->embeddedFile[4 + pos];
            if (length > 0) sink = sink + asset->embeddedFile[3 + length];
        }
        for (const auto& group : g_AudioAssets.groups) sink = sink + static_cast<uint32_t>(group->name.size());
        (void)sink;
    }
    g_AudioAssets.Reset();
    Font_Init();
    Sprite_FreeAll();
    Runner_FreeGameFile();
    return 0;
}
