#include "runner/graphics/texture_handles.h"

#include <cmath>

#include "runner/foundation/memory_manager.h"
#include "runner/graphics/primitives.h"

TextureHandleRecord g_TextureHandles;

namespace {
// Texture ids stay at or below this; region numbers start above it.
constexpr double kLargestId = 16384.0;
} // namespace

double TextureHandle_ForEntry(TPageEntry* entry)
{
    if (entry == nullptr) return -1.0;
    TextureHandleRecord& r = g_TextureHandles;
    auto found = r.numbers.find(entry);
    if (found != r.numbers.end()) return found->second;
    const auto number = static_cast<double>(r.next);
    r.entries.emplace(r.next, entry);
    r.numbers.emplace(entry, number);
    ++r.next;
    return number;
}

void TextureHandle_Forget(const TPageEntry* entry)
{
    if (entry == nullptr) return;
    Graphics_PrimitiveForgetEntry(entry);
    TextureHandleRecord& r = g_TextureHandles;
    auto found = r.numbers.find(entry);
    if (found == r.numbers.end()) return;
    // The number is not handed out again: a stale value stays illegal rather
    // than naming another region.
    r.entries.erase(static_cast<int64_t>(found->second));
    r.numbers.erase(found);
}

void TextureHandle_FreeEntry(TPageEntry* entry)
{
    TextureHandle_Forget(entry);
    MemoryManager::Free(entry);
}

void TextureHandle_ForgetAll()
{
    // Numbers keep counting up: a value kept from before never names a
    // region made afterwards.
    g_TextureHandles.entries.clear();
    g_TextureHandles.numbers.clear();
    g_GraphicsPrimitive.pageEntry = nullptr;
}

TextureArg TextureHandle_Resolve(double value)
{
    TextureArg arg;
    if (value == -1.0) return arg;
    if (std::isnan(value) || value < 0.0) {
        arg.kind = TextureArg::Illegal;
        return arg;
    }
    if (value < kLargestId + 1.0) {
        arg.kind = TextureArg::Id;
        arg.id = static_cast<int32_t>(value);
        return arg;
    }
    const TextureHandleRecord& r = g_TextureHandles;
    if (value == std::floor(value) && value < static_cast<double>(r.next)) {
        auto found = r.entries.find(static_cast<int64_t>(value));
        if (found != r.entries.end()) {
            arg.kind = TextureArg::Entry;
            arg.entry = found->second;
            return arg;
        }
    }
    arg.kind = TextureArg::Illegal;
    return arg;
}
