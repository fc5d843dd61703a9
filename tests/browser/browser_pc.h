// A simulated PC with a filled directory list, for driving the browser directly.
#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/browser.h"
#include "driver/context.h"
#include "platform/pc/pc_disk.h"
#include "platform/pc/pc_keyboard.h"
#include "platform/pc/pc_services.h"
#include "platform/pc/pc_video.h"
#include "screen/screen.h"

namespace kav::test {

// The PC's disk, optionally showing paths the way the host does.
struct TestDisk : PcDisk {
    std::function<std::string(const std::string&)> shown;
    std::string display_path(const std::string& drive_form) override {
        return shown ? shown(drive_form) : drive_form;
    }
};

struct BrowserPc {
    TestDisk disk;
    PcVideo video;
    PcKeyboard keyboard;
    PcConsole console;
    PcEnvironment environment;
    PcClock clock;
    PcLifetime lifetime;
    Platform platform;
    std::unique_ptr<Context> ctx;

    explicit BrowserPc(int rows = 25, VideoAdapter adapter = VideoAdapter::Vga) {
        PcVideoConfig vc;
        vc.adapter = adapter;
        vc.rows = rows;
        if (adapter == VideoAdapter::Mda) vc.mode = 7;
        video.configure(vc);
        disk.set_drive('C', PcDriveKind::Fixed);
        disk.set_drive('D', PcDriveKind::Fixed);
        disk.set_current("C:\\");
        platform.disk = &disk;
        platform.video = &video;
        platform.keyboard = &keyboard;
        platform.console = &console;
        platform.environment = &environment;
        platform.clock = &clock;
        platform.lifetime = &lifetime;
        ctx = std::make_unique<Context>(platform);
        video_detect(ctx->screen);
    }

    // An entry in the list (a directory on the disk too when `on_disk`).
    void add(const std::string& path, uint16_t date = 0, uint16_t time = 0, uint8_t attributes = 0x10,
             bool on_disk = false) {
        ctx->list.append(0, date, time, attributes, path);
        if (on_disk) disk.add_dir(path, date, time, attributes);
    }
    // Entries "C:\D01" .. with dates one day apart, oldest first.
    void add_numbered(int n) {
        for (int i = 1; i <= n; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "C:\\D%02d", i);
            add(name, dos_date(1990, 1, 1) + i, 0, 0x10);
        }
    }
    void keys(std::initializer_list<int> codes) {
        for (int k : codes) keyboard.push_key(k);
    }
    // Runs the browser; the keys must end with a way out.
    BrowserExit browse() {
        return browse_list(*ctx, browser_column_header, browser_key_line, ctx->config.list_colour(),
                           ctx->config.bar_colour());
    }
    std::string row(int r) const { return video.row_text(r); }
    std::string text(int r, int c, int n) const { return video.text_at(r, c, n); }
    int bar_row() const {
        for (int r = 1; r < ctx->screen.state.screen_rows - 1; ++r)
            if (video.attr_at(r, 1) == ctx->config.bar_colour()) return r;
        return 0;
    }
    // The entry number shown in the position text.
    long position() const { return std::stol(text(ctx->screen.state.screen_rows - 1, 2, 4)); }
    std::string path_on_row(int r) const {
        std::string t = text(r, 27, 52);
        return t.substr(0, t.find(' '));
    }
    std::string screen() const {
        std::string all;
        for (int r = 0; r < ctx->screen.state.screen_rows; ++r) all += row(r) + "\n";
        return all;
    }
    // A file's bytes through the disk; empty when it cannot be opened.
    std::string file(const std::string& path) {
        int handle = -1;
        if (disk.open(path.c_str(), 0, handle) != 0) return {};
        std::string out;
        char buf[512];
        std::size_t done = 0;
        while (disk.read(handle, buf, sizeof buf, done) == 0 && done > 0) out.append(buf, done);
        disk.close(handle);
        return out;
    }
    void write_file(const std::string& path, const std::string& text) {
        int handle = -1;
        ASSERT_EQ(disk.create(path.c_str(), 0, handle), 0);
        std::size_t done = 0;
        disk.write(handle, text.data(), text.size(), done);
        disk.close(handle);
    }
    // Every row as text, to find a message wherever it stands.
    bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }
    std::vector<uint16_t> cells() const {
        std::vector<uint16_t> v;
        for (int r = 0; r < ctx->screen.state.screen_rows; ++r)
            for (int c = 0; c < 80; ++c) v.push_back(video.cell(r, c));
        return v;
    }
};

}  // namespace kav::test
