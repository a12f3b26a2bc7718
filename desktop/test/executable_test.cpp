// Runs the real executable without a display: start-up goes as far as building the
// application, which fails, so the process shows its log output and its fatal error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

// The parent's environment, walked to build the child's.
extern char** environ;

namespace {

// What the child wrote to stdout and stderr, plus the raw wait status for the W* macros.
struct AppRun {
  std::string out;
  std::string err;
  int status = 0;
};

// The current environment without the display variables and the two logging variables, plus
// `extra`.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // An entry without '=' gives npos, so the whole entry is taken as its name.
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "VUR_ROVU_LOG" ||
        name == "NO_COLOR") {
      continue;
    }
    env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Both pipes are polled together and read until each reaches end of file, so a child that fills
// one pipe is never blocked while the other is being read.
AppRun run_app(const std::vector<std::string>& extra_env) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  // The child keeps only the write ends, as its stdout and stderr.
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);

  std::vector<std::string> env = child_environment(extra_env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary = VUR_ROVU_DESKTOP_BINARY;
  char* argv[] = {binary.data(), nullptr};

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write ends at once; otherwise read would never return 0 and the loop
  // would not end.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) std::abort();

  AppRun run;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_fds = 2;
  while (open_fds > 0) {
    // After 30 seconds with no output, or on a poll error, the child is killed and whatever was
    // read so far is returned.
    if (poll(fds, 2, 30000) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // A return of 0 means end of file; the descriptor is set to -1 so later passes skip it.
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  // Reaps the child and stores its status, including after a kill.
  waitpid(pid, &run.status, 0);
  return run;
}

// The newline is kept. When there is none, npos + 1 wraps to 0 and the result is empty.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

// The whole plain first line: a UTC timestamp with microseconds, two spaces, the level, the
// target, the message and the version field.
const std::regex kPlainStartLine(
    R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO vur_rovu_desktop: Starting Vur Rovu Desktop version="0\.1\.0"\n$)");

// Without a display, the app logs its start on stdout, writes the failure on stderr and ends by
// SIGABRT.
TEST(Executable, StartsWithTheStartEventThenFailsToBuildWithoutADisplay) {
  const AppRun run = run_app({"NO_COLOR=1"});
  EXPECT_TRUE(std::regex_match(first_line(run.out), kPlainStartLine)) << run.out;
  EXPECT_EQ(run.err.rfind("Failed to run Vur Rovu Desktop: ", 0), 0U) << run.err;
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
}

TEST(Executable, LoggingVariablesShapeTheOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::optional<bool> coloured;  // absent: no output at all
  };
  const Case cases[] = {
      {"defaults, colours on", {}, true},
      {"NO_COLOR empty keeps colours", {"NO_COLOR="}, true},
      {"NO_COLOR=1 plain", {"NO_COLOR=1"}, false},
      {"one bad directive: defaults",
       {"NO_COLOR=1", "VUR_ROVU_LOG=vur_rovu_desktop=debug,x=loud"},
       false},
      {"debug for the app", {"NO_COLOR=1", "VUR_ROVU_LOG=vur_rovu_desktop=debug"}, false},
      {"empty filter: nothing", {"VUR_ROVU_LOG="}, std::nullopt},
      {"other targets only: nothing", {"VUR_ROVU_LOG=Gtk=info"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const AppRun run = run_app(c.env);
    // A nullopt case expects nothing at all on stdout.
    if (!c.coloured) {
      EXPECT_EQ(run.out, "") << c.name;
      continue;
    }
    const std::string line = first_line(run.out);
    if (*c.coloured) {
      // Coloured output wraps the level in ANSI green and reset codes.
      EXPECT_NE(line.find("\x1b[32m INFO\x1b[0m"), std::string::npos) << c.name << ": " << line;
      EXPECT_NE(line.find("Starting Vur Rovu Desktop"), std::string::npos) << c.name;
    } else {
      EXPECT_TRUE(std::regex_match(line, kPlainStartLine)) << c.name << ": " << line;
    }
    // Library records (GTK's complaint about the display among them) stay hidden.
    EXPECT_EQ(run.out.find(" Gtk"), std::string::npos) << c.name << ": " << run.out;
  }
}

}  // namespace
