/*
 * Turns the tile and badge builtins into calls on the tile state and the shell's service. A
 * notification lives in g_LiveTileBuilder.current from a begin to the matching end: the begin
 * creates it, texts, images, expiry and tag fill it in, and the end takes it out and passes it to
 * ShellTiles_Update. Badge, clear, queue and secondary tile requests skip the builder and go
 * straight to Tiles_Service(). Each builtin sets its result to 0 first, so a script learns of a
 * builder failure from the error report and not from the return value.
 */
#include "runner/builtins/win8/live_tiles.h"

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "platform/shell/shell_services.h"
#include "platform/shell/tiles_service.h"
#include "runner/builtins/win8/tile_state.h"
#include "platform/shell/tile_xml.h"
#include "platform/storage/storage.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"

LiveTileBuilder g_LiveTileBuilder;

// Defined here because the header only forward-declares TileXml, and a unique_ptr can destroy its
// object only where the type is complete.
TileNotificationData::TileNotificationData() = default;
TileNotificationData::~TileNotificationData() = default;

// Drops an unfinished notification without posting it, so the next begin does not fail with -1.
void LiveTileBuilder::Reset() { current.reset(); }

namespace {

constexpr const char* kCommandFailed = "Tile notification command failed";
constexpr const char* kWrongCount = "Wrong number of arguments to function or script.";
// Days from the runner's date epoch to 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

// False after the report when the call did not pass exactly `count`.
bool CountIs(int argc, int count)
{
    if (argc == count) return true;
    Error_Report(kWrongCount, false);
    return false;
}

// A builder builtin's failure: the report; the result stays 0.
void Check(int32_t code)
{
    if (code != 0) Error_Report(kCommandFailed, false);
}

// A null string becomes an empty one, since a std::string must not be built from a null pointer.
// Callers get their own copy.
std::string Text(RValue* args, int i)
{
    const char* text = Arg_GetString(args, i);
    return text != nullptr ? text : "";
}

// A null tileId means the application's own tile. When a notification is already open, it is left
// untouched and -1 comes back.
int32_t Begin(const char* templateName, const char* tileId)
{
    LiveTileBuilder& builder = g_LiveTileBuilder;
    if (builder.current != nullptr) return -1;
    auto data = std::make_unique<TileNotificationData>();
    data->document = std::make_unique<TileXml>(TileTemplate_FromName(templateName));
    if (tileId != nullptr) data->secondaryTileId = tileId;
    // Installed last, so current never points to a notification without a document.
    builder.current = std::move(data);
    return 0;
}

// The badge requests: a text value is a glyph, any other value a number.
void PostBadge(RValue* args, const char* tileId)
{
    // The value's type decides, not its content: the string "5" is sent as a glyph, the number 5
    // as a number. The half that does not apply is sent as an empty text or as 0.
    const bool isText = RValue_Kind(&args[0]) == VALUE_STRING;
    const std::string text = isText ? Text(args, 0) : std::string();
    const int32_t value = isText ? 0 : Arg_GetInt32(args, 0);
    Tiles_Service().SetBadge(tileId, isText, text.c_str(), value);
}

} // namespace

int32_t TileNotification_Begin(const char* templateName) { return Begin(templateName, nullptr); }

int32_t TileNotification_BeginSecondary(const char* templateName, const char* tileId)
{
    return Begin(templateName, tileId != nullptr ? tileId : "");
}

int32_t TileNotification_AddText(const char* text)
{
    TileNotificationData* data = g_LiveTileBuilder.current.get();
    if (data == nullptr) return -2;
    // textIndex is the next free text slot. It advances only on success: with two text elements
    // the calls fill slots 0 and 1, and a third asks for slot 2, gets -4 and leaves the index at
    // 2.
    if (!data->document->SetText(data->textIndex, text != nullptr ? text : "")) return -4;
    ++data->textIndex;
    return 0;
}

std::string Tile_PackageRelativePath(const std::string& path)
{
    const std::string folder = Storage_AreaPath(StorageArea::Bundle);
    // The folder as it is, then with the other separator (a game written
    // for a system whose paths use '\').
    std::string other = folder;
    for (char& c : other) c = c == '/' ? '\\' : c == '\\' ? '/' : c;
    for (const std::string& form : {folder, other}) {
        // An empty folder would be found at position 0 of any path and cost it a leading
        // separator, so it is skipped.
        if (form.empty()) continue;
        const size_t at = path.find(form);
        if (at == std::string::npos) continue;
        // With the folder "/app" and the path "/app/img/a.png", at is 0 and end is 4; the
        // separator there moves end to 5, and "img/a.png" remains. Text in front of the folder
        // would be kept.
        size_t end = at + form.size();
        if (end < path.size() && (path[end] == '/' || path[end] == '\\')) ++end;
        return path.substr(0, at) + path.substr(end);
    }
    return path;
}

int32_t TileNotification_AddImage(const char* path)
{
    TileNotificationData* data = g_LiveTileBuilder.current.get();
    if (data == nullptr) return -2;
    std::string source = Tile_PackageRelativePath(path != nullptr ? path : "");
    // Done after the folder is removed, so the image source written to the document has forward
    // slashes whichever form the path came in.
    for (char& c : source)
        if (c == '\\') c = '/';
    if (!data->document->SetImageSource(data->imageIndex, source)) return -4;
    DebugConsole->Output("Image path: %s\n", source.c_str());
    ++data->imageIndex;
    return 0;
}

int32_t TileNotification_End()
{
    // The notification is released whatever comes of it, so that a failed
    // end never blocks the next begin.
    std::unique_ptr<TileNotificationData> data = std::move(g_LiveTileBuilder.current);
    // Moving out of current has already emptied it, so a second end in a row lands here.
    if (data == nullptr) return -2;
    ShellTileNotification notification;
    notification.xml = data->document->Text();
    notification.tag = data->tag;
    // The lifetime counts from the end call, not from when the expiry was set: 3600 expires one
    // hour from now. The sum is made in 64 bits so that a saturated expiry cannot overflow it.
    if (data->expiry > 0) notification.expiresAt = static_cast<int64_t>(std::time(nullptr)) + data->expiry;
    std::string error;
    if (!ShellTiles_Update(data->secondaryTileId, notification, &error)) {
        // The limit of 256 bytes covers the prefix as well as the error text.
        const std::string message = ("TileNotificationEnd error: " + error).substr(0, 256);
        UWP_ShowBlockingMessage(message.c_str());
        return -3;
    }
    return 0;
}

void F_Win8_LiveTile_TileNotification(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    builtin::SetReal(&result, 0);
    CountIs(argc, 4);
}

void F_Win8_LiveTile_TileClear(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetReal(&result, 0);
    Tiles_Service().TileClear();
}

void F_Win8_LiveTile_BadgeNotification(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    // The empty id stands for the application's own tile.
    PostBadge(args, "");
}

void F_Win8_LiveTile_BadgeClear(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetReal(&result, 0);
    Tiles_Service().BadgeClear();
}

void F_Win8_LiveTile_QueueEnable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    Tiles_Service().TileQueueEnable(Arg_GetBool(args, 0));
}

void F_Win8_SecondaryTile_Pin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    builtin::SetReal(&result, 0);
    if (!CountIs(argc, 8)) return;
    // Argument 4 is a list index, not a text. It is resolved first, so a missing list ends the
    // call before any request is made.
    CDS_List* list = g_DsTables.lists.Get(Arg_GetInt32(args, 4));
    if (list == nullptr) {
        Error_Report("Data structure with index does not exist.", false);
        return;
    }
    // id, short name, display name, arguments; logo and wide logo made
    // package-relative; foreground.
    std::string texts[7] = {Text(args, 0), Text(args, 1), Text(args, 2), Text(args, 3),
                            Text(args, 5), Text(args, 6), Text(args, 7)};
    // Because argument 4 is left out of texts, entries 4 and 5 hold arguments 5 and 6, the two
    // logo paths.
    for (int i = 4; i < 6; ++i)
        if (!texts[i].empty()) texts[i] = Tile_PackageRelativePath(texts[i]);
    std::vector<std::string> options;
    for (int32_t i = 0; i < list->Size(); ++i) {
        const RValue* entry = list->Get(i);
        // An entry that is not a string becomes an empty option, which matches none of the names
        // Tile_PinSecondary recognises.
        options.push_back(RValue_Kind(entry) == VALUE_STRING ? Text(list->Get(i), 0) : std::string());
    }
    // These pointers borrow from texts and options. Both must stay unchanged until the call below
    // returns; growing options after this point would leave pointers dangling.
    const char* textPointers[7];
    for (int i = 0; i < 7; ++i) textPointers[i] = texts[i].c_str();
    std::vector<const char*> optionPointers;
    for (const std::string& option : options) optionPointers.push_back(option.c_str());
    Tiles_Service().PinSecondaryTile(textPointers, optionPointers.data(), static_cast<int32_t>(options.size()));
}

void F_Win8_SecondaryTile_Delete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    Tiles_Service().DeleteSecondaryTile(Text(args, 0).c_str());
}

void F_Win8_SecondaryTile_BadgeNotification(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    builtin::SetReal(&result, 0);
    // The count is checked before argument 1 is read.
    if (!CountIs(argc, 2)) return;
    PostBadge(args, Text(args, 1).c_str());
}

void F_Win8_LiveTile_NotificationBegin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    builtin::SetReal(&result, 0);
    if (!CountIs(argc, 1)) return;
    Check(TileNotification_Begin(Text(args, 0).c_str()));
}

void F_Win8_LiveTile_NotificationSecondaryBegin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    Check(TileNotification_BeginSecondary(Text(args, 0).c_str(), Text(args, 1).c_str()));
}

void F_Win8_LiveTile_NotificationExpiry(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    const double date = Arg_GetReal(args, 0);
    // Anything that truncates to -1, such as -1.5, leaves the expiry as it was. This comes before
    // the builder check, so it reports nothing even when no notification is open.
    if (std::trunc(date) == -1.0) return;
    TileNotificationData* data = g_LiveTileBuilder.current.get();
    if (data == nullptr) {
        Check(-2);
        return;
    }
    // Zero and the remaining negative dates remove an expiry set earlier.
    if (date <= 0.0) {
        data->expiry = -1;
        return;
    }
    // The current time as a day number on the scale of the script's dates. With the clock at 0,
    // now is 25569 plus half a second, so the date 25570 lies 86399.5 seconds ahead and is stored
    // as 86399.
    const double now = (static_cast<double>(std::time(nullptr)) + 0.5) / 86400.0 + kUnixEpochDays;
    const double seconds = std::trunc((date - now) * 86400.0);
    // Stored in 32 bits: a date beyond them saturates rather than wraps.
    data->expiry = seconds >= 2147483647.0 ? 2147483647 : seconds <= -2147483648.0 ? -2147483647 - 1
                                                                                     : static_cast<int32_t>(seconds);
}

void F_Win8_LiveTile_NotificationTag(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    TileNotificationData* data = g_LiveTileBuilder.current.get();
    if (data == nullptr) {
        Check(-2);
        return;
    }
    // A later call replaces the tag. Apply compares it with the tags of queued notifications.
    data->tag = Text(args, 0);
}

void F_Win8_LiveTile_NotificationTextAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    Check(TileNotification_AddText(Text(args, 0).c_str()));
}

void F_Win8_LiveTile_NotificationImageAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    Check(TileNotification_AddImage(Text(args, 0).c_str()));
}

void F_Win8_LiveTile_NotificationEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetReal(&result, 0);
    // When the end returns -3 its message has already been shown, and the error report follows it.
    Check(TileNotification_End());
}
