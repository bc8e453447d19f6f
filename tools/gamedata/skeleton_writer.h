#pragma once
// Skeleton sprites for the builder: a small skeleton description written as
// the runner's skeleton text (JSON) and atlas text, the SPRT kind-2 payload
// (texts scrambled) and the ".json", ".atlas" and page image files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gamedata {

struct SkeletonBoneInfo {
    std::string name;
    std::string parent;  // empty: the root
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

struct SkeletonSlotInfo {
    std::string name, bone;
    std::string attachment;  // empty: none
    std::vector<float> color;  // empty or r, g, b, a
};

struct SkeletonAttachmentInfo {
    std::string slot, name;
    std::string type = "region";  // "region", "boundingbox" or "mesh"
    std::string path;             // empty: the name
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 32, height = 32;  // region
    std::vector<float> vertices;  // boundingbox and mesh
    std::vector<float> uvs;       // mesh
    std::vector<int32_t> triangles;
};

struct SkeletonSkinInfo {
    std::string name;
    std::vector<SkeletonAttachmentInfo> attachments;
};

struct SkeletonEventInfo {
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::optional<std::string> stringValue;
};

struct SkeletonTimelineInfo {
    std::string target;  // bone or slot name
    std::string type;    // rotate, translate, scale (bones); attachment, color (slots)
    // Each key: time, then its values (attachment keys: time only, with the
    // name in names; an empty optional keys "none").
    std::vector<std::vector<float>> keys;
    std::vector<std::optional<std::string>> names;
};

struct SkeletonKeyedEventInfo {
    float time = 0;
    std::string name;
    std::optional<int32_t> intValue;
    std::optional<float> floatValue;
    std::optional<std::string> stringValue;
};

struct SkeletonAnimationInfo {
    std::string name;
    std::vector<SkeletonTimelineInfo> bones, slots;
    std::vector<SkeletonKeyedEventInfo> events;
};

struct SkeletonRegionInfo {
    std::string name;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct SkeletonPageInfo {
    std::string name;
    int32_t width = 0, height = 0;
    std::vector<SkeletonRegionInfo> regions;
};

struct SkeletonInfo {
    std::vector<SkeletonBoneInfo> bones;
    std::vector<SkeletonSlotInfo> slots;
    std::vector<SkeletonSkinInfo> skins;
    std::vector<SkeletonEventInfo> events;
    std::vector<SkeletonAnimationInfo> animations;
    std::vector<SkeletonPageInfo> pages;
    // The atlas image (PNG bytes) and the size stored beside it.
    std::vector<uint8_t> image;
    int32_t imageWidth = 0, imageHeight = 0;
    int32_t version = 1;
    // Texts written as given instead of from the description.
    std::optional<std::string> jsonText, atlasText;
};

std::string SkeletonJsonText(const SkeletonInfo& skeleton);
std::string SkeletonAtlasText(const SkeletonInfo& skeleton);
// The key byte that scrambles byte i of each stored text (XOR), the same as
// the runner's.
uint8_t SkeletonKeyByte(uint32_t i);
// The payload that follows a kind-2 sprite's head: six words (version, the
// two text lengths, image length, width, height), the scrambled texts, the
// image.
std::vector<uint8_t> SkeletonPayload(const SkeletonInfo& skeleton);
// Writes "<folder>/<base>.json", "<folder>/<base>.atlas" and the image as
// each page's file (its name) in the folder; throws std::runtime_error when
// a file cannot be written.
void WriteSkeletonFiles(const SkeletonInfo& skeleton, const std::string& folder, const std::string& base);
// The payload of the files WriteSkeletonFiles wrote for "<folder>/<base>":
// both texts as read, the first page's image from the folder with the size
// its PNG head gives. Throws std::invalid_argument when a file is missing.
std::vector<uint8_t> SkeletonPayloadFromFiles(const std::string& pathBase);

}  // namespace gamedata
