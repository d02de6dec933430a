#include "Pondry/Actions/ActionsTestFixture.h"

#include "Actions/ScriptsPane.h"
#include "actions/ScriptsFolder.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace pondry;
using namespace pondry::test;

namespace {

class ScriptsPaneTest : public ActionsTest
{
protected:
    static QStringList rows(const ScriptsPane &pane)
    {
        QStringList list;
        for (const QWidget *row : pane.findChildren<QWidget *>(QStringLiteral("scriptRow"))) {
            const QList<QLabel *> labels = row->findChildren<QLabel *>();
            list.append(labels.value(0)->property("symbol").toString() + u' ' + labels.value(1)->text());
        }
        if (pane.findChild<QLabel *>(QStringLiteral("noScripts")))
            list.append(QStringLiteral("No scripts"));
        return list;
    }
    static QPushButton *button(const ScriptsPane &pane, const QString &title)
    {
        for (QPushButton *b : pane.findChildren<QPushButton *>()) {
            if (b->text() == title)
                return b;
        }
        return nullptr;
    }
};

TEST_F(ScriptsPaneTest, ManageCreatesTheFolderWithItsExampleOnceAndOpensIt)
{
    ScriptsPane pane(*model);
    EXPECT_EQ(rows(pane), QStringList{QStringLiteral("No scripts")});

    button(pane, QStringLiteral("Manage…"))->click();
    EXPECT_EQ(desktop->calls, (QList<RecordingDesktop::Call>{{QStringLiteral("open"), {ScriptsFolder::path() + u'/'}}}));
    EXPECT_EQ(QDir(ScriptsFolder::path()).entryList(QDir::Files), QStringList{QStringLiteral("Duplicate Files.sh")});

    // Deleting the example while the folder is there does not bring it back.
    QFile::remove(ScriptsFolder::path() + QStringLiteral("/Duplicate Files.sh"));
    pane.manage();
    EXPECT_TRUE(QDir(ScriptsFolder::path()).entryList(QDir::Files).isEmpty());
}

TEST_F(ScriptsPaneTest, ListsTheFolderOnReloadWhetherOrNotScriptsAreOffered)
{
    ScriptsFolder::installExampleIfNeeded();
    ScriptsPane pane(*model);
    EXPECT_EQ(rows(pane), QStringList{QStringLiteral("terminal Duplicate Files")});

    QFile tidy(ScriptsFolder::path() + QStringLiteral("/Tidy.py"));
    ASSERT_TRUE(tidy.open(QIODevice::WriteOnly));
    tidy.close();
    EXPECT_EQ(rows(pane).size(), 1); // not followed by itself
    QCheckBox *offered = pane.findChild<QCheckBox *>();
    ASSERT_NE(offered, nullptr);
    EXPECT_TRUE(offered->isChecked());
    offered->click();
    EXPECT_FALSE(model->settings().scriptsEnabled);
    button(pane, QStringLiteral("Reload"))->click();
    EXPECT_EQ(rows(pane), (QStringList{QStringLiteral("terminal Duplicate Files"), QStringLiteral("terminal Tidy")}));

    editSettings([](AppSettings &s) { s.scriptsEnabled = true; });
    EXPECT_TRUE(offered->isChecked());
}

} // namespace
