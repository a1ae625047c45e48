// The host's welcome text: the text file named by /welcome= or the host's "welcome" command, kept for the guests
// that join (at most its first 199 characters).
#pragma once

constexpr int WelcomeTextSize = 200;

struct WelcomeText {
    char text[WelcomeTextSize] = {};
};
extern WelcomeText gWelcome;  // from start-up (or the last "welcome" command) to the end of the run

// Clears the text, then loads the file; false when it cannot be read or is empty (the text stays empty).
bool LoadWelcomeFile(const char* path);
