// The surface map emptied for a window-size change: every surface and its
// pixels go, while the application surface keeps its id and size.

#include <gtest/gtest.h>

#include "runner/foundation/memory_manager.h"
#include "runner/graphics/surface_pixels.h"

namespace {

TEST(SurfaceMap, ClearingDeletesEverySurfaceButKeepsTheApplicationSurfacesSize)
{
    g_SurfaceTable.Reset();
    g_SurfaceTable.applicationSurface = 5;
    ASSERT_EQ(Surface_Create(8, 6, 5), 5);
    const int32_t other = Surface_Create(4, 4, -1);
    const int32_t texture = Surface_GetTexture(other);
    ASSERT_GE(texture, 0);

    Surface_ClearMap();
    EXPECT_FALSE(Surface_Exists(5));
    EXPECT_FALSE(Surface_Exists(other));
    EXPECT_EQ(SurfacePixels_Read(texture, 0, 0, 4, 4), nullptr) << "the pixels went with the surface";
    EXPECT_EQ(g_SurfaceTable.applicationSurface, 5);
    EXPECT_EQ(Surface_GetWidth(5), 8);
    EXPECT_EQ(Surface_GetHeight(5), 6);
    // A new surface after the clear gets a texture of its own.
    const int32_t again = Surface_Create(2, 2, -1);
    EXPECT_NE(Surface_GetTexture(again), texture);
    g_SurfaceTable.Reset();
}

} // namespace
