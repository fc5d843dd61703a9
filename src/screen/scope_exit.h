// Runs a clean-up when a scope is left, on every path, unless released first.
#pragma once

#include <utility>

namespace kav {

template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() {
        if (armed_) f_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    // The work succeeded: nothing is to be undone.
    void release() { armed_ = false; }

private:
    F f_;
    bool armed_ = true;
};

}  // namespace kav
