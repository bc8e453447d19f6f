// Conversion of assembled code into builder entries, and the description
// format of the command-line tool.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tools/gamedata/assembler.h"
#include "tools/gamedata/builder.h"
#include "tools/gamedata/js_compiler.h"
#include "tools/gamedata/side_files.h"
#include "tools/gamedata/skeleton_writer.h"

namespace gamedata {

namespace {

constexpr uint8_t kPushBuiltin = 0xC3;

int32_t VariableKindOf(const Reference& r)
{
    if (r.opcode == kPushBuiltin) return kVarBuiltin;
    if (!r.scope_on_stack && r.scope == kVarGlobal) return kVarGlobal;
    if (!r.scope_on_stack && r.scope == kVarLocal) return kVarLocal;
    return kVarInstance;
}

std::vector<std::string> Split(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> parts;
    for (std::string p; in >> p;) parts.push_back(p);
    return parts;
}

// The rest of the line after the first n words.
std::string RestAfter(const std::string& line, size_t n)
{
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        pos = line.find_first_of(" \t", pos);
        if (pos == std::string::npos) return "";
    }
    pos = line.find_first_not_of(" \t", pos);
    return pos == std::string::npos ? "" : line.substr(pos);
}

long long Number(const std::string& text)
{
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != 0) throw std::invalid_argument("not a number: " + text);
    return v;
}

float Float(const std::string& text)
{
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || *end != 0) throw std::invalid_argument("not a number: " + text);
    return v;
}

} // namespace

CodeEntry CodeFromAssembly(std::string name, const Assembly& assembly, std::string_view source)
{
    CodeEntry entry;
    entry.name = std::move(name);
    entry.words = assembly.words;
    entry.source = std::string(source);
    entry.lines = assembly.lines;
    for (const Reference& r : assembly.references) {
        switch (r.kind) {
        case ReferenceKind::Variable: entry.variables.push_back({r.word, r.name, VariableKindOf(r)}); break;
        case ReferenceKind::Function: entry.functions.push_back({r.word, r.name}); break;
        case ReferenceKind::String: entry.strings.push_back({r.word, r.name}); break;
        }
    }
    return entry;
}

CodeEntry AssembleCode(std::string name, std::string_view text, std::initializer_list<const char*> builtins)
{
    const Assembly assembly = Assemble(text);
    if (!assembly.ok()) throw std::invalid_argument(name + ": " + assembly.ErrorText());
    CodeEntry entry = CodeFromAssembly(std::move(name), assembly, text);
    for (VariableUse& use : entry.variables)
        for (const char* builtin : builtins)
            if (use.name == builtin) use.kind = kVarBuiltin;
    return entry;
}

int GameDataBuilder::AddScriptCode(const std::string& name, std::string_view source)
{
    const CompiledScript compiled = CompileScript(source, ScriptCount());
    if (!compiled.ok()) throw std::invalid_argument("code " + name + ": " + compiled.error);
    const Assembly assembly = Assemble(compiled.assembly);
    if (!assembly.ok())
        throw std::invalid_argument("code " + name + ": the compiled code does not assemble: " + assembly.ErrorText());
    CodeEntry entry = CodeFromAssembly(name, assembly, source);
    entry.locals = compiled.locals;
    entry.flags = compiled.flags;
    const int index = AddCode(std::move(entry));
    AddCodeLocals(name, compiled.localNames);
    std::map<std::string, int> uses;
    for (const ScriptFunctionInfo& f : compiled.functions) {
        CodeEntry function;
        function.name = name + "." + f.name;
        // Functions of one name (anonymous ones) are told apart by a number.
        if (const int n = uses[f.name]++; n > 0) function.name += std::to_string(n + 1);
        function.locals = f.locals;
        function.arguments = f.arguments;
        function.flags = f.flags;
        function.bytecodeOf = index;
        function.startOffset = assembly.labels.at(f.startLabel) * 4;
        const std::string scriptName = function.name;
        AddScript(scriptName, AddCode(std::move(function)));
        AddCodeLocals(scriptName, f.localNames);
    }
    return index;
}

bool BuildFromDescription(std::string_view text, std::vector<uint8_t>* out, std::string* error)
{
    return BuildFromDescription(text, out, nullptr, error);
}

bool BuildFromDescription(std::string_view text, std::vector<uint8_t>* out, SideFiles* sideFiles, std::string* error)
{
    return BuildFromDescription(text, out, sideFiles, nullptr, error);
}

bool BuildFromDescription(std::string_view text, std::vector<uint8_t>* out, SideFiles* sideFiles,
                          std::vector<uint8_t>* debugInfo, std::string* error)
{
    std::map<int32_t, std::vector<std::vector<uint8_t>>> groupFiles;
    GameDataBuilder b;
    std::map<std::string, int> codeIndex;
    std::vector<std::pair<int, std::vector<std::string>>> pending;  // line, directive needing code names
    struct PendingEvent {
        int line;
        size_t object;
        int32_t type, subtype;
        std::string codeName;
    };
    std::vector<ObjectInfo> objects;
    bool spritePage = false;  // the texture page that sprite frames lie on exists
    std::vector<PendingEvent> pendingEvents;
    struct PendingMoment {
        int line;
        size_t timeline;
        int32_t step;
        std::string codeName;
    };
    std::vector<TimelineInfo> timelines;
    std::vector<PendingMoment> pendingMoments;
    std::vector<PathInfo> paths;
    // Code fields of rooms and their instances, named before the code may
    // be defined: (line, the field, the code's name).
    struct PendingCode {
        int line;
        int room;
        int instance;  // -1: the room's own creation code
        bool pre;
        std::string codeName;
    };
    std::vector<PendingCode> pendingCodes;
    int lastRoom = -1;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    try {
        while (std::getline(in, line)) {
            ++number;
            const auto parts = Split(line);
            if (parts.empty() || parts[0][0] == '#') continue;
            const std::string& what = parts[0];
            auto need = [&](size_t n) {
                if (parts.size() < n) throw std::invalid_argument("too few words for " + what);
            };
            if (what == "header") {
                need(3);
                auto& h = b.Header();
                const std::string& field = parts[1];
                if (field == "name") h.gameName = RestAfter(line, 2);
                else if (field == "display") h.displayName = RestAfter(line, 2);
                else if (field == "config") h.configName = RestAfter(line, 2);
                else if (field == "version") h.bytecodeVersion = static_cast<uint8_t>(Number(parts[2]));
                else if (field == "major") h.major = static_cast<int32_t>(Number(parts[2]));
                else if (field == "id") h.gameId = static_cast<int32_t>(Number(parts[2]));
                else if (field == "flags") h.infoFlags = static_cast<uint32_t>(Number(parts[2]));
                else if (field == "features") h.featureMask = static_cast<uint64_t>(Number(parts[2]));
                else if (field == "nodebug") h.noDebug = static_cast<uint8_t>(Number(parts[2]));
                else if (field == "speed") h.gameSpeed = std::strtof(parts[2].c_str(), nullptr);
                else if (field == "size") {
                    need(4);
                    h.width = static_cast<int32_t>(Number(parts[2]));
                    h.height = static_cast<int32_t>(Number(parts[3]));
                } else throw std::invalid_argument("unknown header field " + field);
            } else if (what == "option") {
                need(3);
                auto& o = b.Options();
                if (parts[1] == "flags") o.flags = static_cast<uint64_t>(Number(parts[2]));
                else if (parts[1] == "colour") o.windowColour = static_cast<uint32_t>(Number(parts[2]));
                else if (parts[1] == "layout" && parts[2] == "old") o.newLayout = false;
                else if (parts[1] == "constant") {
                    need(4);
                    o.constants.emplace_back(parts[2], RestAfter(line, 3));
                } else throw std::invalid_argument("unknown option " + parts[1]);
            } else if (what == "room") {
                need(2);
                RoomInfo room;
                room.name = parts[1];
                for (size_t i = 2; i < parts.size(); ++i) {
                    const std::string& field = parts[i];
                    if (field == "persistent") room.persistent = true;
                    else if (field == "views") room.viewsEnabled = true;
                    else if (field == "clearviews") room.clearBeforeViews = true;
                    else if (field == "noclear") room.clearDisplayOff = true;
                    else if (field == "nocolour") room.showColour = false;
                    else if (field == "physics" && i + 3 < parts.size()) {
                        room.physics = true;
                        room.gravityX = Float(parts[++i]);
                        room.gravityY = Float(parts[++i]);
                        room.pixelsPerMetre = Float(parts[++i]);
                    }
                    else if (field == "colour" && i + 1 < parts.size())
                        room.colour = static_cast<uint32_t>(Number(parts[++i]));
                    else if (field == "speed" && i + 1 < parts.size()) room.speed = static_cast<int32_t>(Number(parts[++i]));
                    else if (field == "size" && i + 2 < parts.size()) {
                        room.width = static_cast<int32_t>(Number(parts[++i]));
                        room.height = static_cast<int32_t>(Number(parts[++i]));
                    } else if (field == "code" && i + 1 < parts.size()) {
                        pendingCodes.push_back({number, -1, -1, false, parts[++i]});  // room set below
                    } else throw std::invalid_argument("unknown room field " + field);
                }
                lastRoom = b.AddRoom(std::move(room));
                for (PendingCode& p : pendingCodes)
                    if (p.line == number) p.room = lastRoom;
            } else if (what == "instance") {
                need(4);
                if (lastRoom < 0) throw std::invalid_argument("instance before any room");
                RoomInstanceInfo e;
                e.object = static_cast<int32_t>(Number(parts[1]));
                e.x = static_cast<int32_t>(Number(parts[2]));
                e.y = static_cast<int32_t>(Number(parts[3]));
                auto& instances = b.Room(lastRoom).instances;
                const int index = static_cast<int>(instances.size());
                for (size_t i = 4; i + 1 < parts.size(); i += 2) {
                    const std::string& field = parts[i];
                    if (field == "id") e.id = static_cast<int32_t>(Number(parts[i + 1]));
                    else if (field == "xscale") e.xScale = Float(parts[i + 1]);
                    else if (field == "yscale") e.yScale = Float(parts[i + 1]);
                    else if (field == "rotation") e.rotation = Float(parts[i + 1]);
                    else if (field == "code" || field == "precode")
                        pendingCodes.push_back({number, lastRoom, index, field == "precode", parts[i + 1]});
                    else throw std::invalid_argument("unknown instance field " + field);
                }
                if (parts.size() % 2 != 0) throw std::invalid_argument("instance field without a value");
                instances.push_back(e);
            } else if (what == "roombackground") {
                need(2);
                if (lastRoom < 0) throw std::invalid_argument("roombackground before any room");
                RoomBackgroundInfo g;
                g.index = static_cast<int32_t>(Number(parts[1]));
                for (size_t i = 2; i < parts.size(); ++i) {
                    const std::string& field = parts[i];
                    auto next = [&]() -> int32_t {
                        if (i + 1 >= parts.size()) throw std::invalid_argument("roombackground field without a value");
                        return static_cast<int32_t>(Number(parts[++i]));
                    };
                    if (field == "x") g.x = next();
                    else if (field == "y") g.y = next();
                    else if (field == "speed") {
                        g.speedH = next();
                        g.speedV = next();
                    } else if (field == "foreground") g.foreground = true;
                    else if (field == "hidden") g.visible = false;
                    else if (field == "notile") g.tileH = g.tileV = false;
                    else if (field == "stretch") g.stretch = true;
                    else throw std::invalid_argument("unknown roombackground field " + field);
                }
                b.Room(lastRoom).backgrounds.push_back(g);
            } else if (what == "view") {
                need(5);
                if (lastRoom < 0) throw std::invalid_argument("view before any room");
                RoomViewInfo v;
                v.x = static_cast<int32_t>(Number(parts[1]));
                v.y = static_cast<int32_t>(Number(parts[2]));
                v.width = static_cast<int32_t>(Number(parts[3]));
                v.height = static_cast<int32_t>(Number(parts[4]));
                for (size_t i = 5; i < parts.size(); ++i) {
                    const std::string& field = parts[i];
                    auto next = [&]() -> int32_t {
                        if (i + 1 >= parts.size()) throw std::invalid_argument("view field without a value");
                        return static_cast<int32_t>(Number(parts[++i]));
                    };
                    if (field == "port") {
                        v.portX = next();
                        v.portY = next();
                        v.portWidth = next();
                        v.portHeight = next();
                    } else if (field == "border") {
                        v.borderH = next();
                        v.borderV = next();
                    } else if (field == "speed") {
                        v.speedH = next();
                        v.speedV = next();
                    } else if (field == "object") v.object = next();
                    else if (field == "hidden") v.visible = false;
                    else throw std::invalid_argument("unknown view field " + field);
                }
                b.Room(lastRoom).views.push_back(v);
            } else if (what == "tile") {
                need(4);
                if (lastRoom < 0) throw std::invalid_argument("tile before any room");
                RoomTileInfo t;
                t.background = static_cast<int32_t>(Number(parts[1]));
                t.x = static_cast<int32_t>(Number(parts[2]));
                t.y = static_cast<int32_t>(Number(parts[3]));
                for (size_t i = 4; i < parts.size(); ++i) {
                    const std::string& field = parts[i];
                    auto next = [&]() -> double {
                        if (i + 1 >= parts.size()) throw std::invalid_argument("tile field without a value");
                        return Float(parts[++i]);
                    };
                    if (field == "source") {
                        t.left = static_cast<int32_t>(next());
                        t.top = static_cast<int32_t>(next());
                    } else if (field == "size") {
                        t.width = static_cast<int32_t>(next());
                        t.height = static_cast<int32_t>(next());
                    } else if (field == "depth") t.depth = static_cast<int32_t>(next());
                    else if (field == "id" && i + 1 < parts.size()) t.id = static_cast<int32_t>(Number(parts[++i]));
                    else if (field == "scale") {
                        t.xScale = static_cast<float>(next());
                        t.yScale = static_cast<float>(next());
                    } else if (field == "colour" && i + 1 < parts.size()) {
                        t.colour = static_cast<uint32_t>(Number(parts[++i]));
                    } else throw std::invalid_argument("unknown tile field " + field);
                }
                b.Room(lastRoom).tiles.push_back(t);
            } else if (what == "roomorder") {
                for (size_t i = 1; i < parts.size(); ++i) b.Header().roomOrder.push_back(static_cast<int32_t>(Number(parts[i])));
            } else if (what == "object") {
                need(2);
                ObjectInfo object;
                object.name = parts[1];
                for (size_t i = 2; i < parts.size(); ++i) {
                    const std::string& field = parts[i];
                    if (field == "solid") object.solid = true;
                    else if (field == "persistent") object.persistent = true;
                    else if (field == "invisible") object.visible = false;
                    else if (field == "physics") object.usesPhysics = true;
                    else if (field == "sensor") object.sensor = true;
                    else if (field == "asleep") object.awake = false;
                    else if (field == "kinematic") object.kinematic = true;
                    else if (i + 1 < parts.size() && (field == "parent" || field == "sprite" || field == "mask" ||
                                                      field == "depth" || field == "shape" || field == "group")) {
                        const auto value = static_cast<int32_t>(Number(parts[++i]));
                        if (field == "parent") object.parent = value;
                        else if (field == "sprite") object.sprite = value;
                        else if (field == "mask") object.mask = value;
                        else if (field == "shape") object.shapeKind = value;
                        else if (field == "group") object.collisionGroup = value;
                        else object.depth = value;
                    } else if (i + 1 < parts.size() && (field == "density" || field == "restitution" ||
                                                        field == "friction")) {
                        const float value = Float(parts[++i]);
                        if (field == "density") object.density = value;
                        else if (field == "restitution") object.restitution = value;
                        else object.friction = value;
                    } else if (field == "damping" && i + 2 < parts.size()) {
                        object.linearDamping = Float(parts[++i]);
                        object.angularDamping = Float(parts[++i]);
                    } else throw std::invalid_argument("unknown object field " + field);
                }
                objects.push_back(std::move(object));
            } else if (what == "shapepoint") {
                need(3);
                if (objects.empty()) throw std::invalid_argument("shapepoint before any object");
                objects.back().shapePoints.emplace_back(Float(parts[1]), Float(parts[2]));
            } else if (what == "event") {
                need(4);
                if (objects.empty()) throw std::invalid_argument("event before any object");
                pendingEvents.push_back({number, objects.size() - 1, static_cast<int32_t>(Number(parts[1])),
                                         static_cast<int32_t>(Number(parts[2])), parts[3]});
            } else if (what == "sprite") {
                need(2);
                SpriteInfo sprite;
                sprite.name = parts[1];
                sprite.collisionKind = 0;
                int32_t frames = 1;
                bool vector = false;
                uint32_t vectorColour = 0;
                int64_t colour = -1;
                for (size_t i = 2; i < parts.size(); ++i) {
                    const std::string& field = parts[i];
                    if (field == "precise") sprite.collisionKind = 1;
                    else if (field == "vector" && i + 1 < parts.size()) {
                        vector = true;
                        vectorColour = static_cast<uint32_t>(Number(parts[++i]));
                    }
                    else if (field == "skeleton") {
                        // A skeleton sprite: empty texts, or "from BASE" the
                        // payload of BASE.json, BASE.atlas and the page image.
                        sprite.extended = true;
                        sprite.kind = 2;
                        sprite.kindData.assign(24, 0);
                        if (i + 2 < parts.size() && parts[i + 1] == "from") {
                            sprite.kindData = SkeletonPayloadFromFiles(parts[i + 2]);
                            i += 2;
                        }
                        frames = 0;
                    }
                    else if (field == "rotated") sprite.collisionKind = 2;
                    else if (field == "frames" && i + 1 < parts.size()) frames = static_cast<int32_t>(Number(parts[++i]));
                    else if (field == "colour" && i + 1 < parts.size()) colour = static_cast<int64_t>(Number(parts[++i]));
                    else if ((field == "size" || field == "origin") && i + 2 < parts.size()) {
                        const auto a = static_cast<int32_t>(Number(parts[++i]));
                        const auto c = static_cast<int32_t>(Number(parts[++i]));
                        if (field == "size") sprite.width = a, sprite.height = c;
                        else sprite.xOrigin = a, sprite.yOrigin = c;
                    } else throw std::invalid_argument("unknown sprite field " + field);
                }
                if (frames < 0 || frames > 4096) throw std::invalid_argument("sprite frame count out of range");
                sprite.bboxRight = sprite.width - 1;
                sprite.bboxBottom = sprite.height - 1;
                if (vector) {
                    // One rectangle in twips, two triangles, shown by every frame.
                    const float w = 20.0f * static_cast<float>(sprite.width);
                    const float h = 20.0f * static_cast<float>(sprite.height);
                    auto data = std::make_shared<VectorSpriteData>();
                    VectorShapeInfo shape;
                    shape.id = 1;
                    VectorSubShapeInfo sub;
                    VectorFillInfo fill;
                    fill.colour = vectorColour;
                    sub.fills.push_back(fill);
                    VectorPartInfo part;
                    part.fillStyle = 0;
                    part.fillVerts = {0, 0, w, 0, w, h, 0, h};
                    part.fillTris = {0, 1, 2, 0, 2, 3};
                    sub.parts.push_back(part);
                    shape.subShapes.push_back(sub);
                    data->shapes.push_back(shape);
                    data->bounds = {0, w, 0, h};
                    for (int32_t f = 0; f < frames; ++f) {
                        VectorFrameInfo frame;
                        frame.box = data->bounds;
                        frame.instances.push_back(VectorInstanceInfo{});
                        data->frames.push_back(frame);
                    }
                    sprite.extended = true;
                    sprite.kind = 1;
                    sprite.vector = data;
                    frames = 0;
                }
                // Each frame is a region of one shared page, the whole frame.
                if (frames > 0 && !spritePage) {
                    b.AddTexture(GameDataBuilder::RawImage(1, 1, {255, 255, 255, 255}));
                    spritePage = true;
                }
                // A coloured sprite's frames lie on a one-pixel page of its
                // own colour (red in the low byte, as script colours are).
                int16_t page = 0;
                if (colour > 0xFFFFFF) throw std::invalid_argument("sprite colour out of range");
                if (frames > 0 && colour >= 0) {
                    const auto c = static_cast<uint32_t>(colour);
                    page = static_cast<int16_t>(b.AddTexture(GameDataBuilder::RawImage(
                        1, 1, {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 255})));
                }
                for (int32_t f = 0; f < frames; ++f) {
                    TexturePageEntryInfo e;
                    e.page = page;
                    e.width = e.cropWidth = e.fullWidth = static_cast<int16_t>(sprite.width);
                    e.height = e.cropHeight = e.fullHeight = static_cast<int16_t>(sprite.height);
                    sprite.frames.push_back(b.AddTexturePageEntry(e));
                }
                b.AddSprite(std::move(sprite));
            } else if (what == "timeline") {
                need(2);
                timelines.push_back(TimelineInfo{parts[1], {}});
            } else if (what == "moment") {
                need(3);
                if (timelines.empty()) throw std::invalid_argument("moment before any timeline");
                pendingMoments.push_back({number, timelines.size() - 1, static_cast<int32_t>(Number(parts[1])), parts[2]});
            } else if (what == "path") {
                need(2);
                PathInfo path;
                path.name = parts[1];
                for (size_t i = 2; i < parts.size(); ++i) {
                    const std::string& field = parts[i];
                    if (field == "smooth") path.smooth = true;
                    else if (field == "open") path.closed = false;
                    else if (field == "precision" && i + 1 < parts.size())
                        path.precision = static_cast<int32_t>(Number(parts[++i]));
                    else throw std::invalid_argument("unknown path field " + field);
                }
                paths.push_back(std::move(path));
            } else if (what == "point") {
                need(3);
                if (paths.empty()) throw std::invalid_argument("point before any path");
                PathInfo::Point point;
                point.x = Float(parts[1]);
                point.y = Float(parts[2]);
                if (parts.size() > 3) point.speed = Float(parts[3]);
                paths.back().points.push_back(point);
            } else if (what == "audiogroup") {
                need(2);
                b.AddAudioGroup(parts[1]);
            } else if (what == "sound") {
                need(2);
                SoundInfo sound;
                sound.name = parts[1];
                for (size_t i = 2; i < parts.size(); ++i) {
                    const std::string& field = parts[i];
                    if (i + 1 >= parts.size()) throw std::invalid_argument("sound field without a value: " + field);
                    if (field == "kind") sound.kind = static_cast<int32_t>(Number(parts[++i]));
                    else if (field == "file") sound.fileName = parts[++i];
                    else if (field == "volume") sound.volume = Float(parts[++i]);
                    else if (field == "group") sound.group = static_cast<int32_t>(Number(parts[++i]));
                    else if (field == "audio") sound.audioFile = static_cast<int32_t>(Number(parts[++i]));
                    else if (field == "extension") sound.extension = parts[++i];
                    else if (field == "effects") sound.effects = static_cast<int32_t>(Number(parts[++i]));
                    else if (field == "pan") sound.pan = Float(parts[++i]);
                    // The legacy engine reads the group's word as the preload flag.
                    else if (field == "preload") sound.group = static_cast<int32_t>(Number(parts[++i]));
                    else throw std::invalid_argument("unknown sound field " + field);
                }
                b.AddSound(std::move(sound));
            } else if (what == "audiofile" || what == "groupfile") {
                // A group file's lines name the group first; the rest is alike.
                const bool ofGroup = what == "groupfile";
                if (ofGroup) need(3);
                const size_t k = ofGroup ? 2 : 1;
                need(k + 1);
                std::vector<uint8_t> bytes;
                if (parts[k] == "none") {
                } else if (parts[k] == "file") {
                    need(k + 2);
                    std::ifstream file(parts[k + 1], std::ios::binary);
                    if (!file) throw std::invalid_argument("cannot read " + parts[k + 1]);
                    bytes.assign(std::istreambuf_iterator<char>(file), {});
                } else if (parts[k] == "wav") {
                    need(k + 6);
                    bytes = GameDataBuilder::WavTone(
                        static_cast<int32_t>(Number(parts[k + 1])), static_cast<int32_t>(Number(parts[k + 2])),
                        static_cast<int32_t>(Number(parts[k + 3])), static_cast<int32_t>(Number(parts[k + 4])),
                        Float(parts[k + 5]), parts.size() > k + 6 ? Float(parts[k + 6]) : 0.5);
                } else {
                    throw std::invalid_argument("unknown audio file kind " + parts[k]);
                }
                if (ofGroup) {
                    const double group = Number(parts[1]);
                    if (group < 1) throw std::invalid_argument("groupfile of group " + parts[1]);
                    groupFiles[static_cast<int32_t>(group)].push_back(std::move(bytes));
                } else {
                    b.AddAudioFile(std::move(bytes));
                }
            } else if (what == "script" || what == "globalinit") {
                need(what == "script" ? 3 : 2);
                pending.emplace_back(number, parts);
            } else if (what == "code" && parts.size() >= 3 && parts[2] == "js") {
                // The source runs from the opening brace to the brace that
                // closes it, found in one reading of the rest of the text.
                const size_t brace = line.find('{');
                if (brace == std::string::npos) throw std::invalid_argument("js code without its opening brace");
                const std::string head = line.substr(brace + 1) + "\n";
                const std::streamoff restAt = in.tellg();
                const std::string body = head + (restAt < 0 ? std::string() : std::string(text.substr(static_cast<size_t>(restAt))));
                const size_t end = ScriptBlockEnd(body);
                if (end == std::string::npos) throw std::invalid_argument("js code without its closing brace");
                const size_t lineEnd = body.find('\n', end);
                if (body.find_first_not_of(" \t\r", end + 1) < lineEnd)
                    throw std::invalid_argument("text after the closing brace of js code");
                codeIndex[parts[1]] = b.AddScriptCode(parts[1], std::string_view(body).substr(0, end));
                number += static_cast<int>(std::count(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
                in.clear();
                if (lineEnd == std::string::npos || restAt < 0) in.seekg(0, std::ios::end);
                else in.seekg(restAt + static_cast<std::streamoff>(lineEnd + 1 - head.size()));
            } else if (what == "code") {
                need(2);
                CodeEntry header;
                for (size_t i = 2; i + 1 < parts.size(); i += 2) {
                    if (parts[i] == "locals") header.locals = static_cast<uint16_t>(Number(parts[i + 1]));
                    else if (parts[i] == "arguments") header.arguments = static_cast<uint16_t>(Number(parts[i + 1]));
                    else if (parts[i] == "flags") header.flags = static_cast<uint16_t>(Number(parts[i + 1]));
                    else throw std::invalid_argument("unknown code field " + parts[i]);
                }
                std::string body;
                const int start = number;
                bool ended = false;
                while (std::getline(in, line)) {
                    ++number;
                    const auto words = Split(line);
                    if (words.size() == 1 && words[0] == "end") {
                        ended = true;
                        break;
                    }
                    body += line + "\n";
                }
                if (!ended) {
                    number = start;
                    throw std::invalid_argument("code without its end");
                }
                const Assembly assembly = Assemble(body);
                if (!assembly.ok()) {
                    number = start;
                    throw std::invalid_argument("code " + parts[1] + ": " + assembly.ErrorText());
                }
                CodeEntry entry = CodeFromAssembly(parts[1], assembly, body);
                entry.locals = header.locals;
                entry.arguments = header.arguments;
                entry.flags = header.flags;
                codeIndex[parts[1]] = b.AddCode(std::move(entry));
            } else {
                throw std::invalid_argument("unknown directive " + what);
            }
        }
        for (const PendingEvent& e : pendingEvents) {
            number = e.line;
            if (e.codeName == "-") {
                objects[e.object].events.push_back({e.type, e.subtype, -1});
                continue;
            }
            auto it = codeIndex.find(e.codeName);
            if (it == codeIndex.end()) throw std::invalid_argument("no code named " + e.codeName);
            objects[e.object].events.push_back({e.type, e.subtype, it->second});
        }
        for (ObjectInfo& object : objects) b.AddObject(std::move(object));
        for (const PendingMoment& m : pendingMoments) {
            number = m.line;
            auto it = codeIndex.find(m.codeName);
            if (it == codeIndex.end()) throw std::invalid_argument("no code named " + m.codeName);
            auto& moments = timelines[m.timeline].moments;
            if (!moments.empty() && moments.back().first >= m.step)
                throw std::invalid_argument("moments go in ascending order of step");
            moments.emplace_back(m.step, it->second);
        }
        for (TimelineInfo& timeline : timelines) b.AddTimeline(std::move(timeline));
        for (PathInfo& path : paths) b.AddPath(std::move(path));
        for (const PendingCode& p : pendingCodes) {
            number = p.line;
            auto it = codeIndex.find(p.codeName);
            if (it == codeIndex.end()) throw std::invalid_argument("no code named " + p.codeName);
            RoomInfo& room = b.Room(p.room);
            if (p.instance < 0) room.creationCode = it->second;
            else if (p.pre) room.instances[static_cast<size_t>(p.instance)].preCreationCode = it->second;
            else room.instances[static_cast<size_t>(p.instance)].creationCode = it->second;
        }
        for (const auto& [at, parts] : pending) {
            number = at;
            const std::string& codeName = parts[0] == "script" ? parts[2] : parts[1];
            auto it = codeIndex.find(codeName);
            if (it == codeIndex.end()) throw std::invalid_argument("no code named " + codeName);
            if (parts[0] == "script") b.AddScript(parts[1], it->second);
            else b.AddGlobalInit(it->second);
        }
        *out = b.Build();
        if (debugInfo != nullptr) *debugInfo = b.BuildDebugInfo();
        if (sideFiles != nullptr) {
            sideFiles->clear();
            for (const auto& [group, files] : groupFiles)
                sideFiles->emplace_back("audiogroup" + std::to_string(group) + ".dat",
                                        GameDataBuilder::AudioGroupFile(files));
        }
    } catch (const std::exception& e) {
        *error = "line " + std::to_string(number) + ": " + e.what();
        return false;
    }
    return true;
}

} // namespace gamedata
