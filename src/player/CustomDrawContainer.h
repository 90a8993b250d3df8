// A produced slide as the player reads it: the slide, its timing and its transition. The show's
// slide container reaches the player through this.
#pragma once

#include "base/SysObj2.h"

class TDrawItem;
class TVrxFilter;

class TCustomDrawContainer : public TRefObject {
public:
    // The current show time of the container's timing interface (ms).
    virtual double GetTime() = 0;
    // The slide's start and visible-until times (ms, loops added).
    virtual double StartTime() = 0;
    virtual double VisibleUntil() = 0;
    // Nil without a transition.
    virtual TVrxFilter* Transition() = 0;
    // The slide to draw; nil when building it failed.
    virtual TDrawItem* Slide() = 0;
    // The slide's time := t - loop offset; the transition's local time := t - start time.
    virtual void SetTime(double t) = 0;
};
