/*
 * Starts one Node test server for the whole test process and hands out its ports and test CA.
 * Setup makes a temporary directory and writes a CA and a localhost server certificate into it
 * with the openssl tool. It then spawns node with the script and that directory, and reads a
 * single JSON line of ports from the child's stdout. The child's stdin pipe stays open for the
 * life of the process object; at exit it is closed, the child is sent SIGTERM and reaped, and the
 * directory is removed. Any setup failure aborts with a message.
 */
#include "test_server.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

// Passed to posix_spawnp so node inherits this process's environment, including the PATH used to
// find it.
extern char** environ;

namespace vur_rovu::desktop::http::testing {
namespace {

// Aborts rather than throwing, because the callers run during static initialisation inside tests,
// where an exception has no useful handler.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "test servers: %s\n", what.c_str());
  std::abort();
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) fail("command failed: " + command);
}

// Binary mode keeps the PEM text exactly as openssl wrote it.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A CA and a server certificate for localhost and 127.0.0.1, both with P-256 keys.
void make_certificates(const std::string& dir) {
  {
    // The CN under [dn] is always overridden by -subj; -extensions picks the [ca] or [server]
    // section. The server's names cover localhost, which https_url uses.
    std::ofstream cnf(dir + "/openssl.cnf");
    cnf << "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = unused\n"
           "[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
           "subjectKeyIdentifier = hash\n"
           "[server]\nbasicConstraints = critical,CA:FALSE\n"
           "keyUsage = critical,digitalSignature\nextendedKeyUsage = serverAuth\n"
           "subjectAltName = DNS:localhost,IP:127.0.0.1\n";
  }
  // Every command runs inside the quoted directory, so the file names below are relative to it.
  const std::string q = "cd '" + dir + "' && openssl ";
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
  // A self-signed CA valid for two days. -nodes leaves the keys unencrypted so the server can load
  // them without a pass phrase.
  run(q + "req -config openssl.cnf -x509" + key +
      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Loopback Test CA' -extensions ca"
      " 2>/dev/null");
  run(q + "req -config openssl.cnf" + key +
      " -keyout server.key -out server.csr -subj '/CN=localhost' 2>/dev/null");
  // The CA signs the server request; -CAcreateserial writes its serial file into the same
  // directory.
  run(q +
      "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
      " -extfile openssl.cnf -extensions server -out server.pem 2>/dev/null");
}

class Process {
 public:
  Process() {
    // mkdtemp fills in the X's in place, so templ then holds the created path.
    char templ[] = "/tmp/vur-rovu-http-test-XXXXXX";
    if (mkdtemp(templ) == nullptr) fail("mkdtemp");
    servers_.dir = templ;
    make_certificates(servers_.dir);
    servers_.ca_pem = read_file(servers_.dir + "/ca.pem");

    // out carries the child's stdout to this process, in feeds the child's stdin; the file actions
    // give the child its ends and close the parent's ends in it.
    int out[2];
    int in[2];
    if (pipe(out) != 0 || pipe(in) != 0) fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    std::string script = VUR_ROVU_HTTP_TEST_SERVER;
    char* argv[] = {const_cast<char*>("node"), script.data(), servers_.dir.data(), nullptr};
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ) != 0) fail("spawn node");
    posix_spawn_file_actions_destroy(&actions);
    // Closing our copy of the write end lets the read below see end of file if node exits before
    // printing its line, instead of blocking forever.
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];

    // Reads one byte at a time up to the first newline or end of file, so only the port line is
    // consumed.
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    // Parsing without exceptions yields a discarded value on bad text, which fails the is_object
    // check and aborts with the line.
    const auto ports = nlohmann::json::parse(line, nullptr, false);
    if (!ports.is_object()) fail("no ports from the server: " + line);
    servers_.http = ports.at("http").get<int>();
    servers_.https = ports.at("https").get<int>();
    servers_.raw = ports.at("raw").get<int>();
    servers_.proxy1 = ports.at("proxy1").get<int>();
    servers_.proxy2 = ports.at("proxy2").get<int>();
  }

  ~Process() {
    close(stdin_);  // the server exits when its input ends
    // SIGTERM follows in case closing stdin did not stop the server; waitpid then reaps the child
    // before its directory is deleted.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    std::system(("rm -rf '" + servers_.dir + "'").c_str());
  }

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  const TestServers& servers() const { return servers_; }

 private:
  TestServers servers_;
  pid_t pid_ = 0;
  int stdin_ = -1;
};

}  // namespace

std::string TestServers::http_url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(http) + path;
}
std::string TestServers::https_url(const std::string& path) const {
  return "https://localhost:" + std::to_string(https) + path;
}
std::string TestServers::raw_url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(raw) + path;
}

// Both locals are initialised once, thread-safely, on first call, with SIGPIPE ignored before the
// server starts; the Process destructor stops the server at exit.
const TestServers& test_servers() {
  // Ignore SIGPIPE: a test server that closes early must not end the test process.
  static const bool ignore = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignore;
  static Process process;
  return process.servers();
}

}  // namespace vur_rovu::desktop::http::testing
