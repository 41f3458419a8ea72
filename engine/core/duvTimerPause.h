// Stops a component's stopwatch while a question is asked (or a step runs)
// and resumes it however the scope ends.
#pragma once

#include "engine/core/duvBase.h"

struct TimerPause {
    TduvTimer &timer;
    explicit TimerPause(TduvTimer &t) : timer(t) { timer.Suspend(); }
    ~TimerPause() { timer.Resume(); }
    TimerPause(const TimerPause &) = delete;
    TimerPause &operator=(const TimerPause &) = delete;
};
