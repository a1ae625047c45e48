#include "net/net_services.h"

#include <cstdarg>
#include <cstdio>

NetServices gNetServices;

void ResetNetServices() { gNetServices = NetServices{}; }

void NetShow(NetMessageKind kind, const char* format, ...) {
    if (!gNetServices.show) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gNetServices.show(kind, text);
}

const char* NetText(const char* key, const char* english) {
    if (gNetServices.translate) {
        const char* t = gNetServices.translate(key, english);
        if (t) return t;
    }
    return english;
}
