/*
 * Saves a rectangle of four doubles to JSON and reads it back, and checks its equality and hash.
 */
#include "model/CodableRect.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pondry;

TEST(CodableRect, RoundTripsAndRequiresAllFourKeys)
{
    const CodableRect r{10.5, -20, 300, 400.25};
    CodableRect back;
    ASSERT_TRUE(json::fromBytes(json::toBytes(r), back));
    EXPECT_EQ(back, r);

    CodableRect out;
    QString error;
    EXPECT_FALSE(json::fromBytes(R"({"x": 1, "y": 2, "width": 3})", out, &error));
    // The error names the missing key; the next line shows that a number written as text is not
    // converted.
    EXPECT_TRUE(error.contains(QStringLiteral("height"))) << error.toStdString();
    EXPECT_FALSE(json::fromBytes(R"({"x": 1, "y": 2, "width": 3, "height": "4"})", out));
}

TEST(CodableRect, EqualityIsByTheFourNumbersAndNaNEqualsNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CodableRect a{1, 2, 3, 4};
    EXPECT_EQ(a, (CodableRect{1, 2, 3, 4}));
    EXPECT_NE(a, (CodableRect{1, 2, 3, 5}));
    EXPECT_EQ(qHash(a), qHash(CodableRect{1, 2, 3, 4}));
    const CodableRect withNaN{nan, 2, 3, 4};
    // Comparing the object with itself would catch an equality that took a shortcut by address or
    // by bytes.
    EXPECT_FALSE(withNaN == withNaN);
}
