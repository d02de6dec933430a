#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QSettings;

namespace pondry {

// Opens the application's single windows (settings, Quick Start, release notes, shared links,
// About, screenshot setup): at most one of each, kept for the life of the process, brought
// back to the front when asked again, and reopened at the frame the user left it at, saved
// under "Pondry.<identifier>".
class WindowPresenter : public QObject
{
    Q_OBJECT

public:
    using ContentBuilder = std::function<QWidget *()>;

    // Frames go to the given settings file, or to the user's Pondry settings when empty.
    explicit WindowPresenter(const QString &framesFile = {}, QObject *parent = nullptr);
    ~WindowPresenter() override;

    static WindowPresenter &shared();

    // Window identifiers.
    static inline const QString settingsId = QStringLiteral("settings");
    static inline const QString quickStartId = QStringLiteral("quickstart");
    static inline const QString whatsNewId = QStringLiteral("whatsnew");
    static inline const QString historyId = QStringLiteral("history");
    static inline const QString aboutId = QStringLiteral("about");
    static inline const QString screenshotSetupId = QStringLiteral("screenshot-setup");

    // The settings key of a window's frame.
    static QString frameKey(const QString &id) { return QStringLiteral("Pondry.") + id; }

    // Windows created so far, by identifier; closing a window keeps its entry.
    QHash<QString, QWidget *> windows() const;
    QWidget *window(const QString &id) const;

    // The subsystem that owns a window's content registers how to build it; a window whose
    // content nobody registered opens empty.
    void setContentBuilder(const QString &id, ContentBuilder builder);

    // Opens or brings back the window; title, size and content apply only when it is created.
    QWidget *present(const QString &id, const QString &title, bool resizable, QSize size,
                     const ContentBuilder &content);

    void presentSettings();
    void presentQuickStart();
    void presentWhatsNew();
    void presentHistory();
    void presentAbout();
    void presentScreenshotSetup();

    // Closes the window with that identifier; false when it was never opened.
    bool close(const QString &id);

signals:
    // A window was just created, before it is first shown; for adding window-wide actions.
    void windowCreated(const QString &id, QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void presentRegistered(const QString &id, const QString &title, bool resizable, QSize size);
    void saveFrame(QWidget *window);

    std::unique_ptr<QSettings> m_frames;
    QHash<QString, QPointer<QWidget>> m_windows;
    QHash<QString, ContentBuilder> m_builders;
};

} // namespace pondry
