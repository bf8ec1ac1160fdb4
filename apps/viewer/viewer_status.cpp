#include "apps/viewer/viewer_status.hpp"

#include <cstdio>
#include <utility>

namespace orvel {
namespace {

std::string ages(const std::vector<double>& values) {
  const auto p50 = ClientStatistics::percentile(values, 0.5);
  if (!p50) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "p50 %.1f ms p95 %.1f ms", *p50,
                *ClientStatistics::percentile(values, 0.95));
  return text;
}

}  // namespace

void ViewerStatus::shown(std::optional<double> ageMilliseconds) {
  ++current_.shownFrames;
  if (ageMilliseconds) current_.displayAges.push_back(*ageMilliseconds);
}

void ViewerStatus::interval(const ClientStatistics& session, std::uint64_t dropped) {
  current_.session = session;
  current_.dropped = dropped >= droppedBefore_ ? dropped - droppedBefore_ : 0;
  droppedBefore_ = dropped;
  if (last_) {
    if (total_)
      total_->add(current_);
    else
      total_ = current_;
  }
  last_ = std::exchange(current_, Interval{});
}

void ViewerStatus::Interval::add(const Interval& later) {
  session.add(later.session);
  shownFrames += later.shownFrames;
  displayAges.insert(displayAges.end(), later.displayAges.begin(), later.displayAges.end());
  dropped += later.dropped;
}

std::string ViewerStatus::Interval::line() const {
  const double span = session.seconds > 0 ? session.seconds : 1;
  char text[320];
  std::snprintf(text, sizeof text, "shown fps %.1f · display age %s · dropped %llu · decoded: %s",
                static_cast<double>(shownFrames) / span, ages(displayAges).c_str(),
                static_cast<unsigned long long>(dropped), session.line().c_str());
  return text;
}

std::vector<std::string> ViewerStatus::lines() const {
  if (!last_) return {"Measuring…"};
  const Interval& i = *last_;
  const double span = i.session.seconds > 0 ? i.session.seconds : 1;
  char text[160];
  std::vector<std::string> out;
  std::snprintf(text, sizeof text, "%.1f fps shown · %.1f decoded · %.2f Mbit/s",
                static_cast<double>(i.shownFrames) / span,
                static_cast<double>(i.session.decodedFrames) / span,
                static_cast<double>(i.session.videoBytes) * 8 / 1e6 / span);
  out.emplace_back(text);
  out.push_back("capture → display " + ages(i.displayAges));
  out.push_back("capture → decoded " + ages(i.session.agesMilliseconds));
  std::string loss = "-";
  if (i.session.lossFraction) {
    std::snprintf(text, sizeof text, "%.1f %%", *i.session.lossFraction * 100);
    loss = text;
  }
  std::string rtt = "-";
  if (i.session.roundTripMilliseconds) {
    std::snprintf(text, sizeof text, "%.2f ms", *i.session.roundTripMilliseconds);
    rtt = text;
  }
  std::snprintf(text, sizeof text, "loss %s · dropped %llu · rtt %s", loss.c_str(),
                static_cast<unsigned long long>(i.dropped), rtt.c_str());
  out.emplace_back(text);
  out.push_back(std::string("route: ") +
                (i.session.datagramVideo ? "datagrams (DTLS)" : "control channel (TLS)"));
  return out;
}

std::string ViewerStatus::line() const {
  return last_ ? last_->line() : std::string();
}

std::optional<std::string> ViewerStatus::summary() const {
  if (!total_) return std::nullopt;
  char head[96];
  std::snprintf(head, sizeof head, "summary: %lld frames shown in %.2f s after the first second: ",
                static_cast<long long>(total_->shownFrames), total_->session.seconds);
  return head + total_->line();
}

}  // namespace orvel
