#include "runner/assets/image_tables.h"

#include "runner/assets/background.h"
#include "runner/graphics/textures.h"
#include "runner/assets/font.h"
#include "runner/assets/sprite.h"
#include "runner/foundation/exit_hook.h"

void Graphics_FreeImageTables()
{
    Sprite_FreeAll();
    Background_Free();
    Font_Init();
    Texture_FreeAll();
}

void Graphics_FreeImageTablesAtExit()
{
    // Exit handlers run in the reverse order of their registration, and
    // before the destruction of every record whose construction came before
    // it; registering once the process has begun puts this free ahead of
    // them all (at the process's end, or the unload of a library holding
    // the runner).
    static const ExitHook hook{Graphics_FreeImageTables};
}
