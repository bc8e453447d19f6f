#pragma once
// The URL builtins of the device family: `url_open` and its two wider forms
// hand a web page, a mail link or a game's file to the desktop's handler
// through the app shell's launcher (LaunchURL); `url_get_domain` names the
// local host.
//
// A text without a scheme (no ':', or one in second place as in a drive
// letter) is a file name: the save area is searched first, then the bundle,
// and the file found is opened as a file URL of its absolute path. A text
// that is itself a file URL is refused: a game reaches files by name only,
// through the file layer's mapper. Every other text goes to the launcher as
// it stands.

#include <string>

// The URL a file of an absolute path is opened by: "file://" and the path,
// each byte but the unreserved ones and '/' percent-encoded.
std::string URL_FileURL(const std::string& path);

struct RValue;
class CInstance;

// url_open and Zorv_OpenURL: exactly one argument, a text.
void F_UrlOpen(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// url_open_ext, url_open_full and their Zorv_* aliases: the target and the
// options are not read.
void F_UrlOpenExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_UrlGetDomain(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
