#pragma once
// What the status overlay and --stats report, one interval (a second) at a time: pictures
// shown, their capture-to-display age on this clock (through the clock estimate), pictures
// dropped unshown, and the session's own figures (bit rate, capture-to-decoded age, loss,
// round trip, route).
// Plain value; confined to the GUI thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/client/client_statistics.hpp"

namespace orvel {

class ViewerStatus {
 public:
  // One picture reached the screen; age is nothing before the first pong.
  void shown(std::optional<double> ageMilliseconds);
  // The session's figures for the interval that ends now; dropped counts every picture dropped
  // since the session began.
  void interval(const ClientStatistics& session, std::uint64_t dropped);

  // The overlay's lines for the last whole interval ("waiting for the first second" before).
  std::vector<std::string> lines() const;
  // One line for --stats of the last whole interval, and of every interval but the first.
  std::string line() const;
  std::optional<std::string> summary() const;

 private:
  struct Interval {
    ClientStatistics session;
    std::int64_t shownFrames = 0;
    std::vector<double> displayAges;
    std::uint64_t dropped = 0;
    void add(const Interval& later);
    std::string line() const;
  };

  Interval current_;
  std::optional<Interval> last_;
  std::optional<Interval> total_;  // every interval after the first
  std::uint64_t droppedBefore_ = 0;
};

}  // namespace orvel
