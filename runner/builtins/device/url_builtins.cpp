#include "runner/builtins/device/url_builtins.h"

#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "runner/data/http_builtins.h"
#include "runner/data/load_save.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"

namespace {

constexpr const char* kMissingProtocol = "Protocol missing from URL. Should start with http, https, mailto etc or "
                                         "reference a saved or included file.";
constexpr const char* kFileProtocol = "file URI protocol not support.";
// What url_get_domain answers: the page of a desktop game is never served
// from anywhere else.
constexpr const char* kLocalDomain = "localhost";

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The longest scheme a refusal shows.
constexpr ptrdiff_t kSchemeShown = 32;

// True when the first `length` bytes of the text are one of the schemes
// opened.
bool OpensScheme(const char* text, ptrdiff_t length)
{
    for (const char* scheme : {"http", "https", "mailto"})
        if (static_cast<size_t>(length) == std::strlen(scheme) &&
            strncasecmp(text, scheme, static_cast<size_t>(length)) == 0)
            return true;
    return false;
}

// Opens a text as url_open does; true when the platform answered that it
// opened.
bool OpenText(const char* text)
{
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr || colon - text == 1) {
        // A file name: the file layer maps it (and refuses what lies outside
        // the game's areas, or is too long).
        std::string path;
        if (LoadSave_SaveFileExists(text)) {
            path = LoadSave_SavePath(text);
        } else if (LoadSave_BundleFileExists(text)) {
            path = LoadSave_BundlePath(text);
        } else {
            Error_Report(kMissingProtocol, false);
            return false;
        }
        if (!path.empty()) return LaunchURL(URL_FileURL(path).c_str());
    }
    if (strncasecmp(text, "file:/", 6) == 0) {
        Error_Report(kFileProtocol, false);
        return false;
    }
    // Only web and mail links go to the desktop's handlers: any other scheme
    // (script, share, settings and data links among them) would have a game
    // file start whatever the desktop has registered for it.
    const ptrdiff_t schemeLength = colon != nullptr ? colon - text : static_cast<ptrdiff_t>(std::strlen(text));
    if (colon == nullptr || !OpensScheme(text, schemeLength)) {
        DebugConsole->Output("url_open: \"%.*s:\" links are not opened, only http:, https: and mailto: links and "
                             "the game's own files\n",
                             static_cast<int>(std::min(schemeLength, kSchemeShown)), text);
        return false;
    }
    return LaunchURL(text);
}

// The first argument, which must be a text, opened; true when the platform
// answered that it opened.
bool OpenFirstArgument(RValue* args)
{
    if (RValue_Kind(&args[0]) != VALUE_STRING) {
        Error_Report("Illegal argument type", false);
        return false;
    }
    const char* text = Arg_GetString(args, 0);
    return OpenText(text != nullptr ? text : "");
}

} // namespace

void F_UrlOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    builtin::SetReal(&result, 0);
    if (argc != 1) {
        Error_Report("Illegal argument count", false);
        return;
    }
    if (OpenFirstArgument(args)) builtin::SetReal(&result, 1);
}

void F_UrlOpenExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    OpenFirstArgument(args);
}

void F_UrlGetDomain(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetText(&result, kLocalDomain);
}

std::string URL_FileURL(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (IsUnreserved(c) || c == '/') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}
