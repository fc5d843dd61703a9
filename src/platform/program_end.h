// How a run of the program ends, the same on every platform: Lifetime's
// end_program runs the exit handlers and throws ProgramEnded; the top of the
// program (the host's main, a test's run on the simulated PC) catches it and
// ends with its code.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/platform.h"

namespace kav {

struct ProgramEnded {
    int code = 0;
};

// An exit handler registered for as long as this object lives. The handler may
// reach state that the registering scope owns: when that scope is left without
// ending the program (an early return, an exception), the registration is
// disarmed, so a later end never runs the handler on state that is gone.
class ScopedExitHandler {
public:
    ScopedExitHandler(Lifetime& lifetime, std::function<void()> handler)
        : handler_(std::make_shared<std::function<void()>>(std::move(handler))) {
        lifetime.register_exit_handler([weak = std::weak_ptr<std::function<void()>>(handler_)] {
            if (const auto handler = weak.lock()) (*handler)();
        });
    }
    ScopedExitHandler(const ScopedExitHandler&) = delete;
    ScopedExitHandler& operator=(const ScopedExitHandler&) = delete;

private:
    std::shared_ptr<std::function<void()>> handler_;
};

}  // namespace kav
