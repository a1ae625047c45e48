// The sound code's texts and its message lines.
#include "sound/sound_hooks.h"

#include "core/message_sink.h"
#include "interface/interface_services.h"

namespace {

// Translates the sound code's English texts through gSoundHooks.translate and sends them to the
// message sink, each function with its own message kind; a detail such as an error tag is appended
// untranslated.
const char* TranslateText(const char* english) { return Interface().Translate(english); }

}  // namespace

SoundHooks gSoundHooks = {TranslateText};

void ResetSoundHooks() { gSoundHooks = {TranslateText}; }

// The text is passed as an argument to "%s", so a percent sign in it prints as it stands.
void SoundError(const char* english) { ShowMessageLine(MessageKind::Alarm, "%s", gSoundHooks.translate(english)); }
void SoundNotice(const char* english) { ShowMessageLine(MessageKind::Line, "%s", gSoundHooks.translate(english)); }
void SoundMessageWithDetail(const char* english, const char* detail) {
    ShowMessageLine(MessageKind::Failure, "%s %s", gSoundHooks.translate(english), detail);
}
