// Feeds arbitrary bytes to font_add as a font file of the save area (a file
// a player can change), read by FreeType: a font that opens is measured and
// drawn with the text builtins, so that each glyph it lists is rendered into
// the font's glyph cache, and then deleted.
//
// Input: a size byte (the point size, 1 to 64, or 0 for the size 0), a flag
// byte (bit 0 bold, bit 1 italic, bit 2: the characters from 0 to 65535
// instead of 32 to 127), then the font file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz_game::Folders folders =
        fuzz_game::Start("font_fuzz", "object o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n");
    using namespace fuzz_game;
    if (size < 2 || size > (1u << 22)) return 0;
    const std::string path = folders.save + "/font.ttf";
    static const bool made = File_CreatePathDirs(path.c_str());
    if (!made) std::abort();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data + 2, 1, size - 2, file) != size - 2) std::abort();
    std::fclose(file);
    const double points = data[0] == 0 ? 0 : 1 + data[0] % 64;
    const bool wide = (data[1] & 4) != 0;
    const double font = CallReal("font_add", {Text("font.ttf"), Real(points), Real(data[1] & 1), Real((data[1] >> 1) & 1),
                                              Real(wide ? 0 : 32), Real(wide ? 65535 : 127)});
    if (font < 0) return 0;
    Do("draw_set_font", {Real(font)});
    const std::string sample = "Hello, W\xC3\xB6rld! \xE2\x82\xAC \xE4\xB8\xAD\nline two\t\xF0\x9F\x98\x80";
    std::string every;
    for (char c = 32; c < 127; ++c) every += c;
    Do("draw_text", {Real(0), Real(0), Text(every)});
    Do("string_width", {Text(sample)});
    Do("string_height", {Text(sample)});
    Do("draw_text", {Real(3), Real(4), Text(sample)});
    Do("draw_text_ext", {Real(3), Real(4), Text(sample), Real(-1), Real(40)});
    Do("draw_set_font", {Real(-1)});
    Do("font_delete", {Real(font)});
    return 0;
}
