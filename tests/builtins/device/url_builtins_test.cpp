// The URL builtins in a running game: web and mail links go to the shell's
// launcher as they stand; file names are looked up in the save area, then
// the bundle, and open as file URLs of their absolute paths; file URLs and
// names outside the game's areas are refused with the builtin's messages,
// links of any other scheme with a console line.
// The headless shell records what it was asked to open.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/shell/launched_urls.h"
#include "runner/builtins/device/url_builtins.h"
#include "tests/builtins/device/device_game.h"
#include "tests/builtins/general/general_fixture.h"

namespace url_builtins_test {

namespace {

using general::Call;
using general::Num;
using general::Str;
using machine_game::Show;

constexpr const char* kMissingProtocol = "Protocol missing from URL. Should start with http, https, mailto etc or "
                                         "reference a saved or included file.";
constexpr const char* kFileProtocol = "file URI protocol not support.";
// The console line of a link of a scheme that is not opened, up to its
// scheme.
constexpr const char* kNotOpened = " links are not opened, only http:, https: and mailto: links and the game's own files\n";

// working_directory + name, as one value.
std::string InWorkingDirectory(const std::string& name)
{
    return "push.b.v self.working_directory\n" + Str(name) + "add.v.v\n";
}

bool NeedsNoEncoding(const std::string& path)
{
    for (char c : path)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-' || c == '_' || c == '.'))
            return false;
    return true;
}

class UrlBuiltins : public DeviceGameTest {};

// Every form opens what url_open opens: the first argument, whatever the
// others are.
TEST_F(UrlBuiltins, EachFormOpensLinksAsTheyStandAndFilesAsFileUrls)
{
    const std::string save = sandbox.Save();
    const std::string bundle = sandbox.Bundle();
    ASSERT_TRUE(NeedsNoEncoding(save) && NeedsNoEncoding(bundle)) << save << " " << bundle;
    StorageSandbox::Write(save + "/saved.txt", "s");
    StorageSandbox::Write(save + "/both.txt", "s");
    StorageSandbox::Write(bundle + "/both.txt", "b");
    StorageSandbox::Write(bundle + "/bundled file #1%.txt", "b");
    StorageSandbox::Write(save + "/sub/deep.txt", "s");
    // Present, but outside both areas.
    StorageSandbox::Write(sandbox.Root() + "/outside.txt", "o");
    StorageSandbox::Write(save + "/../outside.txt", "o");
    // The file layer takes mapped paths of up to 2047 bytes.
    const size_t length = 2047 - save.size() - 1;
    std::string longest;
    for (size_t i = 0; i < length; ++i) longest += i % 200 == 199 && i + 1 < length ? '/' : 'n';
    const std::string tooLong = longest + "x";
    StorageSandbox::Write(save + "/" + longest, "l");
    StorageSandbox::Write(save + "/" + tooLong, "l");

    struct Case {
        std::string what;
        std::string argument;  // assembly that pushes it
        std::string opened;    // empty: nothing opened
        const char* message;   // the report, or none
    };
    const Case cases[] = {
        {"http", Str("http://example.invalid/a?b=1&c=$(x) 'q'"), "http://example.invalid/a?b=1&c=$(x) 'q'", nullptr},
        {"https", Str("HTTPS://example.invalid/"), "HTTPS://example.invalid/", nullptr},
        {"mailto", Str("mailto:someone@example.invalid"), "mailto:someone@example.invalid", nullptr},
        {"saved", Str("saved.txt"), "file://" + save + "/saved.txt", nullptr},
        {"both areas: the save area's", Str("both.txt"), "file://" + save + "/both.txt", nullptr},
        {"bundle only, encoded", Str("bundled file #1%.txt"), "file://" + bundle + "/bundled%20file%20%231%25.txt",
         nullptr},
        {"backslashes", Str("sub\\deep.txt"), "file://" + save + "/sub/deep.txt", nullptr},
        {"working directory + bundle file", InWorkingDirectory("bundled file #1%.txt"),
         "file://" + bundle + "/bundled%20file%20%231%25.txt", nullptr},
        {"working directory + saved file", InWorkingDirectory("saved.txt"), "file://" + save + "/saved.txt", nullptr},
        {"longest name", Str(longest), "file://" + save + "/" + longest, nullptr},
        {"too long", Str(tooLong), "", kMissingProtocol},
        {"missing", Str("missing.txt"), "", kMissingProtocol},
        {"drive letter", Str("C:\\x.txt"), "", kMissingProtocol},
        {"out of the areas", Str("../outside.txt"), "", kMissingProtocol},
        {"empty", Str(""), "", kMissingProtocol},
        {"file URL", Str("file:///etc/passwd"), "", kFileProtocol},
        {"file URL in capitals", Str("FILE:/x"), "", kFileProtocol},
        {"file URL with a host", Str("File://host/x"), "", kFileProtocol},
        // Every scheme but the web's and mail's is refused with a console
        // line.
        {"script", Str("javascript:alert(1)"), "", kNotOpened},
        {"share", Str("smb://host/share"), "", kNotOpened},
        {"data", Str("data:text/html,<b>x</b>"), "", kNotOpened},
        {"vbscript", Str("VBScript:msgbox"), "", kNotOpened},
        {"settings", Str("ms-settings:privacy"), "", kNotOpened},
        {"web-like", Str("http2://example.invalid/"), "", kNotOpened},
        {"blank before the scheme", Str(" http://example.invalid/"), "", kNotOpened},
    };
    struct Form {
        const char* name;
        std::vector<std::string> extra;
    };
    const Form forms[] = {
        {"url_open", {}},
        {"Zorv_OpenURL", {}},
        {"url_open_ext", {Str("_blank")}},
        {"Zorv_OpenURL_ext", {Num(3)}},
        {"url_open_full", {Str("_self"), Str("width=10")}},
        {"Zorv_OpenURL_full", {Num(1), Num(2)}},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        std::string body;
        std::vector<std::string> opened;
        size_t missing = 0, fileUrls = 0, notOpened = 0;
        for (const Case& c : cases) {
            std::vector<std::string> args = {c.argument};
            args.insert(args.end(), form.extra.begin(), form.extra.end());
            body += Show(Str(c.what)) + Show(Call(form.name, args));
            if (!c.opened.empty()) opened.push_back(c.opened);
            if (c.message == kMissingProtocol) ++missing;
            if (c.message == kFileProtocol) ++fileUrls;
            if (c.message == kNotOpened) ++notOpened;
        }
        console.Clear();
        Shell_ClearLaunchedURLs();
        const std::string out = Start(CreationGame(body));
        EXPECT_EQ(Shell_LaunchedURLs(), opened);
        EXPECT_EQ(Reports(kMissingProtocol), missing) << out;
        EXPECT_EQ(Reports(kFileProtocol), fileUrls) << out;
        EXPECT_EQ(Occurrences(kNotOpened), notOpened) << out;
        for (const char* line : {"url_open: \"javascript:\"", "url_open: \"ms-settings:\"", "url_open: \" http:\""})
            EXPECT_EQ(Occurrences(line), 1u) << line << " in\n" << out;
        // Each case's name, then (after its report, if any) its result, 0.
        size_t at = 0;
        for (const Case& c : cases) {
            at = out.find(c.what + "\n", at);
            ASSERT_NE(at, std::string::npos) << c.what << " in\n" << out;
            const size_t result = out.find("\n0\n", at);
            ASSERT_NE(result, std::string::npos) << c.what << ": the result is 0 in\n" << out;
            at = result;
        }
        EndGame();
    }
}

TEST_F(UrlBuiltins, WrongArgumentsAreReportedAndOpenNothing)
{
    const std::vector<std::string> calls = {
        Call("url_open"),
        Call("url_open", {Str("http://a.invalid/"), Str("b")}),
        Call("url_open", {Num(5)}),
        Call("Zorv_OpenURL", {Num(5)}),
        Call("url_open_ext", {Num(5), Str("x")}),
        Call("url_open_full", {Num(5), Str("x"), Str("y")}),
    };
    std::string body;
    for (const std::string& call : calls) body += Show(Str("result")) + Show(call);
    body += Show(Call("url_get_domain", {Num(5)})) + Show(Call("url_get_domain", {Str("http://example.invalid/")}));
    const std::string out = Start(CreationGame(body));
    EXPECT_TRUE(Shell_LaunchedURLs().empty());
    EXPECT_EQ(Reports("Illegal argument count"), 2u) << out;
    EXPECT_EQ(Reports("Illegal argument type"), 4u) << out;
    // Each call's result, 0, after its report.
    size_t results = 0;
    for (size_t at = out.find("\n0\nresult\n"); at != std::string::npos; at = out.find("\n0\nresult\n", at + 1))
        ++results;
    EXPECT_EQ(results, calls.size() - 1) << out;
    EXPECT_NE(out.find("\n0\nlocalhost\n"), std::string::npos) << out;
    EXPECT_EQ(Occurrences("localhost\n"), 2u) << out;
}

} // namespace

} // namespace url_builtins_test
