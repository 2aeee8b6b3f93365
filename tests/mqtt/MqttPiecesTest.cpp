// The publisher's pieces without a broker: addresses, the queue, lines as JSON.

#include <gtest/gtest.h>

#include "mqtt/LineMessages.h"
#include "mqtt/MqttEndpoint.h"
#include "mqtt/PublishQueue.h"

TEST(MqttPieces, BrokerAddresses)
{
    struct Case {
        const char* url;
        bool bTls;
        const char* user;
        const char* password;   // null: none given
        const char* where;
    };
    const Case good[] = {
        {"mqtt://broker", false, "", nullptr, "broker:1883"},
        {"mqtts://broker/", true, "", nullptr, "broker:8883"},
        {"mqtt://ann:s%40cr%3At@10.0.0.2:1884", false, "ann", "s@cr:t", "10.0.0.2:1884"},
        {"mqtt://ann@[::1]:99", false, "ann", nullptr, "[::1]:99"},
        {"mqtt://ann:@host", false, "ann", "", "host:1883"},
    };
    MqttEndpoint e;
    std::string error;
    for (const Case& c : good) {
        ASSERT_TRUE(ParseMqttUrl(c.url, e, error)) << c.url << ": " << error;
        EXPECT_EQ(e.bTls, c.bTls) << c.url;
        EXPECT_EQ(e.strUser, c.user) << c.url;
        EXPECT_EQ(e.bHasPassword, c.password != nullptr) << c.url;
        EXPECT_EQ(e.strPassword, c.password ? c.password : "") << c.url;
        EXPECT_EQ(DescribeEndpoint(e), c.where) << c.url;
    }
    const std::pair<const char*, const char*> bad[] = {
        {"http://broker", "mqtt:// or mqtts://"},   {"mqtt://", "host name is missing"},
        {"mqtt://broker:", "port is a number"},     {"mqtt://broker:70000", "port is a number"},
        {"mqtt://broker/topic", "no path"},         {"mqtt://:pw@broker", "user name before @ is empty"},
        {"mqtt://ann:%4@broker", "two hex digits"}, {"mqtt://[::1", "closing ]"},
    };
    for (const auto& [url, told] : bad) {
        EXPECT_FALSE(ParseMqttUrl(url, e, error)) << url;
        EXPECT_NE(error.find(told), std::string::npos) << url << ": " << error;
    }
    for (const char* prefix : {"", "/a", "a/", "a//b", "a/+/b", "a/#"})
        EXPECT_FALSE(IsValidTopicPrefix(prefix)) << prefix;
    EXPECT_TRUE(IsValidTopicPrefix("site/3/tessarin"));
}

// A full queue refuses and counts; what it took comes out whole and in order.
TEST(MqttPieces, QueueNeverWaitsAndKeepsOrder)
{
    CPublishQueue queue(3);
    const std::string tooLong(256, 'x');
    const char* lines[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(queue.Put(lines[i], i != 1, 1000 + i), i < 3) << i;
    EXPECT_FALSE(queue.Put(tooLong.c_str(), true, 0));
    EXPECT_EQ(queue.Dropped(), 2);
    PublishSlot slot;
    ASSERT_TRUE(queue.Take(slot));
    EXPECT_TRUE(queue.Put("e", true, 2000)) << "room again";
    std::string taken = slot.szLine;
    while (queue.Take(slot))
        taken += slot.szLine + std::to_string(slot.bNamesNode) + std::to_string(slot.nUtcMs);
    EXPECT_EQ(taken, "ab01001c11002e12000");
}

// Each log line as the broker gets it; the date is the queueing moment's, or the day
// next to it when midnight lies between.
TEST(MqttPieces, LinesAsJson)
{
    constexpr int64_t kDay = 86400000;
    const int64_t dec6 = 20428 * kDay;   // 2025-12-06T00:00Z
    struct Case {
        const char* line;
        int64_t queuedMs;
        const char* json;
    };
    const Case cases[] = {
        {"12:34:56:789 |-->| 0x1234 |REF_RSP            |0A FF ", dec6 + 45296789,
         R"({"time":"2025-12-06T12:34:56.789Z","direction":"received","address":"0x1234","name":"REF_RSP",)"
         R"("hex":"0A FF","bytes":[10,255]})"},
        {"23:59:59:999 |<--| 0xFFFF |XY_RSSI_REQ        |", dec6 + 2,
         R"({"time":"2025-12-05T23:59:59.999Z","direction":"sent","address":"0xFFFF","name":"XY_RSSI_REQ",)"
         R"("hex":"","bytes":[]})"},
        {"00:00:00:001 |-->| 0x0000 |PING_RESPONSE      |", dec6 - 5,
         R"({"time":"2025-12-06T00:00:00.001Z","direction":"received","address":"0x0000","name":"PING_RESPONSE",)"
         R"("hex":"","bytes":[]})"},
        {"01:02:03:004 |-->| 0x00AB |0x0019             |01 ", 11016 * kDay + 3723004,   // 2000-02-29
         R"({"time":"2000-02-29T01:02:03.004Z","direction":"received","address":"0x00AB","name":"0x0019",)"
         R"("hex":"01","bytes":[1]})"},
    };
    for (const Case& c : cases) {
        LineFields fields;
        ASSERT_TRUE(ParseLogLine(c.line, fields)) << c.line;
        EXPECT_EQ(MessageJson(fields, LineUtcMs(fields.nMsOfDay, c.queuedMs)), c.json);
    }
    LineFields fields;
    for (const char* bad :
         {"", "12:34:56:789 |??| 0x1234 |REF_RSP  |", "12:34:56:789 |-->| 0x12G4 |REF_RSP |",
          "12:34:56:789 |-->| 0x1234 |REF_RSP", "12:34:56:789 |-->| 0x1234 |REF_RSP |0A F"})
        EXPECT_FALSE(ParseLogLine(bad, fields)) << bad;

    // The identity only from a good answer; the first kind seen for a node stays.
    std::string ieee;
    uint16_t shortAddr = 0;
    ASSERT_TRUE(ParseLogLine(
        "12:00:00:000 |-->| 0x0000 |DEV_INFO_RSP       |00 00 12 4B 00 0A 0B 0C 0D 34 12 ", fields));
    EXPECT_TRUE(DongleIdentityOf(fields, ieee, shortAddr) && ieee == "00124B000A0B0C0D" &&
                shortAddr == 0x1234);
    fields.bytes[0] = 1;
    EXPECT_FALSE(DongleIdentityOf(fields, ieee, shortAddr));
    CNodeTable nodes;
    const char* heard[] = {
        "00:00:00:001 |-->| 0x0101 |REF_RSP            |", "00:00:00:002 |-->| 0x0101 |BLIND_CONF         |",
        "00:00:00:003 |<--| 0x0202 |BLIND_NODE_CONF    |", "00:00:00:004 |-->| 0x0000 |PING_RESPONSE      |"};
    for (const char* line : heard) {
        ASSERT_TRUE(ParseLogLine(line, fields));
        nodes.Add(fields, true, dec6 + fields.nMsOfDay);
    }
    EXPECT_EQ(nodes.Json(),
              R"({"nodes":[{"address":"0x0000","kind":"COORD","first":"2025-12-06T00:00:00.004Z",)"
              R"("last":"2025-12-06T00:00:00.004Z","count":1},{"address":"0x0101","kind":"REF",)"
              R"("first":"2025-12-06T00:00:00.001Z","last":"2025-12-06T00:00:00.002Z","count":2}]})");
}
