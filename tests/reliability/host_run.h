// Running the real program on the host in its printing form (standard output a
// file, standard input empty), over a drive mapped to a temporary tree, with a
// private settings file so that its messages are only what the run says.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "config/companion_config.h"

namespace kav::test {

struct KavRun {
    int exit_code = -1;
    int signal = 0;                  // the signal that ended it, 0 for none
    std::string out, err;
    std::vector<std::string> lines;  // standard output split at line feeds
};

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs kav with `arguments`, drive C mapped to `drive_root`, in `scratch` (a
// directory the run may use for its settings and output files). `in_child`, when
// given, runs in the new process just before kav starts (to set a variable or
// point standard output elsewhere).
inline KavRun run_kav(const std::string& drive_root, const std::string& scratch,
                      const std::vector<std::string>& arguments, const std::function<void()>& in_child = {}) {
    const std::string config_dir = scratch + "/config/kav";
    std::filesystem::create_directories(config_dir);
    {
        const CompanionConfig config;
        std::ofstream(config_dir + "/MOL.CFG", std::ios::binary)
            .write(reinterpret_cast<const char*>(config.bytes.data()), static_cast<std::streamsize>(config.bytes.size()));
        ::chmod((config_dir + "/MOL.CFG").c_str(), 0600);
    }
    const std::string out_path = scratch + "/stdout", err_path = scratch + "/stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) ::_exit(120);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (::chdir(scratch.c_str()) != 0) ::_exit(121);
        ::setenv("KAV_DRIVES", ("C=" + drive_root).c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (scratch + "/cache").c_str(), 1);
        ::setenv("PATH", "/usr/bin:/bin", 1);
        ::unsetenv("KAV_CWD_FILE");
        ::unsetenv("MQ");
        // A run that never ends is a failure to see, not a test that hangs.
        ::alarm(300);
        if (in_child) in_child();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KAV_BINARY));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KAV_BINARY, argv.data());
        ::_exit(122);
    }
    KavRun run;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
    run.out = read_all(out_path);
    run.err = read_all(err_path);
    std::size_t start = 0;
    while (start < run.out.size()) {
        std::size_t end = run.out.find('\n', start);
        if (end == std::string::npos) end = run.out.size();
        run.lines.push_back(run.out.substr(start, end - start));
        start = end + 1;
    }
    return run;
}

}  // namespace kav::test
