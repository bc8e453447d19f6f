/*
 * Keeps the single device state the back end shares, and turns a failed call's details into a
 * blocking message.
 */
#include "runner/graphics/d3d/d3d_device.h"

#include <cstdio>
#include <cstring>

#include "platform/shell/blocking_message.h"

GR_D3D_HostState g_D3DHost;

void GR_D3D_SetDevice(d3d11::Device* device, d3d11::Context* context)
{
    g_D3DHost.GR_D3D_Device = device;
    g_D3DHost.GR_D3D_Context = context;
    // Handing over the same device again also advances this; null leaves it unchanged.
    if (device) ++g_D3DHost.GR_D3D_DeviceGeneration;
}

void GR_D3D_ReportFailure(d3d11::Result result, const char* call, int line, const char* file)
{
    const char* name = file ? file : "";
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    // Searches what the first cut left, so mixed separators work: "a/b\c.cpp" becomes "b\c.cpp",
    // then "c.cpp".
    if (const char* slash = std::strrchr(name, '\\')) name = slash + 1;
    char text[1024];
    // Longer text is cut to 1023 characters plus the terminator.
    std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                  static_cast<unsigned>(result), call ? call : "", line, name);
    UWP_ShowBlockingMessage(text);
}
