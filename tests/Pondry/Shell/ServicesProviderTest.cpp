#include "Shell/ServicesProvider.h"

#include "ShellFixture.h"

#include <QMimeData>

using namespace pondry;
using namespace pondry::test;
using ::testing::_;
using ::testing::SizeIs;

namespace {

class ServicesProviderTest : public ShellFixture
{
protected:
    // Hands the content over and returns the answer once the import has run; `before` is
    // whether an answer came before the caller got control back.
    QString add(const QString &text, bool *before = nullptr)
    {
        auto data = std::make_shared<QMimeData>();
        data->setText(text);
        std::optional<QString> answer;
        ServicesProvider(*model, services).addToShelf(data, &context, [&](QString message) { answer = message; });
        if (before)
            *before = answer.has_value();
        QCoreApplication::processEvents();
        return answer.value_or(QStringLiteral("no answer"));
    }

    QObject context;
};

TEST_F(ServicesProviderTest, ContentIsImportedAfterTheCallAndTheAnswerSaysWhetherAnythingCame)
{
    EXPECT_CALL(coordinator, addIncoming(_, _)).Times(0);
    bool early = true;
    EXPECT_EQ(add(QStringLiteral("nothing"), &early), ServicesProvider::nothingProvidedMessage());
    EXPECT_FALSE(early) << "the import runs after the call returns";
    ::testing::Mock::VerifyAndClearExpectations(&coordinator);

    pasteboard.result = {ShelfItem::make(QUrl::fromLocalFile(file("a.txt")))};
    EXPECT_CALL(coordinator, addIncoming(SizeIs(1), false)).Times(1);
    EXPECT_EQ(add(QStringLiteral("a")), QString());
    EXPECT_EQ(pasteboard.texts, (QStringList{"nothing", "a"}));
    ::testing::Mock::VerifyAndClearExpectations(&coordinator);

    services.coordinator = nullptr;
    EXPECT_EQ(add(QStringLiteral("a")), ShellServices::noShelvesMessage());
}

} // namespace
