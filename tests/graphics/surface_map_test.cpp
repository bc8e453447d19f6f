// The surface map emptied for a window-size change: every surface goes,
// while the application surface keeps its id and size.

#include <gtest/gtest.h>

#include "runner/graphics/surface.h"
#include "runner/graphics/textures.h"

namespace surface_map_test {

namespace {

TEST(SurfaceMap, ClearingDeletesEverySurfaceButKeepsTheApplicationSurfacesSize)
{
    g_Surfaces.Reset();
    g_TextureTable.Reset();
    g_Surfaces.applicationSurface = Surface_Create(8, 6, -1);
    ASSERT_EQ(g_Surfaces.applicationSurface, 0);
    ASSERT_EQ(Surface_Create(8, 6, 0), 0) << "made again under its id";
    const int32_t other = Surface_Create(4, 4, -1);
    ASSERT_GE(Surface_GetTexture(other), 0);

    Surface_ClearMap();
    EXPECT_FALSE(Surface_Exists(0));
    EXPECT_FALSE(Surface_Exists(other));
    EXPECT_EQ(g_Surfaces.applicationSurface, 0);
    EXPECT_EQ(Surface_GetWidth(0), 8);
    EXPECT_EQ(Surface_GetHeight(0), 6);
    EXPECT_EQ(Surface_Create(2, 2, other), -1) << "an id that names no entry";
    g_Surfaces.Reset();
    g_TextureTable.Reset();
}

} // namespace

} // namespace surface_map_test
