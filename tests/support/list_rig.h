// The directory list on a simulated PC, wired as PcMachine wires the program's
// platform, with one service swapped: the disk is the owner's, a simulated PC
// disk of its own kind or the host's real files (with the host's remover and
// processes). There is no DOS memory, so the list launches nothing the PC's way.
// The owner puts its disk, and any other service or profile, in place and then
// calls start():
//
//   struct Rig : ListRig {
//       PcDisk disk;
//       Rig() { machine.use(&Platform::disk, &disk); start(); }
//   };
//
// Needs no test framework, so the benchmarks build on it too.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "driver/context.h"
#include "platform/pc/pc_machine.h"
#include "screen/screen.h"

namespace kav::test {

struct ListRig {
    PcMachine machine;
    Platform& platform = machine.platform();
    PcVideo& video = machine.video();
    PcKeyboard& keyboard = machine.keyboard();
    PcConsole& console = machine.console();
    PcEnvironment& environment = machine.environment();
    PcClock& clock = machine.clock();
    PcLifetime& lifetime = machine.lifetime();
    std::unique_ptr<Context> ctx;

    explicit ListRig(int rows = 25, VideoAdapter adapter = VideoAdapter::Vga) {
        PcVideoConfig vc;
        vc.adapter = adapter;
        vc.rows = rows;
        if (adapter == VideoAdapter::Mda) vc.mode = 7;
        video.configure(vc);
        machine.use(&Platform::disk, nullptr).use(&Platform::dos, nullptr);
    }
    ListRig(const ListRig&) = delete;
    ListRig& operator=(const ListRig&) = delete;

    // The program's state on the platform as wired now, with the video adapter
    // detected as at start; again after a service was swapped.
    void start() {
        ctx = std::make_unique<Context>(platform);
        video_detect(ctx->screen);
    }

    void keys(std::initializer_list<int> codes) {
        for (int k : codes) keyboard.push_key(k);
    }
    void keys(const std::vector<int>& codes) {
        for (int k : codes) keyboard.push_key(k);
    }
    // Runs the list in the settings' colours; the keys must end with a way out.
    BrowserExit browse() {
        return browse_list(*ctx, browser_column_header, browser_key_line, ctx->config.list_colour(),
                           ctx->config.bar_colour());
    }

    std::string row(int r) const { return video.row_text(r); }
    std::string text(int r, int c, int n) const { return video.text_at(r, c, n); }
    // The path shown on a list row (up to its first blank).
    std::string path_on_row(int r) const {
        std::string t = text(r, 27, 52);
        return t.substr(0, t.find(' '));
    }
    // Every row as text, to find a message wherever it stands.
    std::string screen() const {
        std::string all;
        for (int r = 0; r < ctx->screen.state.screen_rows; ++r) all += row(r) + "\n";
        return all;
    }
    bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }
};

}  // namespace kav::test
