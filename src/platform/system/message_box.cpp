/*
 * Routes boxes through one replaceable handler. The ShowErrorBox family and AskYesNo go through
 * the local Show, which fills in null strings and passes the box to gHandler, or to gSystemBoxes
 * when none is installed. The system handler tries SDL first and falls back to text on stderr and
 * the log hook, in which case a question counts as "no". The handler and the hook are plain
 * globals without locking, and neither is owned here.
 */
#include "platform/system/message_box.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/window/platform_window.h"

namespace platform {
namespace {

SystemMessageBoxes gSystemBoxes;
MessageBoxHandler* gHandler = nullptr;       // nullptr means the system boxes
MessageBoxLogHook gLogHook = nullptr;        // set by the start-up log while it exists

const char* DefaultCaption(MessageBoxKind kind) {
    switch (kind) {
        case MessageBoxKind::Error: return "Error";
        case MessageBoxKind::Warning: return "Warning";
        case MessageBoxKind::Information: return "Information";
        case MessageBoxKind::YesNo: return "Question";
    }
    // Reached only by a value outside the enumerators; it keeps the caption non-null.
    return "";
}

// A box can only appear with a real video driver and a display to put it on.
bool DisplayExists() {
    // SDL's offscreen and dummy drivers show nothing, so a box there would wait for an answer
    // nobody can give. The comparison ignores case.
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver && (strcasecmp(driver, "offscreen") == 0 || strcasecmp(driver, "dummy") == 0)) return false;
    return DisplayNamed();
}

// Null strings are replaced here, so handlers can build a std::string from either argument without
// a check.
bool Show(MessageBoxKind kind, const char* caption, const char* text, bool logged = false) {
    MessageBoxHandler& handler = gHandler ? *gHandler : gSystemBoxes;
    return handler.Show(kind, caption ? caption : DefaultCaption(kind), text ? text : "", logged);
}

}  // namespace

// Both strings must be non-null. Caption "Error" and text "No disk" give "Error : No disk"; the
// "(answered no)" suffix and the newline go to stderr but not to the hook.
void WriteMessageBoxAsText(MessageBoxKind kind, const char* caption, const char* text, bool logged) {
    std::string line = std::string(caption) + " : " + text;
    std::fprintf(stderr, "%s%s\n", line.c_str(), kind == MessageBoxKind::YesNo ? " (answered no)" : "");
    if (gLogHook && !logged) gLogHook(line.c_str());
}

bool SystemMessageBoxes::Show(MessageBoxKind kind, const char* caption, const char* text, bool logged) {
    if (DisplayExists()) {
        // A question has no icon flag of its own in SDL and takes the information icon.
        Uint32 flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                       : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                         : SDL_MESSAGEBOX_INFORMATION;
        // Return and Escape both press the single button.
        const SDL_MessageBoxButtonData ok[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"}};
        // The ids are the answers: Return gives 1 for yes, Escape gives 0 for no.
        const SDL_MessageBoxButtonData yesNo[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"}};
        bool question = kind == MessageBoxKind::YesNo;
        SDL_MessageBoxData data{};
        data.flags = flags;
        data.window = nullptr;
        data.title = caption;
        data.message = text;
        data.numbuttons = question ? 2 : 1;
        data.buttons = question ? yesNo : ok;
        // SDL reports -1 when the box is closed without a button, which the test for 1 below turns
        // into "no".
        int pressed = -1;
        if (SDL_ShowMessageBox(&data, &pressed) == 0) return question && pressed == 1;
    }
    // Reached without a display and also when SDL fails to show the box.
    WriteMessageBoxAsText(kind, caption, text, logged);
    return false;
}

// Box holds std::string members, so the record outlives the caller's buffers.
bool RecordingMessageBoxes::Show(MessageBoxKind kind, const char* caption, const char* text, bool) {
    shown.push_back({kind, caption, text});
    return kind == MessageBoxKind::YesNo && answer;
}

void InstallMessageBoxHandler(MessageBoxHandler* handler) { gHandler = handler; }

// The old handler is saved before the new one replaces it, so scopes can nest as long as they end
// in reverse order. The handler must outlive the scope.
ScopedMessageBoxes::ScopedMessageBoxes(MessageBoxHandler& handler) : previous_(gHandler) { gHandler = &handler; }

ScopedMessageBoxes::~ScopedMessageBoxes() { gHandler = previous_; }

void SetMessageBoxLogHook(MessageBoxLogHook hook) { gLogHook = hook; }

// The text comes first here, unlike in the other box functions, so that the caption can be left
// out.
void ShowErrorBox(const char* text, const char* caption, bool logged) {
    Show(MessageBoxKind::Error, caption, text, logged);
}
void ShowWarningBox(const char* caption, const char* text, bool logged) {
    Show(MessageBoxKind::Warning, caption, text, logged);
}
void ShowInformationBox(const char* caption, const char* text) {
    Show(MessageBoxKind::Information, caption, text);
}
bool AskYesNo(const char* caption, const char* text) { return Show(MessageBoxKind::YesNo, caption, text); }

}  // namespace platform
