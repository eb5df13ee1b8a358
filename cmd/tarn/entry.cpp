/*
 * Picks the venue server or one of four named modes by the first argument and turns the outcome
 * into an exit status. Main logs an exception from either path and answers 1. Run answers 2 for
 * flags it cannot parse, and 0 for help or once Serve returns.
 */
#include <cstdio>

#include "cmd/tarn/app.h"
#include "cmd/tarn/jobs.h"
#include "platform/base/fail.h"
#include "platform/base/flags.h"
#include "platform/base/log.h"

namespace tarn::app {
namespace {

// Modes this build cannot run end with a failure, never with a pretended success.
void RunCloud() { throw Error("облачный режим в этой сборке программы ещё не работает"); }
void Releases() { throw Error("проверка папок выпусков в этой сборке программы ещё не работает"); }
void Service() { throw Error("режим службы Windows доступен только в программе для Windows"); }
void WatchUpdate() { throw Error("наблюдение за обновлением доступно только в программе для Windows"); }

}  // namespace

int Run(const std::vector<std::string>& args) {
  bool seed = false;
  std::string forgot;
  FlagSet flags(args.empty() ? "tarn" : args[0]);
  flags.Bool("seed", &seed, "положить пробный бар в пустую учебную базу");
  flags.Text("new-password", &forgot, "выдать новый пароль в офис человеку с этим именем и показать его");
  // The program name is skipped only when there is one: with empty args, begin() + 1 would pass
  // the end.
  switch (flags.Parse(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()))) {
    case FlagSet::Outcome::help:
      std::fputs(flags.Usage().c_str(), stderr);
      return 0;
    case FlagSet::Outcome::bad:
      std::fprintf(stderr, "%s\n%s", flags.Problem().c_str(), flags.Usage().c_str());
      return 2;
    case FlagSet::Outcome::ok:
      break;
  }
  FromComputer();
  // Made before Serve so that threads started there inherit the blocked signals; its destructor
  // joins the watcher after Serve has returned or thrown.
  SignalStop stop;
  Serve(stop.Token(), seed, forgot);
  return 0;
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // A word that matches no mode stays in args for Run's flag parser.
  std::string mode = args.size() > 1 ? args[1] : "";
  try {
    if (mode == "cloud") RunCloud();
    else if (mode == "releases") Releases();
    else if (mode == "service") Service();
    else if (mode == "watch-update") WatchUpdate();
    else return Run(args);
  } catch (const std::exception& e) {
    Log(e.what());
    return 1;
  }
  return 0;
}

}  // namespace tarn::app
