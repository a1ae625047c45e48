// Screenshots.
#include "graphics/screenshots.h"

#include <cstdio>

#include "core/config_keys.h"
#include "core/message_sink.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "platform/gfx/image_files.h"
#include "platform/system/files.h"

ScreenshotRequest gScreenshot;
void (*gScreenshotReply)(int, const char*, int) = nullptr;
void (*gScreenshotNotice)(const char*) = nullptr;

namespace {
constexpr int MaxShotNumber = 99999999;
}

// With no device the back buffer stays null, so a missing device and a missing buffer end in the
// same message and -1.
int SaveBackBufferToFile(const char* path) {
    gfx::Surface* back = Dev() ? Dev()->GetBackBuffer() : nullptr;
    if (!back) {
        ShowMessageLine(MessageKind::Failure, "Could not get back buffer");
        return -1;
    }
    if (gfx::SaveSurfaceToFile(path, *back) != gfx::Result::Ok) {
        ShowMessageLine(MessageKind::Failure, "Could not save surface to file");
        return -1;
    }
    return 0;
}

// The request flag is dropped before anything can fail, so one request makes one attempt. A
// connection below 8 is an external asker. If it sent no name it gets a numbered one, which the
// reply then carries back.
void TakeScreenshot() {
    gScreenshot.requested = false;
    const bool external = gScreenshot.connection < 8;
    char name[32];
    char path[64];
    bool ok = true;
    if (external && gScreenshot.name[0]) {
        // A name from outside stays a plain file name inside the shots folder and never replaces a file.
        std::snprintf(name, sizeof name, "%s", gScreenshot.name);
        std::snprintf(path, sizeof path, "data/shots/%s.bmp", name);
        ok = platform::IsSafeName(name, sizeof gScreenshot.name) && !platform::IsRegularFile(path);
    } else {
        // Numbered names skip files that exist already.
        int tries = 0;
        do {
            // The counter is brought back to 1 when out of range, so 99999999 is followed by 1 and
            // the number always fits eight digits.
            if (gConfig.nextShot < 1 || gConfig.nextShot > MaxShotNumber) gConfig.nextShot = 1;
            std::snprintf(name, sizeof name, "qzt_%.8d", gConfig.nextShot);
            std::snprintf(path, sizeof path, "data/shots/%s.bmp", name);
            // Taken numbers are used up too, so the next shot doesn't test them again. The loop
            // gives up after 1000 names.
            ++gConfig.nextShot;
        } while (platform::IsRegularFile(path) && ++tries < 1000);
        // The loop may have ended on its limit with a name still taken, in which case nothing is
        // saved.
        ok = !platform::IsRegularFile(path);
    }
    platform::CreateFolder("data/shots");
    const int result = ok ? SaveBackBufferToFile(path) : -1;
    if (result == 0 && !external) {
        if (gScreenshotNotice)
            gScreenshotNotice(path);
        else
            ShowMessageLine(MessageKind::Bright, "%s", path);
    }
    if (external) {
        if (gScreenshotReply) gScreenshotReply(gScreenshot.connection, name, result == 0 ? 0 : 3);
        // Back to 8, so the next request counts as local unless a connection is set again.
        gScreenshot.connection = 8;
        gScreenshot.name[0] = 0;
    }
}
