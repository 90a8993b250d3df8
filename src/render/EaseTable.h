// The soft-edge ramp of the arrow and broom masks: 256 steps easing in and out (i² / 128 for
// the first half, mirrored for the second).
#pragma once

// The entry at Round(t), t clamped to 0 .. 255.
float EaseStep(float t);
