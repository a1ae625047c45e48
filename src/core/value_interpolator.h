// A value that glides to a target value and rate over a duration (seconds), used by cameras and the editor.
// The move is a quartic in time that starts at the current value and rate and ends at the target value and
// rate with zero acceleration.
#pragma once

struct ValueInterpolator {
    float value;
    float targetValue;
    float targetRate;
    float rate;
    float spare;  // cleared at the end of a move
    float time;
    float duration;
    float startValue;
    float startRate;
    float d, e, f;  // acceleration, jerk and its rate at the start of the move

    void Clear();                           // everything 0
    void Init(float value, float rate);     // at rest at the value, moving at the rate, no move under way
    // Begins a move from the current value and rate. A duration of 0 or less jumps at the next Advance.
    void Start(float targetValue, float targetRate, float duration);
    void Advance(float dt);
};
