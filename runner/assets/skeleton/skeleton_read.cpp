// Reading atlases and skeleton descriptions. Every read is bounded by the
// text's given length; counts, indices and names are checked as they come.

#include "runner/assets/skeleton/skeleton_kit.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Process-wide callbacks shared by atlas loading, atlas disposal and SetError. Each one is tested
// for null before its call, so a hook may be left unset.
SpineKitHooks g_hooks;

}  // namespace

// Replaces the whole set at once. A page texture is released through the hooks in force when its
// atlas is disposed of, not those that were set when it was created.
void Spine_SetHooks(const SpineKitHooks& hooks) { g_hooks = hooks; }

// ---------------------------------------------------------------------------
// Atlas

SpineAtlas* SpineAtlas_Load(const char* text, int32_t length)
{
    // The text is read line by line into two linked lists, pages and regions, plus a name map. A
    // length of 0 is accepted and gives an empty atlas, not null.
    if (text == nullptr || length < 0) return nullptr;
    auto* atlas = new SpineAtlas();
    SpineAtlasPage* lastPage = nullptr;
    SpineAtlasRegion* lastRegion = nullptr;
    // Copied by length, so the caller's text needs no terminating zero.
    const std::string all(text, static_cast<size_t>(length));
    std::istringstream lines(all);
    std::string line;
    int32_t index = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string what;
        // Blank lines, lines of spaces only and lines whose first word starts with # carry nothing
        // and are passed over.
        if (!(words >> what) || what[0] == '#') continue;
        // Stays false unless a branch below accepts the line, so an unknown keyword, or a region
        // before the first page, fails the load.
        bool ok = false;
        if (what == "page") {
            auto* page = new SpineAtlasPage();
            // The name is a single word, as the stream splits at spaces. Width and height must be
            // above zero because every region on the page is divided by them.
            ok = static_cast<bool>(words >> page->name >> page->width >> page->height) && page->width > 0 &&
                 page->height > 0;
            std::string extra;
            if (words >> extra) ok = false;
            // Linked in before ok is acted on, so that disposing of the atlas after a bad line
            // also frees this page. Regions are linked early for the same reason.
            if (lastPage != nullptr) lastPage->next = page;
            else atlas->pages = page;
            lastPage = page;
            // Runs only for a well-formed page line. If a later line fails, SpineAtlas_Dispose
            // hands the page to the release hook, provided its texture is not negative.
            if (ok && g_hooks.createPageTexture != nullptr) g_hooks.createPageTexture(page, page->name.c_str());
        } else if (what == "region" && lastPage != nullptr) {
            auto* region = new SpineAtlasRegion();
            if (lastRegion != nullptr) lastRegion->next = region;
            else atlas->regions = region;
            lastRegion = region;
            // Position and size must be whole numbers of zero or more; an empty region is allowed.
            ok = static_cast<bool>(words >> region->name >> region->x >> region->y >> region->width >>
                                   region->height) &&
                 region->x >= 0 && region->y >= 0 && region->width >= 0 && region->height >= 0;
            std::string flag;
            if (ok && (words >> flag)) {
                // The only word allowed after the four numbers is "rotate", and nothing may follow
                // it.
                if (flag == "rotate") region->rotate = true;
                else ok = false;
                if (words >> flag) ok = false;
            }
            // A region belongs to the page line most recently read, so the order of lines in the
            // text matters.
            region->page = lastPage;
            region->index = index++;
            // emplace keeps the first region of a given name. A later one with the same name stays
            // in the list but is not found by name.
            atlas->regionsByName.emplace(region->name, region);
            // The line gives no separate original size, so it is taken to equal the stated one.
            region->originalWidth = region->width;
            region->originalHeight = region->height;
            const float pw = static_cast<float>(lastPage->width), ph = static_cast<float>(lastPage->height);
            // Pixels become fractions of the page: x 64 on a page 256 wide gives u 0.25.
            region->u = static_cast<float>(region->x) / pw;
            region->v = static_cast<float>(region->y) / ph;
            // Both words may be as large as an int holds: summed in 64 bits.
            const int64_t w = region->rotate ? region->height : region->width;
            // Width and height are given unrotated, so a rotated region swaps them on the page.
            // One of 30 by 10 at x 0, y 0 covers 10 across and 30 down, so on a 100 by 100 page u2
            // is 0.1 and v2 is 0.3.
            const int64_t h = region->rotate ? region->width : region->height;
            region->u2 = static_cast<float>(region->x + w) / pw;
            region->v2 = static_cast<float>(region->y + h) / ph;
        }
        // One bad line rejects the whole atlas; what was built so far is freed and the caller gets
        // null.
        if (!ok) {
            SpineAtlas_Dispose(atlas);
            return nullptr;
        }
    }
    return atlas;
}

void SpineAtlas_Dispose(SpineAtlas* atlas)
{
    // Mesh attachments keep a plain pointer to their region, so the atlas must stay alive for as
    // long as they are in use.
    if (atlas == nullptr) return;
    for (SpineAtlasPage* page = atlas->pages; page != nullptr;) {
        // The link is read before the node holding it is deleted.
        SpineAtlasPage* next = page->next;
        // A negative texture means there is nothing to release, so the hook is not called for that
        // page.
        if (page->texture >= 0 && g_hooks.releasePageTexture != nullptr) g_hooks.releasePageTexture(page);
        delete page;
        page = next;
    }
    for (SpineAtlasRegion* region = atlas->regions; region != nullptr;) {
        SpineAtlasRegion* next = region->next;
        delete region;
        region = next;
    }
    delete atlas;
}

SpineAtlasRegion* SpineAtlas_FindRegion(const SpineAtlas* atlas, const char* name)
{
    if (atlas == nullptr || name == nullptr) return nullptr;
    // A map with entries is taken as complete: a miss there is final and the list is not searched.
    // A region added by hand must therefore go into both.
    if (!atlas->regionsByName.empty()) {
        const auto it = atlas->regionsByName.find(name);
        return it != atlas->regionsByName.end() ? it->second : nullptr;
    }
    // Reached only when the map is empty, for an atlas whose list was filled without it. The first
    // match wins.
    for (SpineAtlasRegion* r = atlas->regions; r != nullptr; r = r->next)
        if (r->name == name) return r;
    return nullptr;
}

SpineAtlasPage* SpineAtlasPage_Create(const char* name)
{
    auto* page = new SpineAtlasPage();
    // A std::string cannot be assigned a null pointer, so a null name becomes an empty one. The
    // page is linked to no atlas; that is left to the caller.
    page->name = name != nullptr ? name : "";
    return page;
}

// ---------------------------------------------------------------------------
// Attachment loader

SpineAtlasAttachmentLoader* SpineAtlasAttachmentLoader_Create(SpineAtlas* atlas)
{
    auto* loader = new SpineAtlasAttachmentLoader();
    // Every region and mesh lookup goes through this pointer, so the atlas must outlive the
    // loader's use. With a null atlas only bounding boxes can be created.
    loader->atlas = atlas;
    return loader;
}

void SpineAtlasAttachmentLoader_Dispose(SpineAtlasAttachmentLoader* loader) { delete loader; }

// Returns a new attachment that the caller owns, or null. Only its names and region are filled in
// here; ReadAttachment adds the geometry. The skin argument is not used.
SpineAttachment* SpineAtlasAttachmentLoader_CreateAttachment(SpineAtlasAttachmentLoader* loader, SpineSkin*,
                                                             SpineAttachmentType type, const char* name,
                                                             const char* path)
{
    if (loader == nullptr || name == nullptr) return nullptr;
    if (path == nullptr) path = name;
    // A bounding box has no picture, so it is made before the atlas lookup and cannot fail for
    // want of a region.
    if (type == SPINE_ATTACHMENT_BOUNDING_BOX) {
        auto* box = new SpineBoundingBoxAttachment();
        box->name = name;
        return box;
    }
    SpineAtlasRegion* region = SpineAtlas_FindRegion(loader->atlas, path);
    // The two halves of the message are left on the loader, where ReadAttachment picks them up to
    // throw them as a ReadFailure.
    if (region == nullptr) {
        loader->error1 = type == SPINE_ATTACHMENT_MESH ? "Region not found for mesh: " : "Region not found: ";
        loader->error2 = path;
        return nullptr;
    }
    if (type == SPINE_ATTACHMENT_MESH) {
        auto* mesh = new SpineMeshAttachment();
        mesh->name = name;
        mesh->path = path;
        mesh->region = region;
        return mesh;
    }
    auto* attachment = new SpineRegionAttachment();
    attachment->name = name;
    attachment->path = path;
    SpineRegionAttachment_SetRegion(attachment, region);
    return attachment;
}

// ---------------------------------------------------------------------------
// Skeleton reader

SpineSkeletonJson* SpineSkeletonJson_Create(SpineAtlas* atlas)
{
    auto* reader = new SpineSkeletonJson();
    reader->loader = SpineAtlasAttachmentLoader_Create(atlas);
    // Marks the loader as the reader's own, so that SpineSkeletonJson_Dispose frees it. A reader
    // with this flag off leaves its loader alone.
    reader->ownsLoader = true;
    return reader;
}

void SpineSkeletonJson_Dispose(SpineSkeletonJson* reader)
{
    if (reader == nullptr) return;
    if (reader->ownsLoader) SpineAtlasAttachmentLoader_Dispose(reader->loader);
    // The message comes from strdup in SpineSkeletonJson_StoreError, hence free and not delete.
    std::free(reader->error);
    delete reader;
}

void SpineSkeletonJson_StoreError(SpineSkeletonJson* reader, const char* message)
{
    // The old message goes first, so the argument must not be the reader's own error pointer.
    std::free(reader->error);
    reader->error = strdup(message != nullptr ? message : "");
}

namespace {

// Thrown by Fail from any depth of the reading code and turned into an error message in
// SpineSkeletonJson_ReadSkeletonData. It holds copies, so the text survives the freeing of
// whatever was being read.
struct ReadFailure {
    std::string first, second;
};

[[noreturn]] void Fail(const char* first, const std::string& second = {}) { throw ReadFailure{first, second}; }

// Answers null for a missing key, and also when the object is null or not an object. Callers can
// therefore pass array elements unchecked: a bone given as the number 5 ends as "Missing field:
// name". json-c holds a JSON null as a null pointer, so that reads as absent too.
json_object* Field(json_object* object, const char* key)
{
    json_object* value = nullptr;
    if (object == nullptr || !json_object_is_type(object, json_type_object)) return nullptr;
    if (!json_object_object_get_ex(object, key, &value)) return nullptr;
    return value;
}

// The fallback covers an absent or null field only. A value of another type, such as the text "3",
// is an error and not converted.
float Number(json_object* object, const char* key, float fallback)
{
    json_object* value = Field(object, key);
    if (value == nullptr) return fallback;
    if (!json_object_is_type(value, json_type_double) && !json_object_is_type(value, json_type_int))
        Fail("Expected a number: ", key);
    return static_cast<float>(json_object_get_double(value));
}

// A whole number held by an int: a number beyond one is held at its bound,
// the fraction dropped.
int32_t Whole(json_object* object, const char* key, int32_t fallback)
{
    json_object* value = Field(object, key);
    if (value == nullptr) return fallback;
    if (!json_object_is_type(value, json_type_double) && !json_object_is_type(value, json_type_int))
        Fail("Expected a number: ", key);
    const double d = json_object_get_double(value);
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(d)) return 0;
    if (d <= -2147483648.0) return INT32_MIN;
    // Both bounds are tested before the cast, since casting a double outside the int range is
    // undefined. So 3.9 gives 3, -3.9 gives -3 and 3e9 gives INT32_MAX.
    if (d >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(d);
}

// A text field; null when absent or null.
const char* Text(json_object* object, const char* key, bool required)
{
    json_object* value = Field(object, key);
    if (value == nullptr || json_object_is_type(value, json_type_null)) {
        if (required) Fail("Missing field: ", key);
        return nullptr;
    }
    if (!json_object_is_type(value, json_type_string)) Fail("Expected a text: ", key);
    // The pointer belongs to the JSON node and is good only until the root is released, so
    // anything kept must be copied.
    return json_object_get_string(value);
}

// An array field (empty when absent).
size_t ArrayLength(json_object* array)
{
    return array != nullptr && json_object_is_type(array, json_type_array) ? json_object_array_length(array) : 0;
}

// An absent or null field comes back as null, which ArrayLength counts as 0, so loops over
// optional sections simply do not run.
json_object* Array(json_object* object, const char* key)
{
    json_object* value = Field(object, key);
    if (value != nullptr && !json_object_is_type(value, json_type_array)) Fail("Expected an array: ", key);
    return value;
}

float Element(json_object* array, size_t i)
{
    // A null element, or an index past the end, yields a null pointer here and fails the type test
    // below.
    json_object* value = json_object_array_get_idx(array, i);
    if (!json_object_is_type(value, json_type_double) && !json_object_is_type(value, json_type_int))
        Fail("Expected a number in an array");
    return static_cast<float>(json_object_get_double(value));
}

std::vector<float> Floats(json_object* object, const char* key)
{
    json_object* array = Array(object, key);
    std::vector<float> out;
    for (size_t i = 0; i < ArrayLength(array); ++i) out.push_back(Element(array, i));
    return out;
}

// Reads one skin entry into a new attachment, which passes to the caller. The entry's name also
// serves as the atlas path when no path is given.
SpineAttachment* ReadAttachment(SpineSkeletonJson* reader, SpineSkin* skin, json_object* map, const char* name)
{
    const char* typeName = Text(map, "type", false);
    SpineAttachmentType type = SPINE_ATTACHMENT_REGION;
    // An entry without a type is a region.
    if (typeName == nullptr || std::strcmp(typeName, "region") == 0) type = SPINE_ATTACHMENT_REGION;
    else if (std::strcmp(typeName, "boundingbox") == 0) type = SPINE_ATTACHMENT_BOUNDING_BOX;
    else if (std::strcmp(typeName, "mesh") == 0) type = SPINE_ATTACHMENT_MESH;
    else Fail("Unknown attachment type: ", typeName);
    const char* path = Text(map, "path", false);
    SpineAttachment* attachment =
        SpineAtlasAttachmentLoader_CreateAttachment(reader->loader, skin, type, name, path != nullptr ? path : name);
    if (attachment == nullptr) Fail(reader->loader->error1.c_str(), reader->loader->error2);
    const float scale = reader->scale;
    // Nothing else holds the attachment yet, and the readers below may throw, so the handler must
    // delete it before passing the failure on.
    try {
        if (type == SPINE_ATTACHMENT_REGION) {
            auto* region = static_cast<SpineRegionAttachment*>(attachment);
            // The reader's scale applies to positions and sizes. scaleX, scaleY and rotation are
            // ratios and angles and stay as given.
            region->x = Number(map, "x", 0) * scale;
            region->y = Number(map, "y", 0) * scale;
            region->scaleX = Number(map, "scaleX", 1);
            region->scaleY = Number(map, "scaleY", 1);
            region->rotation = Number(map, "rotation", 0);
            region->width = Number(map, "width", 32) * scale;
            region->height = Number(map, "height", 32) * scale;
            SpineRegionAttachment_UpdateOffset(region);
        } else if (type == SPINE_ATTACHMENT_BOUNDING_BOX) {
            auto* box = static_cast<SpineBoundingBoxAttachment*>(attachment);
            box->vertices = Floats(map, "vertices");
            // Vertices are a flat run of x, y pairs.
            if (box->vertices.size() % 2 != 0) Fail("Odd vertex count in bounding box: ", name);
            for (float& v : box->vertices) v *= scale;
        } else {
            auto* mesh = static_cast<SpineMeshAttachment*>(attachment);
            mesh->vertices = Floats(map, "vertices");
            mesh->regionUVs = Floats(map, "uvs");
            // Each vertex needs its own u, v pair, so the two arrays must be equally long: four
            // vertices take eight numbers in each.
            if (mesh->vertices.size() % 2 != 0 || mesh->regionUVs.size() != mesh->vertices.size())
                Fail("Mesh vertices and uvs do not match: ", name);
            // Triangles store their indices as uint16_t, which reaches 65535, so 65536 vertices is
            // the most they can address.
            if (mesh->vertices.size() / 2 > 65536) Fail("Too many mesh vertices: ", name);
            for (float& v : mesh->vertices) v *= scale;
            json_object* triangles = Array(map, "triangles");
            const size_t count = ArrayLength(triangles);
            if (count % 3 != 0) Fail("Mesh triangle count is not a multiple of 3: ", name);
            for (size_t i = 0; i < count; ++i) {
                const float index = Element(triangles, i);
                // The negated test also rejects NaN. The range is checked before the cast, which
                // keeps the cast defined, and the last part refuses fractions. With four vertices
                // 0 to 3 pass, while -1, 2.5 and 4 fail.
                if (!(index >= 0) || index >= static_cast<float>(mesh->vertices.size() / 2) ||
                    index != static_cast<float>(static_cast<int32_t>(index)))
                    Fail("Mesh triangle index out of range: ", name);
                mesh->triangles.push_back(static_cast<uint16_t>(index));
            }
            // Must come after regionUVs is filled and checked above.
            SpineMeshAttachment_UpdateUVs(mesh);
        }
    } catch (...) {
        SpineAttachment_Dispose(attachment);
        throw;
    }
    return attachment;
}

// Flattens the keys into out->frames, each taking stride floats with its time first. A translate
// key [0.5, 10, 20] has stride 3, so key i starts at frames[i * 3]. Attachment keys have stride 1
// and keep their names in a parallel list.
void ReadKeys(json_object* timeline, SpineTimeline* out, int32_t values, SpineAnimation* animation)
{
    json_object* keys = Array(timeline, "keys");
    out->stride = 1 + values;
    // Below any valid time, so the first key may be at 0.
    float last = -1;
    for (size_t i = 0; i < ArrayLength(keys); ++i) {
        json_object* key = json_object_array_get_idx(keys, i);
        if (!json_object_is_type(key, json_type_array) || json_object_array_length(key) < 1)
            Fail("Expected a key array");
        const float time = Element(key, 0);
        // Times may repeat but not fall: 0, 0.5, 0.5 passes and 0.5, 0.2 fails. The negated test
        // also rejects NaN.
        if (!(time >= 0) || time < last || time > 1e7f) Fail("Key times must rise from 0");
        last = time;
        out->frames.push_back(time);
        if (out->type == SPINE_ATTACHMENT) {
            if (json_object_array_length(key) != 2) Fail("Expected [time, name]");
            json_object* name = json_object_array_get_idx(key, 1);
            // Null is a valid key value and is stored as an empty name with hasName false, which
            // keeps it apart from a name that really is empty. One entry goes into both lists per
            // key, so they stay in step with frames.
            const bool has = name != nullptr && json_object_is_type(name, json_type_string);
            if (!has && name != nullptr && !json_object_is_type(name, json_type_null)) Fail("Expected a name or null");
            out->names.emplace_back(has ? json_object_get_string(name) : "");
            out->hasName.push_back(has);
        } else {
            // The length must be exact, or every later key would sit at the wrong offset: 2 for
            // rotate, 3 for translate and scale, 5 for color.
            if (json_object_array_length(key) != static_cast<size_t>(1 + values)) Fail("Wrong key length");
            for (int32_t k = 0; k < values; ++k) out->frames.push_back(Element(key, static_cast<size_t>(1 + k)));
        }
        // The duration grows to the latest key of any timeline; ReadAnimation extends it by the
        // events as well.
        animation->duration = std::max(animation->duration, time);
    }
}

// Names are resolved to indices through data, so its bones, slots and events must be read before
// any animation.
SpineAnimation* ReadAnimation(SpineSkeletonData* data, json_object* map)
{
    auto* animation = new SpineAnimation();
    // The animation is not in data until it is returned, so on failure it has to be deleted here.
    try {
        animation->name = Text(map, "name", true);
        json_object* bones = Array(map, "bones");
        for (size_t i = 0; i < ArrayLength(bones); ++i) {
            json_object* t = json_object_array_get_idx(bones, i);
            const char* boneName = Text(t, "bone", true);
            SpineBoneData* bone = SpineSkeletonData_FindBone(data, boneName);
            if (bone == nullptr) Fail("Bone not found: ", boneName);
            const char* type = Text(t, "type", true);
            SpineTimeline timeline{};
            // For bone timelines this is a bone index; the slot loop below stores a slot index in
            // the same field, so type decides how to read it.
            timeline.index = bone->index;
            if (std::strcmp(type, "rotate") == 0) timeline.type = SPINE_ROTATE;
            else if (std::strcmp(type, "translate") == 0) timeline.type = SPINE_TRANSLATE;
            else if (std::strcmp(type, "scale") == 0) timeline.type = SPINE_SCALE;
            else Fail("Unknown bone timeline: ", type);
            ReadKeys(t, &timeline, timeline.type == SPINE_ROTATE ? 1 : 2, animation);
            animation->timelines.push_back(std::move(timeline));
        }
        json_object* slots = Array(map, "slots");
        for (size_t i = 0; i < ArrayLength(slots); ++i) {
            json_object* t = json_object_array_get_idx(slots, i);
            const char* slotName = Text(t, "slot", true);
            const int32_t slot = SpineSkeletonData_FindSlotIndex(data, slotName);
            if (slot < 0) Fail("Slot not found: ", slotName);
            const char* type = Text(t, "type", true);
            SpineTimeline timeline{};
            timeline.index = slot;
            if (std::strcmp(type, "attachment") == 0) timeline.type = SPINE_ATTACHMENT;
            else if (std::strcmp(type, "color") == 0) timeline.type = SPINE_COLOR;
            else Fail("Unknown slot timeline: ", type);
            ReadKeys(t, &timeline, timeline.type == SPINE_COLOR ? 4 : 0, animation);
            animation->timelines.push_back(std::move(timeline));
        }
        json_object* events = Array(map, "events");
        for (size_t i = 0; i < ArrayLength(events); ++i) {
            json_object* e = json_object_array_get_idx(events, i);
            const char* name = Text(e, "name", true);
            const auto found = data->eventsByName.find(name);
            if (found == data->eventsByName.end()) Fail("Event not found: ", name);
            // eventsByName holds positions in data->events, not pointers.
            SpineEventData* eventData = data->events[static_cast<size_t>(found->second)];
            SpineEvent event;
            event.data = eventData;
            event.time = Number(e, "time", 0);
            if (!(event.time >= 0) || event.time > 1e7f) Fail("Bad event time: ", name);
            // Values the key leaves out come from the event's own definition.
            event.intValue = Whole(e, "int", eventData->intValue);
            event.floatValue = Number(e, "float", eventData->floatValue);
            // hasString is set only when the key gives its own text; the definition's text is not
            // copied in.
            if (const char* s = Text(e, "string", false)) event.stringValue = s, event.hasString = true;
            animation->events.push_back(std::move(event));
            // Read back from the list because event has just been moved from.
            animation->duration = std::max(animation->duration, animation->events.back().time);
        }
        // Events may be listed in any order. A stable sort keeps the listed order for equal times:
        // a at 0.5, b at 0.2, c at 0.5 becomes b, a, c.
        std::stable_sort(animation->events.begin(), animation->events.end(),
                         [](const SpineEvent& a, const SpineEvent& b) { return a.time < b.time; });
    } catch (...) {
        delete animation;
        throw;
    }
    return animation;
}

// The order of sections matters: slots look up bones, skins look up slots, and animations look up
// bones, slots and events. Bones, slots, skins and events join data as soon as they are created,
// so a failure midway leaves them for SpineSkeletonData_Dispose to free.
void ReadAll(SpineSkeletonJson* reader, SpineSkeletonData* data, json_object* root)
{
    if (!json_object_is_type(root, json_type_object)) Fail("The skeleton is not a JSON object");
    json_object* bones = Array(root, "bones");
    if (ArrayLength(bones) == 0) Fail("The skeleton has no bones");
    for (size_t i = 0; i < ArrayLength(bones); ++i) {
        json_object* map = json_object_array_get_idx(bones, i);
        const char* name = Text(map, "name", true);
        if (SpineSkeletonData_FindBone(data, name) != nullptr) Fail("Duplicate bone: ", name);
        SpineBoneData* parent = nullptr;
        if (const char* parentName = Text(map, "parent", false)) {
            // Only bones already read can be found, so a parent always precedes its children and
            // no cycle can form. The first bone cannot name a parent, since none exists yet.
            parent = SpineSkeletonData_FindBone(data, parentName);
            if (parent == nullptr) Fail("Parent bone not found: ", parentName);
        } else if (i > 0) {
            Fail("Only the first bone is the root: ", name);
        }
        auto* bone = new SpineBoneData();
        // Added before the number fields are read, as those may throw. Its position in the list
        // equals its index, which SpineSkeletonData_FindBone relies on.
        data->bones.push_back(bone);
        data->bonesByName.emplace(name, static_cast<int32_t>(i));
        bone->name = name;
        bone->parent = parent;
        bone->index = static_cast<int32_t>(i);
        bone->length = Number(map, "length", 0) * reader->scale;
        bone->x = Number(map, "x", 0) * reader->scale;
        bone->y = Number(map, "y", 0) * reader->scale;
        bone->rotation = Number(map, "rotation", 0);
        bone->scaleX = Number(map, "scaleX", 1);
        bone->scaleY = Number(map, "scaleY", 1);
    }
    json_object* slots = Array(root, "slots");
    for (size_t i = 0; i < ArrayLength(slots); ++i) {
        json_object* map = json_object_array_get_idx(slots, i);
        const char* name = Text(map, "name", true);
        const char* boneName = Text(map, "bone", true);
        SpineBoneData* bone = SpineSkeletonData_FindBone(data, boneName);
        if (bone == nullptr) Fail("Slot bone not found: ", boneName);
        if (SpineSkeletonData_FindSlotIndex(data, name) >= 0) Fail("Duplicate slot: ", name);
        auto* slot = new SpineSlotData();
        // Taken before the push, so it equals the slot's position in the list.
        slot->index = static_cast<int32_t>(data->slots.size());
        data->slots.push_back(slot);
        data->slotsByName.emplace(name, slot->index);
        slot->name = name;
        slot->boneData = bone;
        if (const char* a = Text(map, "attachment", false)) slot->attachmentName = a, slot->hasAttachmentName = true;
        const std::vector<float> color = Floats(map, "color");
        // An absent or empty color leaves the slot's initial values; otherwise all four are
        // required.
        if (!color.empty()) {
            if (color.size() != 4) Fail("A colour has four values: ", name);
            slot->r = color[0], slot->g = color[1], slot->b = color[2], slot->a = color[3];
        }
    }
    json_object* skins = Array(root, "skins");
    for (size_t i = 0; i < ArrayLength(skins); ++i) {
        json_object* map = json_object_array_get_idx(skins, i);
        auto* skin = new SpineSkin();
        data->skins.push_back(skin);
        skin->name = Text(map, "name", true);
        // If several skins bear this name, the last one read becomes the default.
        if (skin->name == "default") data->defaultSkin = skin;
        json_object* attachments = Array(map, "attachments");
        for (size_t k = 0; k < ArrayLength(attachments); ++k) {
            json_object* a = json_object_array_get_idx(attachments, k);
            const char* slotName = Text(a, "slot", true);
            const int32_t slot = SpineSkeletonData_FindSlotIndex(data, slotName);
            if (slot < 0) Fail("Skin slot not found: ", slotName);
            const char* name = Text(a, "name", true);
            SpineAttachment* attachment = ReadAttachment(reader, skin, a, name);
            // The skin owns the attachment from here on.
            SpineSkin_AddEntry(skin, slot, name, attachment);
        }
    }
    json_object* events = Array(root, "events");
    for (size_t i = 0; i < ArrayLength(events); ++i) {
        json_object* map = json_object_array_get_idx(events, i);
        auto* event = new SpineEventData();
        data->events.push_back(event);
        event->name = Text(map, "name", true);
        // Assignment, unlike emplace, lets a later event of the same name take over the lookup;
        // both stay in data->events.
        data->eventsByName[event->name] = static_cast<int32_t>(data->events.size() - 1);
        event->intValue = Whole(map, "int", 0);
        event->floatValue = Number(map, "float", 0);
        if (const char* s = Text(map, "string", false)) event->stringValue = s;
    }
    json_object* animations = Array(root, "animations");
    for (size_t i = 0; i < ArrayLength(animations); ++i)
        data->animations.push_back(ReadAnimation(data, json_object_array_get_idx(animations, i)));
}

// Reports a failure in one of two ways. With a hook set, the hook receives the JSON root and the
// message halves, and root is not released here. Without one, the halves are joined into the
// reader's error and root is released.
void SetError(SpineSkeletonJson* reader, json_object* root, const char* first, const char* second)
{
    if (g_hooks.setError != nullptr) {
        g_hooks.setError(reader, root, first, second);
        return;
    }
    std::string message = first;
    if (second != nullptr) message += second;
    SpineSkeletonJson_StoreError(reader, message.c_str());
    if (root != nullptr) json_object_put(root);
}

}  // namespace

SpineSkeletonData* SpineSkeletonJson_ReadSkeletonData(SpineSkeletonJson* reader, const char* text, int32_t length)
{
    // Without a reader there is nowhere to put a message, so this case is silent.
    if (reader == nullptr) return nullptr;
    if (text == nullptr || length < 0) {
        SetError(reader, nullptr, "Invalid skeleton JSON", nullptr);
        return nullptr;
    }
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) {
        SetError(reader, nullptr, "Out of memory reading skeleton JSON", nullptr);
        return nullptr;
    }
    json_object* root = json_tokener_parse_ex(tokener, text, length);
    // A text that ends inside a value leaves the tokener wanting more, which is not success. The
    // status must be fetched before the tokener is freed. A bare null parses successfully but
    // yields a null root, hence both tests below.
    const bool complete = json_tokener_get_error(tokener) == json_tokener_success;
    json_tokener_free(tokener);
    if (root == nullptr || !complete) {
        if (root != nullptr) json_object_put(root);
        SetError(reader, nullptr, "Invalid skeleton JSON: ", "the text is not complete JSON");
        return nullptr;
    }
    auto* data = new SpineSkeletonData();
    try {
        ReadAll(reader, data, root);
    } catch (const ReadFailure& failure) {
        // The partial data goes before the report; the message lives in failure and does not
        // depend on it.
        SpineSkeletonData_Dispose(data);
        SetError(reader, root, failure.first.c_str(), failure.second.empty() ? nullptr : failure.second.c_str());
        return nullptr;
    }
    // The caller now owns data. An error stored by an earlier call is not cleared, so the return
    // value alone tells whether this one succeeded.
    json_object_put(root);
    return data;
}

// ---------------------------------------------------------------------------
// Data lookups and disposal

void SpineAttachment_Dispose(SpineAttachment* attachment) { delete attachment; }

// A skin owns its attachments, so an attachment must be entered only once and in one skin, or it
// would be deleted twice.
SpineSkin::~SpineSkin()
{
    for (SpineSkinEntry& e : entries) SpineAttachment_Dispose(e.attachment);
}

namespace {

// The key of a skin entry: its slot index's four bytes, then its name.
std::string EntryKey(int32_t slotIndex, const char* name, size_t length)
{
    // The slot part has a fixed width, so slot and name cannot run together: slot 1 with "2x" and
    // slot 12 with "x" get different keys. The bytes are in host order, which suits a key used
    // only in memory.
    std::string key(reinterpret_cast<const char*>(&slotIndex), sizeof slotIndex);
    key.append(name, length);
    return key;
}

}  // namespace

void SpineSkin_AddEntry(SpineSkin* skin, int32_t slotIndex, const std::string& name, SpineAttachment* attachment)
{
    skin->entries.push_back({slotIndex, name, attachment});
    // Stores a position because growing the vector moves its elements; removing or reordering
    // entries would make the index wrong. For a repeated slot and name the first entry stays the
    // one found, while the later one is still freed with the skin.
    skin->entryIndex.emplace(EntryKey(slotIndex, name.data(), name.size()), skin->entries.size() - 1);
}

SpineAttachment* SpineSkin_GetAttachment(const SpineSkin* skin, int32_t slotIndex, const char* name)
{
    if (skin == nullptr || name == nullptr) return nullptr;
    const auto it = skin->entryIndex.find(EntryKey(slotIndex, name, std::strlen(name)));
    return it != skin->entryIndex.end() ? skin->entries[it->second].attachment : nullptr;
}

// Also accepts data that was only partly read. Attachments go with their skins, through the
// SpineSkin destructor.
void SpineSkeletonData_Dispose(SpineSkeletonData* data)
{
    if (data == nullptr) return;
    for (auto* p : data->bones) delete p;
    for (auto* p : data->slots) delete p;
    for (auto* p : data->skins) delete p;
    for (auto* p : data->events) delete p;
    for (auto* p : data->animations) delete p;
    delete data;
}

// A linear search; animation names are not checked for duplicates on reading, so the first match
// is returned.
SpineAnimation* SpineSkeletonData_FindAnimation(const SpineSkeletonData* data, const char* name)
{
    if (data == nullptr || name == nullptr) return nullptr;
    for (SpineAnimation* a : data->animations)
        if (a->name == name) return a;
    return nullptr;
}

SpineSkin* SpineSkeletonData_FindSkin(const SpineSkeletonData* data, const char* name)
{
    if (data == nullptr || name == nullptr) return nullptr;
    for (SpineSkin* s : data->skins)
        if (s->name == name) return s;
    return nullptr;
}

// Also used while the bones are still being read, when it sees only those added so far.
SpineBoneData* SpineSkeletonData_FindBone(const SpineSkeletonData* data, const char* name)
{
    if (data == nullptr || name == nullptr) return nullptr;
    const auto it = data->bonesByName.find(name);
    return it != data->bonesByName.end() ? data->bones[static_cast<size_t>(it->second)] : nullptr;
}

int32_t SpineSkeletonData_FindSlotIndex(const SpineSkeletonData* data, const char* name)
{
    // Slot indices start at 0, so -1 can stand for both null arguments and an unknown name;
    // callers test for a negative result.
    if (data == nullptr || name == nullptr) return -1;
    const auto it = data->slotsByName.find(name);
    return it != data->slotsByName.end() ? it->second : -1;
}
