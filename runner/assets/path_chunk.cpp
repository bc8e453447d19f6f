// The PATH chunk: a count of path slots, the file offset of each path entry
// (0 for an empty slot), and per entry its name, kind, closed flag,
// precision and control points.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runner/assets/asset_chunks.h"
#include "runner/gamefile/game_data.h"
#include "runner/assets/path.h"

namespace {

bool Damaged(const char* what)
{
    GameFile_Damaged("PATH", what);
    return false;
}

// The smoothing of a path in the game data is held to the range the path
// builtins allow: a deeper one from a damaged file would make as many
// points as 2 to its power.
constexpr int32_t kMaxPrecision = 8;

} // namespace

bool Path_LoadChunk(const ChunkBody& body)
{
    Path_FreeAll();
    uint32_t count;
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) return Damaged("path count");
    std::vector<std::unique_ptr<CPath>> paths(count);
    std::vector<std::string> names(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset;
        body.U32(4 + 4 * i, &offset);
        if (offset == 0) continue;
        if (offset < body.fileOffset) return Damaged("path entry");
        const uint32_t pos = offset - body.fileOffset;
        const char* name = nullptr;
        int32_t kind, closed, precision, points;
        if (!body.Has(pos, 20) || !body.String(pos, &name) || !body.I32(pos + 4, &kind) ||
            !body.I32(pos + 8, &closed) || !body.I32(pos + 12, &precision) || !body.I32(pos + 16, &points) ||
            points < 0 || static_cast<uint32_t>(points) > (body.length - pos - 20) / 12)
            return Damaged("path entry");
        std::vector<PathPoint> read(static_cast<size_t>(points));
        for (int32_t k = 0; k < points; ++k) {
            const uint32_t at = pos + 20 + 12 * static_cast<uint32_t>(k);
            body.F32(at, &read[static_cast<size_t>(k)].x);
            body.F32(at + 4, &read[static_cast<size_t>(k)].y);
            body.F32(at + 8, &read[static_cast<size_t>(k)].speed);
        }
        paths[i] = std::make_unique<CPath>();
        paths[i]->LoadFromData(kind, closed != 0, std::clamp(precision, 0, kMaxPrecision), std::move(read));
        names[i] = name != nullptr ? name : "";
    }
    Path_SetTable(std::move(paths), std::move(names));
    return true;
}
