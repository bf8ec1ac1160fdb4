#include "core/media/dtls_handshakes.hpp"

#include <algorithm>
#include <utility>

namespace orvel {

namespace {

DtlsHandshakes::Step faultWhen(bool fault) {
  DtlsHandshakes::Step step;
  step.fault = fault;
  return step;
}

}  // namespace

DtlsHandshakes::DtlsHandshakes(TransportParameters parameters, DtlsCookieSecret secret,
                               Limits limits, Send send)
    : parameters_(std::move(parameters)),
      secret_(std::move(secret)),
      limits_(limits),
      send_(std::move(send)) {}

DtlsHandshakes::~DtlsHandshakes() = default;

DtlsHandshakes::Step DtlsHandshakes::receive(const Endpoint& source, ByteView datagram,
                                             std::uint64_t now) {
  auto entry = running_.find(source);
  if (entry != running_.end()) {
    entry->second.association->feed(datagram);
    return advance(entry);
  }
  if (running_.size() >= limits_.inProgress) return {};
  if (!listening_) listening_ = DtlsAssociation::server(parameters_, secret_);
  if (!listening_->listen(datagram, addressBytes(source)))
    return faultWhen(!flush(source, *listening_));  // the HelloVerifyRequest, if any
  // The source can receive at its address: from here on it costs an association.
  const auto deadline = now + static_cast<std::uint64_t>(limits_.timeout.count());
  entry = running_.emplace(source, Running{std::move(listening_), deadline}).first;
  return advance(entry);
}

DtlsHandshakes::Step DtlsHandshakes::advance(Entry entry) {
  DtlsAssociation& association = *entry->second.association;
  const auto result = association.handshake();
  if (!flush(entry->first, association)) return faultWhen(true);
  switch (result) {
    case DtlsAssociation::Handshake::pending:
      return {};
    case DtlsAssociation::Handshake::failed:
      running_.erase(entry);
      return {};
    case DtlsAssociation::Handshake::done:
      break;
  }
  Step step;
  step.established = Established{entry->first, std::move(entry->second.association)};
  running_.clear();
  listening_.reset();
  return step;
}

bool DtlsHandshakes::wake(std::uint64_t now) {
  for (auto entry = running_.begin(); entry != running_.end();) {
    Running& running = entry->second;
    if (now >= running.deadline) {
      entry = running_.erase(entry);
      continue;
    }
    const auto delay = running.association->retransmitDelay();
    if (delay && delay->count() <= 0) {
      if (!running.association->retransmit()) {
        entry = running_.erase(entry);
        continue;
      }
      if (!flush(entry->first, *running.association)) return false;
    }
    ++entry;
  }
  return true;
}

std::optional<std::uint64_t> DtlsHandshakes::nextWake(std::uint64_t now) const {
  std::optional<std::uint64_t> next;
  for (const auto& [source, running] : running_) {
    std::uint64_t at = running.deadline;
    if (const auto delay = running.association->retransmitDelay())
      at = std::min(at, now + static_cast<std::uint64_t>(std::max<Nanos::rep>(delay->count(), 0)));
    next = next ? std::min(*next, at) : at;
  }
  return next;
}

bool DtlsHandshakes::flush(const Endpoint& to, DtlsAssociation& association) {
  const Bytes wire = association.takeOutgoing();
  return wire.empty() || send_(to, wire);
}

}  // namespace orvel
