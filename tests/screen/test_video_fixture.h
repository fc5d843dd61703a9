// A small simulated PC for the screen layer's tests: video, keyboard and an
// environment with a few variables.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/pc/pc_keyboard.h"
#include "platform/pc/pc_video.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace kav::test {

class TestEnvironment : public Environment {
public:
    std::map<std::string, std::string> vars;
    const char* get(const char* name) override {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    }
    bool set(const char* name, const char* value) override {
        vars[name] = value;
        return true;
    }
    std::vector<std::string> all() override {
        std::vector<std::string> out;
        for (auto& [k, v] : vars) out.push_back(k + "=" + v);
        return out;
    }
};

struct ScreenRig {
    PcVideo video;
    PcKeyboard keyboard;
    TestEnvironment environment;
    Platform platform;
    Screen screen;

    explicit ScreenRig(const PcVideoConfig& config = {}, std::map<std::string, std::string> env = {})
        : video(config) {
        environment.vars = std::move(env);
        platform.video = &video;
        platform.keyboard = &keyboard;
        platform.environment = &environment;
        screen.platform = &platform;
    }
    // Detects the adapter as the program does at start.
    ScreenRig& detect() {
        video_detect(screen);
        return *this;
    }
};

inline PcVideoConfig adapter_config(VideoAdapter adapter, bool mono = false, int rows = 25) {
    PcVideoConfig c;
    c.adapter = adapter;
    c.mono_display = mono;
    c.mode = (adapter == VideoAdapter::Mda || mono) ? 7 : 3;
    c.rows = rows;
    return c;
}

// The three ways cells reach the screen.
enum class Path { Memory, Retrace, Bios };

inline const char* path_name(Path p) {
    switch (p) {
        case Path::Memory: return "Memory";
        case Path::Retrace: return "Retrace";
        case Path::Bios: return "Bios";
    }
    return "?";
}

// A VGA for direct memory, a plain CGA for the retrace-synchronised path, a
// VGA with BIOS set for the BIOS path; all at 25 rows after detection.
inline PcVideoConfig path_config(Path p) {
    return adapter_config(p == Path::Retrace ? VideoAdapter::Cga : VideoAdapter::Vga);
}

inline std::map<std::string, std::string> path_env(Path p) {
    if (p == Path::Bios) return {{"BIOS", ""}};
    return {};
}

}  // namespace kav::test
