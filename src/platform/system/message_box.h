// Message boxes: error, warning with a caption, information, and a yes/no question.
// Boxes have no parent window, so they work before the main window exists. Without a display (or when the box
// cannot be shown) the caption and text go to stderr and to the log hook, and a question answers "no".
//
// Tests install a RecordingMessageBoxes, which shows nothing, remembers every box and answers questions
// with the answer the test set:
//   platform::RecordingMessageBoxes boxes;
//   platform::ScopedMessageBoxes use(boxes);
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class MessageBoxKind { Error, Warning, Information, YesNo };

class MessageBoxHandler {
public:
    virtual ~MessageBoxHandler() = default;
    // caption is never null here; logged says the caller has already written the text to the log. The result
    // is the answer to a YesNo box and false for the others.
    virtual bool Show(MessageBoxKind kind, const char* caption, const char* text, bool logged) = 0;
};

// SDL_ShowMessageBox when a display exists, else stderr and the log hook.
class SystemMessageBoxes final : public MessageBoxHandler {
public:
    bool Show(MessageBoxKind kind, const char* caption, const char* text, bool logged) override;
};

class RecordingMessageBoxes final : public MessageBoxHandler {
public:
    struct Box {
        MessageBoxKind kind;
        std::string caption;
        std::string text;
    };
    bool Show(MessageBoxKind kind, const char* caption, const char* text, bool logged) override;
    std::vector<Box> shown;
    bool answer = false;  // what a YesNo box answers
};

// Installs a handler (not owned); nullptr goes back to the system boxes.
void InstallMessageBoxHandler(MessageBoxHandler* handler);

class ScopedMessageBoxes {
public:
    explicit ScopedMessageBoxes(MessageBoxHandler& handler);
    ~ScopedMessageBoxes();
    ScopedMessageBoxes(const ScopedMessageBoxes&) = delete;
    ScopedMessageBoxes& operator=(const ScopedMessageBoxes&) = delete;

private:
    MessageBoxHandler* previous_;
};

// Where a box that could not be shown is also written ("caption : text"); installed by the start-up log so
// the platform layer needs nothing from it. nullptr for none.
using MessageBoxLogHook = void (*)(const char* line);
void SetMessageBoxLogHook(MessageBoxLogHook hook);

// Writes the box as text to stderr and, unless logged, to the log hook; what the system boxes do without a
// display.
void WriteMessageBoxAsText(MessageBoxKind kind, const char* caption, const char* text, bool logged);

// A null caption gives the kind's default caption ("Error", "Warning", "Information", "Question").
void ShowErrorBox(const char* text, const char* caption = nullptr, bool logged = false);
void ShowWarningBox(const char* caption, const char* text, bool logged = false);
void ShowInformationBox(const char* caption, const char* text);
bool AskYesNo(const char* caption, const char* text);  // true for "yes"

}  // namespace platform
