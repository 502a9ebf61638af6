#include "broker/tcp_owner.h"

#include <gtest/gtest.h>

namespace broker {
namespace {

using boost::asio::ip::make_address;
using tcp = boost::asio::ip::tcp;

constexpr std::uint32_t BROKER = 900;
constexpr std::uint32_t ESTABLISHED = 5;
constexpr std::uint32_t FIN_WAIT2 = 7;

tcp::endpoint at(const char* address, unsigned short port) { return {make_address(address), port}; }

// A host's table as the system gives it, the listener's rows included: the broker listens on
// both loopbacks; clients connect from 127.0.0.1 and [::1], one of them on a port number that
// the other family uses too; Wine names no owner for the server's rows.
const std::vector<TcpRow> TABLE = {
    {at("127.0.0.1", 8043), at("0.0.0.0", 0), TCP_STATE_LISTEN, BROKER},
    {at("::1", 8043), at("::", 0), TCP_STATE_LISTEN, BROKER},
    {at("127.0.0.1", 50001), at("127.0.0.1", 8043), ESTABLISHED, 1200},
    {at("127.0.0.1", 8043), at("127.0.0.1", 50001), ESTABLISHED, BROKER},
    {at("::1", 50001), at("::1", 8043), ESTABLISHED, 1400},
    {at("::1", 8043), at("::1", 50001), ESTABLISHED, 0},
    {at("127.0.0.2", 50002), at("127.0.0.1", 8043), FIN_WAIT2, 1300},  // sent, then closed
    {at("127.0.0.1", 50003), at("127.0.0.1", 8043), TCP_STATE_TIME_WAIT, 0},
    {at("127.0.0.1", 50003), at("127.0.0.1", 8043), ESTABLISHED, 1500},
    {at("127.0.0.1", 50004), at("127.0.0.1", 8044), ESTABLISHED, 1600},  // another server
    {at("127.0.0.1", 50005), at("127.0.0.1", 8043), ESTABLISHED, 1700},
    {at("127.0.0.1", 50005), at("127.0.0.1", 8043), ESTABLISHED, 1701},  // a claim too many
    {at("127.0.0.1", 50006), at("127.0.0.1", 8043), ESTABLISHED, 0},
    {at("127.0.0.1", 50007), at("127.0.0.1", 8043), ESTABLISHED, BROKER},  // its own connect
};

TEST(ClientOwner, NamesTheProcessOfTheClientsOwnRowAlone) {
  struct Case {
    const char* shows;
    AcceptedEnds ends;
    std::optional<std::uint32_t> owner;
  };
  const Case cases[] = {
      {"an IPv4 client", {at("127.0.0.1", 50001), at("127.0.0.1", 8043)}, 1200},
      {"an IPv6 client on a port an IPv4 one uses too", {at("::1", 50001), at("::1", 8043)}, 1400},
      {"a client that closed after sending", {at("127.0.0.2", 50002), at("127.0.0.1", 8043)}, 1300},
      {"the live row beside an old one of the same numbers",
       {at("127.0.0.1", 50003), at("127.0.0.1", 8043)},
       1500},
      {"a client that is gone", {at("127.0.0.1", 50099), at("127.0.0.1", 8043)}, std::nullopt},
      {"an IPv4 peer whose port only an IPv6 row has",
       {at("127.0.0.1", 50001), at("::1", 8043)},
       std::nullopt},
      {"the IPv4-mapped form of an IPv4 client",
       {at("::ffff:127.0.0.1", 50001), at("::ffff:127.0.0.1", 8043)},
       std::nullopt},
      {"another address with the same port",
       {at("127.0.0.3", 50002), at("127.0.0.1", 8043)},
       std::nullopt},
      {"a client of another server on the host",
       {at("127.0.0.1", 50004), at("127.0.0.1", 8043)},
       std::nullopt},
      {"the ends swapped: the server's row",
       {at("127.0.0.1", 8043), at("127.0.0.1", 50001)},
       std::nullopt},
      {"the server's IPv6 row, which names no one",
       {at("::1", 8043), at("::1", 50001)},
       std::nullopt},
      {"the listener's row", {at("127.0.0.1", 8043), at("0.0.0.0", 0)}, std::nullopt},
      {"two processes claim the end",
       {at("127.0.0.1", 50005), at("127.0.0.1", 8043)},
       std::nullopt},
      {"a row with no owner", {at("127.0.0.1", 50006), at("127.0.0.1", 8043)}, std::nullopt},
      {"the broker's own connection",
       {at("127.0.0.1", 50007), at("127.0.0.1", 8043)},
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(clientOwner(TABLE, c.ends, BROKER), c.owner) << c.shows;
  EXPECT_EQ(clientOwner({}, cases[0].ends, BROKER), std::nullopt) << "an empty table";
}

}  // namespace
}  // namespace broker
