#include "Shell/ServicesProvider.h"

#include "ShellFixture.h"

#include "Common/AppModel.h"

#include <QMimeData>

#include <utility>
#include <vector>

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

// Content the disk had no room for is told as such, to the caller and to the user, named by its
// kind and never by the start of the text; what was written still goes onto a shelf. It used to
// be answered as if nothing had been handed over.
TEST_F(ServicesProviderTest, ContentThatCouldNotBeWrittenIsToldAsNotSaved)
{
    std::vector<std::pair<QString, AppModel::NotSaved>> told;
    QObject::connect(model.get(), &AppModel::contentNotSaved,
                     [&](const QString &what, const QString &, AppModel::NotSaved outcome, qint64) {
                         told.emplace_back(what, outcome);
                     });
    pasteboard.notWritten = StorageError{StorageError::Code::write, QStringLiteral("/data/Text Files/x/hunter2 is my password.txt"),
                                         QStringLiteral("No space left on device")};

    EXPECT_CALL(coordinator, addIncoming(_, _)).Times(0);
    const QString nothing = add(QStringLiteral("hunter2 is my password"));
    EXPECT_EQ(nothing, QStringLiteral("Pondry could not save a selected text: No space left on device. Nothing was put "
                                      "on a shelf."));
    ::testing::Mock::VerifyAndClearExpectations(&coordinator);

    pasteboard.result = {ShelfItem::make(QUrl::fromLocalFile(file("Image.png")), ShelfItem::Origin::image)};
    pasteboard.notWritten->path = QStringLiteral("/data/Images from Clipboard/y/Image 2.png");
    EXPECT_CALL(coordinator, addIncoming(SizeIs(1), false)).Times(1);
    EXPECT_EQ(add(QStringLiteral("two images")),
              QStringLiteral("Pondry could not save a selected image: No space left on device. The rest was put on a "
                             "shelf."));

    const decltype(told) expected{{QStringLiteral("a selected text"), AppModel::NotSaved::nothingAdded},
                                  {QStringLiteral("a selected image"), AppModel::NotSaved::restAdded}};
    EXPECT_EQ(told, expected);
}

} // namespace
