// The game session's sound: the mixer's view of the race, the listener handed over every frame, the stream
// stopped while the game is held, and the mixer reset when the session ends. All of it goes through the sound
// services, so a program without sound (or a headless race) runs the same way and hears nothing.
#pragma once

class SoundSession;
struct GameSession;

SoundSession& RaceSoundSessionView();
void StartRaceSound();    // race start: the stream stops, the echo lines are rebuilt for the session
void EndSessionSound();   // the mixer is reset and the radio goes back to menu mode
// Stops the stream while paused, when the game speed differs from the stream's, or with the window inactive.
void StopStreamWhenHeld(bool windowInactive);
void HandSoundListener(const GameSession& session);  // also turns session sound on
