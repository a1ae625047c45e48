// The sound code's texts and its message lines.
#include "sound/sound_text_services.h"

#include "core/message_sink.h"
#include "interface/interface_subsystem.h"

namespace {

// Sends each sound message through the replaceable translate function, then on to the message sink
// as an alarm, a plain line or a failure.
const char* TranslateText(const char* english) { return Interface().Translate(english); }

}  // namespace

SoundTextServices gSoundTextServices = {TranslateText};

void ResetSoundTextServices() { gSoundTextServices = {TranslateText}; }

// The text is passed as an argument, not as the format, so a percent sign in a translation is
// shown as it stands.
void SoundError(const char* english) { ShowMessageLine(MessageKind::Alarm, "%s", gSoundTextServices.translate(english)); }
void SoundNotice(const char* english) { ShowMessageLine(MessageKind::Line, "%s", gSoundTextServices.translate(english)); }
void SoundMessageWithDetail(const char* english, const char* detail) {
    ShowMessageLine(MessageKind::Failure, "%s %s", gSoundTextServices.translate(english), detail);
}
