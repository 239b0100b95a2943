// Running zorax from several threads at once, with extra environment
// variables, for the corruption sweep and the fault scenarios. Like
// scen::run, the child has no controlling terminal (its screen text arrives
// on standard error) and standard input is empty; unlike it, the child is
// started with posix_spawn, so test threads may run children side by side.
// Standard input holds the keys given (none: it is empty).
#pragma once

#include "archive_fixture.h"

#include <spawn.h>

namespace scen {

struct SpawnOpts {
    std::vector<std::string> env;   // NAME=VALUE, after the defaults (a later one wins)
    Bytes keys;                     // the answers to prompts
    fs::path logs;                  // where the child's input and output files go (outside any
                                    // folder checked)
    int timeout_ms = 10000;
    int signal = 0;                 // sent to the child this long after its start, unless it has ended
    int signal_after_us = 0;
};

inline Result spawn_run(const fs::path &dir, const std::vector<std::string> &args, const SpawnOpts &o) {
    Result r;
    const std::string in_path = (o.logs / "stdin").string(), out_path = (o.logs / "stdout").string(),
                      err_path = (o.logs / "stderr").string();
    put_file(in_path, o.keys);
    std::vector<std::string> env_s = {
        "LANG=C", "TZ=UTC", "ASAN_OPTIONS=exitcode=199:detect_leaks=0", "UBSAN_OPTIONS=exitcode=198",
        std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
    for (const std::string &e : o.env) {
        const std::string key = e.substr(0, e.find('=') + 1);
        std::erase_if(env_s, [&](const std::string &d) { return d.compare(0, key.size(), key) == 0; });
        env_s.push_back(e);
    }
    std::vector<char *> argv, envp;
    argv.push_back(const_cast<char *>(zorax_exe()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string &e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid;
    int rc = posix_spawn(&pid, zorax_exe(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        r.code = 127;
        return r;
    }
    const auto started = std::chrono::steady_clock::now();
    auto deadline = started + std::chrono::milliseconds(o.timeout_ms);
    int st = 0;
    bool signalled = o.signal == 0;
    for (;;) {
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid) break;
        if (!signalled && std::chrono::steady_clock::now() >= started + std::chrono::microseconds(o.signal_after_us)) {
            kill(pid, o.signal);
            signalled = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            r.hung = true;
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            break;
        }
        usleep(500);
    }
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = get_file(out_path);
    r.err = get_file(err_path);
    return r;
}

} // namespace scen
