/*
 * Tests the sheet where the options of a link are set before a share starts. The fixture registers
 * services for five providers, and showSheet() opens a shelf, builds the view and puts both view
 * and view model into the options state. The tests then read the rows and headline, which depend
 * on the service's capabilities and the number of items, or edit fields and start or cancel the
 * share. Where particular capabilities are needed or an upload is to be inspected, a
 * FakeShareService is registered that records its uploads.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include "PondryServices/DropboxService.h"
#include "PondryServices/GoogleDriveService.h"
#include "PondryServices/HTTP.h"
#include "PondryServices/ICloudService.h"
#include "PondryServices/OneDriveService.h"
#include "PondryServices/ProviderEndpoints.h"
#include "PondryServices/S3Service.h"
#include "PondryServices/TokenStore.h"
#include "ShelfViews/LimitsBar.h"
#include "ShelfViews/ShareOptionsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>

using namespace pondry;
using namespace pondry::test;
using ShareState = ShelfViewModel::ShareState;

namespace {

class ShareOptionsViewTest : public ShelfViewModelTest
{
protected:
    // Using the real service classes means that the rows are checked against the capabilities they
    // actually report.
    ShareOptionsViewTest()
    {
        const QString scratch = m_scratch.path();
        // The result is dereferenced at once, so the provider name must be one that
        // ProviderEndpoints knows.
        const auto endpoints = [](const char *provider) {
            return *ProviderEndpoints::forProvider(QLatin1String(provider), QStringLiteral("client-id"));
        };
        registry.services.insert(QStringLiteral("dropbox"),
                                 std::make_shared<DropboxService>(endpoints("dropbox"), tokens, scratch, http));
        registry.services.insert(QStringLiteral("gdrive"),
                                 std::make_shared<GoogleDriveService>(endpoints("gdrive"), tokens, scratch, http));
        registry.services.insert(QStringLiteral("onedrive"),
                                 std::make_shared<OneDriveService>(endpoints("onedrive"), tokens, scratch, http));
        registry.services.insert(QStringLiteral("icloud"), std::make_shared<ICloudService>(scratch));
        // A default configuration is enough, since no test here uploads through this service.
        registry.services.insert(QStringLiteral("s3"), std::make_shared<S3Service>(S3Config(), http, scratch));
    }
    // The sheet was built on the base fixture's view model, so it is destroyed first, while that
    // still exists.
    ~ShareOptionsViewTest() override { view.reset(); }

    // A shelf of `count` files with the sheet up for the service.
    void showSheet(int count, const QString &serviceID, const ShareOptions &options = {})
    {
        QList<ShelfItem> items;
        for (int i = 0; i < count; ++i)
            items.append(fileItem(QStringLiteral("file-%1.txt").arg(i)));
        // This has to come before the view is built, because it provides the view model. Tests
        // that reset vm between cases rely on this call to make a new one.
        open(items);
        view = std::make_unique<ShareOptionsView>(*vm);
        view->resize(320, 430);
        view->show();
        // The fixture sets the view model's state and the view's request separately. Both must get
        // the same service and options, or the sheet would show one thing and the share state
        // another.
        vm->setShare(ShareState::options(serviceID, options));
        view->setRequest(serviceID, options);
    }
    // Sends the key directly to the sheet, whichever child field has the focus.
    void press(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    }

    QTemporaryDir m_scratch;
    // Declared before http, which takes its address: members are built in this order and destroyed
    // in reverse.
    QNetworkAccessManager network;
    HTTP http{&network};
    // One store shared by the three services that take one: Dropbox, Google Drive and OneDrive.
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    std::unique_ptr<ShareOptionsView> view;
};

// Builds a row list of any length, for cases with several items as well as one.
const QStringList oneItemRows(std::initializer_list<const char *> rows)
{
    QStringList out;
    for (const char *row : rows)
        out.append(QLatin1String(row));
    return out;
}

TEST_F(ShareOptionsViewTest, RowsFollowEachServicesCapabilitiesAndTheItemCount)
{
    struct Case
    {
        const char *service;
        int items;
        QStringList rows;
        const char *headline;
    };
    const Case cases[] = {
        {"dropbox", 1, oneItemRows({"title", "expiration", "passwordToggle", "folder"}), "Copy Dropbox Link"},
        {"dropbox", 2, oneItemRows({"title", "expiration", "passwordToggle", "folder", "zip"}), "Copy Dropbox Link"},
        {"onedrive", 2, oneItemRows({"title", "expiration", "passwordToggle", "folder", "zip"}), "Copy OneDrive Link"},
        {"s3", 1, oneItemRows({"title", "expiration", "folder"}), "Copy Amazon S3 Link"},
        {"s3", 3, oneItemRows({"title", "expiration", "folder", "zip"}), "Copy Amazon S3 Link"},
        {"icloud", 2, oneItemRows({"title", "expiration", "zip"}), "Copy iCloud Drive Link"},
        {"gdrive", 1, oneItemRows({"title"}), "Copy Google Drive Link"},
        {"gdrive", 2, oneItemRows({"title", "zip"}), "Copy Google Drive Link"},
        // No service: a page link that can zip, and an empty name.
        {"box", 2, oneItemRows({"title", "zip"}), "Copy  Link"},
    };
    // The zip row appears from two items on: "s3" has title, expiration and folder for one file
    // and gains zip for three. Google Drive is left with the title alone for one file.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.service) + " with " + std::to_string(c.items));
        showSheet(c.items, QLatin1String(c.service));
        EXPECT_EQ(view->visibleRows(), c.rows);
        EXPECT_EQ(view->headline(), QLatin1String(c.headline));
        // The view goes before the view model it was built on; the next pass makes both again.
        view.reset();
        vm.reset();
    }
}

TEST_F(ShareOptionsViewTest, EveryRowShowsForAServiceThatOffersIt)
{
    auto full = std::make_shared<FakeShareService>();
    full->identifier = QStringLiteral("full");
    full->displayName = QStringLiteral("Everything");
    // The capabilities are filled in by position. Moving a field in the struct would change the
    // meaning of these flags without a compile error wherever the types still match.
    full->caps = {{LinkType::page, LinkType::direct}, true, true, true, true, true, true, false, {}, {}, {}};
    registry.services.insert(QStringLiteral("full"), full);
    showSheet(2, QStringLiteral("full"));
    EXPECT_EQ(view->visibleRows(),
              oneItemRows({"linkType", "title", "expiration", "passwordToggle", "longLink", "emailToggle", "folder", "zip"}));

    // The fields under a switch come with it.
    view->passwordToggle()->click();
    // click() acts like a user's press and emits clicked, whereas setting the check state from
    // code emits only toggled.
    view->findChild<QCheckBox *>(QStringLiteral("emailToggle"))->click();
    EXPECT_EQ(view->visibleRows(),
              oneItemRows({"linkType", "title", "expiration", "passwordToggle", "password", "longLink", "emailToggle",
                           "email", "emailMessage", "folder", "zip"}));
    // The switches must reach the options too, not just bring up more rows.
    EXPECT_TRUE(view->options().passwordEnabled);
    EXPECT_TRUE(view->options().emailEnabled);
}

TEST_F(ShareOptionsViewTest, CreateLinkValidatesAgainstTheServiceAndKeepsTheSheetOnAFailure)
{
    auto full = std::make_shared<FakeShareService>();
    full->identifier = QStringLiteral("full");
    full->caps = {{LinkType::page}, true, true, true, false, true, true, false, {}, {}, {}};
    registry.services.insert(QStringLiteral("full"), full);

    struct Case
    {
        const char *name;
        // Spoils one thing in otherwise default options, so each message can be tied to a single
        // cause.
        std::function<void(ShareOptions &)> edit;
        const char *message;
    };
    const Case cases[] = {
        {"bad address", [](ShareOptions &o) { o.emailEnabled = true; o.email = QStringLiteral("nobody"); },
         "That email address doesn't look right."},
        {"blank password", [](ShareOptions &o) { o.passwordEnabled = true; o.password = QStringLiteral("  \t"); },
         "Enter a password, or turn password protection off."},
        {"slash", [](ShareOptions &o) { o.destinationFolder = QStringLiteral("a/b"); }, "Folder names cannot contain slashes."},
        {"backslash", [](ShareOptions &o) { o.destinationFolder = QStringLiteral("a\\b"); },
         "Folder names cannot contain slashes."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShareOptions options;
        c.edit(options);
        showSheet(1, QStringLiteral("full"), options);
        view->createButton()->click();
        // A refusal has three sides: the message is shown, the share state remains options, and
        // the service has received no upload.
        EXPECT_EQ(view->error(), QLatin1String(c.message));
        EXPECT_TRUE(vm->share().as<ShareState::Options>()) << "the sheet stays";
        EXPECT_TRUE(full->uploads.isEmpty());
        view.reset();
        vm.reset();
    }

    // Google Drive sets no expiry: only "never" passes.
    ShareOptions expiring;
    // The sheet has no expiration row for Google Drive, so this value can only come in with the
    // request. It has to be refused all the same, not dropped because the user cannot see it.
    expiring.expiration = ExpirationOption::oneDay;
    showSheet(1, QStringLiteral("gdrive"), expiring);
    view->createButton()->click();
    EXPECT_EQ(view->error(), QStringLiteral("This service does not allow an expiration date for public links."));
}

TEST_F(ShareOptionsViewTest, EditedOptionsGoToThisUploadOnlyAndTheKeysStartOrCancel)
{
    auto full = std::make_shared<FakeShareService>();
    full->identifier = QStringLiteral("full");
    full->caps = {{LinkType::page}, true, true, false, false, true, true, false, {}, {}, {}};
    registry.services.insert(QStringLiteral("full"), full);
    // "link" is an alias for whichever service this setting names, so the sheet opened below for
    // "link" uploads to the fake one.
    editSettings([](AppSettings &s) { s.linkService = QStringLiteral("full"); });
    // Taken after the edit above, so that a difference later on could only come from using the
    // sheet.
    const AppSettings before = model->settings();

    showSheet(2, QStringLiteral("link"));
    // keyClicks() types into whatever text is there, so the field is emptied first.
    view->findChild<QLineEdit *>(QStringLiteral("title"))->setText(QString());
    QTest::keyClicks(view->findChild<QLineEdit *>(QStringLiteral("title")), QStringLiteral("Holiday"));
    view->passwordToggle()->click();
    QTest::keyClicks(view->passwordField(), QStringLiteral("s3cret"));
    QTest::keyClicks(view->folderField(), QStringLiteral("Trips"));
    view->expirationPicker()->setCurrentIndex(view->expirationPicker()->findText(QStringLiteral("1 Day")));
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the test emits it.
    Q_EMIT view->expirationPicker()->activated(view->expirationPicker()->currentIndex());
    view->findChild<QCheckBox *>(QStringLiteral("zip"))->click();

    press(Qt::Key_Return);
    ASSERT_EQ(full->uploads.size(), 1);
    // Refers into the fake's upload list, so it must not be used once another upload has been
    // recorded.
    const ShareOptions &sent = full->uploads.last().options;
    EXPECT_EQ(sent.title, QStringLiteral("Holiday"));
    EXPECT_TRUE(sent.passwordEnabled);
    EXPECT_EQ(sent.password, QStringLiteral("s3cret"));
    EXPECT_EQ(sent.destinationFolder, QStringLiteral("Trips"));
    EXPECT_EQ(sent.expiration, ExpirationOption::oneDay);
    EXPECT_TRUE(sent.createZip);
    EXPECT_EQ(vm->share(), ShareState::running(QStringLiteral("link"))) << "the alias is resolved again by the view model";
    EXPECT_EQ(model->settings(), before) << "the defaults stay as they were";

    vm->cancelShare();
    view->setRequest(QStringLiteral("link"), ShareOptions());
    // The options state is set again because Escape is to be seen ending it; from an idle start
    // the check below would pass even if the key did nothing.
    vm->setShare(ShareState::options(QStringLiteral("link"), ShareOptions()));
    press(Qt::Key_Escape);
    EXPECT_TRUE(vm->share().isIdle());
}

TEST_F(ShareOptionsViewTest, TheItemCountAndTheLinkServiceFollowTheShelfAndTheSettings)
{
    showSheet(3, QStringLiteral("link"));
    // The setting changes while the sheet is already up, so the headline must follow without a new
    // request.
    editSettings([](AppSettings &s) { s.linkService = QStringLiteral("s3"); });
    EXPECT_EQ(view->itemCountText(), QStringLiteral("3 items"));
    EXPECT_EQ(view->headline(), QStringLiteral("Copy Amazon S3 Link"));

    const QUuid first = model->library().shelf(shelfID)->items.first().id;
    // Selecting one of the three files narrows the share to it, which also takes the zip row away.
    vm->setSelection({first});
    EXPECT_EQ(view->itemCountText(), QStringLiteral("1 item"));
    EXPECT_FALSE(view->visibleRows().contains(QStringLiteral("zip")));

    editSettings([](AppSettings &s) { s.linkService = QStringLiteral("gdrive"); });
    EXPECT_EQ(view->headline(), QStringLiteral("Copy Google Drive Link"));
    EXPECT_EQ(view->visibleRows(), QStringList{QStringLiteral("title")});

    // An override holding an empty list is not the same as no override: the count drops to 0
    // although one item is still selected.
    vm->setActionOverride(QList<ShelfItem>());
    EXPECT_EQ(view->itemCountText(), QStringLiteral("0 items"));
}

} // namespace
