#include "velto/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace vp = velto::process;
using namespace std::chrono_literals;

namespace {

vp::Command shell(std::string script) {
    vp::Command c;
    c.program = "/bin/sh";
    c.arguments = {"-c", std::move(script)};
    return c;
}

vp::RunResult run_ok(const vp::Command& c, vp::RunLimits limits = {}) {
    if (limits.timeout.count() == 0) limits.timeout = 20s;
    auto r = vp::run(c, limits);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
    return r ? *r : vp::RunResult{};
}

std::filesystem::path temp_dir(const std::string& name) {
    auto dir = std::filesystem::path(testing::TempDir()) /
               ("velto-process-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

bool process_gone(pid_t pid) {
    // A process that was killed may linger as a zombie until its new parent
    // reaps it; its state letter is then 'Z'.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

}  // namespace

TEST(Process, CapturesBothStreamsAndExitCodeWithEmptyInput) {
    // stdin is /dev/null: cat ends at once instead of waiting on our input.
    auto r = run_ok(shell("cat; echo sortie; echo erreur >&2; exit 3"));
    EXPECT_TRUE(r.status.exited);
    EXPECT_EQ(r.status.code, 3);
    EXPECT_EQ(r.out, "sortie\n");
    EXPECT_EQ(r.err, "erreur\n");
    EXPECT_FALSE(r.timed_out);
}

TEST(Process, ChildStartsCleanWhateverThisProcessHolds) {
    // A descriptor without O_CLOEXEC (as a lock file might be) and a blocked
    // SIGTERM (as the window's main thread has) must not reach the child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &old);

    auto fds = run_ok(shell("ls /proc/$$/fd"));
    auto mask = run_ok(shell("exec grep -E '^Sig(Blk|Ign)' /proc/self/status"));

    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(leaked);
    EXPECT_EQ(fds.out, "0\n1\n2\n");
    EXPECT_NE(mask.out.find("SigBlk:\t0000000000000000"), std::string::npos) << mask.out;
}

TEST(Process, ExplicitEnvironmentAndFolder) {
    auto env = vp::Environment::from_entries({"A=1", "B=deux", "A=trois", "sans-egal"});
    env.remove("B");
    env.set("C", "x=y");
    vp::Command c = shell("pwd; env");
    c.environment = env;
    const auto dir = temp_dir("env");
    c.working_directory = dir;
    auto r = run_ok(c);
    std::istringstream lines(r.out);
    std::string pwd;
    std::getline(lines, pwd);
    EXPECT_EQ(std::filesystem::path(pwd), std::filesystem::canonical(dir));
    std::vector<std::string> vars;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("PWD=", 0) != 0) vars.push_back(line);  // the shell adds PWD itself
    std::sort(vars.begin(), vars.end());
    EXPECT_EQ(vars, (std::vector<std::string>{"A=trois", "C=x=y"}));
    EXPECT_EQ(env.get("A"), "trois");
    EXPECT_EQ(env.get("B"), std::nullopt);
}

TEST(Process, MissingProgramIsAnError) {
    vp::Command c;
    c.program = "/nonexistent/velto-nothing";
    auto r = vp::run(c, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, std::errc::no_such_file_or_directory);
    EXPECT_NE(r.error().text().find("création du processus /nonexistent/velto-nothing : "),
              std::string::npos);
    c.program.clear();
    EXPECT_FALSE(vp::start_detached(c).has_value());
}

TEST(Process, TimeOutStopsTheWholeProcessGroup) {
    // The shell stands for a launcher script; the sleep for the program it
    // started, which must not outlive the time-out.
    vp::RunLimits limits;
    limits.timeout = 300ms;
    limits.grace = 2s;
    const auto start = std::chrono::steady_clock::now();
    auto r = run_ok(shell("sleep 30 & echo $!; wait"), limits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.status.exited);
    EXPECT_EQ(r.status.signal, SIGTERM);
    const pid_t grandchild = std::stoi(r.out);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!process_gone(grandchild) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(process_gone(grandchild));
}

TEST(Process, IgnoredTerminationEndsWithKillAfterGrace) {
    std::atomic<bool> cancel{false};
    vp::RunLimits limits;
    limits.grace = 200ms;
    limits.cancel = &cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    auto r = run_ok(shell("trap '' TERM; sleep 30"), limits);
    canceller.join();
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.status.signal, SIGKILL);
}

TEST(Process, OutputBeyondTheLimitIsDroppedWithoutBlockingTheChild) {
    vp::RunLimits limits;
    limits.max_output_bytes = 1000;
    auto r = run_ok(shell("head -c 3000000 /dev/zero; echo fin >&2"), limits);
    EXPECT_TRUE(r.status.success());
    EXPECT_TRUE(r.output_truncated);
    EXPECT_EQ(r.out.size(), 1000u);
    EXPECT_EQ(r.err, "fin\n");
}

TEST(Process, ChildEndedWhileItsOwnChildKeepsThePipeOpen) {
    // The run ends with the child, not with the last holder of its pipes.
    const auto start = std::chrono::steady_clock::now();
    auto r = run_ok(shell("echo avant; sleep 3 & exit 0"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    EXPECT_TRUE(r.status.success());
    EXPECT_EQ(r.out, "avant\n");
}

TEST(Process, DetachedStartHasItsOwnSession) {
    const auto dir = temp_dir("detached");
    const auto file = dir / "stat.txt";
    auto pid = vp::start_detached(
        shell("read -r pid comm state ppid pgrp session rest < /proc/$$/stat; echo \"$pid $session\" > '" +
              file.string() + ".tmp' && mv '" + file.string() + ".tmp' '" + file.string() + "'"));
    ASSERT_TRUE(pid.has_value()) << pid.error().text();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    std::ifstream in(file);
    pid_t seen = 0, session = 0;
    in >> seen >> session;
    EXPECT_EQ(seen, *pid);
    EXPECT_EQ(session, *pid);
}

TEST(Process, SelfCommandNamesTheRunningProgram) {
    auto path = vp::current_executable_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->filename(), "platform_process_test");
    vp::Command c = vp::self_command();
    c.arguments = {"--gtest_list_tests", "--gtest_filter=Process.SelfCommand*"};
    auto r = run_ok(c);
    EXPECT_TRUE(r.status.success());
    EXPECT_NE(r.out.find("SelfCommandNamesTheRunningProgram"), std::string::npos);
}

TEST(Process, TerminateAfterTheLauncherEndedStopsWhatItLeftBehind) {
    auto child = vp::Child::start(shell("sleep 30 & echo $!"));
    ASSERT_TRUE(child.has_value());
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!child->pump(50ms) && std::chrono::steady_clock::now() < until) {
    }
    ASSERT_TRUE(child->status() && child->status()->success());
    const pid_t left = std::stoi(child->take_stdout());
    EXPECT_FALSE(process_gone(left));
    const auto start = std::chrono::steady_clock::now();
    child->terminate(5s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "SIGTERM, not the grace period, ended it";
    const auto gone_by = std::chrono::steady_clock::now() + 5s;
    while (!process_gone(left) && std::chrono::steady_clock::now() < gone_by)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(process_gone(left));
}
