// What the race view draws besides the scene: the number plates kept current, the viewed car's racing line, the
// on-screen mirror; and the services the race asks of the scene for them.
#pragma once

struct GameSession;

// Redraws the plate textures whose text changed (once per frame, before the scene).
void RefreshPlatesForFrame();
// The racing line around the viewed car over the node range of the last main pass (not in the mirror pass).
void DrawRacingLineOfPass(GameSession& s, bool mirrorPass);
// The mirror picture over the screen when the mirror mode includes the virtual mirror and nobody looks aside.
void DrawMirrorOverlay(const GameSession& s);
// Installs the stored-view services of the race.
void InstallRaceViewExtras();
