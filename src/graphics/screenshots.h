// Screenshots: the finished back buffer saved as a numbered BMP file in data/shots.
#pragma once

#include <cstdint>

struct ScreenshotRequest {
    bool requested = false;
    int connection = 8;  // the asking external connection, 8 for none
    char name[32] = {};
};
extern ScreenshotRequest gScreenshot;
// Told the result of a screenshot an external connection asked for: 0 saved, 3 failed.
extern void (*gScreenshotReply)(int connection, const char* name, int result);
extern void (*gScreenshotNotice)(const char* path);  // a short white notice; the message line when unset

void TakeScreenshot();
int SaveBackBufferToFile(const char* path);  // 0, or -1 with its message
