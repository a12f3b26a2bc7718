/*
 * Exercises the desktop updater end to end against a real HTTPS server on loopback. A single
 * lazily built World makes a throwaway CA and server certificate, an Ed25519 signing key and two
 * ustar packages, then starts a node script that serves the routes written to routes.json in its
 * folder. Each update test writes the routes it needs, builds an InstalledCopy, runs
 * check_for_updates through check(), and then compares the captured log lines, the emitted events,
 * the request log the server leaves in its folder, and the install folder's contents. The
 * remaining tests call install_package, fill_endpoint, is_newer_version and start_update_check
 * directly.
 */
#include "vur_rovu/desktop/update.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.hpp"
#include "vur_rovu/base/base64.hpp"

// Declared so posix_spawnp can hand the test's own environment to children; PATH in it is what
// lets openssl, tar and node be found.
extern char** environ;

namespace vur_rovu::desktop {
namespace {

namespace fs = std::filesystem;
using testing::line_is;
using testing::LogCapture;

// Builds a null-terminated argv that points into the strings of args, so args must outlive the
// call. posix_spawnp searches PATH for args[0]. When stdout_fd is given, the child's stdout is
// dup2'd onto it. The result is the child pid, or -1 if spawning failed; the caller must reap the
// child.
pid_t spawn(const std::vector<std::string>& args, int stdout_fd = -1) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Runs a tool with no shell; aborts the test process when it fails.
void run(const std::vector<std::string>& args) {
  // Tool chatter on stdout goes to /dev/null while stderr stays visible. Closing the parent's
  // descriptor right after spawning is fine because the child already holds its own duplicate.
  const int devnull = ::open("/dev/null", O_WRONLY);
  const pid_t pid = spawn(args, devnull);
  ::close(devnull);
  int status = 0;
  // A failed spawn, a failed wait, death by a signal and a nonzero exit all abort. These tools run
  // while World is being built inside world(), where no gtest assertion could report the failure.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", args[0].c_str());
    std::abort();
  }
}

// Creates the parent folders first, so a nested path such as src/share/notes.txt takes a single
// call; binary mode writes the bytes unchanged and truncates any earlier content.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file as bytes. A file that is absent or unreadable yields an empty string rather
// than an error.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// mkdtemp rewrites the trailing XXXXXX in place inside the string's buffer, so pattern becomes the
// path of a new, uniquely named folder; on failure the test process aborts.
std::string make_temp_dir(const char* name) {
  std::string pattern = (fs::temp_directory_path() / name).string() + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// A signing key made for the test run.
struct SigningKey {
  // Generates a fresh Ed25519 key for each instance, so only signatures made during this run can
  // verify against public_b64().
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");

  [[nodiscard]] std::string public_b64() const {
    // An Ed25519 public key is 32 raw bytes; these are base64-encoded into the form that check()
    // passes as the updater's pubkey setting.
    std::vector<std::uint8_t> raw(32);
    std::size_t len = raw.size();
    EVP_PKEY_get_raw_public_key(key, raw.data(), &len);
    return base::base64_encode(raw);
  }
  [[nodiscard]] std::string sign_b64(const std::string& data) const {
    // An Ed25519 signature is 64 bytes. Ed25519 signs the whole message in one EVP_DigestSign
    // call, which is why the digest argument to EVP_DigestSignInit is null.
    std::vector<std::uint8_t> sig(64);
    std::size_t len = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, sig.data(), &len, reinterpret_cast<const unsigned char*>(data.data()),
                   data.size());
    EVP_MD_CTX_free(ctx);
    return base::base64_encode(sig);
  }
};

// A test CA, a loopback HTTPS server certified by it, a signing key and two packages: a good
// one and one holding a symbolic link.
struct World {
  // Temporary folder holding the CA, the certificates, both packages, routes.json and the server's
  // request log; it is served by the node process and removed in the destructor.
  std::string dir;
  // Port the server reports as the first line of its stdout; it stays 0 if nothing is read.
  int port = 0;
  pid_t server = -1;
  SigningKey signer;
  std::string good_package;
  std::string link_package;

  World() {
    dir = make_temp_dir("vur-rovu-update-test");
    const fs::path d(dir);
    // Self-signed P-256 CA, valid for two days, whose certificate check() hands to the updater as
    // ca_file.
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", (d / "ca.key").string(), "-out", (d / "ca.pem").string(), "-days",
         "2", "-subj", "/CN=Vur Rovu update test CA"});
    run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", (d / "server.key").string(), "-out", (d / "server.csr").string(), "-subj",
         "/CN=127.0.0.1"});
    // The subjectAltName entry carries the IP address the client connects to, since an IP host is
    // matched against the SAN; basicConstraints marks the certificate as a leaf.
    write_text(d / "ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    run({"openssl", "x509", "-req", "-in", (d / "server.csr").string(), "-CA",
         (d / "ca.pem").string(), "-CAkey", (d / "ca.key").string(), "-CAcreateserial", "-out",
         (d / "server.pem").string(), "-days", "2", "-extfile", (d / "ext.cnf").string()});

    // Package source tree: a new program file and share/notes.txt. tar runs with -C src on ".", so
    // the entries are relative to the package root.
    write_text(d / "src/vur-rovu-desktop", "new build\n");
    write_text(d / "src/share/notes.txt", "0.2.0\n");
    run({"tar", "--format=ustar", "-C", (d / "src").string(), "-cf", (d / "good.tar").string(),
         "."});
    good_package = read_text(d / "good.tar");
    // The link is added only after good.tar has been read, so only link.tar holds it; it points
    // outside the tree, and the failure test checks that it is rejected and that no "escape" entry
    // appears.
    fs::create_symlink("/etc/passwd", d / "src/share/escape");
    run({"tar", "--format=ustar", "-C", (d / "src").string(), "-cf", (d / "link.tar").string(),
         "."});
    link_package = read_text(d / "link.tar");

    int fds[2];
    if (pipe(fds) != 0) std::abort();
    // The server's stdout goes to a pipe that is read byte by byte up to the first newline. If the
    // server dies before writing, read returns 0, port stays 0 and the process aborts.
    server = spawn({"node", VUR_ROVU_UPDATE_SERVER_JS, dir}, fds[1]);
    ::close(fds[1]);
    std::string line;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    port = std::atoi(line.c_str());
    if (server < 0 || port <= 0) std::abort();
  }
  // SIGTERM followed by waitpid stops and reaps the server; the folder is then removed, with
  // errors ignored because this runs at exit.
  ~World() {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // The path is appended as given; tests pass the placeholder template here and let the updater
  // fill it in.
  [[nodiscard]] std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port) + path;
  }
  // Fills the same template with "0.1.0", the current_version that check() sets, so the resulting
  // route key equals the path the updater actually requests.
  [[nodiscard]] std::string manifest_path() const {
    return fill_endpoint("/update/{{target}}/{{arch}}/{{current_version}}", "0.1.0");
  }
  // Deleting the request log together with replacing the table makes requests() show only what the
  // current case asked for.
  void routes(const shell::Json& table) const {
    write_text(fs::path(dir) / "routes.json", table.dump());
    std::error_code ignored;
    fs::remove(fs::path(dir) / "requests.log", ignored);
  }
  [[nodiscard]] std::string requests() const { return read_text(fs::path(dir) / "requests.log"); }
};

World* the_world = nullptr;

// The World is built on first use, so its CA, packages and server exist only if a test needs them,
// and they are shared by every later test in the process.
World& world() {
  if (the_world == nullptr) {
    the_world = new World;
    // Stops the server and removes the folder when the test process ends.
    std::atexit([] { delete the_world; });
  }
  return *the_world;
}

// A copy of the installed program: a folder with the program file and a running process
// started from it.
struct InstalledCopy {
  // base is declared before folder, so it is initialized first and folder can be derived from it.
  fs::path base = make_temp_dir("vur-rovu-installed");
  fs::path folder = base / "vur-rovu";
  pid_t running = -1;

  // Copies sleep into the folder and runs it for 60 seconds, so a live process is executing from
  // inside the folder when the update replaces it; owner_all makes the copy executable.
  InstalledCopy() {
    write_text(folder / "vur-rovu-desktop", "old build\n");
    fs::copy_file("/bin/sleep", folder / "sleeper");
    fs::permissions(folder / "sleeper", fs::perms::owner_all);
    running = spawn({(folder / "sleeper").string(), "60"});
  }
  ~InstalledCopy() {
    if (running > 0) {
      kill(running, SIGKILL);
      waitpid(running, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }
  // True only if the old program text is intact, the sleeper is still present and no share folder
  // from the new package appeared.
  [[nodiscard]] bool unchanged() const {
    return read_text(folder / "vur-rovu-desktop") == "old build\n" &&
           fs::exists(folder / "sleeper") && !fs::exists(folder / "share");
  }
};

struct Outcome {
  std::vector<std::string> lines;
  // Recording the log size at the moment emit runs lets tests check where the event falls among
  // the log lines.
  std::vector<std::pair<std::size_t, shell::Json>> events;  // log lines before it, payload
};

// Configures one endpoint and key, trusts only the test CA, and points install_dir at the given
// folder. Calling world() here means even the unreachable-endpoint test builds the server.
// check_for_updates runs to completion before the captured lines are read.
Outcome check(const std::string& endpoint, const std::string& pubkey, const fs::path& install) {
  UpdateOptions options;
  options.plugin_settings =
      shell::Json{{"updater", {{"endpoints", {endpoint}}, {"pubkey", pubkey}}}};
  options.current_version = "0.1.0";
  options.ca_file = (fs::path(world().dir) / "ca.pem").string();
  options.install_dir = install;
  Outcome out;
  options.emit = [&out](std::string_view event, shell::Json payload) {
    // Every emit must be update-available; any other event name fails the current test.
    EXPECT_EQ(event, "update-available");
    out.events.emplace_back(LogCapture::get().size(), std::move(payload));
  };
  LogCapture::get().clear();
  check_for_updates(shell::AppHandle{}, options);
  out.lines = LogCapture::get().lines();
  return out;
}

// Manifest answer offering the given version, with a download URL of /pkg on the test server and
// the given signature.
shell::Json offer(const std::string& version, const std::string& signature) {
  return shell::Json{{"status", 200},
                     {"type", "application/json"},
                     {"body", shell::Json{{"version", version},
                                          {"url", world().url("/pkg")},
                                          {"signature", signature},
                                          {"notes", "Faster start"}}
                                  .dump()}};
}

TEST(UpdateCheck, GoodPackageIsInstalledWhileTheOldProgramKeepsRunning) {
  World& w = world();
  write_text(fs::path(w.dir) / "good.tar", w.good_package);
  w.routes({{w.manifest_path(), offer("0.2.0", w.signer.sign_b64(w.good_package))},
            {"/pkg", {{"status", 200}, {"file", "good.tar"}}}});
  InstalledCopy copy;
  const Outcome out = check(w.url("/update/{{target}}/{{arch}}/{{current_version}}"),
                            w.signer.public_b64(), copy.folder);

  // Exactly one log line is expected; if there are more, the last one is printed to help diagnose.
  ASSERT_EQ(out.lines.size(), 1u) << out.lines.back();
  EXPECT_TRUE(line_is(out.lines[0], "INFO", "Update available: v0.2.0"));
  ASSERT_EQ(out.events.size(), 1u);
  // A first element of 1 means emit ran after the info line and before anything else was logged.
  EXPECT_EQ(out.events[0].first, 1u) << "the event comes after the info line";
  EXPECT_EQ(out.events[0].second, shell::Json("0.2.0"));

  EXPECT_EQ(read_text(copy.folder / "vur-rovu-desktop"), "new build\n");
  EXPECT_EQ(read_text(copy.folder / "share/notes.txt"), "0.2.0\n");
  // The sleeper lived only in the old folder, so its absence shows the folder was swapped as a
  // whole rather than merged.
  EXPECT_FALSE(fs::exists(copy.folder / "sleeper")) << "the folder was replaced as a whole";
  // With WNOHANG, a return of 0 means the child has not exited.
  EXPECT_EQ(waitpid(copy.running, nullptr, WNOHANG), 0) << "the old program keeps running";
  // Only the installed folder is left beside it: the staging folder is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(copy.base), fs::directory_iterator{}), 1);
  // The server logs each request as JSON; the download must ask for /pkg with an octet-stream
  // Accept header.
  EXPECT_NE(w.requests().find(R"({"url":"/pkg","accept":"application/octet-stream"})"),
            std::string::npos)
      << w.requests();
}

TEST(UpdateCheck, FailuresEndTheTaskWithTheirLineAndInstallNothing) {
  World& w = world();
  write_text(fs::path(w.dir) / "good.tar", w.good_package);
  write_text(fs::path(w.dir) / "link.tar", w.link_package);
  const std::string good_sig = w.signer.sign_b64(w.good_package);
  const std::string key = w.signer.public_b64();
  const shell::Json pkg = {{"status", 200}, {"file", "good.tar"}};
  struct Case {
    const char* name;
    shell::Json routes;
    std::string pubkey;
    const char* level;
    std::string line;
    // Whether an update-available event, with its info line before the final line, is expected.
    bool event;
    // Whether the server should have seen a request for /pkg.
    bool downloaded;
  };
  const Case cases[] = {
      {"up to date",
       {{w.manifest_path(), {{"status", 204}}}},
       key,
       "INFO",
       "App is up to date",
       false,
       false},
      {"older version offered",
       {{w.manifest_path(), offer("0.0.9", good_sig)}, {"/pkg", pkg}},
       key,
       "INFO",
       "App is up to date",
       false,
       false},
      {"same version offered",
       {{w.manifest_path(), offer("0.1.0", good_sig)}, {"/pkg", pkg}},
       key,
       "INFO",
       "App is up to date",
       false,
       false},
      {"answer not JSON",
       {{w.manifest_path(), {{"status", 200}, {"body", "nope"}}}},
       key,
       "DEBUG",
       "Update check failed (expected if endpoint not configured): the answer is not JSON",
       false,
       false},
      {"endpoint status 500",
       {{w.manifest_path(), {{"status", 500}}}},
       key,
       "DEBUG",
       "Update check failed (expected if endpoint not configured): unexpected status 500",
       false,
       false},
      {"download 404",
       {{w.manifest_path(), offer("0.2.0", good_sig)}},
       key,
       "ERROR",
       "Update download/install failed: Download request failed with status: 404",
       true,
       true},
      {"bad signature",
       {{w.manifest_path(), offer("0.2.0", w.signer.sign_b64("other bytes"))}, {"/pkg", pkg}},
       key,
       "ERROR",
       "Update download/install failed: signature does not match the package",
       true,
       true},
      {"empty key",
       {{w.manifest_path(), offer("0.2.0", good_sig)}, {"/pkg", pkg}},
       "",
       "ERROR",
       "Update download/install failed: no public key configured",
       true,
       true},
      {"malformed key",
       {{w.manifest_path(), offer("0.2.0", good_sig)}, {"/pkg", pkg}},
       "AAAA",
       "ERROR",
       "Update download/install failed: malformed public key",
       true,
       true},
      {"signed archive with a link",
       {{w.manifest_path(), offer("0.2.0", w.signer.sign_b64(w.link_package))},
        {"/pkg", {{"status", 200}, {"file", "link.tar"}}}},
       key,
       "ERROR",
       "Update download/install failed: package entry of an unsupported type",
       true,
       true},
  };
  // Each case gets fresh routes, a fresh request log and a new InstalledCopy, so no case can see
  // another's files or requests.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.routes(c.routes);
    InstalledCopy copy;
    const Outcome out =
        check(w.url("/update/{{target}}/{{arch}}/{{current_version}}"), c.pubkey, copy.folder);
    ASSERT_FALSE(out.lines.empty());
    EXPECT_TRUE(line_is(out.lines.back(), c.level, c.line)) << out.lines.back();
    // Cases that offered a newer version log the info line and then the final error, giving two
    // lines; all others log only their one line.
    EXPECT_EQ(out.lines.size(), c.event ? 2u : 1u);
    EXPECT_EQ(out.events.size(), c.event ? 1u : 0u);
    EXPECT_EQ(w.requests().find("\"/pkg\"") != std::string::npos, c.downloaded) << w.requests();
    EXPECT_TRUE(copy.unchanged());
    EXPECT_EQ(std::distance(fs::directory_iterator(copy.base), fs::directory_iterator{}), 1)
        << "no staging folder is left";
    // The symlink target must not have been unpacked beside the installed folder.
    EXPECT_FALSE(fs::exists(copy.base / "escape"));
  }
}

// Run as an ordinary user (root drops to "nobody" in a child): a folder beside the program that
// the user may not write fails the install before anything is unpacked, with no elevation.
TEST(UpdateInstall, AFolderTheUserCannotWriteIsAnErrorAndChangesNothing) {
  // Taken before forking so World is built in the parent; a child that created it would also run
  // its atexit cleanup.
  const std::string package = world().good_package;
  InstalledCopy copy;
  const bool root = ::geteuid() == 0;
  // root ignores permission bits, so for root the folder stays 0755 and the child instead drops to
  // nobody; an ordinary user gets a folder it cannot write.
  fs::permissions(copy.base, root ? fs::perms(0755) : fs::perms(0555));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    constexpr uid_t kNobody = 65534;
    // setgroups and setgid need privilege, so they must run before setuid; exit code 3 keeps a
    // failed drop apart from an install failure.
    if (root &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(3);
    }
    const auto installed = install_package(package, copy.folder);
    const std::string text = installed ? "" : installed.error();
    // The error text goes back through the pipe and the exit code is 1 on failure, letting the
    // parent check both.
    if (::write(fds[1], text.data(), text.size()) < 0) ::_exit(4);
    ::_exit(installed ? 0 : 1);
  }
  ::close(fds[1]);
  std::string error;
  char buf[512];
  // Reads until EOF, which arrives once the child exits; this works only because the parent closed
  // its own write end first.
  for (ssize_t n = 0; (n = ::read(fds[0], buf, sizeof buf)) > 0;) error.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Permissions are restored before any assertion can return early, so the InstalledCopy
  // destructor can still remove the folder.
  fs::permissions(copy.base, fs::perms::owner_all);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << error;
  // rfind at position 0 returning 0 means the error starts with that prefix.
  EXPECT_EQ(error.rfind("cannot write to " + copy.base.string() + ": ", 0), 0u) << error;
  EXPECT_TRUE(copy.unchanged());
  EXPECT_EQ(std::distance(fs::directory_iterator(copy.base), fs::directory_iterator{}), 1);
}

TEST(UpdateCheck, UnreachableEndpointWritesOneDebugLine) {
  InstalledCopy copy;
  // Nothing listens on port 1, so the connection fails before any key is needed.
  const Outcome out =
      check("https://127.0.0.1:1/update/{{target}}/{{arch}}/{{current_version}}", "", copy.folder);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_TRUE(line_is(out.lines[0], "DEBUG",
                      "Update check failed (expected if endpoint not configured): "));
  EXPECT_TRUE(out.events.empty());
}

TEST(UpdateCheck, EndpointPlaceholdersAreFilled) {
  const std::string filled =
      fill_endpoint("https://h/api/v1/update/{{target}}/{{arch}}/{{current_version}}", "0.1.0");
  // The target placeholder becomes linux here; whatever the arch becomes, no {{ may remain.
  EXPECT_TRUE(filled.starts_with("https://h/api/v1/update/linux/")) << filled;
  EXPECT_TRUE(filled.ends_with("/0.1.0")) << filled;
  EXPECT_EQ(filled.find("{{"), std::string::npos);
}

// Only offered versions that are strictly greater, compared part by part as numbers, count as
// newer, so 0.10.0 beats 0.9.9. Per these cases, a v prefix, two or four parts, a suffix and the
// empty string are all not newer.
TEST(UpdateCheck, VersionsCompareAsNumbers) {
  struct Case {
    const char* offered;
    const char* current;
    bool newer;
  };
  for (const Case& c :
       {Case{"0.2.0", "0.1.0", true}, Case{"0.10.0", "0.9.9", true}, Case{"1.0.0", "0.99.99", true},
        Case{"0.1.1", "0.1.0", true}, Case{"0.1.0", "0.1.0", false}, Case{"0.0.9", "0.1.0", false},
        Case{"v0.2.0", "0.1.0", false}, Case{"0.2", "0.1.0", false},
        Case{"0.2.0-beta", "0.1.0", false}, Case{"0.2.0.1", "0.1.0", false},
        Case{"", "0.1.0", false}}) {
    EXPECT_EQ(is_newer_version(c.offered, c.current), c.newer) << c.offered << " vs " << c.current;
  }
}

TEST(UpdateCheck, UpdaterWithoutSettingsLogsDebugAndEnds) {
  UpdateOptions options;
  // Settings with no updater entry make creating the updater fail, which yields one debug line.
  options.plugin_settings = shell::Json{{"shell", {{"open", true}}}};
  options.current_version = "0.1.0";
  LogCapture::get().clear();
  check_for_updates(shell::AppHandle{}, options);
  const auto lines = LogCapture::get().lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(line_is(lines[0], "DEBUG", "Failed to create updater: "));
}

// start_update_check returns at once and does its work later; on_finished fulfils the promise, and
// get() blocks until then.
TEST(UpdateCheck, StartsNoEarlierThanThreeSecondsAndTheDelayCanBeShortened) {
  for (const bool real : {true, false}) {
    SCOPED_TRACE(real ? "default delay" : "injected delay");
    UpdateOptions options;
    if (!real) options.delay = std::chrono::milliseconds(10);
    options.plugin_settings = shell::Json{
        {"updater", {{"endpoints", {"https://127.0.0.1:1/{{current_version}}"}}, {"pubkey", ""}}}};
    options.current_version = "0.1.0";
    std::promise<std::chrono::steady_clock::time_point> first_line;
    options.on_finished = [&] { first_line.set_value(std::chrono::steady_clock::now()); };
    LogCapture::get().clear();
    const auto started = std::chrono::steady_clock::now();
    start_update_check(shell::AppHandle{}, options);
    if (real) {
      // Nothing may have been logged yet, because with the default delay the check has not
      // started.
      EXPECT_EQ(LogCapture::get().size(), 0u);
    }
    const auto ended = first_line.get_future().get();
    if (real) {
      EXPECT_GE(ended - started, std::chrono::seconds(3));
    }
    // The single line is the debug failure for the unreachable endpoint; the empty key is never
    // reached.
    EXPECT_EQ(LogCapture::get().size(), 1u);
  }
}

}  // namespace
}  // namespace vur_rovu::desktop
