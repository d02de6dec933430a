/*
 * Checks that optional limits keep the difference between "not set" and a value, through JSON,
 * equality and hashing.
 */
#include "model/ShareCapabilities.h"

#include <gtest/gtest.h>

using namespace pondry;

TEST(ShareCapabilities, AbsentLimitsAreLeftOutAndComeBackAbsent)
{
    ShareCapabilities c{.linkTypes = {LinkType::download, LinkType::page}, .password = true};
    QJsonObject j = json::encode(c).toObject();
    // Unset limits have no key at all; setting two of them below raises the count to 10.
    EXPECT_EQ(j.size(), 8);
    EXPECT_EQ(j.value("linkTypes").toArray(), (QJsonArray{"download", "page"}));

    c.maxItems = 10;
    // Too large for 32 bits, so a narrower type would lose it.
    c.maxCombinedSize = 5'000'000'000;
    j = json::encode(c).toObject();
    EXPECT_EQ(j.size(), 10);
    ShareCapabilities back;
    ASSERT_TRUE(json::decode(j, back));
    EXPECT_EQ(back, c);
    EXPECT_EQ(back.maxCombinedSize, 5'000'000'000);
    EXPECT_FALSE(back.maxItemSize);

    // One unknown link type fails the whole decode.
    j.insert("linkTypes", QJsonArray{"page", "sideways"});
    EXPECT_FALSE(json::decode(j, back));
}

TEST(ShareCapabilities, AbsentAndZeroLimitsDiffer)
{
    const ShareCapabilities none;
    ShareCapabilities zero;
    zero.maxItems = 0;
    EXPECT_NE(none, zero);
    EXPECT_NE(qHash(none, 1), qHash(zero, 1));
}
