// The screen of a run that must not stop half way. Once the walk has begun,
// the data set is mixed until the exchange is complete, so a screen that
// goes away then (a closed terminal window, a dropped remote login, a pipe
// whose reader ended) must not end the run: its failed writes are dropped
// and the run goes on to its end. Before that, a failed write stops the
// run as always, with nothing changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace rollshear {

class ResilientScreen : public Console {
 public:
  explicit ResilientScreen(Console& screen) : screen_(screen) {}

  // From now on a failed write or flush loses the screen instead of
  // stopping the program.
  void KeepGoingWithoutScreen() { keepGoing_ = true; }
  // Whether the screen was lost: nothing has been shown since.
  bool lost() const { return lost_; }

  void ClearScreen() override;
  void MoveCursor(int column, int row) override;
  void Write(std::string_view text) override;
  void LineBreak() override;
  void WriteLineAt(int column, int row, std::string_view text) override;
  void WriteLinesAt(int column, int row, std::span<const std::string_view> texts) override;
  // A lost screen reads as the end of input.
  std::optional<std::string> ReadLine() override;
  std::optional<char> ReadKey() override;
  void Flush() override;
  void CatchRequestsToEnd() override { screen_.CatchRequestsToEnd(); }
  // Nothing once the screen is lost.
  std::optional<ScreenSize> Size() const override { return lost_ ? std::nullopt : screen_.Size(); }

 private:
  // Runs |operation| on the screen unless it is lost; a failure then loses it.
  template <typename Operation>
  void Shown(Operation operation);

  Console& screen_;
  bool keepGoing_ = false;
  bool lost_ = false;
};

}  // namespace rollshear
