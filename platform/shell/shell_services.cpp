#include "platform/shell/shell_services.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Null stands for the default, so that no start-up order is needed.
std::atomic<ShellServices*> g_services{nullptr};

ShellServices& Services()
{
    ShellServices* services = g_services.load(std::memory_order_acquire);
    return services != nullptr ? *services : Shell_DefaultServices();
}

} // namespace

bool ShellServices::LocaleName(char* name, size_t size)
{
    const char* value = nullptr;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') break;
        value = nullptr;
    }
    if (value == nullptr || size == 0) return false;
    // language[_territory][.codeset][@modifier]: the codeset and modifier
    // are no part of the name, and the territory joins with '-'.
    size_t n = 0;
    for (; value[n] != '\0' && value[n] != '.' && value[n] != '@' && n + 1 < size; ++n)
        name[n] = value[n] == '_' ? '-' : value[n];
    name[n] = '\0';
    // The portable locale ("C", "C.UTF-8", "POSIX") names no user's locale.
    return n > 0 && std::strcmp(name, "C") != 0 && std::strcmp(name, "POSIX") != 0;
}

ShellServices& Shell_Services() { return Services(); }

void Shell_InstallServices(ShellServices* services) { g_services.store(services, std::memory_order_release); }

void Page_SurfaceSize(int32_t* width, int32_t* height) { Services().SurfaceSize(width, height); }
void Page_Dpi(float* dpiX, float* dpiY) { Services().SurfaceDpi(dpiX, dpiY); }
void Page_RawDpi(float* dpiX, float* dpiY) { Services().RawDpi(dpiX, dpiY); }
void OS_UpdatePauseEvent() { Services().UpdatePauseEvent(); }
void Shell_RegisterXboxLiveFunctions() { Services().RegisterXboxLiveFunctions(); }
void Shell_RegisterXboxLiveConstants() { Services().RegisterXboxLiveConstants(); }
void Shell_StartXboxLive() { Services().StartXboxLive(); }
void Shell_ProcessStatisticEvents() { Services().ProcessStatisticEvents(); }
bool Shell_LaunchURL(const char* url) { return Services().LaunchURL(url); }
void Shell_SetFullScreen(bool fullScreen) { Services().SetFullScreen(fullScreen); }
bool Shell_IsFullScreen() { return Services().IsFullScreen(); }
void Shell_SetCursor(int32_t cursor) { Services().SetCursor(cursor); }
void Shell_SetWindowCaption(const char* caption) { Services().SetWindowCaption(caption); }
void Shell_PostInputDialog(const char* caption, const char* prompt, const char* defaultText, int32_t id)
{
    Services().PostInputDialog(caption, prompt, defaultText, id);
}
void Shell_PostQuestionDialog(const char* caption, const char* question, int32_t id)
{
    Services().PostQuestionDialog(caption, question, id);
}
void Shell_PostShowMessage(const char* caption, const char* text, int32_t id)
{
    Services().PostShowMessage(caption, text, id);
}
void Shell_PostLoginDialog(const char* userName, const char* password, int32_t id)
{
    Services().PostLoginDialog(userName, password, id);
}
void Shell_VirtualKeyboardToggle(int32_t show, int32_t keyboardType, int32_t returnKey, int32_t capitalisation,
                                 bool predictiveText)
{
    Services().VirtualKeyboardToggle(show, keyboardType, returnKey, capitalisation, predictiveText);
}
int32_t Shell_VirtualKeyboardStatus() { return Services().VirtualKeyboardStatus(); }
float Shell_VirtualKeyboardHeight() { return Services().VirtualKeyboardHeight(); }
