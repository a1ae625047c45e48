// The HUD state for the race view's name tags in the pictures (kept apart from the race headers, whose names
// clash with the interface's).
#pragma once

// The HUD state that lets cars carry name tags.
void ShowHud(bool shown);
