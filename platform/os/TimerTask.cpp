#include "platform/os/TimerTask.h"

#include "platform/trace/Trace.h"

namespace Oxelkiv {

void TimerTask::start(Clock::Duration firstDelay, Clock::Duration period, std::function<void()> action) {
    stop();
    Clock& clock = Clock::current();
    m_thread = std::jthread(
        [&clock, period, due = clock.now() + firstDelay, action = std::move(action)](std::stop_token stop) mutable {
            while (clock.sleepUntil(due, stop)) {
                if (period > period.zero()) due += period * ((clock.now() - due) / period + 1);
                try {
                    action();
                } catch (...) {
                    KIV_ERROR("TimerTask::start>> !!!Unexpected exception!!!");
                }
                if (period <= period.zero()) return;
            }
        });
}

}  // namespace Oxelkiv
