/*
 * Sizes one pixel of a format in bytes, from 16 for four floats down to 2 for packed 5-6-5 colour;
 * an unlisted value gives 0.
 */
#include "platform/d3d11/d3d11.h"

namespace d3d11 {

uint32_t FormatBytes(Format format)
{
    switch (format) {
    case Format::R32G32B32A32_FLOAT: return 16;
    case Format::R32G32B32_FLOAT: return 12;
    case Format::R32G32_FLOAT: return 8;
    case Format::R8G8B8A8_UNORM:
    case Format::R8G8B8A8_UINT:
    case Format::B8G8R8A8_UNORM:
    case Format::R32_FLOAT:
    case Format::D24_UNORM_S8_UINT: return 4;
    case Format::B5G6R5_UNORM: return 2;
    case Format::Unknown: break;
    }
    return 0;
}

} // namespace d3d11
