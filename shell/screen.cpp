/*
 * Passes the run's console statements on to the platform console and, after each text or key, lets
 * a waiting user break end the run.
 */
#include "shell/screen.h"

#include "platform/console.h"
#include "shell/failure.h"
#include "shell/stop_rule.h"

namespace shell {

void ActOnBreak() {
  if (!platform::ConsoleTakeBreak() || StopInProgress()) return;
  // Settled before ^C is shown: a failed write that wins ends the run with its own code.
  if (std::int16_t failure = SettleStop()) AbortRun(failure);
  platform::ConsoleDiscardInput();
  platform::ConsoleWrite("^C");
  platform::ConsoleLineEnd();
  StopOnUserBreak();
}

void ClearScreen() { platform::ConsoleClear(); }

void GotoXY(int column, int row) { platform::ConsoleGoto(column, row); }

void Write(std::string_view text) {
  platform::ConsoleWrite(text);
  ActOnBreak();
}

void WriteLine(std::string_view text) {
  platform::ConsoleWrite(text);
  platform::ConsoleLineEnd();
  ActOnBreak();
}

char ReadKey() {
  char key = platform::ConsoleReadKey();
  ActOnBreak();
  return key;
}

}  // namespace shell
