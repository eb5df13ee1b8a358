// Load figures of the real program's HTTP server: starts build/cmd/tarn/tarn on a fresh database
// (TARN_TEST_DATABASE_URL names the test server) and runs wrk at 50, 500 and 2,000 connections
// against the browser icon, a static file and the office's entry page. Prints requests a second,
// latency (p50, p99), timeouts and errors, and the program's threads and memory at their peak.
// Never fails on time. Settings: LOAD_SECONDS (each run, default 10), LOAD_CONNECTIONS (a
// comma-separated list), LOAD_PROGRAM (another build of the program, to compare), TARN_WORKERS and
// TARN_CONNECTIONS (passed on to the program).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbtest/dbtest.h"
#include "platform/http/server.h"

namespace {

// The status line of one GET, "" when nothing answered.
std::string Ask(int port, const std::string& path) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<unsigned short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    if (write(s, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
      char buf[256];
      // One read is enough for the status line; the rest of the answer is dropped with the socket.
      ssize_t n = read(s, buf, sizeof buf);
      if (n > 0) out.assign(buf, static_cast<std::size_t>(n));
    }
  }
  close(s);
  // Without a line break find gives npos and the whole text is returned, so an empty answer stays
  // empty.
  return out.substr(0, out.find("\r\n"));
}

struct Proc {
  long threads = 0;
  long rssKiB = 0;
};

// Reads Linux's /proc status file. A process that is gone leaves both figures at zero.
Proc Sample(pid_t pid) {
  Proc p;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The offsets 8 and 6 are the lengths of the labels; atol skips the blanks after them, so
    // "VmRSS:   20480 kB" gives 20480.
    if (line.rfind("Threads:", 0) == 0) p.threads = std::atol(line.c_str() + 8);
    if (line.rfind("VmRSS:", 0) == 0) p.rssKiB = std::atol(line.c_str() + 6);
  }
  return p;
}

// Blocks until the command closes its output. The shell runs it, so redirections work; a failed
// start gives empty text.
std::string Run(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  pclose(f);
  return out;
}

// The number after `label` in wrk's output, with its unit turned into milliseconds for times.
double After(const std::string& text, const std::string& label, bool time = false) {
  auto at = text.find(label);
  // A missing label counts as 0, which suits wrk's error lines, as it prints them only when there
  // were errors.
  if (at == std::string::npos) return 0;
  const char* p = text.c_str() + at + label.size();
  char* end;
  // strtod leaves `end` at the unit: "850.00us" becomes 0.85, "1.20s" becomes 1200 and "1.50ms"
  // stays 1.5.
  double v = std::strtod(p, &end);
  if (!time) return v;
  std::string unit;
  while (*end && std::isalpha(static_cast<unsigned char>(*end))) unit += *end++;
  if (unit == "us") return v / 1000;
  if (unit == "s") return v * 1000;
  if (unit == "m") return v * 60000;
  return v;
}

}  // namespace

int main() {
  using namespace tarn;
  const char* secsEnv = std::getenv("LOAD_SECONDS");
  int secs = secsEnv ? std::atoi(secsEnv) : 10;
  std::vector<int> counts = {50, 500, 2000};
  if (const char* c = std::getenv("LOAD_CONNECTIONS")) {
    // The list replaces the default counts instead of adding to them.
    counts.clear();
    std::stringstream in(c);
    std::string one;
    while (std::getline(in, one, ',')) counts.push_back(std::atoi(one.c_str()));
  }
  // wrk needs a descriptor per connection.
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  // The soft limit is raised to the hard one before any child starts, because both the program and
  // wrk inherit it.
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);

  std::string url = dbtest::EmptyDatabase("tarn_load");
  int port = http::Listen("127.0.0.1:0").Port();  // a free port, closed again at once
  std::string log = "/tmp/tarn-load-" + std::to_string(getpid()) + ".log";
  pid_t pid = fork();
  if (pid == 0) {
    // The child gets this list instead of the parent's environment, so other settings of the
    // calling shell do not reach the program.
    std::vector<std::string> env = {"DATABASE_URL=" + url, "ADDR=127.0.0.1:" + std::to_string(port), "TARN_ENV=test"};
    for (const char* name : {"TARN_WORKERS", "TARN_CONNECTIONS", "PATH"})
      if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    std::vector<char*> envp;
    // These pointers lead into the strings of `env`, which must not change from here on; execve
    // needs the closing null.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    FILE* out = std::fopen(log.c_str(), "w");
    // Only standard error goes to the log; standard output stays the bench's own.
    if (out) dup2(fileno(out), 2);
    const char* program = std::getenv("LOAD_PROGRAM") ? std::getenv("LOAD_PROGRAM") : TARN_PROGRAM;
    char* argv[] = {const_cast<char*>(program), nullptr};
    execve(program, argv, envp.data());
    // Reached only when execve fails. _exit leaves without flushing the output buffers copied from
    // the parent.
    _exit(127);
  }
  bool up = false;
  // Up to 1200 tries with 50 ms between them, so about a minute at least, until the icon answers
  // 204.
  for (int i = 0; i < 1200 && !up; ++i) {
    up = Ask(port, "/favicon.ico").find(" 204") != std::string::npos;
    if (!up) usleep(50000);
  }
  if (!up) {
    std::fprintf(stderr, "the program did not answer; its log is %s\n", log.c_str());
    // The child is killed and reaped, but its log stays for reading.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return 1;
  }
  for (const char* path : {"/static/till.css", "/office/enter"})
    std::printf("%s: %s\n", path, Ask(port, path).c_str());
  // Taken before any load, as the base to compare the peaks with.
  Proc idle = Sample(pid);
  std::printf("idle: %ld threads, %ld MiB\n", idle.threads, idle.rssKiB / 1024);
  std::printf("%-18s %6s %10s %9s %9s %9s %8s %8s %8s\n", "page", "conns", "req/s", "p50 ms", "p99 ms", "timeouts",
              "errors", "threads", "MiB");
  std::fflush(stdout);

  for (const char* path : {"/favicon.ico", "/static/till.css", "/office/enter"}) {
    for (int c : counts) {
      std::atomic<bool> done{false};
      Proc peak;
      // Samples every 100 ms while wrk runs, so a shorter peak can be missed. Only this thread
      // touches `peak` until the join, which is why it needs no lock.
      std::thread watch([&] {
        while (!done) {
          Proc p = Sample(pid);
          peak.threads = std::max(peak.threads, p.threads);
          peak.rssKiB = std::max(peak.rssKiB, p.rssKiB);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      });
      std::string out = Run("wrk -t4 -c" + std::to_string(c) + " -d" + std::to_string(secs) +
                            "s --timeout 2s --latency http://127.0.0.1:" + std::to_string(port) + path + " 2>&1");
      done = true;
      watch.join();
      double rps = After(out, "Requests/sec:");
      auto dist = out.find("Latency Distribution");
      // The percentiles are sought only after this heading, since an earlier figure such as
      // "87.50%" in the thread statistics would also match "50%".
      std::string tail = dist == std::string::npos ? "" : out.substr(dist);
      double p50 = After(tail, "50%", true), p99 = After(tail, "99%", true);
      auto sock = out.find("Socket errors:");
      // Cut down to its own line, because labels such as "read " also occur elsewhere, as in
      // "Thread Stats".
      std::string errs = sock == std::string::npos ? "" : out.substr(sock, out.find('\n', sock) - sock);
      double timeouts = After(errs, "timeout ");
      // Failed connects, reads and writes are added to answers with an error status; timeouts have
      // their own column.
      double errors = After(errs, "connect ") + After(errs, "read ") + After(errs, "write ") +
                      After(out, "Non-2xx or 3xx responses:");
      std::printf("%-18s %6d %10.0f %9.2f %9.2f %9.0f %8.0f %8ld %8ld\n", path, c, rps, p50, p99, timeouts, errors,
                  peak.threads, peak.rssKiB / 1024);
      // No requests at all usually means that wrk did not run; its message is in the text because
      // standard error was merged into it.
      if (rps == 0) std::printf("  wrk said: %s\n", out.c_str());
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }

  // SIGTERM lets the program end by itself, so the exit status below is its own; an end by signal
  // prints as -1.
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  // Read only after waitpid, when the program can write no more lines.
  std::ifstream in(log);
  std::string line;
  int lines = 0;
  std::string last;
  while (std::getline(in, line)) {
    ++lines;
    last = line;
  }
  std::printf("program: exit status %d, %d log lines, the last: %s\n", WIFEXITED(st) ? WEXITSTATUS(st) : -1, lines,
              last.c_str());
  std::remove(log.c_str());
  return 0;
}
