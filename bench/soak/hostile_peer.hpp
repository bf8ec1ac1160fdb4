#pragma once
// The misbehaving peers the soak throws at a running host, each one connection on blocking
// sockets and OpenSSL, and the outcome it saw in a few words. Strangers connect from a chosen
// loopback address, as from another machine; paired peers know the secret and misbehave after
// the handshake.
// Thread-safe: every call is independent; OpenSSL contexts are made once per call.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/bytes.hpp"

namespace orvel::soak {

enum class Hostile {
  // strangers
  wrongSecret,
  tls13Only,
  otherCipher,
  otherIdentity,
  noAlpn,
  otherAlpn,
  garbage,
  silent,
  halfHello,
  // paired, misbehaving after the handshake
  stalledFrame,    // a header announcing 8 MiB, then nothing
  oversizedFrame,  // a header announcing more than 8 MiB
  malformedFrame,  // a wrong magic byte
  neverReads,      // asks for a session, then never reads what the host sends
  maximumFrames,   // asks for a session, then sends 8 MiB frames without pause
  pingFlood,       // asks for a session, then sends pings without pause
  inputFlood,      // asks for a session, then sends input events and 8 MiB clipboard frames
};

std::string_view name(Hostile kind);
bool isStranger(Hostile kind);
std::vector<Hostile> strangers();
std::vector<Hostile> pairedMisbehaviours();
// The paired peers that press on the host's memory for as long as they are held.
std::vector<Hostile> memoryPressure();

struct Target {
  std::uint16_t port = 48100;
  Bytes secret;        // the pairing secret (paired kinds; strangers use other keys)
  std::string source;  // local address to connect from
  std::chrono::milliseconds hold{1000};  // how long paired kinds keep their connection
};

// Runs one connection of that kind and says how it ended.
std::string runHostile(Hostile kind, const Target& target);

// Datagrams at a media port: DTLS ClientHellos under a wrong key, or random bytes.
void floodDatagrams(std::uint16_t port, const std::string& source, std::size_t count,
                    bool clientHellos);

}  // namespace orvel::soak
