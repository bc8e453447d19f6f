// A small native library that the external-call tests load from a game's
// bundle area. Built as its own shared library, not part of the test program.

#include <cstdio>
#include <cstring>

extern "C" {

int g_initCalls = 0;
int g_finalCalls = 0;

double add2(double a, double b)
{
    return a + b;
}

double sum16(double a, double b, double c, double d, double e, double f, double g, double h, double i, double j,
             double k, double l, double m, double n, double o, double p)
{
    return a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p;
}

// A string and reals mixed: the length of the text plus the reals.
double mixed(double a, const char* text, double b)
{
    return a + b + (text != nullptr ? static_cast<double>(strlen(text)) : -1000.0);
}

const char* greet(const char* name)
{
    static char buffer[128];
    snprintf(buffer, sizeof buffer, "hello %s", name != nullptr ? name : "(null)");
    return buffer;
}

const char* nothing()
{
    return nullptr;
}

double ext_init()
{
    return ++g_initCalls;
}

double ext_final()
{
    return ++g_finalCalls;
}

double init_count()
{
    return g_initCalls;
}

double final_count()
{
    return g_finalCalls;
}
}
