// The alerts of the program as installed: this test program compiles the shared presenter the
// way a build without the test hooks does, whatever this build has.

#include "Common/AlertPresenter.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace pondry;

namespace {

TEST(ShippedAlerts, AnAlertLogInTheEnvironmentAnswersNothing)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("alerts.jsonl"));
    qputenv("PONDRY_ALERT_LOG", QFile::encodeName(log));
    AlertPresenter::setShared(nullptr);

    std::optional<int> answer;
    AlertPresenter::shared().show({QStringLiteral("Create a share link?"), QStringLiteral("Upload “a.txt”?"),
                                   {QStringLiteral("Upload"), QStringLiteral("Cancel")}},
                                  [&](int chosen) { answer = chosen; });
    EXPECT_FALSE(answer) << "nobody but the user answers an upload's consent";
    EXPECT_FALSE(QFile::exists(log));
    QMessageBox *box = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *shown = qobject_cast<QMessageBox *>(window); shown && shown->isVisible())
            box = shown;
    }
    ASSERT_TRUE(box) << "a message box asks the user";
    box->close();
    EXPECT_EQ(answer, 1);

    AlertPresenter::setShared(nullptr);
    qunsetenv("PONDRY_ALERT_LOG");
}

} // namespace
