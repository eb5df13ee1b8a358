/*
 * Tests the program from the outside and from within: some tests run the built binary as a child
 * process and judge its exit status, log text and HTTP answers, others call the start-up functions
 * directly on throwaway databases. For the child runs, fork and execve hand over a fixed
 * environment, the test then waits or polls until the server answers, sends a signal and reaps the
 * process. The in-process tests change the real environment through a guard that puts it back,
 * because the code under test reads its settings from there. Temporary files carry the test's
 * process id in their names, so parallel test processes keep apart.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "cmd/tarn/app.h"
#include "cmd/tarn/freeport.h"
#include "company/company.h"
#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/db/mark.h"
#include "platform/dbtest/dbtest.h"
#include "platform/http/mux.h"
#include "register/register.h"

namespace tarn::app {
namespace {

// The status is the exit code, or -1 when the program did not exit by itself, for example when a
// signal killed it.
struct Outcome {
  int status;
  std::string err;
};

// Runs the program with exactly this environment and these arguments.
Outcome RunProgram(std::vector<std::string> args, std::vector<std::string> env) {
  std::string errFile = std::filesystem::temp_directory_path() / ("tarn-test-" + std::to_string(getpid()) + ".err");
  pid_t pid = fork();
  if (pid == 0) {
    // Descriptor 2 stays open across execve, so redirecting it here catches everything the program
    // writes to standard error from its first line. Standard output is left as the test's own.
    FILE* f = fopen(errFile.c_str(), "w");
    dup2(fileno(f), 2);
    // The argument and environment arrays must end in a null pointer and point to writable text;
    // args and env are taken by value, so data() points into this call's own copies.
    std::vector<char*> argv = {const_cast<char*>(TARN_PROGRAM)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The given array replaces the whole environment, so a DATABASE_URL set in the tester's shell
    // cannot reach the program and change the outcome.
    execve(TARN_PROGRAM, argv.data(), envp.data());
    // Reached only when execve fails. _exit ends the child without exit handlers or stdio
    // flushing, which belong to the test process it was copied from; 127 matches no expected
    // status.
    _exit(127);
  }
  int st = 0;
  // The file is read only after the child has ended, so its text is complete.
  waitpid(pid, &st, 0);
  std::ifstream in(errFile);
  std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(errFile);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, err};
}

const char* kNoDatabase = "не сказано, с какой базой работать: переменная DATABASE_URL пуста, см. RUN.md";

TEST(Entry, ModesAndFlags) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{}, 1, kNoDatabase},
      {{"Cloud"}, 1, kNoDatabase},  // not a mode word: the venue mode
      {{"cloud"}, 1, "облачный режим"},
      {{"service", "-nonsense"}, 1, "службы Windows"},
      {{"-h"}, 0, "Usage of"},
      {{"-new-password"}, 2, "flag needs an argument: -new-password"},
      {{"-bogus"}, 2, "flag provided but not defined: -bogus"},
      {{"-seed=false", "x"}, 1, kNoDatabase},
  };
  for (const auto& c : cases) {
    // With no DATABASE_URL, a run that gets as far as the venue mode stops with status 1 and the
    // missing database text. That is how the table tells the venue mode from the cloud and service
    // modes and from flag errors, which end with 2.
    Outcome o = RunProgram(c.args, {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(o.status, c.status) << testing::PrintToString(c.args) << o.err;
    EXPECT_TRUE(Contains(o.err, c.says)) << o.err;
  }
  // a failure is one log line: date, time, text
  Outcome o = RunProgram({}, {"DATABASE_URL="});
  // The prefix has the shape "YYYY/MM/DD hh:mm:ss " and is 20 characters long, so positions 4 and
  // 7 are slashes, 10 and 19 spaces and 13 a colon. The size is asserted first because the next
  // line indexes up to 19.
  ASSERT_GE(o.err.size(), 20u);
  EXPECT_TRUE(o.err[4] == '/' && o.err[7] == '/' && o.err[10] == ' ' && o.err[13] == ':' && o.err[19] == ' ') << o.err;
  // Comparing the whole remainder, newline included, proves that nothing follows the one log line.
  EXPECT_EQ(o.err.substr(20), std::string(kNoDatabase) + "\n");
  // the usage list names both flags
  o = RunProgram({"-new-password"}, {});
  EXPECT_TRUE(Contains(o.err, "-seed")) << o.err;
  EXPECT_TRUE(Contains(o.err, "выдать новый пароль в офис человеку с этим именем и показать его")) << o.err;
}

// Returns right after the fork without waiting; the caller must signal and reap the process. Port
// 0 lets the kernel choose a free port, so two servers can run side by side, and TARN_ENV=test is
// the mark the caller polls for.
pid_t StartServer(const std::string& url) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string db = "DATABASE_URL=" + url, at = "ADDR=127.0.0.1:0";
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    char* argv[] = {const_cast<char*>(TARN_PROGRAM), nullptr};
    char* envp[] = {db.data(), at.data(), const_cast<char*>("TARN_ENV=test"), nullptr};
    execve(TARN_PROGRAM, argv, envp);
    _exit(127);
  }
  return pid;
}

// Two programs started at once on one empty database both get past the migrations, each
// migration is recorded once, and a stop signal ends each of them with status 0.
TEST(Entry, TwoStartsThenStop) {
  std::string url = dbtest::EmptyDatabase();
  // Both are started back to back, before anything is waited for, so that their migrations can
  // overlap.
  pid_t a = StartServer(url), b = StartServer(url);
  auto pool = db::Pool::Open(url);
  // Waits at most 600 times 50 ms, about 30 seconds. An exception from Kind counts as "not ready
  // yet", since the database starts empty and the servers are still filling it.
  for (int i = 0; i < 600; ++i) {
    try {
      if (db::Kind({}, *pool) == "test") break;
    } catch (const std::exception&) {
    }
    usleep(50000);
  }
  ASSERT_EQ(db::Kind({}, *pool), "test");
  // The expected count is the number of .sql files over all areas. The query returns distinct
  // versions and total rows side by side: with 40 files the answer must be "40 40", while one
  // migration recorded twice would give "40 41".
  size_t files = 0;
  for (const auto& area : Areas()) files += area.Migrations->In("migrations", ".sql").size();
  EXPECT_EQ(pool->One({}, "count", "select count(distinct version) || ' ' || count(*) from platform.schema_migrations"),
            std::to_string(files) + " " + std::to_string(files));
  usleep(300000);  // let the later of the two finish its start as well
  for (pid_t pid : {a, b}) {
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    // WIFEXITED is false for a process killed by the signal itself, so this shows that the program
    // caught SIGTERM and ended on its own.
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
  }
}

// Changes environment variables for one scope and restores them in the destructor. A missing value
// means the variable is unset, which is kept apart from set but empty.
struct EnvGuard {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void Set(const std::string& n, const std::optional<std::string>& v) {
    const char* was = getenv(n.c_str());
    // The old value is saved on every call, even for a name already saved. Setting TARN_ENV to
    // prod and then to dev saves the original and then "prod".
    saved.emplace_back(n, was ? std::optional<std::string>(was) : std::nullopt);
    if (v) setenv(n.c_str(), v->c_str(), 1);
    else unsetenv(n.c_str());
  }
  ~EnvGuard() {
    // Going backwards makes the oldest saved value the last one written, so a name set twice ends
    // at its original value and not at the one in between.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }
};

TEST(Settings, ComputerFolder) {
  auto dir = std::filesystem::temp_directory_path() / ("tarn-pd-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "kelmor");
  // The temporary stream truncates the file and closes at the end of the statement, so the text is
  // on disk before the next read.
  auto write = [&](const std::string& text) { std::ofstream(dir / "kelmor" / "settings.env") << text; };
  std::string folder = (dir / "kelmor").string();

  {
    // Names that the settings file is about to set are registered here too, even if only to unset
    // them. Otherwise the values FromComputer puts into the environment would outlive the block
    // and leak into the next one.
    EnvGuard g;
    g.Set("ProgramData", dir.string());
    g.Set("DATABASE_URL", std::nullopt);
    g.Set("TARN_ENV", "prod");
    g.Set("TARN_HOME", std::nullopt);
    g.Set("TARN_A", std::nullopt);
    // One text covers several parsing rules: a byte order mark before the first comment, an empty
    // line, spaces around "=", and a name given twice.
    write("\xEF\xBB\xBF# comment\n\nDATABASE_URL = postgres://x/y\nTARN_ENV=dev\nTARN_A=1\nTARN_A=2\n");
    FromComputer();
    EXPECT_EQ(Getenv("DATABASE_URL"), "postgres://x/y");
    EXPECT_EQ(Getenv("TARN_ENV"), "prod");  // the environment wins
    EXPECT_EQ(Getenv("TARN_A"), "2");      // the later line wins
    // Neither the file nor the environment names TARN_HOME, so it falls back to the folder the
    // settings were read from.
    EXPECT_EQ(Getenv("TARN_HOME"), folder);
  }
  {
    EnvGuard g;
    g.Set("ProgramData", dir.string());
    g.Set("DATABASE_URL", "set");
    g.Set("TARN_A", std::nullopt);
    write("TARN_A=1\n");
    FromComputer();  // a console run with a database never reads the file
    // The plain getenv is compared with null to show that the name was not set at all, not even to
    // an empty value.
    EXPECT_EQ(getenv("TARN_A"), nullptr);
  }
  {
    EnvGuard g;
    g.Set("TARN_HOME", std::nullopt);
    write("TARN_HOME=/elsewhere\n");
    FromFolder(folder);
    // A TARN_HOME written in the file takes precedence over the folder passed in.
    EXPECT_EQ(Getenv("TARN_HOME"), "/elsewhere");
  }
  Settings s = ReadSettings((dir / "missing.env").string());
  // A missing settings file is no error; it reads as no settings.
  EXPECT_TRUE(s.items.empty());
  for (std::string bad : {"NOEQUALS\n", "=value\n", "TWO WORDS=x\n"}) {
    // The leading comment puts the bad line second, so the expected "строка 2" proves that comment
    // lines are counted too.
    write("# first\n" + bad);
    try {
      ReadSettings(folder + "/settings.env");
      ADD_FAILURE() << bad;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), folder + "/settings.env, строка 2: нужна строка «ИМЯ=значение»");
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Marked, FirstStartMarksTheDatabase) {
  struct Case {
    std::string prefix;
    std::optional<std::string> env;
    std::string kind, error;
  } cases[] = {
      {"bar", std::nullopt, "", " не отмечена: это база бара или учебная?"},
      {"bar", "prod", "prod", ""},
      {"bar_dev", "prod", "", " — это учебное имя, а отметить её просят как базу бара"},
      {"bar_test", "prod", "", " — это учебное имя"},
      {"bar_Dev", "prod", "prod", ""},
      {"bar", "dev", "dev", ""},
      {"bar", "test", "test", ""},
      {"bar", "Prod", "", "TARN_ENV=\"Prod\" не подходит: prod — база бара, dev — учебная, test — для тестов"},
      {"bar", "prod ", "", "TARN_ENV=\"prod \" не подходит"},
  };
  // Each case gets its own database, whose name starts with the prefix. The names bar_dev and
  // bar_test may not be marked prod, while bar_Dev may, so the check is case-sensitive; TARN_ENV
  // is matched exactly too, so "Prod" and "prod " are both refused.
  for (const auto& c : cases) {
    auto pool = db::Pool::Open(dbtest::EmptyDatabase(c.prefix));
    // The area list is empty: the mark needs none of the venue's own tables.
    db::Apply(dbtest::UrlOf(pool->Database()), {});
    EnvGuard g;
    g.Set("TARN_ENV", c.env);
    std::string error;
    try {
      EnsureMarked({}, *pool);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Checked after a refusal as well: the kind must then still be empty, so a refused start
    // leaves the database unmarked.
    EXPECT_EQ(db::Kind({}, *pool), c.kind) << c.prefix << " " << c.env.value_or("-");
    // An empty expected text is contained in any error, so the next check alone would let an
    // unexpected error pass; this one requires that an error appears exactly when one is expected.
    EXPECT_EQ(error.empty(), c.error.empty()) << error;
    EXPECT_TRUE(Contains(error, c.error)) << error;
    // These two refusals concern one particular database, so they must also quote its name.
    if (Contains(c.error, "не отмечена") || Contains(c.error, "учебное имя")) {
      EXPECT_TRUE(Contains(error, Quote(pool->Database()))) << error;
    }
  }
  // once marked, TARN_ENV is no longer read
  auto pool = db::Pool::Open(dbtest::EmptyDatabase("bar"));
  db::Apply(dbtest::UrlOf(pool->Database()), {});
  EnvGuard g;
  g.Set("TARN_ENV", "prod");
  EnsureMarked({}, *pool);
  // The guard now holds two saved values for TARN_ENV and unwinds both at the end of the test.
  g.Set("TARN_ENV", "dev");
  EnsureMarked({}, *pool);
  EXPECT_EQ(db::Kind({}, *pool), "prod");
}

TEST(Hosting, Settings) {
  struct Case {
    std::optional<std::string> proxy, address;
    std::string error, gotProxy, gotAddress;
  } cases[] = {
      {std::nullopt, std::nullopt, "", "", ""},
      {"   ", "x", "", "", ""},
      {"proxy.local", "https://a", "TARN_PROXY=\"proxy.local\" — не адрес", "", ""},
      {" 127.0.0.1 ", "https://", "TARN_ADDRESS=\"https:\": назовите адрес", "", ""},
      {"127.0.0.1", "http://bar.ru", "TARN_ADDRESS=\"http://bar.ru\"", "", ""},
      {"::1", " https://bar.ru:8443// ", "", "::1", "https://bar.ru:8443"},
  };
  for (const auto& c : cases) {
    EnvGuard g;
    g.Set("TARN_PROXY", c.proxy);
    g.Set("TARN_ADDRESS", c.address);
    try {
      Hosting h = Hosted();
      // Reached only when Hosted did not throw, so the case must expect no error; the catch branch
      // checks the opposite.
      EXPECT_EQ(c.error, "") << c.proxy.value_or("-");
      EXPECT_EQ(h.Proxy, c.gotProxy);
      EXPECT_EQ(h.Address, c.gotAddress);
    } catch (const std::exception& e) {
      EXPECT_NE(c.error, "") << e.what();
      EXPECT_TRUE(Contains(e.what(), c.error)) << e.what();
    }
  }
}

// On a server the main computer's till is freed at every start, and said so only when it was tied.
TEST(Hosting, FreesTheMainComputersTill) {
  auto pool = db::Pool::Open(dbtest::MigratedDatabase(Areas()));
  db::Ctx ctx;
  reg::Service till{.pool = *pool, .ListenAddress = "127.0.0.1:8085"};
  till.AddMachine(ctx, reg::Bar, "Касса у стойки", "");
  // Ties a computer to the till just added, so that the hosted start below has something to free.
  pool->Query(ctx, "tie", "select register.tie_computer($1::uuid, id, null) from register.machines", {reg::Bar});
  std::vector<std::string> logged;
  // The sink keeps a reference to the local vector, so logging is switched back with
  // LogTo(nullptr) before the vector goes away.
  LogTo([&](std::string_view line) { logged.emplace_back(line); });
  // An empty Hosting is the ordinary venue: the tie stays and nothing is logged. This also shows
  // that the line logged later comes from the hosted start.
  StartRegister(ctx, till, Hosting{});
  EXPECT_FALSE(till.Hosted);
  EXPECT_TRUE(logged.empty());
  Hosting server{"127.0.0.1", "https://bar.example.ru"};
  StartRegister(ctx, till, server);
  // The second hosted start finds nothing tied and must stay silent, which is why exactly one line
  // is expected below.
  StartRegister(ctx, till, server);
  LogTo(nullptr);
  EXPECT_TRUE(till.Hosted);
  EXPECT_EQ(till.NetworkAddresses(), std::vector<std::string>{"https://bar.example.ru/device"});
  // Asserted rather than expected, because the next check reads logged[0].
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(Contains(logged[0], "«Касса у стойки» свободна: на сервере главного компьютера нет, компьютер подключают к ней "
                                  "паролем офиса"))
      << logged[0];
  EXPECT_EQ(pool->One(ctx, "count", "select count(*)::text from register.computers"), "0");
}

// Runs the program with a database and captures its standard output too.
Outcome RunWithOutput(std::vector<std::string> args, const std::string& url, std::string& out) {
  std::string outFile = std::filesystem::temp_directory_path() / ("tarn-test-" + std::to_string(getpid()) + ".out");
  // Goes through the shell, so the database is added to the inherited environment instead of
  // replacing it as in RunProgram. The single quotes keep the spaces inside an argument; neither
  // the URL nor an argument may contain a single quote itself.
  std::string cmd = std::string("DATABASE_URL='") + url + "' " + TARN_PROGRAM;
  for (auto& a : args) cmd += " '" + a + "'";
  cmd += " >" + outFile + " 2>&1";
  int st = std::system(cmd.c_str());
  std::ifstream in(outFile);
  out.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(outFile);
  // Standard error is merged into `out` by the redirection, so the err field stays empty here.
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, ""};
}

TEST(NewPassword, FromTheCommandLine) {
  std::string url = dbtest::MigratedDatabase(Areas());
  std::string out;
  // The name is trimmed, and since the fresh database has nobody by any name, the first call
  // creates the person as the manager.
  EXPECT_EQ(RunWithOutput({"-new-password=  Анна Петрова  "}, url, out).status, 0) << out;
  EXPECT_TRUE(Contains(out, "Первый пароль в офис для «Анна Петрова», управляющего: ")) << out;
  std::string first = out;
  // The name now comes as a separate argument and in lower case, yet finds the same person, so
  // this is a replacement and not another first password.
  EXPECT_EQ(RunWithOutput({"-new-password", "анна петрова"}, url, out).status, 0) << out;
  EXPECT_TRUE(Contains(out, "Новый пароль в офис для «анна петрова»: ")) << out;
  EXPECT_TRUE(Contains(out, "Прежний больше не работает.")) << out;
  // Compares the 20 bytes after the first ": " of each answer, where the password begins, to show
  // that a new one was made.
  EXPECT_NE(first.substr(first.find(": ") + 2, 20), out.substr(out.find(": ") + 2, 20));
  // Once somebody exists, an unknown name is an error: nobody is created and no password is
  // printed.
  EXPECT_EQ(RunWithOutput({"-new-password=Борис"}, url, out).status, 1);
  EXPECT_TRUE(Contains(out, "в «Людях» нет человека по имени \"Борис\"")) << out;
  EXPECT_FALSE(Contains(out, "пароль в офис")) << out;
}

// One HTTP/1.1 exchange over a fresh connection; the whole answer as text, "" when none.
std::string Ask(int port, const std::string& request) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection gives "", which RootWhenUp takes as "not up yet" and tries again.
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return "";
  }
  send(s, request.data(), request.size(), 0);
  std::string out;
  char buf[4096];
  // Reads until the server closes the connection, so every request must carry "Connection: close";
  // on a connection kept alive this loop would go on waiting after the answer.
  for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) out.append(buf, n);
  close(s);
  return out;
}

using test::FreePort;

// The tile pictures travel as a network directory: the program guards them at start.
TEST(Network, GuardsTheTilePictures) {
  auto pool = db::Pool::Open(dbtest::MigratedDatabase(Areas()));
  db::Ctx ctx;
  // TheNetwork lists only tables in schemas of the areas in Areas(), the same list the database
  // was migrated with, so the guarded tables exist.
  news::Guard(ctx, *pool, TheNetwork());
  EXPECT_EQ(pool->One(ctx, "guard",
                      "select count(*)::text from pg_catalog.pg_trigger"
                      " where tgrelid = 'stock.pictures'::regclass and tgname = 'platform_network_guard'"),
            "1");
}

TEST(Serve, OwnRoutes) {
  http::Mux mux;
  // The routes are tried on a bare mux, with no server, database or door in front. That is why "/"
  // leads to /orders here, while the running program sends a browser nobody has entered to /enter.
  OwnRoutes(mux);
  auto r = http::Request::Make("GET", "/");
  http::Recorder w;
  mux(w, r);
  EXPECT_EQ(w.Code, 303);
  EXPECT_EQ(w.Head.Get("Location"), "/orders");
  auto longer = http::Request::Make("GET", "/orders/");
  // An empty lookup means no route matches: "/" answers for the root alone and does not catch
  // other paths.
  EXPECT_EQ(mux.Lookup(longer), "");
}

// A listening address that is taken says so; any other failure to listen says its own cause,
// and the database is never reached.
TEST(Serve, ListeningFailureSaysItsCause) {
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the kernel picks a free one and getsockname below reads it
  // back. The socket stays open until the loop ends, which keeps the address taken.
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t len = sizeof a;
  getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
  std::string busy = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  struct Case {
    std::string addr, says;
  } cases[] = {
      {busy, "адрес " + busy + " занят: похоже, kelmor уже запущен"},
      {"192.0.2.1:8085", "адрес 192.0.2.1:8085 не открыть (listen tcp 192.0.2.1:8085: Cannot assign requested address); "
                         "другой адрес задаётся переменной ADDR"},
      {":99999", "адрес :99999 не открыть (listen tcp :99999: bad port)"},
  };
  for (const auto& c : cases) {
    // No database is expected at that URL, so getting the listening error instead of a connection
    // error shows that the program listens before it turns to the database.
    Outcome o = RunProgram({}, {"DATABASE_URL=postgres://nobody@127.0.0.1:1/none", "ADDR=" + c.addr});
    EXPECT_EQ(o.status, 1) << c.addr;
    EXPECT_TRUE(Contains(o.err, c.says)) << o.err;
    // Only the taken address may be reported as taken; the other two must not suggest that a copy
    // is already running.
    EXPECT_EQ(Contains(o.err, "занят"), c.addr == busy) << o.err;
  }
  close(taken);
}

// The program on this database and address, its standard error into `errFile`.
pid_t StartProgram(const std::string& url, const std::string& addr, const std::string& errFile) {
  // Returns at once, and the caller must signal and reap the process. TARN_ENV is not passed, so
  // the database has to carry its environment mark already.
  pid_t pid = fork();
  if (pid == 0) {
    std::string db = "DATABASE_URL=" + url, at = "ADDR=" + addr;
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    char* argv[] = {const_cast<char*>(TARN_PROGRAM), nullptr};
    char* envp[] = {db.data(), at.data(), nullptr};
    execve(TARN_PROGRAM, argv, envp);
    _exit(127);
  }
  return pid;
}

// The answer to "GET /" once the program answers at all; "" when it never does.
std::string RootWhenUp(int port) {
  std::string root;
  // Up to 400 tries with 50 ms between them, about 20 seconds in all; the first non-empty answer
  // ends the loop, whatever its status.
  for (int i = 0; i < 400 && root.empty(); ++i) {
    root = Ask(port, "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    if (root.empty()) usleep(50000);
  }
  return root;
}

// SIGTERM ends the program with its background tasks within the grace, with status 0.
TEST(Serve, EndsWithItsTasksOnSigterm) {
  std::string url = dbtest::MigratedDatabase(Areas());
  int port = FreePort();
  std::string errFile = std::filesystem::temp_directory_path() / ("tarn-term-" + std::to_string(getpid()) + ".err");
  pid_t pid = StartProgram(url, "127.0.0.1:" + std::to_string(port), errFile);
  // Waiting for an answer first makes sure that SIGTERM meets a running server and not one still
  // starting.
  EXPECT_FALSE(RootWhenUp(port).empty());
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  std::ifstream in(errFile);
  std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(errFile);
  EXPECT_TRUE(Contains(err, "останавливаюсь, доигрываю начатые запросы")) << err;
  // This text would mean that the grace ran out before the work had ended.
  EXPECT_FALSE(Contains(err, "не дождался")) << err;
}

TEST(Serve, AnswersThroughTheChainAndStopsCleanly) {
  std::string url = dbtest::MigratedDatabase(Areas());
  {
    // The firm is saved before the program starts, and the inner block closes this pool first. The
    // entry page's title is later expected to show the name inside the quotes of «Пивной двор».
    auto pool = db::Pool::Open(url);
    db::Ctx ctx;
    company::Service firm{*pool};
    firm.SaveRequisites(ctx, "", {"ООО «Пивной двор»", "7707083893", "770701001", "1027700132195", "", "", ""});
  }
  int port = FreePort();
  std::string addr = "127.0.0.1:" + std::to_string(port);
  pid_t pid = StartProgram(url, addr, "/dev/null");
  std::string root = RootWhenUp(port);
  // on the machine itself nobody has entered: the door sends the browser to the till's entry page
  EXPECT_EQ(root.rfind("HTTP/1.1 303", 0), 0u) << root;
  EXPECT_TRUE(Contains(root, "Location: /enter\r\n")) << root;
  std::string office = Ask(port, "GET /office/staff HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  // The path first asked for travels percent-encoded in `then`, so /office/staff becomes
  // %2Foffice%2Fstaff.
  EXPECT_TRUE(Contains(office, "Location: /office/enter?then=%2Foffice%2Fstaff\r\n")) << office;
  std::string door = Ask(port, "GET /enter HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(door.rfind("HTTP/1.1 200", 0), 0u) << door.substr(0, 300);
  // the page names the bar by its short name and, on a database that is not a bar's, as the test bar
  EXPECT_TRUE(Contains(door, " — Пивной двор</title>")) << door.substr(0, 600);
  EXPECT_TRUE(Contains(door, "тестовый бар")) << door.substr(0, 600);
  for (std::string method : {"GET", "HEAD"}) {
    std::string icon = Ask(port, method + " /favicon.ico HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(icon.rfind("HTTP/1.1 204", 0), 0u) << icon;
    // The body starts four characters after the start of the empty line's "\r\n\r\n"; a 204 must
    // have none, for GET and HEAD alike.
    EXPECT_EQ(icon.substr(icon.find("\r\n\r\n") + 4), "");
  }
  std::string kit = Ask(port, "GET /kit/base.css HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(kit.rfind("HTTP/1.1 200", 0), 0u) << kit.substr(0, 200);
  // The Sec-Fetch-Site header marks the press as coming from a page of another site, and it gets
  // 403 instead of the door's redirect.
  std::string cross = Ask(port, "POST /orders HTTP/1.1\r\nHost: localhost\r\nSec-Fetch-Site: cross-site\r\n"
                                "Content-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(cross.rfind("HTTP/1.1 403", 0), 0u) << cross;
  // a failure no door answers is answered in Russian
  std::string broken = Ask(port, "POST /enter HTTP/1.1\r\nHost: localhost\r\nContent-Type: multipart/form-data; boundary=zz\r\n"
                                 "Content-Length: 5\r\nConnection: close\r\n\r\nhello");
  // The body "hello" holds no part with the boundary zz, so reading the form fails and the failure
  // reaches the general answer.
  EXPECT_EQ(broken.rfind("HTTP/1.1 500", 0), 0u) << broken;
  EXPECT_TRUE(Contains(broken, "\r\n\r\nНе удалось выполнить. Попробуйте ещё раз, потом позовите администратора.\n")) << broken;

  // another computer, tied to nothing, is sent to the device page, and its presses are refused
  std::string away = Ask(port, "GET / HTTP/1.1\r\nHost: bar.local\r\nConnection: close\r\n\r\n");
  // The connection still comes over loopback; only the Host header differs from the earlier
  // requests, and that is enough to be treated as another computer.
  EXPECT_TRUE(Contains(away, "Location: /device\r\n")) << away;
  std::string device = Ask(port, "GET /device HTTP/1.1\r\nHost: bar.local\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(device.rfind("HTTP/1.1 200", 0), 0u) << device.substr(0, 300);
  EXPECT_TRUE(Contains(device, "Что это за экран?")) << device.substr(0, 300);
  std::string press = Ask(port, "POST /orders HTTP/1.1\r\nHost: bar.local\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(press.rfind("HTTP/1.1 401", 0), 0u) << press;
  EXPECT_TRUE(Contains(press, "Компьютер не привязан. Подключите его паролем офиса.")) << press;

  // a second copy on the same address stops before touching anything
  Outcome second = RunProgram({}, {"DATABASE_URL=" + url, "ADDR=" + addr});
  // The first program is still running and holds the port, so the second must fail at listening,
  // although its database is in order.
  EXPECT_EQ(second.status, 1);
  EXPECT_TRUE(Contains(second.err, "адрес " + addr + " занят: похоже, kelmor уже запущен")) << second.err;

  // Stops by SIGINT, where the other server tests use SIGTERM; both must end with status 0.
  kill(pid, SIGINT);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

}  // namespace
}  // namespace tarn::app
