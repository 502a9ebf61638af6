// The two sides of the round-trip comparison, shared by the native and the Windows builds:
//
// - SumStack: one Sum call over the whole stack in one process, TPBX_Proxy -> HttpClientChannel
//   -> loopback HttpServer -> MessageDispatcher -> TPBX_Invoker -> an IPBX that only adds;
// - RawServer and RawClient: the yardstick, a bare TCP connect, one write of as many bytes as the
//   stack's request, a read of as many bytes as its reply until the server closes, close.
//
// The network library stays in the .cpp: the front ends see plain types only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class SumStack {
 public:
  SumStack();  // starts the server on a free loopback port
  ~SumStack();
  SumStack(const SumStack&) = delete;
  SumStack& operator=(const SumStack&) = delete;

  std::int32_t sum(std::int32_t a, std::int32_t b);  // one remote call

  // The bytes of one Sum exchange on the wire, headers included, as this stack sends them.
  std::size_t requestSize() const;
  std::size_t replySize() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Accepts, reads exactly the request's size, writes the reply's, closes. One thread.
class RawServer {
 public:
  RawServer(std::size_t requestSize, std::size_t replySize);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  int port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class RawClient {
 public:
  RawClient(int port, std::size_t requestSize);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  // One exchange on a new connection; returns the number of reply bytes received.
  std::size_t roundTrip();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct Percentiles {
  double median = 0;
  double p99 = 0;
};
Percentiles percentiles(std::vector<double> samples);

}  // namespace bench
