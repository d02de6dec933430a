/*
 * Checks the CPace key agreement, first against published answers and then between two live ends.
 * Each end is built from its role, the code, a channel identifier, a session id and its own
 * associated data; its message() goes into the other end's finish(), which gives a key or nothing.
 * The remaining tests feed in points and messages that must be refused, and check the length
 * encoding that frames the messages.
 */
#include "Pondry/DeviceLink/CPace.h"

#include <gtest/gtest.h>

using pondry::CPace;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a mistyped vector shows up as a
// failed comparison and not as an error here.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Known answers for CPACE-RISTR255-SHA512 from draft-irtf-cfrg-cpace-13, Appendix B.3
// (IETF Trust, Simplified BSD licence for code components).
struct Vectors
{
    QByteArray prs = "Password";
    QByteArray ci = hex("6f630b425f726573706f6e6465720b415f696e69746961746f72");
    QByteArray sid = hex("7e4b4791d6a8ef019b936c79fb7f2c57");
    QByteArray generatorString = hex(
        "11435061636552697374726574746f3235350850617373776f726464"
        "00000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000001a6f630b425f726573706f6e"
        "6465720b415f696e69746961746f72107e4b4791d6a8ef019b936c79"
        "fb7f2c57");
    QByteArray g = hex("a6fc82c3b8968fbb2e06fee81ca858586dea50d248f0c7ca6a18b0902a30b36b");
    QByteArray ya = hex("da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08");
    QByteArray Ya = hex("d40fb265a7abeaee7939d91a585fe59f7053f982c296ec413c624c669308f87a");
    QByteArray yb = hex("d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d");
    QByteArray Yb = hex("08bcf6e9777a9c313a3db6daa510f2d398403319c2341bd506a92e672eb7e307");
    QByteArray K = hex("e22b1ef7788f661478f3cddd4c600774fc0f41e6b711569190ff88fa0e607e09");
    QByteArray iskIR = hex(
        "4c5469a16b2364c4b944ebc1a79e51d1674ad47db26e8718154f59faebfaa52d"
        "8346f30aa58377117eb20d527f2cbc5c76381f7fd372e89df8239f87f2e02ed1");
};

} // namespace

TEST(CPaceTest, MatchesTheDraftsKnownAnswers)
{
    const Vectors v;
    // Both sides are compared as hex so that a failure prints readable text. Where a call may
    // refuse, value_or turns the refusal into an empty string, which fails the comparison instead
    // of reading an empty optional.
    EXPECT_EQ(CPace::generatorString(v.prs, v.ci, v.sid).toHex(), v.generatorString.toHex());
    EXPECT_EQ(CPace::calculateGenerator(v.prs, v.ci, v.sid).value_or(QByteArray()).toHex(), v.g.toHex());
    EXPECT_EQ(CPace::scalarMultVfy(v.ya, v.Yb).value_or(QByteArray()).toHex(), v.K.toHex());

    // The scalar passed as the last argument makes the message repeatable, which a known answer
    // needs; the other tests leave it out.
    const CPace a(CPace::Role::initiator, v.prs, v.ci, v.sid, "ADa", v.ya);
    const CPace b(CPace::Role::responder, v.prs, v.ci, v.sid, "ADb", v.yb);
    EXPECT_EQ(a.message().toHex(), CPace::prefixFreeCat({v.Ya, "ADa"}).toHex());
    EXPECT_EQ(b.message().toHex(), CPace::prefixFreeCat({v.Yb, "ADb"}).toHex());
    // Each end passes in the other's message, yet both must reach the same 64 bytes, so the roles
    // and not the direction of the call have to fix the order of the two messages in the key.
    EXPECT_EQ(a.finish(b.message()).value_or(QByteArray()).toHex(), v.iskIR.toHex());
    EXPECT_EQ(b.finish(a.message()).value_or(QByteArray()).toHex(), v.iskIR.toHex());
}

TEST(CPaceTest, ScalarMultVfyRefusesTheDraftsInvalidPoints)
{
    const QByteArray s = hex("7cd0e075fa7955ba52c02759a6c90dbbfc10e6d40aea8d283e407d88cf538a05");
    // A valid point comes first, to show that the scalar is usable: the refusals below are then
    // due to the points.
    EXPECT_EQ(CPace::scalarMultVfy(s, hex("2c3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c"))
                  .value_or(QByteArray())
                  .toHex(),
              QByteArray("7c13645fe790a468f62c39beb7388e541d8405d1ade69d1778c5fe3e7f6b600e"));
    // This differs from the valid point in its first byte alone, 2b instead of 2c.
    EXPECT_FALSE(CPace::scalarMultVfy(s, hex("2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c")));
    EXPECT_FALSE(CPace::scalarMultVfy(s, QByteArray(32, '\0')));
}

TEST(CPaceTest, RunsAgreeOnlyOnTheSameCodeAndChannel)
{
    const QByteArray sid(16, '\x42');
    // Runs both ends with separate codes and channel identifiers and returns both results, so that
    // a case can change one input at a time.
    auto isk = [&](const QByteArray &codeA, const QByteArray &codeB, const QByteArray &ciB) {
        const CPace a(CPace::Role::initiator, codeA, "channel", sid, "a");
        const CPace b(CPace::Role::responder, codeB, ciB, sid, "b");
        return std::pair{a.finish(b.message()), b.finish(a.message())};
    };
    const auto same = isk("123456", "123456", "channel");
    // Both keys must exist before they are dereferenced.
    ASSERT_TRUE(same.first && same.second);
    EXPECT_EQ(*same.first, *same.second);
    const auto wrongCode = isk("123456", "123457", "channel");
    // A wrong code shows as two different keys, not necessarily as a refusal. Two empty optionals
    // would compare equal, so this also fails if neither end produced a key.
    EXPECT_NE(wrongCode.first, wrongCode.second);
    const auto otherChannel = isk("123456", "123456", "relayed");
    EXPECT_NE(otherChannel.first, otherChannel.second);
}

TEST(CPaceTest, AbortsOnTheIdentityAndOnMalformedMessages)
{
    const CPace a(CPace::Role::initiator, "123456", "ci", QByteArray(16, '\1'), "a");
    // The identity as the other share: a peer that sends it would otherwise fix the key.
    EXPECT_FALSE(a.finish(CPace::prefixFreeCat({QByteArray(32, '\0'), "b"})));
    EXPECT_FALSE(a.finish(QByteArray()));
    // The framing is correct here, but the share is one byte short of 32.
    EXPECT_FALSE(a.finish(CPace::prefixFreeCat({QByteArray(31, '\1'), "b"})));
    // Lengths that do not add up to the message.
    EXPECT_FALSE(a.finish(a.message() + "x"));
    // The length byte 0x20 announces 32 bytes and only 10 follow, so the parser must not read past
    // the end.
    EXPECT_FALSE(a.finish(QByteArray("\x20") + QByteArray(10, '\1')));
}

TEST(CPaceTest, Leb128LengthsAsTheDraftEncodesThem)
{
    EXPECT_EQ(CPace::leb128(0).toHex(), "00");
    EXPECT_EQ(CPace::leb128(127).toHex(), "7f");
    EXPECT_EQ(CPace::leb128(128).toHex(), "8001");
    // Seven bits go into each byte, lowest first, and the top bit says that more follow: 300 is 2
    // * 128 + 44, so 44 with the top bit set gives ac, then 02.
    EXPECT_EQ(CPace::leb128(300).toHex(), "ac02");
    // 200 is above 127, so its length takes two bytes, c8 01, and the parser has to handle more
    // than the one-byte case.
    const QByteArray big(200, 'x');
    const auto parsed = CPace::parseMessage(CPace::prefixFreeCat({big, "ad"}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first, big);
    EXPECT_EQ(parsed->second, "ad");
}
