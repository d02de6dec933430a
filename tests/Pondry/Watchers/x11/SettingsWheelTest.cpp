// The settings window under a real pointer: the wheel passing over pickers and number fields
// scrolls the pane and changes no setting, and a lower clipboard history limit that would drop
// entries is asked about once, when the field is left, before anything is dropped.

#include "Watchers/ClipboardHistory.h"
#include "Watchers/ClipboardPane.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/SettingsPaneRegistry.h"
#include "Common/SettingsState.h"
#include "Common/ShellServices.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsView.h"
#include "support/XDoTool.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using namespace pondry;
using namespace pondry::test;

namespace {

// Stands in for the shared alert presenter so that no dialog has to be clicked. It holds
// references to the fixture's list and answer rather than copies, so a test can still change the
// reply or clear the record after ownership has passed to setShared. The fixture must therefore
// outlive it.
class AnsweringAlerts : public AlertPresenter
{
public:
    explicit AnsweringAlerts(QStringList &asked, int &answer)
        : m_asked(asked)
        , m_answer(answer)
    {}
    // Returns at once with whatever the answer is at that moment. The second test treats 0 as
    // confirmed and 1 as cancelled.
    int run(const Alert &alert) override
    {
        m_asked.append(alert.message);
        return m_answer;
    }

private:
    QStringList &m_asked;
    int &m_answer;
};

// Member order matters here: the data folder comes before the model that is given a path in it,
// and the history is built from the model and services declared above it.
class SettingsWheelTest : public ::testing::Test
{
protected:
    SettingsWheelTest()
        : model(dir.filePath(QStringLiteral("data")))
    {
        AppSettings settings = model.settings();
        settings.clipboardHistoryEnabled = true;
        settings.clipboardHistoryLimit = 50;
        model.setSettings(settings);
        // 45 entries, as earlier copies left them.
        QJsonArray stored;
        // 45 fits the limit of 50 but not 40, so a single step of ten down would already cost five
        // entries.
        for (int i = 0; i < 45; ++i) {
            const WriteResult written = model.folders().saveText(QStringLiteral("copy %1").arg(i));
            stored.append(QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                      {QStringLiteral("url"), QString::fromUtf8(QUrl::fromLocalFile(written.path).toEncoded())},
                                      {QStringLiteral("date"), QStringLiteral("2026-01-01T00:00:00Z")},
                                      {QStringLiteral("written"), true}});
        }
        QFile file(model.folders().file(QStringLiteral("clipboard.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(stored).toJson());
        // Closing flushes the list, so the history built next finds the whole file.
        file.close();
        history = std::make_unique<ClipboardHistory>(model, services);
        AlertPresenter::setShared(std::make_unique<AnsweringAlerts>(asked, answer));
        // The builder captures this fixture and outlives the constructor in a shared registry,
        // which is why the destructor clears it.
        SettingsPaneRegistry::shared().setBuilder(SettingsSection::clipboard, [this] {
            return new ClipboardPane(model, *history, nullptr, [](const QList<ApplicationInfo> &) {
                return std::optional<QString>();
            });
        });
        environment.model = &model;
        environment.services = &services;
        environment.alerts = &AlertPresenter::shared();
    }

    ~SettingsWheelTest() override
    {
        // The view goes first, while the presenter and the history its pane refers to still exist.
        view.reset();
        SettingsPaneRegistry::shared().clear();
        // The section lives in shared state, so it is put back for later tests in the same
        // process.
        SettingsState::shared().setSection(SettingsSection::general);
        AlertPresenter::setShared(nullptr);
    }

    // Calling this again replaces the earlier view, so widget pointers found in the old pane must
    // be looked up anew.
    void open(SettingsSection section)
    {
        SettingsState::shared().setSection(section);
        view = std::make_unique<SettingsView>(environment, SettingsState::shared());
        view->resize(760, 300); // short, so the pane scrolls
        view->move(0, 0);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Real wheel notches from the X server, over the middle of `widget`.
    void wheelOver(QWidget *widget, int notches, bool down = true)
    {
        // The position is worked out on each call, because an earlier scroll may have moved the
        // widget on the screen. X reports the wheel as buttons: 4 is up, 5 is down.
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        xdotool({"click", "--repeat", QString::number(notches), "--delay", "30", down ? "5" : "4"});
        QTest::qWait(300);
    }

    QTemporaryDir dir;
    AppModel model;
    ShellServices services;
    std::unique_ptr<ClipboardHistory> history;
    SettingsEnvironment environment;
    std::unique_ptr<SettingsView> view;
    QStringList asked;
    int answer = 1;
};

TEST_F(SettingsWheelTest, TheWheelOverPickersAndFieldsWithoutFocusScrollsThePaneAndChangesNothing)
{
    open(SettingsSection::clipboard);
    auto *limit = view->pane()->findChild<QSpinBox *>(QStringLiteral("clipboardHistoryLimit"));
    ASSERT_NE(limit, nullptr);
    wheelOver(limit, 4);
    EXPECT_EQ(model.settings().clipboardHistoryLimit, 50);
    EXPECT_EQ(limit->value(), 50);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(history->entryCount(), 45);

    open(SettingsSection::shelf);
    auto *sort = view->pane()->findChild<QComboBox *>(QStringLiteral("defaultSort"));
    ASSERT_NE(sort, nullptr);
    const ShelfSort before = model.settings().defaultSort;
    QScrollBar *bar = view->findChild<QScrollArea *>()->verticalScrollBar();
    // Without room to scroll, the later check that the bar moved could not hold.
    ASSERT_GT(bar->maximum(), 0) << "the window is short enough to scroll";
    const int scrolled = bar->value();
    wheelOver(sort, 3);
    EXPECT_EQ(model.settings().defaultSort, before);
    EXPECT_GT(bar->value(), scrolled) << "the wheel scrolls the pane instead";

    // With the focus put in it, the picker takes the wheel.
    sort = view->pane()->findChild<QComboBox *>(QStringLiteral("defaultSort"));
    sort->setFocus();
    wheelOver(sort, 1);
    EXPECT_NE(model.settings().defaultSort, before);
}

TEST_F(SettingsWheelTest, ALimitThatWouldDropEntriesIsAskedAboutOnceWhenTheFieldIsLeft)
{
    open(SettingsSection::clipboard);
    auto *limit = view->pane()->findChild<QSpinBox *>(QStringLiteral("clipboardHistoryLimit"));
    ASSERT_NE(limit, nullptr);
    // Keyboard focus takes effect only in an active window, and setFocus is called on the field
    // below.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    // Cancelling comes first because it leaves the limit at 50, where the second round must start;
    // confirming leaves it at 10.
    for (int given : {1, 0}) {
        SCOPED_TRACE(given == 0 ? "confirmed" : "cancelled");
        answer = given;
        asked.clear();
        limit->setFocus();
        // Stepping down through 40, 30, 20 and 10 asks nothing yet.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(limit, Qt::Key_Down);
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_EQ(model.settings().clipboardHistoryLimit, 50);
        QTest::keyClick(limit, Qt::Key_Return);
        // Return has already asked the question, so losing the focus must not ask it again: the
        // count below stays at 1.
        limit->clearFocus(); // leaving the field commits nothing twice
        QTest::qWait(0);
        EXPECT_EQ(asked.size(), 1);
        EXPECT_EQ(model.settings().clipboardHistoryLimit, given == 0 ? 10 : 50);
        // After a cancel the field itself goes back from 10 to 50, in step with the setting.
        EXPECT_EQ(limit->value(), given == 0 ? 10 : 50);
        EXPECT_EQ(history->entryCount(), 45) << "nothing is dropped before the next copy";
    }
}

} // namespace
