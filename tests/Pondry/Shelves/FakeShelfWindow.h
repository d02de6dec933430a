/*
 * Plays the part of a shelf window in tests: instead of drawing, it changes plain public fields
 * and records calls. State questions are answered from those fields, which a test may also set
 * directly to make a window docked, hidden or key. Actions other than moves, notices and first
 * drops go into the window's own call list and, if one is given, a journal that several windows
 * can share, which keeps the order across them.
 */
#pragma once

#include "Shelves/ShelfWindow.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace pondry::test {

// A shelf window that keeps a frame and writes down what it was asked to do.
class FakeShelfWindow final : public ShelfWindow
{
public:
    explicit FakeShelfWindow(const QUuid &id, QStringList *journal = nullptr)
        : m_id(id)
        , m_journal(journal)
    {}

    QUuid shelfID() const override { return m_id; }
    void present(std::optional<QPointF> at) override
    {
        ++presents;
        presentedAt = at;
        visible = true;
        note(QStringLiteral("present"));
    }
    // There is no animation: the window is hidden at once and done runs before this call returns.
    void fadeOutAndClose(std::function<void()> done) override
    {
        visible = false;
        note(QStringLiteral("fadeOut"));
        if (done)
            done();
    }
    QRectF frame() const override { return currentFrame; }
    bool isVisible() const override { return visible; }
    void moveTo(const QRectF &f) override
    {
        currentFrame = f;
        moves.append(f);
    }
    void orderFront() override { note(QStringLiteral("orderFront")); }
    void makeKeyAndOrderFront() override
    {
        key = true;
        note(QStringLiteral("makeKey"));
    }
    bool isKey() const override { return key; }
    std::optional<DockEdge> dockedEdge() const override { return edge; }
    void dock(std::optional<DockEdge> e) override
    {
        // Docking without an edge chooses the left one, so dockedEdge() has a value after the
        // call.
        edge = e.value_or(DockEdge::left);
        note(QStringLiteral("dock"));
    }
    void undock() override
    {
        edge.reset();
        note(QStringLiteral("undock"));
    }
    void expand() override { note(QStringLiteral("expand")); }
    void noteFirstDrop() override { ++firstDrops; }
    void notify(const QString &message) override { notices.append(message); }
    void showDetail() override { note(QStringLiteral("detail")); }
    void tearDown() override { note(QStringLiteral("tearDown")); }
    void removeOutsideClickMonitors() override { note(QStringLiteral("removeMonitors")); }

    int presents = 0;
    std::optional<QPointF> presentedAt;
    bool visible = false;
    bool key = false;
    QRectF currentFrame{100, 100, 250, 290};
    QList<QRectF> moves;
    std::optional<DockEdge> edge;
    int firstDrops = 0;
    QStringList notices;
    QStringList calls;

private:
    void note(const QString &what)
    {
        calls.append(what);
        // An entry is the action and the first four characters of the shelf's id, as in "tearDown
        // 3f2a", so a test can tell windows apart.
        if (m_journal)
            m_journal->append(what + QLatin1Char(' ') + m_id.toString(QUuid::WithoutBraces).left(4));
    }

    QUuid m_id;
    QStringList *m_journal;
};

} // namespace pondry::test
