#pragma once
// Writing 32-bit pixels (red, green, blue, alpha; rows from the top, each
// exactly width x 4 bytes) as an 8-bit RGBA PNG file in the save area.

#include <cstdint>

// Creates the file's folders, encodes the image in memory and stores it
// under the name in the save area. False, with nothing stored, for a name
// outside the save area, a failed encoding step (its line on the debug
// console) or a file that could not be stored.
bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height);
