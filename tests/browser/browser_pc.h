// A simulated PC with a filled directory list, for driving the browser directly.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pc/pc_disk.h"
#include "support/list_rig.h"

namespace kav::test {

// The PC's disk, optionally showing paths the way the host does.
struct TestDisk : PcDisk {
    std::function<std::string(const std::string&)> shown;
    std::string display_path(const std::string& drive_form) override {
        return shown ? shown(drive_form) : drive_form;
    }
};

struct BrowserPc : ListRig {
    TestDisk disk;

    explicit BrowserPc(int rows = 25, VideoAdapter adapter = VideoAdapter::Vga) : ListRig(rows, adapter) {
        disk.set_drive('C', PcDriveKind::Fixed);
        disk.set_drive('D', PcDriveKind::Fixed);
        disk.set_current("C:\\");
        machine.use(&Platform::disk, &disk);
        start();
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
    int bar_row() const {
        for (int r = 1; r < ctx->screen.state.screen_rows - 1; ++r)
            if (video.attr_at(r, 1) == ctx->config.bar_colour()) return r;
        return 0;
    }
    // The entry number shown in the position text.
    long position() const { return std::stol(text(ctx->screen.state.screen_rows - 1, 2, 4)); }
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
    std::vector<uint16_t> cells() const {
        std::vector<uint16_t> v;
        for (int r = 0; r < ctx->screen.state.screen_rows; ++r)
            for (int c = 0; c < 80; ++c) v.push_back(video.cell(r, c));
        return v;
    }
};

}  // namespace kav::test
