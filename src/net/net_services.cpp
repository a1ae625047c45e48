/*
 * Holds the hook table; a reset uninstalls every hook, and a null translation falls back to
 * English.
 */
#include "net/net_services.h"

NetServices gNetServices;

void ResetNetServices() { gNetServices = NetServices{}; }

const char* NetText(const char* key, const char* english) {
    if (gNetServices.translate) {
        const char* t = gNetServices.translate(key, english);
        if (t) return t;
    }
    return english;
}
