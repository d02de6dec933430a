/*
 * Exercises the JSON codec through one small struct whose field table drives both encoding and
 * decoding, and whose enum takes its spellings from a traits table. The first test encodes a
 * value, inspects the text and decodes it again. The second feeds in handwritten documents that
 * differ in one detail and expects the decode to succeed or fail as a whole.
 */
#include "model/Json.h"

#include <gtest/gtest.h>

namespace {

enum class Flavour { plain, spicy };

struct Sample
{
    QUuid id;
    QString name;
    qint64 count = 0;
    std::optional<QByteArray> blob;
    Flavour flavour = Flavour::plain;
    QDateTime when;
    bool keep = true;

    // The presence flag decides what a missing key means: a field without one must be there,
    // "blob" may be absent, and "keep" may be absent or null.
    static auto jsonFields()
    {
        using namespace pondry::json;
        return std::tuple{field("id", &Sample::id),
                          field("name", &Sample::name),
                          field("count", &Sample::count),
                          field("blob", &Sample::blob, Presence::Optional),
                          field("flavour", &Sample::flavour),
                          field("when", &Sample::when),
                          field("keep", &Sample::keep, Presence::Defaulted)};
    }
};

} // namespace

// A specialization has to be declared in a namespace enclosing the primary template, so it cannot
// go inside the unnamed one above. It must also precede the first use that would instantiate it.
template <>
struct pondry::json::EnumTraits<Flavour>
{
    static constexpr std::array entries{std::pair{Flavour::plain, "plain"},
                                        std::pair{Flavour::spicy, "spicy"}};
};

using namespace pondry;

TEST(Json, RoundTripWritesSortedPrettyDocumentWithUtcDatesAndUpperCaseIds)
{
    Sample s;
    s.id = QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    s.name = QStringLiteral("a/b");
    s.count = 42;
    s.flavour = Flavour::spicy;
    // 11:30:00.250 at an offset of 7200 s is 09:30:00 UTC. The text carries no milliseconds, so
    // the decoded time equals exactly 09:30 UTC and not s.when.
    s.when = QDateTime(QDate(2024, 5, 1), QTime(11, 30, 0, 250), Qt::OffsetFromUTC, 7200);
    const QByteArray bytes = json::toBytes(s);
    const QString text = QString::fromUtf8(bytes);
    EXPECT_TRUE(text.contains(QStringLiteral("\"1B4E28BA-2FA1-11D2-883F-0016D3CCA427\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"2024-05-01T09:30:00Z\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"a\\/b\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("blob")));
    EXPECT_LT(text.indexOf(QStringLiteral("\"count\"")), text.indexOf(QStringLiteral("\"flavour\"")));

    Sample back;
    ASSERT_TRUE(json::fromBytes(bytes, back));
    EXPECT_EQ(back.id, s.id);
    EXPECT_EQ(back.name, s.name);
    EXPECT_EQ(back.when, QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC));
    EXPECT_FALSE(back.blob.has_value());
}

TEST(Json, StrictDecodingFailsTheWholeValue)
{
    // Each extra starts with its own comma, so the empty one still leaves a valid object.
    const char *base = R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","name":"n","count":3,
                           "flavour":"plain","when":"2024-05-01T09:30:00Z"%1})";
    struct Case
    {
        const char *extra;
        bool ok;
    };
    const Case cases[] = {
        {"", true},
        {R"(,"blob":null)", true},
        {R"(,"blob":"AAEC")", true},
        {R"(,"blob":"!!")", false},
        {R"(,"keep":null)", true},
        {R"(,"keep":"yes")", false},
        {R"(,"unknown":1)", true},
    };
    for (const auto &c : cases) {
        Sample out;
        EXPECT_EQ(json::fromBytes(QString::fromLatin1(base).arg(QLatin1String(c.extra)).toUtf8(), out), c.ok)
            << c.extra;
    }
    Sample out;
    QString error;
    // 3.5 does not fit a whole-number field, and the message starts with that field's key.
    EXPECT_FALSE(json::fromBytes(R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","name":"n","count":3.5,
                                     "flavour":"plain","when":"2024-05-01T09:30:00Z"})",
                                 out, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("count")));
    EXPECT_FALSE(json::fromBytes(R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","name":"n","count":3,
                                     "flavour":"Plain","when":"2024-05-01T09:30:00Z"})",
                                 out));
    EXPECT_FALSE(json::fromBytes(R"({"name":"n","count":3,"flavour":"plain","when":"2024-05-01T09:30:00Z"})", out));
}
