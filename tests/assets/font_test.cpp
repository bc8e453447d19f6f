// Fonts: the FONT chunk of games made by the builder, glyph lookup, file
// fonts read through FreeType into the glyph cache, sprite fonts, and the
// glyph runs each font writes into the vertex batch.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "runner/gamefile/game_data.h"
#include "runner/foundation/colours.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/view_state.h"
#include "runner/assets/font.h"
#include "runner/assets/sprite.h"
#include "runner/gamefile/run_state.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/heap_peak.h"
#include "tests/support/played_game.h"
#include "tests/support/storage_sandbox.h"

namespace font_test {

namespace {

using gamedata::FontInfo;
using gamedata::GameDataBuilder;
using gamedata::GlyphInfo;
using gamedata::SpriteInfo;
using gamedata::TexturePageEntryInfo;

constexpr const char* kFaceFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

GlyphInfo Glyph(uint16_t code, int16_t x, int16_t width, int16_t shift, int16_t height = 10, int16_t offset = 0)
{
    GlyphInfo g;
    g.code = code;
    g.x = x;
    g.width = width;
    g.shift = shift;
    g.height = height;
    g.offset = offset;
    return g;
}

// A 64 x 32 page with the font's region at (8, 4), 48 x 16.
GameDataBuilder FontGame(FontInfo font)
{
    GameDataBuilder b;
    b.AddTexture(GameDataBuilder::RawImage(64, 32, std::vector<uint8_t>(64 * 32 * 4, 0xFF)));
    TexturePageEntryInfo e;
    e.x = 8;
    e.y = 4;
    e.width = e.cropWidth = e.fullWidth = 48;
    e.height = e.cropHeight = e.fullHeight = 16;
    font.pageEntry = b.AddTexturePageEntry(e);
    b.AddFont(std::move(font));
    return b;
}

FontInfo LettersFont()
{
    FontInfo f;
    f.name = "fnt_letters";
    f.faceName = "Sans";
    f.glyphs = {Glyph(' ', 0, 2, 5), Glyph('A', 2, 8, 10, 12), Glyph('B', 10, 8, 10, 11, -1)};
    return f;
}

std::vector<uint16_t> Units(const char* text)
{
    std::vector<uint16_t> u;
    for (const char* p = text; *p != 0; ++p) u.push_back(static_cast<uint8_t>(*p));
    u.push_back(0);
    return u;
}

class Fonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearPendingBatch();
        Font_Init();
    }
    void TearDown() override
    {
        ClearPendingBatch();
        Font_Init();
    }
};

TEST_F(Fonts, TheChunkFillsTheTableWithGlyphsInPlace)
{
    FontInfo f = LettersFont();
    f.size = 14;
    f.bold = true;
    f.first = 65;
    f.charset = 1;
    f.antialiasByte = 2;
    f.last = 90;
    f.xScale = 2.0f;
    GameDataBuilder b = FontGame(f);
    FontInfo plain;
    plain.name = "fnt_plain";
    plain.first = 65;
    b.AddFont(FontInfo{});  // an empty slot
    b.AddFont(plain);
    ASSERT_TRUE(LoadGame(b));

    ASSERT_EQ(g_FontTable.Count(), 3);
    CFontQL* font = Font_Data(0);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(Font_GetName(0), "fnt_letters");
    EXPECT_EQ(font->m_Name, "Sans");
    EXPECT_EQ(font->m_Size, 14);
    EXPECT_TRUE(font->m_Bold);
    EXPECT_FALSE(font->m_Italic);
    EXPECT_EQ(font->m_First, 65);
    EXPECT_EQ(font->m_Charset, 1);
    EXPECT_EQ(font->m_Antialias, 1);
    EXPECT_EQ(font->m_Last, 90);
    EXPECT_EQ(font->m_XScale, 2.0f);
    EXPECT_EQ(font->m_TextureWidth, 48);
    EXPECT_EQ(font->m_TextureHeight, 16);
    EXPECT_EQ(font->m_LineHeight, 12);
    ASSERT_EQ(font->m_Glyphs.size(), 3u);
    // The records are the file's own.
    const uint8_t* image = g_GameFile.image.get();
    EXPECT_GT(reinterpret_cast<const uint8_t*>(font->m_Glyphs[1]), image);
    EXPECT_EQ(font->m_Glyphs[1]->code, 'A');
    EXPECT_EQ(font->m_Entry->x, 8);

    EXPECT_EQ(Font_Data(1), nullptr);
    EXPECT_EQ(Font_Find("fnt_plain"), 2);
    EXPECT_EQ(Font_Data(2)->m_First, 65);
    EXPECT_EQ(Font_Data(2)->m_Charset, 0);
    EXPECT_EQ(Font_Data(2)->m_Antialias, 0);
    EXPECT_EQ(Font_Data(2)->m_Entry, nullptr);
    EXPECT_EQ(Font_Data(2)->m_TextureWidth, 0);
}

TEST_F(Fonts, DamagedEntriesFailTheLoad)
{
    const std::vector<uint8_t> good = FontGame(LettersFont()).Build();
    ASSERT_TRUE(LoadGameBytes(good));
    const uint32_t chunk = filebytes::ChunkBodyAt(good, "FONT");
    const uint32_t entry = filebytes::Get(good, chunk + 4);
    struct Case {
        const char* what;
        uint32_t at;
        uint32_t value;
    };
    for (const Case& c : std::vector<Case>{{"font count", chunk, 0x10000000u},
                                           {"entry outside the file", chunk + 4, 0xFFFFFF00u},
                                           {"face name", entry + 4, 0xFFFFFFF0u},
                                           {"page entry outside the file", entry + 28, 0xFFFFFFF0u},
                                           {"page entry at an odd offset", entry + 28, entry + 1},
                                           {"glyph count", entry + 40, 0x3FFFFFFFu},
                                           {"glyph outside the file", entry + 44, 0xFFFFFFF8u},
                                           {"glyph at offset 0", entry + 48, 0u}}) {
        std::vector<uint8_t> bad = good;
        filebytes::Put(bad, c.at, c.value);
        EXPECT_FALSE(LoadGameBytes(bad)) << c.what;
        EXPECT_EQ(g_FontTable.Count(), 0) << c.what;
    }
}

TEST_F(Fonts, MissingCodesFallBackToTheReplacementBox)
{
    FontInfo f = LettersFont();
    ASSERT_TRUE(LoadGame(FontGame(f)));
    CFontQL* font = Font_Data(0);
    EXPECT_EQ(font->GetGlyph('B')->shift, 10);
    EXPECT_EQ(font->GetGlyph('Z'), nullptr);
    f.glyphs.push_back(Glyph(0x25AF, 20, 6, 7));
    ASSERT_TRUE(LoadGame(FontGame(f)));
    font = Font_Data(0);
    ASSERT_NE(font->GetGlyph('Z'), nullptr);
    EXPECT_EQ(font->GetGlyph('Z')->code, 0x25AF);
    EXPECT_EQ(font->GetGlyph(0x25AF)->shift, 7);
}

// What a lookup answers, by a plain search of the glyph list in its order
// (the replacement box for a missing code), for comparing the lookups with.
const FontGlyph* SearchedGlyph(const CFontQL& font, uint16_t code)
{
    for (uint16_t wanted : {code, uint16_t{0x25AF}}) {
        int32_t low = 0, high = static_cast<int32_t>(font.m_Glyphs.size()) - 1;
        while (low <= high) {
            const int32_t middle = low + (high - low) / 2;
            const FontGlyph* g = font.m_Glyphs[static_cast<size_t>(middle)];
            if (g->code == wanted) return g;
            if (g->code < wanted) low = middle + 1;
            else high = middle - 1;
        }
    }
    return nullptr;
}

TEST_F(Fonts, LookupsAnswerWhatTheSearchOfTheListFindsAndFollowTheListWhenItChanges)
{
    // Codes below 256 are answered from a table: it gives what the search
    // gives, for a list in code order and for one the file holds out of
    // order (where the search misses some codes it holds).
    FontInfo sorted = LettersFont();
    sorted.glyphs.push_back(Glyph(0xE9, 20, 6, 7));
    sorted.glyphs.push_back(Glyph(0x100, 26, 6, 8));
    sorted.glyphs.push_back(Glyph(0x25AF, 32, 6, 9));
    FontInfo shuffled = sorted;
    shuffled.glyphs = {Glyph('B', 10, 8, 10), Glyph(0x25AF, 32, 6, 9), Glyph(' ', 0, 2, 5), Glyph(0xE9, 20, 6, 7),
                       Glyph('A', 2, 8, 10), Glyph(0x100, 26, 6, 8)};
    for (const FontInfo& f : {sorted, shuffled}) {
        SCOPED_TRACE(&f == &sorted ? "in code order" : "out of order");
        ASSERT_TRUE(LoadGame(FontGame(f)));
        CFontQL* font = Font_Data(0);
        ASSERT_NE(font, nullptr);
        for (uint32_t code = 0; code < 0x300; ++code)
            ASSERT_EQ(font->GetGlyph(static_cast<uint16_t>(code)), SearchedGlyph(*font, static_cast<uint16_t>(code)))
                << "code " << code;
        EXPECT_EQ(font->GetGlyph(0x25AF), SearchedGlyph(*font, 0x25AF));
    }
    // A font emptied and made again answers from its new list.
    CFontQL font;
    font.CreateDebugFont(-1);
    ASSERT_NE(font.GetGlyph('A'), nullptr);
    font.Reset();
    EXPECT_EQ(font.GetGlyph('A'), nullptr);
    font.CreateDebugFont(-1);
    ASSERT_NE(font.GetGlyph('A'), nullptr);
    EXPECT_EQ(font.GetGlyph('A'), SearchedGlyph(font, 'A'));
    EXPECT_EQ(font.GetGlyph('A')->code, 'A');
}

TEST(GlyphCacheSize, WantedCellsTextureEdgeAndCellCount)
{
    EXPECT_EQ(GlyphCache_WantedCells(100, 32, 127), 96);
    EXPECT_EQ(GlyphCache_WantedCells(100, 40, 40), 100);  // an empty range wants every glyph
    EXPECT_EQ(GlyphCache_WantedCells(10, 32, 127), 10);
    // 1024 -> 512 -> 256: 65,536 / 672 = 97 is not above 4 x 96.
    EXPECT_EQ(GlyphCache_TextureSize(1024, 96, 24, 28), 256);
    EXPECT_EQ(GlyphCache_TextureSize(1024, 10000, 24, 28), 1024);
    EXPECT_EQ(GlyphCache_CellCount(256, 256, 20, 24, 96), 96);
    EXPECT_EQ(GlyphCache_CellCount(256, 256, 20, 24, 500), 99);
    // At least one cell, even on a texture smaller than a cell.
    EXPECT_EQ(GlyphCache_CellCount(8, 8, 20, 24, 96), 1);
}

class FileFonts : public Fonts {
protected:
    void SetUp() override
    {
        Fonts::SetUp();
        std::filesystem::copy_file(kFaceFile, box.Bundle() + "/face.ttf");
    }
    void TearDown() override
    {
        Fonts::TearDown();
        Font_SetDynamicTextureSize(1024);
    }
    // The cache pixel at (x, y).
    static uint32_t Pixel(const CFontQL* font, int32_t x, int32_t y)
    {
        const GR_Texture* t = Texture_Get(font->m_TextureId);
        uint32_t p;
        std::memcpy(&p, &t->pixels[(size_t(y) * size_t(t->width) + size_t(x)) * 4], 4);
        return p;
    }
    StorageSandbox box;
};

TEST_F(FileFonts, AFaceGivesGlyphRecordsAndACacheRenderedOnFirstUse)
{
    ConsoleCapture console;
    const int32_t index = Font_AddFile("face.ttf", 18, false, false, 32, 127);
    CFontQL* font = Font_Data(index);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(console.Text(), "");
    EXPECT_GT(font->m_Glyphs.size(), 200u);
    EXPECT_EQ(font->m_Antialias, 3);
    EXPECT_EQ(font->m_Glyphs.front()->code, 32);
    EXPECT_GT(font->m_LineHeight, 18);
    EXPECT_EQ(font->m_TextureId, font->m_Cache.textureId);
    EXPECT_EQ(font->m_Cells.size(), font->m_Glyphs.size());
    // 96 wanted cells: the edge is halved from 1024 until it holds at most
    // four times them.
    EXPECT_EQ(font->m_Cache.cellCount, 96);
    EXPECT_EQ(font->m_Cache.textureWidth, 512);

    // The oldest cell is taken first: the cells are made head first, so the
    // first glyph lands in the last one.
    const GlyphCell* last = font->m_Cache.tail;
    FontGlyph* a = font->GetGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, last->x);
    EXPECT_EQ(a->y, last->y);
    EXPECT_EQ(font->m_Cache.head, last);
    EXPECT_GT(a->width, 8);
    EXPECT_EQ(font->m_Cache.renders, 1);
    // Some of the glyph is solid, and a cached glyph is not rendered again.
    bool solid = false;
    for (int32_t y = 0; y < font->m_Cache.cellHeight; ++y)
        for (int32_t x = 0; x < a->width; ++x) solid |= (Pixel(font, a->x + x, a->y + y) >> 24) == 0xFF;
    EXPECT_TRUE(solid);
    font->GetGlyph('A');
    EXPECT_EQ(font->m_Cache.renders, 1);
    EXPECT_EQ(font->GetGlyph('B')->x, last->x - font->m_Cache.cellWidth - 2);
}

TEST_F(FileFonts, FailuresPrintTheirLinesAndLeaveAnEmptyFont)
{
    StorageSandbox::Write(box.Bundle() + "/broken.ttf", "not a face at all");
    struct Case {
        const char* file;
        const char* line;
    };
    for (const Case& c : std::vector<Case>{
             {"missing.ttf", "FreeType :: unable to find font file missing.ttf\n"},
             {"broken.ttf", "FreeType :: error = [0-9a-f]{8}\\(([0-9]+)\\) :: Unable to open font file broken.ttf\n"}}) {
        ConsoleCapture console;
        CFontQL* font = Font_Data(Font_AddFile(c.file, 12, false, false, 32, 127));
        ASSERT_NE(font, nullptr) << c.file;
        // FreeType's own error code, in hexadecimal and decimal.
        std::smatch m;
        const std::string printed = console.Text();
        ASSERT_TRUE(std::regex_match(printed, m, std::regex(c.line))) << printed;
        if (m.size() > 1 && m[1].matched) {
            EXPECT_NE(m[1].str(), "0");
        }
        EXPECT_TRUE(font->m_Glyphs.empty());
        EXPECT_EQ(font->GetGlyph('A'), nullptr);
        const std::vector<uint16_t> text = Units("AB");
        Font_DrawLine(font, 0, 0, text.data(), 0xFFFFFF, 1.0f);
        EXPECT_TRUE(PendingVertices().empty()) << c.file;
    }
}

TEST_F(FileFonts, CopiesStayInsideTheirCellAndTheTexture)
{
    // A 40-point italic face on a texture of 8 x 8: its one cell is larger
    // than the texture, and the glyph larger than the cell.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf", box.Bundle() + "/it.ttf");
    Font_SetDynamicTextureSize(8);
    CFontQL* tiny = Font_Data(Font_AddFile("it.ttf", 40, false, true, 32, 127));
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(tiny->m_Cache.cellCount, 1);
    ASSERT_NE(tiny->GetGlyph('W'), nullptr);
    EXPECT_EQ(tiny->m_Cache.renders, 1);

    // On a large texture an overhanging italic glyph leaves its neighbour's
    // cell clear.
    Font_SetDynamicTextureSize(1024);
    CFontQL* font = Font_Data(Font_AddFile("it.ttf", 40, false, true, 32, 127));
    ASSERT_NE(font, nullptr);
    const GlyphCache& cache = font->m_Cache;
    for (uint16_t code : {uint16_t{'f'}, uint16_t{'W'}, uint16_t{'j'}}) {
        FontGlyph* g = font->GetGlyph(code);
        ASSERT_NE(g, nullptr);
        const int32_t right = g->x + cache.cellWidth;
        // The gap after the cell and the start of the next one stay clear.
        for (int32_t y = g->y; y < g->y + cache.cellHeight; ++y)
            for (int32_t x = right; x < right + 2; ++x) EXPECT_EQ(Pixel(font, x, y), 0x00FFFFFFu) << code;
        for (int32_t x = g->x; x < right; ++x)
            EXPECT_EQ(Pixel(font, x, g->y + cache.cellHeight), 0x00FFFFFFu) << code;
    }
}

TEST_F(FileFonts, ACellReusedInTheFrameThatDrawsItFlushesTheBatchOnce)
{
    // A texture with two cells.
    Font_SetDynamicTextureSize(64);
    CFontQL* font = Font_Data(Font_AddFile("face.ttf", 14, false, false, 32, 127));
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->m_Cache.cellCount, 2);
    const GR_Texture* texture = Texture_Get(font->m_TextureId);

    // A and B fill the cells; C takes A's, which this frame's quads still
    // read: the batch is flushed first, and then holds C alone.
    const std::vector<uint16_t> ab = Units("AB"), c = Units("C");
    Font_DrawLine(font, 0, 0, ab.data(), 0xFFFFFF, 1.0f);
    EXPECT_EQ(PendingVertices().size(), 12u);
    EXPECT_EQ(g_D3DBatch.texture, texture);
    Font_DrawLine(font, 40, 0, c.data(), 0xFFFFFF, 1.0f);
    EXPECT_EQ(font->m_Cache.flushes, 1);
    const std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(v.size(), 6u);
    for (const FontGlyph* g : font->m_Glyphs) {
        if (g->code == 'A') {
            EXPECT_EQ(g->x, -1);  // no longer cached
        }
    }
    // In the next frame a reused cell needs no flush.
    ClearPendingBatch();
    ++g_DebugOverlay.frameCounter;
    const std::vector<uint16_t> de = Units("DE");
    Font_DrawLine(font, 0, 0, de.data(), 0xFFFFFF, 1.0f);
    EXPECT_EQ(font->m_Cache.flushes, 1);
    EXPECT_EQ(PendingVertices().size(), 12u);
}

// A face of 16 units to the em whose "A" is a right triangle 8,000 units a
// side (its right angle at the bottom left, its long side from the top left
// to the bottom right): at 13 points, a bitmap of 8,665 x 8,665 pixels. Its
// cell shows the top left of it only, and only that is rendered.
const char kHugeGlyphFace[] =
    "\x00\x01\x00\x00\x00\x08\x00\x80\x00\x03\x00\x00\x63\x6d\x61\x70"
    "\x00\x0c\x00\x76\x00\x00\x00\x8c\x00\x00\x00\x2c\x67\x6c\x79\x66"
    "\x55\xa1\xbb\x6e\x00\x00\x00\xb8\x00\x00\x00\x78\x68\x65\x61\x64"
    "\x61\x6f\x3f\x65\x00\x00\x01\x30\x00\x00\x00\x36\x68\x68\x65\x61"
    "\x05\xde\x02\x5d\x00\x00\x01\x68\x00\x00\x00\x24\x68\x6d\x74\x78"
    "\x0b\xb8\x00\xc8\x00\x00\x01\x8c\x00\x00\x00\x10\x6c\x6f\x63\x61"
    "\x00\x4d\x00\x20\x00\x00\x01\x9c\x00\x00\x00\x0a\x6d\x61\x78\x70"
    "\x00\x07\x00\x0a\x00\x00\x01\xa8\x00\x00\x00\x20\x70\x6f\x73\x74"
    "\xff\x9f\x00\x32\x00\x00\x01\xc8\x00\x00\x00\x20\x00\x00\x00\x01"
    "\x00\x03\x00\x01\x00\x00\x00\x0c\x00\x04\x00\x20\x00\x00\x00\x04"
    "\x00\x04\x00\x01\x00\x00\x00\x43\xff\xff\x00\x00\x00\x41\xff\xff"
    "\xff\xc0\x00\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x1f\x40"
    "\x1f\x40\x00\x03\x00\x00\x01\x01\x01\x01\x00\x00\x00\x00\x1f\x40"
    "\xe0\xc0\x00\x00\x1f\x40\xe0\xc0\x00\x00\x00\x01\x00\x00\xff\x38"
    "\x02\xbc\x03\x20\x00\x02\x00\x00\x01\x01\x01\x00\x00\x01\x5e\x01"
    "\x5e\xff\x38\x03\xe8\xfc\x18\x00\x00\x02\x00\x32\x00\x00\x01\xc2"
    "\x01\xf4\x00\x03\x00\x07\x00\x00\x01\x01\x01\x01\x01\x01\x01\x01"
    "\x00\x32\x00\x00\x01\x90\x00\x00\xfe\xd4\x00\xc8\x00\x00\xff\x38"
    "\x00\x00\x01\xf4\x00\x00\xfe\x0c\x00\x64\x00\x00\x01\x2c\x00\x00"
    "\x00\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x5f\x0f\x3c\xf5"
    "\x00\x03\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\xff\x38\xff\x38\x03\x20\x03\x20\x00\x00\x00\x08"
    "\x00\x02\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x03\x20\xff\x38"
    "\x00\x00\x03\x20\x00\x00\x00\x00\x02\xbc\x00\x01\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x02\xee\x00\x32"
    "\x02\xee\x00\x32\x02\xee\x00\x32\x02\xee\x00\x32\x00\x00\x00\x00"
    "\x00\x11\x00\x20\x00\x3c\x00\x00\x00\x01\x00\x00\x00\x04\x00\x08"
    "\x00\x02\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00"
    "\xff\x9c\x00\x32\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00";

TEST_F(FileFonts, AGlyphLargerThanItsTextureIsRenderedOnlyWhereItsCellShowsIt)
{
    StorageSandbox::Write(box.Bundle() + "/huge.ttf", std::string(kHugeGlyphFace, sizeof kHugeGlyphFace - 1));
    PlayDescribedGame("object o\nevent 0 0 create\nevent 8 0 draw\nroom r0 speed 60\ninstance 0 0 0\n"
                      "roomorder 0\n"
                      "code create\npush.d 127\nconv.d.v\npush.d 32\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0\n"
                      "conv.d.v\npush.d 13\nconv.d.v\npush.s \"huge.ttf\"\nconv.s.v\ncall.i font_add, 6\n"
                      "call.i draw_set_font, 1\npopz.v\nexit.i\nend\n"
                      "code draw\npush.s \"A\"\nconv.s.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\n"
                      "call.i draw_text, 3\npopz.v\nexit.i\nend\n");
    CFontQL* font = Font_Data(0);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->m_Cache.textureWidth, 1024);
    int64_t peak = 0;
    {
        HeapPeak heap;
        Run_FrameStep();
        peak = heap.Bytes();
    }
    const FontGlyph* a = font->GetGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(font->m_Cache.renders, 1);
    // The whole bitmap would take 75 MB; the part shown is at most the
    // texture's 1 MB.
    EXPECT_LT(peak, int64_t{16} << 20);
    // The part below the long side is solid, the part above it clear.
    EXPECT_EQ(Pixel(font, a->x + 100, a->y + 500) >> 24, 0xFFu);
    EXPECT_EQ(Pixel(font, a->x + 500, a->y + 100) >> 24, 0u);
}

class GlyphRuns : public Fonts {};

TEST_F(GlyphRuns, QuadsOfAGameDataFontOnItsPageRegion)
{
    ASSERT_TRUE(LoadGame(FontGame(LettersFont())));
    CFontQL* font = Font_Data(0);
    g_GraphicsDraw.Graphics_Depth = 5.0f;
    // Z has no glyph (and there is no U+25AF): skipped without advancing.
    const std::vector<uint16_t> text = Units("AZB");
    Font_DrawLine(font, 100, 50, text.data(), 0x123456, 0.5f);
    g_GraphicsDraw.Graphics_Depth = 0.0f;
    const std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(v.size(), 12u);
    // A: 8 x 12 at the pen; B: offset -1 after A's shift of 10.
    EXPECT_EQ(v[0].x, 100.0f);
    EXPECT_EQ(v[0].y, 50.0f);
    EXPECT_EQ(v[2].x, 108.0f);
    EXPECT_EQ(v[2].y, 62.0f);
    EXPECT_EQ(v[6].x, 109.0f);
    EXPECT_EQ(v[0].z, 5.0f);
    EXPECT_EQ(v[0].colour, 0x7F123456u);
    // Texture coordinates: the region's corner (8, 4) plus the glyph's x.
    EXPECT_FLOAT_EQ(v[0].u, 10.0f / 64.0f);
    EXPECT_FLOAT_EQ(v[2].u, 18.0f / 64.0f);
    EXPECT_FLOAT_EQ(v[0].v, 4.0f / 32.0f);
    EXPECT_FLOAT_EQ(v[2].v, 16.0f / 32.0f);
}

TEST_F(GlyphRuns, TinyAnglesDrawUnrotatedAndOthersTurnAlongTheBaseline)
{
    ASSERT_TRUE(LoadGame(FontGame(LettersFont())));
    CFontQL* font = Font_Data(0);
    const std::vector<uint16_t> text = Units("AB");
    Font_DrawLine(font, 10, 20, text.data(), 0xFFFFFF, 1.0f);
    const std::vector<BatchVertex> plain = PendingVertices();
    ClearPendingBatch();
    Font_DrawLineTransformed(font, 10, 20, text.data(), 1.0f, 1.0f, 0.0005f, 0xFFFFFF, 1.0f);
    const std::vector<BatchVertex> tiny = PendingVertices();
    ASSERT_EQ(tiny.size(), plain.size());
    for (size_t i = 0; i < tiny.size(); ++i) {
        EXPECT_EQ(tiny[i].x, plain[i].x);
        EXPECT_EQ(tiny[i].y, plain[i].y);
    }
    ClearPendingBatch();
    // A quarter turn: the baseline runs up the screen.
    Font_DrawLineTransformed(font, 10, 20, text.data(), 1.0f, 1.0f, 90.0f, 0xFFFFFF, 1.0f);
    const std::vector<BatchVertex> turned = PendingVertices();
    ASSERT_EQ(turned.size(), 12u);
    EXPECT_NEAR(turned[1].x, 10.0f, 1e-4);   // top-right of A
    EXPECT_NEAR(turned[1].y, 12.0f, 1e-4);
    EXPECT_NEAR(turned[6].y, 11.0f, 1e-4);   // B starts 10 up, offset -1 back
}

TEST_F(GlyphRuns, ColourLinesBlendAcrossTheWholeLine)
{
    ASSERT_TRUE(LoadGame(FontGame(LettersFont())));
    CFontQL* font = Font_Data(0);
    const uint32_t c1 = 0x0000FF, c2 = 0x00FF00, c3 = 0xFF0000, c4 = 0xFFFFFF;
    const std::vector<uint16_t> text = Units("A B");
    Font_DrawLineColour(font, 0, 0, text.data(), c1, c2, c3, c4, 1.0f);
    const std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(v.size(), 18u);
    // Shifts 10, 5, 10: B's left corners lie 15 / 25 of the way.
    EXPECT_EQ(v[12].colour & 0xFFFFFF, MergeColour(c1, c2, 15.0 / 25.0) & 0xFFFFFF);
    EXPECT_EQ(v[12 + 4].colour & 0xFFFFFF, MergeColour(c4, c3, 15.0 / 25.0) & 0xFFFFFF);
    EXPECT_EQ(v[12 + 1].colour & 0xFFFFFF, c2);
    EXPECT_EQ(v[0].colour & 0xFFFFFF, c1);
}

TEST_F(GlyphRuns, SpriteFontsDrawOneFramePerCharacterAndSkipTheSpace)
{
    // Three 4 x 6 frames side by side on a page.
    GameDataBuilder b;
    b.AddTexture(GameDataBuilder::RawImage(12, 6, std::vector<uint8_t>(12 * 6 * 4, 0xFF)));
    SpriteInfo s;
    s.name = "spr_letters";
    s.width = 4;
    s.height = 6;
    for (int f = 0; f < 3; ++f) {
        TexturePageEntryInfo e;
        e.x = static_cast<int16_t>(4 * f);
        e.width = e.cropWidth = e.fullWidth = 4;
        e.height = e.cropHeight = e.fullHeight = 6;
        s.frames.push_back(b.AddTexturePageEntry(e));
    }
    b.AddSprite(s);
    ASSERT_TRUE(LoadGame(b));
    Graphics_SetViewArea(0, 0, 640, 480, 0);
    Graphics_CullRectStale();
    CFontQL* font = Font_Data(Font_AddSprite(0, 'A', false, 1));
    ASSERT_NE(font, nullptr);
    const std::vector<uint16_t> text = Units("C AB");
    Font_DrawLine(font, 0, 0, text.data(), 0xFFFFFF, 1.0f);
    const std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(v.size(), 18u);
    // Every glyph (the space too) advances by 5; frames 2, 0, 1.
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[0].u, 8.0f / 12.0f);
    EXPECT_EQ(v[6].x, 10.0f);
    EXPECT_FLOAT_EQ(v[6].u, 0.0f);
    EXPECT_EQ(v[12].x, 15.0f);
    EXPECT_FLOAT_EQ(v[12].u, 4.0f / 12.0f);
    Sprite_FreeAll();
}

} // namespace

} // namespace font_test
